// TfEnter: the login window. Borderless and maximised, it shows the login picture of tbPic on
// the login colour, and near the picture's bottom edge a small picture button that enters as
// an ordinary user. The administrator's panel (user name, password, "ورود") is hidden until
// Ctrl+Alt+A shows it; Ctrl+Alt+Z hides it again. Escape leaves (the program ends); Enter in
// either edit logs in. After a failed login the panel waits a growing time before the next try.
#pragma once

#include <QImage>
#include <string>

#include "app/user_passwords.h"
#include "platform/ui/forms.h"

class QAction;
class QFrame;
class QLineEdit;
class QPushButton;
class QTimer;

namespace norvik {

class TActionList;
class TDM;
class TImage;
class TPictureButton;

class TfEnter : public TForm {
  Q_OBJECT
 public:
  // FormCreate: opens the data module on the database folder with the table password (raising
  // the engine's error when it cannot) and maximises the window.
  TfEnter(TDM& dm, const QString& databaseFolder, const std::string& tablePassword,
          QWidget* parent = nullptr);

  TImage* Image1;          // the login picture
  TPictureButton* Image2;  // enters as an ordinary user
  QFrame* LoginPanel;
  QLineEdit* UserEdit;
  QLineEdit* PassEdit;
  QPushButton* AdvGlowButton1;  // "ورود"
  TActionList* ActionList1;
  QAction* OpenPanel;
  QAction* ClosePanel;

  // The login button (and Enter in either edit).
  void AdvGlowButton1Click();
  // The picture button.
  void Image2Click();
  void OpenPanelExecute();
  void ClosePanelExecute();
  // Whether a failed login still makes the panel wait.
  bool Waiting() const;

 protected:
  // FormShow: the picture and the colour of tbPic.
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The picture of a tbPic field: none for a null field, a placeholder for one that does not
  // decode.
  QImage LoadPic(const char* fieldName);
  void PlaceControls();
  void SetPanelEnabled(bool enabled);

  TDM& FDM;
  QImage FPicture;
  TLoginThrottle FThrottle;
  QTimer* FWaitTimer;
};

}  // namespace norvik
