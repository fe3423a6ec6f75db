/*
 * Builds a frameless dialog of fixed size whose picture fills the window, with a close button
 * floating over it. The constructor and then each showEvent read the picture through LoadPic from
 * the data module, which is held by reference and so must outlive the window. The button gets its
 * place in resizeEvent alone.
 */
#include "app/about_form.h"

#include <QToolButton>

#include "app/data_module.h"
#include "app/main_form.h"
#include "engine/components/table_component.h"
#include "platform/ui/picture.h"

namespace norvik {

TfAbout::TfAbout(TDM& dm, QWidget* parent) : TForm(parent), FDM(dm) {
  setObjectName("fAbout");
  setLayoutDirection(Qt::LeftToRight);
  SetBorderStyle(TBorderStyle::bsNone);
  SetPosition(TFormPosition::poScreenCenter);
  setFixedSize(870, 210);
  Image1 = new TImage(this);
  Image1->setObjectName("Image1");
  Image1->SetFit(TPictureFit::Stretch);
  // The size was fixed above, so rect() already covers the full 870 x 210.
  Image1->setGeometry(rect());
  RzToolbarButton1 = new QToolButton(this);
  RzToolbarButton1->setObjectName("RzToolbarButton1");
  RzToolbarButton1->setText(QStringLiteral("✕"));
  RzToolbarButton1->setStyleSheet(
      QStringLiteral("QToolButton { color: white; font-size: 16px; border: none; padding: 2px; }"
                     "QToolButton:hover { background: rgba(255, 255, 255, 60); }"));
  RzToolbarButton1->setToolTip(QStringLiteral("بستن"));
  RzToolbarButton1->setAutoRaise(true);
  RzToolbarButton1->setCursor(Qt::PointingHandCursor);
  connect(RzToolbarButton1, &QToolButton::clicked, this, &TfAbout::RzToolbarButton1Click);
  LoadPic();
}

void TfAbout::LoadPic() {
  TNORVIKTable& pictures = *FDM.tbPic;
  // An inactive or empty table has no record to read, so the image is cleared rather than left
  // with an earlier picture.
  if (!pictures.Active() || pictures.IsEmpty()) {
    Image1->Clear();
    return;
  }
  Image1->SetPicture(LoadPictureFromField(pictures, *pictures.FieldByName("About")));
}

void TfAbout::showEvent(QShowEvent* event) {
  LoadPic();
  TForm::showEvent(event);
}

void TfAbout::resizeEvent(QResizeEvent* event) {
  TForm::resizeEvent(event);
  Image1->setGeometry(rect());
  const QSize button = RzToolbarButton1->sizeHint();
  // Keeps 6 pixels free at the top and the right: for a button 24 wide in a window 870 wide, x is
  // 870 - 24 - 6 = 840.
  RzToolbarButton1->setGeometry(width() - button.width() - 6, 6, button.width(), button.height());
  RzToolbarButton1->raise();
}

void ShowAboutWindow(TfMain& main) {
  TfAbout about(main.DM(), &main);
  about.ShowModal();
}

}  // namespace norvik
