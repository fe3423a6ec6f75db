// The file dialogs of the windows: TOpenDialog picks an existing file, TSaveDialog names a
// file to write. Filters are given as the windows write them, pairs of a description and
// patterns separated by "|", the patterns of one pair by ";":
// "JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg". Execute shows the dialog modally and
// returns whether a file was chosen; FileName then names it.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace norvik {

// The dialog's name filters for a filter text: "JPEG Image File (*.jpg *.jpeg)"; a
// description's own list of patterns in brackets gives way to the patterns that apply.
QStringList NameFiltersOf(const QString& filter);

class TFileDialog {
 public:
  QString Title;
  QString Filter;
  QString InitialDir;
  QString FileName;  // preset, and the file chosen
  bool Execute(QWidget* parent = nullptr);

 protected:
  explicit TFileDialog(bool save) : FSave(save) {}

 private:
  bool FSave;
};

class TOpenDialog : public TFileDialog {
 public:
  TOpenDialog() : TFileDialog(false) {}
};

class TSaveDialog : public TFileDialog {
 public:
  TSaveDialog() : TFileDialog(true) {}
};

}  // namespace norvik
