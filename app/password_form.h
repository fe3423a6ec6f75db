// TfPassword ("تغيير کلمه عبور"): the old password and the new one twice, shown as "#";
// "تائيد" (or Enter in any of the three edits) changes the password (password_change.h) and
// says how it went; the dialog closes when the password was changed.
#pragma once

#include "app/password_change.h"
#include "platform/ui/forms.h"

class QLineEdit;
class QPushButton;

namespace norvik {

class TDM;
class TfMain;

class TfPassword : public TForm {
  Q_OBJECT
 public:
  explicit TfPassword(TDM& dm, QWidget* parent = nullptr);

  QLineEdit* OldPassEdit;
  QLineEdit* NewPassEdit1;
  QLineEdit* NewPassEdit2;
  QPushButton* RzBitBtn1;  // "تائيد"

  TPasswordChange RzBitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDM& FDM;
};

// The main window's "تغییر کلمه عبور".
void ShowPasswordDialog(TfMain& main);

}  // namespace norvik
