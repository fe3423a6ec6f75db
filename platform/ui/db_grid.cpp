/*
 * Shows a dataset as a table by holding only the records that fit the view. The link buffers that
 * window of records, the model reads cell texts from it and the delegate draws them. Keys, clicks,
 * the wheel and the scroll bar move the dataset, not the view; the link then reports back to
 * LinkChanged, which refreshes the rows, the current cell and the scroll bar in that order.
 * FSyncing marks changes of the current cell made by the grid itself, so that they do not move the
 * dataset again. Edits go only into the active record.
 */
#include "platform/ui/db_grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/data_set.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/ui/field_text.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {

namespace {

// Scroll bar positions of a dataset without record numbers.
constexpr int kThreeStateFirst = 0, kThreeStateInside = 2, kThreeStateLast = 4;

}  // namespace

// --- The data link ----------------------------------------------------------------------------

class TDBGrid::TLink : public TDataLink {
 public:
  explicit TLink(TDBGrid& grid) : FGrid(grid) {}

 protected:
  // True rebuilds the columns as well, needed when fields may have come or gone; for data changes
  // and scrolling below, the columns stay.
  void ActiveChanged() override { FGrid.LinkChanged(true); }
  void LayoutChanged() override { FGrid.LinkChanged(true); }
  void DataSetChanged() override { FGrid.LinkChanged(false); }
  void DataSetScrolled(int) override { FGrid.LinkChanged(false); }
  void RecordChanged(TField*) override { FGrid.RecordChanged(); }
  void UpdateData() override;

 private:
  TDBGrid& FGrid;
};

// Runs Read with Row of the link's window as the dataset's active record.
template <typename TRead>
auto WithRow(TDataLink& link, int row, TRead read) {
  // Fields read from the active record, so another row is read by making it active for a moment.
  // With row 2 active, reading row 5 sets 5, reads, and sets 2 again.
  const int active = link.ActiveRecord();
  if (row == active) return read();
  link.SetActiveRecord(row);
  // The destructor puts the active record back after the result has been computed, and also when
  // read throws.
  struct TRestore {
    TDataLink& Link;
    int Active;
    ~TRestore() { Link.SetActiveRecord(Active); }
  } restore{link, active};
  return read();
}

// --- The model: the rows of the link's window -------------------------------------------------

class TDBGrid::TModel : public QAbstractTableModel {
 public:
  explicit TModel(TDBGrid& grid) : QAbstractTableModel(&grid), FGrid(grid) {}

  // The table is flat: a valid parent is a cell, and cells have no children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FRows; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(FGrid.FFields.size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool submit() override;
  void revert() override;

  // The window's rows or the columns changed: the views start again.
  void Reset(int rows) {
    // A reset also makes the view forget its current cell, so LinkChanged calls SyncCurrent
    // afterwards.
    beginResetModel();
    FRows = rows;
    endResetModel();
  }
  void Repaint(int firstRow, int lastRow) {
    // With no rows, lastRow arrives as -1, and the indexes would be invalid.
    if (FRows > 0 && columnCount({}) > 0) {
      emit dataChanged(index(firstRow, 0), index(lastRow, columnCount({}) - 1));
    }
  }
  int Rows() const { return FRows; }

 private:
  bool Editable(int column) const;

  TDBGrid& FGrid;
  int FRows = 0;
};

QVariant TDBGrid::TModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRows) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return FGrid.CellText(index.row(), index.column());
    case Qt::ToolTipRole:
      return FGrid.FHint.isEmpty() ? QVariant() : QVariant(FGrid.FHint);
    case Qt::TextAlignmentRole:
      // FColumns is empty when the grid shows the dataset's own visible fields; otherwise it has
      // one entry for each entry of FFields, so one column number serves both.
      return QVariant::fromValue(FGrid.FColumns.empty()
                                     ? Qt::Alignment(Qt::AlignLeading | Qt::AlignVCenter)
                                     : FGrid.FColumns[index.column()].Alignment);
    default:
      return {};
  }
}

QVariant TDBGrid::TModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section >= columnCount({})) return {};
  const TColumn* column = FGrid.FColumns.empty() ? nullptr : &FGrid.FColumns[section];
  if (role == Qt::DisplayRole) {
    // The column's own title comes first, then the field's label; a column whose field was not
    // found and that has no title gets an empty heading.
    if (column && !column->Title.isEmpty()) return column->Title;
    const TField* field = FGrid.FFields[section];
    return field ? FromAnsi(field->DisplayLabel()) : QString();
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(column ? column->TitleAlignment : Qt::Alignment(Qt::AlignCenter));
  }
  return {};
}

bool TDBGrid::TModel::Editable(int column) const {
  // The entry is null for a column whose field the dataset lacks, and such a column cannot be
  // edited.
  const TField* field = FGrid.FFields[column];
  return !FGrid.FReadOnly && !FGrid.FDataLink->ReadOnly() && field && field->CanModify() &&
         (FGrid.FColumns.empty() || !FGrid.FColumns[column].ReadOnly);
}

Qt::ItemFlags TDBGrid::TModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Editable(index.column())) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDBGrid::TModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Edits go to the active record, the row of the current cell.
  if (role != Qt::EditRole || !Editable(index.column()) ||
      index.row() != FGrid.FDataLink->ActiveRecord()) {
    return false;
  }
  TField* field = FGrid.FFields[index.column()];
  // Unchanged text counts as done without calling Edit, so opening an editor and leaving it does
  // not put the dataset into edit.
  if (FGrid.CellText(index.row(), index.column()) == value.toString()) return true;
  return RunReported(
      [&] {
        if (FGrid.FDataLink->Edit()) SetFieldText(*field, value.toString());
      },
      &FGrid);
}

bool TDBGrid::TModel::submit() {
  // Qt calls this when an editor is closed with Enter, which therefore posts the whole record.
  // Outside edit and insert there is nothing to post.
  TDataSet* dataSet = FGrid.DataSet();
  if (!dataSet || (dataSet->State() != dsEdit && dataSet->State() != dsInsert)) return true;
  return RunReported([&] { dataSet->Post(); }, &FGrid);
}

void TDBGrid::TModel::revert() {
  // Reached through Qt when Escape closes an editor, and from the view's keyPressEvent when none
  // is open. It cancels the change to the whole record, not just to one cell.
  if (TDataSet* dataSet = FGrid.DataSet()) {
    if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) {
      RunReported([&] { dataSet->Cancel(); }, &FGrid);
    }
  }
}

void TDBGrid::TLink::UpdateData() {
  // An open editor's text goes into the record before the dataset posts.
  QTableView* view = FGrid.View();
  const QModelIndex current = view->currentIndex();
  // The editor stays open; only its text is passed on, through setData, which skips it when it
  // equals the cell's text.
  if (QWidget* editor = view->indexWidget(current)) {
    view->itemDelegateForIndex(current)->setModelData(editor, view->model(), current);
  }
}

// --- Drawing ---------------------------------------------------------------------------------

class TDBGrid::TDelegate : public QStyledItemDelegate {
 public:
  explicit TDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), FGrid(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The view runs with NoSelection, so the current cell stands in for the selection.
    const bool selected = index == FGrid.View()->currentIndex();
    TCellStyle style{
        selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base),
        selected ? option.palette.color(QPalette::HighlightedText)
                 : option.palette.color(QPalette::Text),
        option.font};
    // The palette colours above are only the start; StyleCell may replace colours and font, so
    // everything drawn below has to use style and not option.
    FGrid.StyleCell(index.row(), index.column(), selected, style);
    painter->save();
    painter->fillRect(option.rect, style.Background);
    painter->setPen(style.Foreground);
    painter->setFont(style.Font);
    const QRect text = option.rect.adjusted(3, 0, -3, 0);
    // Leading alignment becomes right alignment when the layout runs from right to left.
    const auto alignment = QStyle::visualAlignment(
        option.direction, index.data(Qt::TextAlignmentRole).value<Qt::Alignment>());
    // simplified turns line breaks into spaces, so a text of several lines fits on one; it is then
    // cut to the width in the font finally chosen.
    const QString shown = QFontMetrics(style.Font)
                              .elidedText(index.data(Qt::DisplayRole).toString().simplified(),
                                          Qt::ElideRight, text.width());
    painter->drawText(text, static_cast<int>(alignment), shown);
    painter->restore();
  }

  // Up, Down and the page keys in an editor end the edit and move on, as outside it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(watched);
    if (editor && event->type() == QEvent::KeyPress) {
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
          // The order matters: the text must be committed while its row is still the active
          // record, because setData refuses other rows. Only then is the editor closed and the key
          // sent on to move the dataset.
          emit commitData(editor);
          emit closeEditor(editor, NoHint);
          QApplication::sendEvent(FGrid.View(), event);
          event->accept();  // the view leaves a key it moved by unaccepted: it goes no further
          return true;
        default:
          break;
      }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
  }

 private:
  TDBGrid& FGrid;
};

// --- The view: moves go to the dataset --------------------------------------------------------

class TDBGrid::TView : public QTableView {
 public:
  explicit TView(TDBGrid& grid) : QTableView(&grid), FGrid(grid) {}

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    TDataSet* dataSet = FGrid.DataSet();
    const int rows = FGrid.VisibleRowCount();
    if (!dataSet || !dataSet->Active()) return QTableView::moveCursor(action, modifiers);
    const bool control = modifiers & Qt::ControlModifier;
    switch (action) {
      case MoveUp:
        FGrid.MoveBy(-1);
        break;
      case MoveDown:
        FGrid.MoveBy(1);
        break;
      case MovePageUp:
        FGrid.MoveBy(-rows);
        break;
      case MovePageDown:
        FGrid.MoveBy(rows);
        break;
      case MoveHome:
      case MoveEnd:
        // Without Ctrl, Home and End move between columns, which does not concern the dataset.
        if (!control) return QTableView::moveCursor(action, modifiers);
        RunReported([&] { action == MoveHome ? dataSet->First() : dataSet->Last(); }, &FGrid);
        break;
      default:
        return QTableView::moveCursor(action, modifiers);
    }
    // The move has already refreshed the window, so the answer is the row the dataset now stands
    // on, in the same column. That can be the same row number with other records scrolled in
    // around it.
    return model()->index(FGrid.Row(), std::max(0, currentIndex().column()));
  }

  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QTableView::currentChanged(current, previous);
    // When SyncCurrent or SetCol sets the cell, the dataset is already there and must not be moved
    // once more.
    if (!FGrid.FSyncing && current.isValid()) FGrid.UserMovedTo(current.row());
    // The delegate highlights by the current index, so the cell left and the cell entered both
    // have to be drawn again.
    viewport()->update();
  }

  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // In an open editor Enter ends the edit; only outside one does it become the grid's own
    // signal.
    if (enter && state() != EditingState) {
      emit FGrid.EnterPressed();
      return event->accept();
    }
    if (event->key() == Qt::Key_Escape && state() != EditingState) {
      TModel* model = FGrid.FModel;
      // With no editor open there may still be an unposted change to the record, which this
      // cancels.
      model->revert();
      return event->accept();
    }
    QTableView::keyPressEvent(event);
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QTableView::mouseDoubleClickEvent(event);
    emit FGrid.DblClick();
  }

  void wheelEvent(QWheelEvent* event) override {
    const int notches = event->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
    // Turning the wheel up gives a positive delta but means earlier records: a delta of 240 is 2
    // notches, and at 3 lines a notch the move is -6.
    if (notches != 0) FGrid.MoveBy(-notches * QApplication::wheelScrollLines());
    event->accept();
  }

  // The rows that fit change with the view's size and with its horizontal scroll bar.
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    FGrid.FitRows();
  }
  void updateGeometries() override {
    QTableView::updateGeometries();
    FGrid.FitRows();
  }

 private:
  TDBGrid& FGrid;
};

// --- The grid --------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent)
    : QWidget(parent),
      FDataLink(std::make_unique<TLink>(*this)),
      FModel(new TModel(*this)),
      FView(new TView(*this)),
      FScrollBar(new QScrollBar(Qt::Vertical, this)) {
  FView->setModel(FModel);
  FView->setItemDelegate(new TDelegate(*this));
  // The view's own bar would cover only the buffered rows; FScrollBar stands for the whole
  // dataset.
  FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  FView->setSelectionMode(QAbstractItemView::NoSelection);
  FView->setTabKeyNavigation(false);
  FView->verticalHeader()->hide();
  // VisibleRowCount divides by one common row height, so single rows must not be resized.
  FView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FView->setWordWrap(false);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FView, 0, 0);
  layout->addWidget(FScrollBar, 0, 1);
  setFocusProxy(FView);
  connect(FScrollBar, &QScrollBar::actionTriggered, this,
          [this](int action) { ScrollBarAction(action); });
  SetReadOnly(false);
  // This also gives the link its first buffer count through FitRows.
  UpdateRowHeight();
  UpdateScrollBar();
}

TDBGrid::~TDBGrid() {
  // The link is detached first, while the model and the view that its notifications use still
  // exist.
  FDataLink->SetDataSource(nullptr);
  // The view goes while the columns it asks for are still here (closing a window repaints).
  delete FView;
}

TDataSource* TDBGrid::DataSource() const {
  return FDataLink->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* value) {
  FDataLink->SetDataSource(value);
  // The new source's dataset has to buffer as many records as fit before the rows are counted in
  // LinkChanged.
  FDataLink->SetBufferCount(VisibleRowCount());
  LinkChanged(true);
}

TDataSet* TDBGrid::DataSet() const {
  // A closed dataset is returned as null, so callers need just one check.
  return FDataLink->Active() ? FDataLink->DataSet() : nullptr;
}

QTableView* TDBGrid::View() const {
  return FView;
}

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
  FColumns = std::move(columns);
  LinkChanged(true);
}

TField* TDBGrid::ColumnField(int column) const {
  return column >= 0 && column < static_cast<int>(FFields.size()) ? FFields[column] : nullptr;
}

void TDBGrid::SetStretchLastColumn(bool value) {
  FStretchLast = value;
  FView->horizontalHeader()->setStretchLastSection(value);
}

void TDBGrid::SetReadOnly(bool value) {
  FReadOnly = value;
  FView->setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                               : QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed);
}

void TDBGrid::SetAlternateRowColor(const QColor& value) {
  FAlternateColor = value;
  FView->viewport()->update();
}

void TDBGrid::SetSelectedColor(const QColor& value) {
  FSelectedColor = value;
  FView->viewport()->update();
}

int TDBGrid::VisibleRowCount() const {
  // Both limits are at least 1: the height because it is a divisor, the result so that the link
  // buffers a record even in a tiny view. A viewport of 205 pixels with rows of 20 gives 10; the
  // partial row does not count.
  const int rowHeight = std::max(1, FView->verticalHeader()->defaultSectionSize());
  return std::max(1, FView->viewport()->height() / rowHeight);
}

int TDBGrid::Row() const {
  return FDataLink->Active() && FDataLink->RecordCount() > 0 ? FDataLink->ActiveRecord() : -1;
}

int TDBGrid::Col() const {
  return FFields.empty() ? -1 : std::max(0, FView->currentIndex().column());
}

void TDBGrid::SetCol(int column) {
  if (column < 0 || column >= static_cast<int>(FFields.size()) || Row() < 0) return;
  // Only the column changes here, so currentChanged must not take it for a move by the user.
  QScopedValueRollback syncing(FSyncing, true);
  FView->setCurrentIndex(FModel->index(Row(), column));
}

QString TDBGrid::CellText(int row, int column) const {
  TField* field = ColumnField(column);
  if (!field || row < 0 || row >= FDataLink->RecordCount()) return {};
  return WithRow(*FDataLink, row, [&] { return FieldDisplayText(*field); });
}

void TDBGrid::StyleCell(int row, int column, bool selected, TCellStyle& style) const {
  TGridCell cell{row, column, -1, selected, ColumnField(column)};
  // The number is counted from the active record: if that is record 12 in row 3, row 5 holds
  // record 14. Without record numbers it stays -1.
  if (FActiveRecNo > 0) cell.RecNo = FActiveRecNo + row - FDataLink->ActiveRecord();
  // Stripes go by record number and not by row, so a record keeps its colour while the window
  // scrolls.
  if (!selected && FAlternateColor.isValid() && cell.RecNo > 0 && cell.RecNo % 2 == 1) {
    style.Background = FAlternateColor;
  }
  if (selected && FSelectedColor.isValid()) {
    style.Background = FSelectedColor;
    style.Foreground = palette().color(QPalette::Text);
  }
  // The handler comes last and can override everything above; the cell's row is active meanwhile,
  // so the fields it reads belong to the record being drawn.
  if (OnDrawColumnCell && row < FDataLink->RecordCount()) {
    WithRow(*FDataLink, row, [&] { OnDrawColumnCell(cell, style); });
  }
}

void TDBGrid::LinkChanged(bool layout) {
  if (layout) {
    FFields.clear();
    TDataSet* dataSet = DataSet();
    if (FColumns.empty() && dataSet) {
      for (TField* field : dataSet->Fields()) {
        if (field->Visible()) FFields.push_back(field);
      }
    } else {
      for (const TColumn& column : FColumns) {
        // A field that is not found is kept as null, since leaving it out would shift FFields
        // against FColumns.
        FFields.push_back(dataSet ? dataSet->FindField(column.FieldName) : nullptr);
      }
    }
    FModel->Reset(FDataLink->RecordCount());
    // Widths can be set only after the reset, when the header has its sections for the new
    // columns.
    ApplyColumnWidths();
  } else {
    UpdateRowCount();
  }
  TDataSet* dataSet = DataSet();
  // Set before UpdateScrollBar, which reads it; StyleCell uses the same number when drawing.
  FActiveRecNo = dataSet && FDataLink->RecordCount() > 0 ? dataSet->GetRecNo() : -1;
  SyncCurrent();
  UpdateScrollBar();
}

void TDBGrid::UpdateRowCount() {
  const int rows = FDataLink->RecordCount();
  // With an equal count a repaint is enough and leaves the view's current cell and an open editor
  // alone, which a reset would not.
  if (rows != FModel->Rows()) {
    FModel->Reset(rows);
  } else {
    FModel->Repaint(0, rows - 1);
  }
}

void TDBGrid::RecordChanged() {
  const int row = Row();
  // The link may hold more rows than the model has been told of since its last reset.
  if (row >= 0 && row < FModel->Rows()) FModel->Repaint(row, row);
}

void TDBGrid::SyncCurrent() {
  QScopedValueRollback syncing(FSyncing, true);
  const int row = Row();
  if (row < 0 || FFields.empty()) return FView->setCurrentIndex({});
  const QModelIndex current = FView->currentIndex();
  if (current.row() != row || !current.isValid()) {
    // An invalid index has column -1, which becomes the first column; otherwise the user's column
    // is kept.
    FView->setCurrentIndex(FModel->index(row, std::max(0, current.column())));
  }
}

void TDBGrid::UpdateScrollBar() {
  TDataSet* dataSet = DataSet();
  // Setting the slider must not emit actionTriggered, which would come back as a move of the
  // dataset.
  const QSignalBlocker block(FScrollBar);
  if (!dataSet || FDataLink->RecordCount() == 0) {
    FScrollBar->setRange(0, 0);
    FScrollBar->setEnabled(false);
    return;
  }
  FScrollBar->setEnabled(true);
  int value = kThreeStateInside;
  if (dataSet->IsSequenced() && FActiveRecNo > 0) {
    // Positions start at 0 and record numbers at 1: 200 records give the range 0 to 199, and
    // record 1 sits at 0.
    FScrollBar->setRange(0, std::max(0, dataSet->GetRecordCount() - 1));
    FScrollBar->setPageStep(VisibleRowCount());
    value = FActiveRecNo - 1;
  } else {
    FScrollBar->setRange(kThreeStateFirst, kThreeStateLast);
    FScrollBar->setPageStep(1);
    if (dataSet->GetBOF()) value = kThreeStateFirst;
    // Checked after the beginning, so the end wins when the dataset reports both.
    if (dataSet->GetEOF()) value = kThreeStateLast;
  }
  FScrollBar->setValue(value);
  FScrollBar->setSliderPosition(value);
}

void TDBGrid::ScrollBarAction(int action) {
  TDataSet* dataSet = DataSet();
  if (!dataSet) return;
  const int rows = VisibleRowCount();
  // The same condition as in UpdateScrollBar, because it decides whether a slider position is a
  // record number or one of the three states.
  const bool numbered = dataSet->IsSequenced() && FActiveRecNo > 0;
  RunReported(
      [&] {
        switch (action) {
          case QAbstractSlider::SliderSingleStepAdd:
            dataSet->Next();
            break;
          case QAbstractSlider::SliderSingleStepSub:
            dataSet->Prior();
            break;
          case QAbstractSlider::SliderPageStepAdd:
            dataSet->MoveBy(rows);
            break;
          case QAbstractSlider::SliderPageStepSub:
            dataSet->MoveBy(-rows);
            break;
          case QAbstractSlider::SliderToMinimum:
            dataSet->First();
            break;
          case QAbstractSlider::SliderToMaximum:
            dataSet->Last();
            break;
          case QAbstractSlider::SliderMove: {
            // Qt emits actionTriggered before value() changes, so the new place has to be read
            // from sliderPosition().
            const int position = FScrollBar->sliderPosition();
            if (numbered) {
              dataSet->SetRecNo(position + 1);
            } else if (position <= kThreeStateFirst) {
              dataSet->First();
            } else if (position >= kThreeStateLast) {
              dataSet->Last();
            }
            break;
          }
          default:
            break;
        }
      },
      this);
  // Puts the slider where the dataset really stands, also when the move failed or a three-state
  // slider was let go in between.
  UpdateScrollBar();
}

void TDBGrid::MoveBy(int distance) {
  if (TDataSet* dataSet = DataSet()) RunReported([&] { dataSet->MoveBy(distance); }, this);
}

void TDBGrid::UserMovedTo(int row) {
  const int active = Row();
  // The distance is relative: with row 2 active, a click on row 5 moves by 3.
  if (active >= 0 && row != active) MoveBy(row - active);
  // If the dataset did not get there, say because posting the old record failed, the current cell
  // goes back to the active record.
  SyncCurrent();
}

void TDBGrid::UpdateRowHeight() {
  FView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  FitRows();
}

void TDBGrid::FitRows() {
  // This check also ends the recursion, since refreshing the rows can update the view's geometry,
  // which calls FitRows again.
  if (FDataLink->BufferCount() == VisibleRowCount()) return;
  FDataLink->SetBufferCount(VisibleRowCount());
  LinkChanged(false);
}

void TDBGrid::ApplyColumnWidths() {
  const int charWidth = fontMetrics().averageCharWidth();
  for (int column = 0; column < static_cast<int>(FFields.size()); ++column) {
    int width = FColumns.empty() ? 0 : FColumns[column].Width;
    if (width <= 0) {
      const TField* field = FFields[column];
      // For example, a display width of 20 with characters 7 pixels wide gives 148. Long fields
      // are capped at 64 characters, and a missing field counts as 10.
      width = (field ? std::min(field->DisplayWidth(), 64) : 10) * charWidth + 8;
    }
    FView->setColumnWidth(column, width);
  }
  FView->horizontalHeader()->setStretchLastSection(FStretchLast);
}

void TDBGrid::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Row height comes before the refresh, as it decides how many records are buffered;
    // LinkChanged(true) then works out the column widths from the new font.
    UpdateRowHeight();
    LinkChanged(true);
  }
}

}  // namespace norvik
