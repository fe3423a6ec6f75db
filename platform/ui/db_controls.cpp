/*
 * Connects a line edit, a memo and an image to one dataset field through the callbacks of their
 * TFieldDataLink. Field changes arrive at ShowField; typing goes through StartEdit, which puts the
 * dataset into edit and marks the text as pending. The pending text is written by OnUpdateData, or
 * dropped by Escape.
 */
#include "platform/ui/db_controls.h"

#include <QKeyEvent>
#include <QScopedValueRollback>

#include "platform/data/field.h"
#include "platform/ui/field_text.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {

namespace {

// Puts the dataset into edit for a change the user just made; false (the change to be
// dropped) when the field cannot change.
bool StartEdit(TFieldDataLink& link, bool& keepText, QWidget* control) {
  bool editing = false;
  {
    // Going into edit can report a data change, and ShowField would then replace what was just
    // typed. The guard ends before Reset below, which has to bring the field's value back.
    QScopedValueRollback keep(keepText, true);
    // If Edit raises, editing stays false and the change is dropped like a refused one.
    RunReported([&] { editing = link.Edit(); }, control);
  }
  if (!editing) {
    link.Reset();
    return false;
  }
  link.Modified();
  return true;
}

// Writes a pending change into the field, as when the control loses the focus.
void WritePending(TFieldDataLink& link, QWidget* control) {
  if (link.IsModified()) RunReported([&] { link.UpdateRecord(); }, control);
}

// Escape drops a pending change; true when there was one (the key is used up).
bool DropPending(TFieldDataLink& link, QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || !link.IsModified()) return false;
  link.Reset();
  event->accept();
  return true;
}

}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  FDataLink.OnDataChange = [this] { ShowField(); };
  FDataLink.OnEditingChange = [this] { setReadOnly(!FDataLink.CanModify()); };
  FDataLink.OnUpdateData = [this] { SetFieldText(*Field(), text()); };
  // textEdited comes from user input and not from setText, so ShowField needs no flag here as the
  // memo does.
  connect(this, &QLineEdit::textEdited, this, [this] { UserEdited(); });
  ShowField();
}

void TDBEdit::ShowField() {
  if (FKeepText) return;
  setReadOnly(!FDataLink.CanModify());
  setText(Field() ? FieldText(*Field()) : QString());
}

void TDBEdit::UserEdited() {
  StartEdit(FDataLink, FKeepText, this);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  // The base class handles the event first, as a write can open an error box.
  QLineEdit::focusOutEvent(event);
  WritePending(FDataLink, this);
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (DropPending(FDataLink, event)) return selectAll();
  QLineEdit::keyPressEvent(event);
}

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  FDataLink.OnDataChange = [this] { ShowField(); };
  FDataLink.OnEditingChange = [this] { setReadOnly(!FDataLink.CanModify()); };
  FDataLink.OnUpdateData = [this] { SetFieldText(*Field(), MemoFromWidget(toPlainText())); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
  ShowField();
}

void TDBMemo::ShowField() {
  if (FKeepText) return;
  // setPlainText emits textChanged; without this flag, showing a record would count as typing and
  // put the dataset into edit.
  QScopedValueRollback showing(FShowing, true);
  setReadOnly(!FDataLink.CanModify());
  setPlainText(Field() ? MemoToWidget(FieldText(*Field())) : QString());
}

void TDBMemo::TextChanged() {
  if (!FShowing) StartEdit(FDataLink, FKeepText, this);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  WritePending(FDataLink, this);
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (DropPending(FDataLink, event)) return;
  QPlainTextEdit::keyPressEvent(event);
}

TDBImage::TDBImage(QWidget* parent) : TImage(parent) {
  FDataLink.SetReadOnly(true);
  FDataLink.OnDataChange = [this] { ShowField(); };
}

void TDBImage::ShowField() {
  TField* field = Field();
  SetPicture(field ? LoadPictureFromField(*FDataLink.DataSet(), *field) : QImage());
}

}  // namespace norvik
