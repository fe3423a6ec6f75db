/*
 * Collects the old password and the new one twice, hands them to ChangePassword and shows the
 * resulting message. Enter in an edit and the button both end in RzBitBtn1Click, so there is one
 * path for every attempt. The edits are emptied on each showing and after a success, but not after
 * a refusal.
 */
#include "app/password_form.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/data_module.h"
#include "app/main_form.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {

TfPassword::TfPassword(TDM& dm, QWidget* parent) : TForm(parent), FDM(dm) {
  setObjectName("fPassword");
  setWindowTitle(QStringLiteral("تغيير کلمه عبور"));
  setLayoutDirection(Qt::RightToLeft);
  SetBorderStyle(TBorderStyle::bsToolWindow);
  auto* form = new QFormLayout(this);
  // Builds one labelled row. It captures locals by reference, which is fine as it runs only within
  // the constructor; the slot it connects outlives that and captures just this.
  const auto passwordEdit = [&](const char* name, const QString& label) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 35"));  // "#"
    edit->setMinimumWidth(180);
    form->addRow(label, edit);
    connect(edit, &QLineEdit::returnPressed, this,
            [this] { RunReported([this] { RzBitBtn1Click(); }, this); });
    return edit;
  };
  OldPassEdit = passwordEdit("OldPassEdit", QStringLiteral("کلمه عبور قبلي"));
  NewPassEdit1 = passwordEdit("NewPassEdit1", QStringLiteral("کلمه عبور جديد"));
  NewPassEdit2 = passwordEdit("NewPassEdit2", QStringLiteral("تکرار"));
  RzBitBtn1 = new QPushButton(QStringLiteral("تائيد"), this);
  RzBitBtn1->setObjectName("RzBitBtn1");
  // Otherwise Enter in an edit could also press this button and run the change a second time.
  RzBitBtn1->setAutoDefault(false);
  form->addRow(QString(), RzBitBtn1);
  connect(RzBitBtn1, &QPushButton::clicked, this,
          [this] { RunReported([this] { RzBitBtn1Click(); }, this); });
}

void TfPassword::showEvent(QShowEvent* event) {
  // The dialog is reused: no password stays in it from the last time.
  for (QLineEdit* edit : {OldPassEdit, NewPassEdit1, NewPassEdit2}) edit->clear();
  OldPassEdit->setFocus();
  TForm::showEvent(event);
}

TPasswordChange TfPassword::RzBitBtn1Click() {
  const TPasswordChange outcome =
      ChangePassword(FDM, OldPassEdit->text(), NewPassEdit1->text(), NewPassEdit2->text());
  // Shown before accept(), while the dialog is still there to be its parent. After a refusal the
  // texts stay, so the user can correct just the wrong one.
  ShowMessage(PasswordChangeMessage(outcome), this);
  if (outcome == TPasswordChange::Changed) {
    for (QLineEdit* edit : {OldPassEdit, NewPassEdit1, NewPassEdit2}) edit->clear();
    accept();
  }
  return outcome;
}

void ShowPasswordDialog(TfMain& main) {
  TfPassword dialog(main.DM(), &main);
  dialog.ShowModal();
}

}  // namespace norvik
