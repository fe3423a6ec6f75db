/*
 * Asks for the first administrator's name and password and closes as accepted only when
 * CreateClick finds them complete. The constructor builds the controls and connects the buttons;
 * after acceptance the caller reads UserName and Password, which take their values straight from
 * the edits.
 */
#include "app/first_run_dialog.h"
#include "platform/ui/message_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvik {
namespace {

QLineEdit* PasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 35"));
  return edit;
}

}  // namespace

TfFirstRun::TfFirstRun(const QString& dataFolder, QWidget* parent) : TForm(parent) {
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TFormPosition::poScreenCenter);
  setObjectName("fFirstRun");
  setWindowTitle(QStringLiteral("ساخت پایگاه داده"));
  setLayoutDirection(Qt::RightToLeft);
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  // The characters 0x2066 and 0x2069 open and close a left-to-right isolate, so the slashes and
  // names of the path keep their order.
  auto* intro = new QLabel(
      QStringLiteral(
          "پایگاه داده‌ای در «%1» یافت نشد.\nپایگاه داده‌ای "
          "تازه با محتوای نمونه "
          "ساخته می‌شود؛ نام کاربری و کلمه عبور مدیر آن را "
          "وارد "
          "کنید.")
          // The path reads left to right inside the Persian sentence.
          .arg(QChar(0x2066) + dataFolder + QChar(0x2069)),
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* form = new QFormLayout;
  UserEdit = new QLineEdit(QStringLiteral("admin"), this);
  UserEdit->setObjectName("UserEdit");
  PassEdit1 = PasswordEdit(this);
  PassEdit1->setObjectName("PassEdit1");
  PassEdit2 = PasswordEdit(this);
  PassEdit2->setObjectName("PassEdit2");
  form->addRow(QStringLiteral("نام کاربری"), UserEdit);
  form->addRow(QStringLiteral("کلمه عبور"), PassEdit1);
  form->addRow(QStringLiteral("تکرار"), PassEdit2);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* create = buttons->addButton(QStringLiteral("ساخت"), QDialogButtonBox::AcceptRole);
  create->setObjectName("CreateButton");
  create->setDefault(true);
  buttons->addButton(QStringLiteral("صرفنظر"), QDialogButtonBox::RejectRole);
  // Connected to CreateClick, not to accept, so the dialog cannot close before the checks.
  connect(buttons, &QDialogButtonBox::accepted, this, &TfFirstRun::CreateClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfFirstRun::reject);
  layout->addWidget(buttons);
  // The name is already filled in, so typing starts at the password.
  PassEdit1->setFocus();
}

QString TfFirstRun::UserName() const {
  // " admin " gives "admin", and a name of spaces alone counts as empty.
  return UserEdit->text().trimmed();
}

QString TfFirstRun::Password() const {
  // Not trimmed, unlike the name: spaces belong to the password.
  return PassEdit1->text();
}

// Reports one problem at a time, the first in the order of the rows. The comparison is exact, so
// case and spaces count.
void TfFirstRun::CreateClick() {
  if (UserName().isEmpty()) {
    ShowMessage(QStringLiteral("نام کاربری را وارد کنید"), this);
  } else if (Password().isEmpty()) {
    ShowMessage(QStringLiteral("کلمه عبور را وارد کنید"), this);
  } else if (Password() != PassEdit2->text()) {
    ShowMessage(QStringLiteral("تكرار كلمه عبور صحيح نمي باشد"), this);
  } else {
    accept();
  }
}

}  // namespace norvik
