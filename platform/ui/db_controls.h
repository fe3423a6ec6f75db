// Data-aware controls of one field: TDBEdit (a line of text), TDBMemo (lines of text; CR LF
// in the field, as memo texts are stored) and TDBImage (a JPEG or PNG picture from a BLOB
// field, read through the dataset's BLOB stream). Each shows its field of the data source's
// current record and follows every move and change; the edit and the memo put the dataset
// into edit when the user types (when the data source allows it and the field can change),
// write the text into the field when the dataset posts or the control loses the focus, and
// show the field's value again on Escape. A control whose field cannot change is read-only.
// Errors raised by the dataset while a control writes are shown in an error box.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "platform/ui/field_data_link.h"
#include "platform/ui/picture.h"

namespace norvik {

class TDataSource;

// What the controls share: the link to their field and its settings.
class TFieldControl {
 public:
  TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(TDataSource* value) { FDataLink.SetDataSource(value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(const std::string& value) { FDataLink.SetFieldName(value); }
  TField* Field() const { return FDataLink.Field(); }
  // Read-only: shows the field, never edits it (a change not yet written is dropped).
  void SetDataReadOnly(bool value) {
    FDataLink.SetReadOnly(value);
    FDataLink.Reset();
  }

 protected:
  TFieldDataLink FDataLink;
};

class TDBEdit : public QLineEdit, public TFieldControl {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowField();
  void UserEdited();

  bool FKeepText = false;  // the user's text stays while the dataset goes into edit
};

class TDBMemo : public QPlainTextEdit, public TFieldControl {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowField();
  void TextChanged();

  bool FShowing = false;  // the text is being set from the field
  bool FKeepText = false;
};

class TDBImage : public TImage, public TFieldControl {
  Q_OBJECT
 public:
  explicit TDBImage(QWidget* parent = nullptr);

 private:
  void ShowField();
};

}  // namespace norvik
