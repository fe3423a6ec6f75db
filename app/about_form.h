// TfAbout: the about window, 870 x 210 pixels without a border, showing the picture of
// tbPic.About (a null or unreadable field shows none; each showing reads it again, so a picture
// the settings menu stored shows at once) with a close button ("بستن") in its corner; Escape or
// the button closes it. Laid out left to right.
#pragma once

#include "platform/ui/forms.h"

class QToolButton;

namespace norvik {

class TDM;
class TfMain;
class TImage;

class TfAbout : public TForm {
  Q_OBJECT
 public:
  // FormCreate: loads the picture.
  explicit TfAbout(TDM& dm, QWidget* parent = nullptr);

  TImage* Image1;
  QToolButton* RzToolbarButton1;  // close

  // Shows tbPic.About.
  void LoadPic();
  void RzToolbarButton1Click() { reject(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TDM& FDM;
};

// The main window's "درباره نرم افزار".
void ShowAboutWindow(TfMain& main);

}  // namespace norvik
