// TDBGrid: a grid over a data source's dataset, one row per record and one column per field
// the caller names (or per visible field). It shows a window of the dataset's record buffers
// as tall as the rows that fit, through a data link, and never reads more: scrolling moves
// the dataset (Next, Prior, MoveBy, First, Last, RecNo) and the window follows, so a grid
// over 100,000 records opens as fast as over 100. The current cell's row is always the
// dataset's active record: moving either moves the other.
//
// The vertical scroll bar stands for the dataset: its range is the record count and its
// position the active record's number when the dataset numbers its records, and three
// positions (first, inside, last) when it cannot. It sits at the left in a right-to-left
// grid.
//
// Drawing: rows of odd record numbers may take an alternate background, the current cell a
// colour of its own, and OnDrawColumnCell may change any cell's colours and font; while it
// runs the dataset's active record is the cell's record (so RecNo and the fields read that
// row). Every cell's tooltip is the grid's hint.
//
// Editing (unless read-only): typing or F2 opens an editor on the current cell; its text goes
// into the field (the dataset going into edit), Enter posts, Escape cancels, and moving to
// another record posts as the dataset does. Enter outside an editor and a double click are
// signalled for the windows to act on. Errors the dataset raises are shown in an error box.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QScrollBar;
class QTableView;

namespace norvik {

class TDataSet;
class TDataSource;
class TField;

struct TColumn {
  std::string FieldName;
  QString Title;  // empty: the field's display label
  Qt::Alignment TitleAlignment = Qt::AlignCenter;
  Qt::Alignment Alignment = Qt::AlignLeading | Qt::AlignVCenter;
  int Width = 0;  // pixels; 0: from the field's display width
  bool ReadOnly = false;
};

// A cell being drawn.
struct TGridCell {
  int Row = 0;            // in the window, from 0 at the top
  int Column = 0;         // index into the columns
  int RecNo = -1;         // the record's number, -1 when the dataset gives none
  bool Selected = false;  // the current cell
  TField* Field = nullptr;
};

// How it is drawn.
struct TCellStyle {
  QColor Background;
  QColor Foreground;
  QFont Font;
};

using TDrawColumnCellEvent = std::function<void(const TGridCell& cell, TCellStyle& style)>;

class TDBGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;

  // The columns; none: one for each visible field, in field order.
  const std::vector<TColumn>& Columns() const { return FColumns; }
  void SetColumns(std::vector<TColumn> columns);
  // The field of a column (null when the dataset is closed or has no such field).
  TField* ColumnField(int column) const;
  // The last column takes the width left over.
  void SetStretchLastColumn(bool value);

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // Background of the rows of odd record numbers (invalid: none).
  void SetAlternateRowColor(const QColor& value);
  // Background of the current cell (invalid: the palette's highlight).
  void SetSelectedColor(const QColor& value);
  TDrawColumnCellEvent OnDrawColumnCell;

  const QString& Hint() const { return FHint; }
  void SetHint(const QString& value) { FHint = value; }

  // Rows that fit; the grid's data link keeps as many record buffers.
  int VisibleRowCount() const;
  // The window row and the column of the current cell (-1 without records).
  int Row() const;
  int Col() const;
  void SetCol(int column);
  // The text shown in a cell of the window.
  QString CellText(int row, int column) const;

  QTableView* View() const;
  QScrollBar* ScrollBar() const { return FScrollBar; }

 signals:
  void DblClick();
  void EnterPressed();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class TLink;
  class TModel;
  class TView;
  class TDelegate;
  friend class TLink;
  friend class TModel;
  friend class TView;
  friend class TDelegate;

  // What the data link hears.
  void LinkChanged(bool layout);
  void RecordChanged();
  void UpdateRowCount();
  void UpdateScrollBar();
  void SyncCurrent();
  void ScrollBarAction(int action);
  void UpdateRowHeight();
  // Keeps as many record buffers as rows fit.
  void FitRows();
  // Moves the dataset as the user asked; errors are shown.
  void MoveBy(int distance);
  void UserMovedTo(int row);
  void StyleCell(int row, int column, bool selected, TCellStyle& style) const;
  void ApplyColumnWidths();

  std::vector<TColumn> FColumns;
  std::vector<TField*> FFields;  // of the columns shown
  bool FReadOnly = false;
  bool FSyncing = false;
  bool FStretchLast = false;
  int FActiveRecNo = -1;
  QColor FAlternateColor;
  QColor FSelectedColor;
  QString FHint;
  std::unique_ptr<TLink> FDataLink;
  TModel* FModel;
  TView* FView;
  QScrollBar* FScrollBar;
};

}  // namespace norvik
