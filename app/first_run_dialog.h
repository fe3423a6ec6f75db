// TfFirstRun: the dialog of a start that finds no database. It names the data folder and asks
// for the first administrator's user name and password (twice); there is no built-in password.
#pragma once

#include "platform/ui/forms.h"

class QLineEdit;

namespace norvik {

class TfFirstRun : public TForm {
  Q_OBJECT
 public:
  TfFirstRun(const QString& dataFolder, QWidget* parent = nullptr);

  QString UserName() const;
  QString Password() const;

  QLineEdit* UserEdit;
  QLineEdit* PassEdit1;
  QLineEdit* PassEdit2;

  // "ساخت": accepts when the name and the password are given and the two passwords agree,
  // otherwise says what is missing and stays.
  void CreateClick();
};

}  // namespace norvik
