/*
 * Builds the login window and turns its two ways in, the picture button and the administrator's
 * panel, into a modal result of mrOk. The constructor creates the controls and then opens the data
 * module, which must be open before showEvent loads the picture from tbPic. PlaceControls lays the
 * controls out around FPicture, after loading and after a resize. A failed login gets its wait
 * from FThrottle, and FWaitTimer enables the panel again when that ends.
 */
#include "app/enter_form.h"

#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data_module.h"
#include "app/qa_pictures.h"
#include "engine/components/table_component.h"
#include "platform/ui/action_list.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/picture.h"

namespace norvik {
namespace {

constexpr QSize kButtonSize(62, 23);
// The picture button's and the panel's distance from the picture's bottom edge.
constexpr int kButtonMargin = 14;
constexpr int kPanelMargin = 50;

}  // namespace

TfEnter::TfEnter(TDM& dm, const QString& databaseFolder, const std::string& tablePassword,
                 QWidget* parent)
    : TForm(parent), FDM(dm) {
  setObjectName("fEnter");
  SetBorderStyle(TBorderStyle::bsNone);
  setLayoutDirection(Qt::RightToLeft);
  setAutoFillBackground(true);

  Image1 = new TImage(this);
  Image1->setObjectName("Image1");
  Image1->SetFit(TPictureFit::Stretch);

  Image2 = new TPictureButton(this);
  Image2->setObjectName("Image2");
  Image2->setFixedSize(kButtonSize);
  Image2->setFocusPolicy(Qt::NoFocus);
  Image2->setToolTip(QStringLiteral("ورود"));
  Image2->SetPicture(QImage::fromData(EnterButtonPicture(false)));
  Image2->SetHoverPicture(QImage::fromData(EnterButtonPicture(true)));
  connect(Image2, &TPictureButton::clicked, this, &TfEnter::Image2Click);

  LoginPanel = new QFrame(this);
  LoginPanel->setObjectName("LoginPanel");
  LoginPanel->setFrameShape(QFrame::StyledPanel);
  LoginPanel->setAutoFillBackground(true);
  auto* form = new QFormLayout(LoginPanel);
  UserEdit = new QLineEdit(LoginPanel);
  UserEdit->setObjectName("UserEdit");
  PassEdit = new QLineEdit(LoginPanel);
  PassEdit->setObjectName("PassEdit");
  PassEdit->setEchoMode(QLineEdit::Password);
  // The property takes a Unicode code point; 35 is the character #.
  PassEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 35"));
  form->addRow(QStringLiteral("نام کاربری"), UserEdit);
  form->addRow(QStringLiteral("کلمه عبور"), PassEdit);
  AdvGlowButton1 = new QPushButton(QStringLiteral("ورود"), LoginPanel);
  AdvGlowButton1->setObjectName("AdvGlowButton1");
  form->addRow(QString(), AdvGlowButton1);
  connect(AdvGlowButton1, &QPushButton::clicked, this, &TfEnter::AdvGlowButton1Click);
  connect(UserEdit, &QLineEdit::returnPressed, this, &TfEnter::AdvGlowButton1Click);
  connect(PassEdit, &QLineEdit::returnPressed, this, &TfEnter::AdvGlowButton1Click);
  LoginPanel->hide();

  ActionList1 = new TActionList(this);
  OpenPanel =
      ActionList1->Add(QStringLiteral("OpenPanel"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A),
                       [this] { OpenPanelExecute(); });
  ClosePanel =
      ActionList1->Add(QStringLiteral("ClosePanel"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z),
                       [this] { ClosePanelExecute(); });

  FWaitTimer = new QTimer(this);
  FWaitTimer->setSingleShot(true);
  FWaitTimer->setTimerType(Qt::PreciseTimer);  // never before the throttle's time
  connect(FWaitTimer, &QTimer::timeout, this, [this] { SetPanelEnabled(true); });

  // Must succeed before the window is shown, since LoadPic reads tbPic. An error raised here
  // leaves the constructor, so no window comes into being.
  FDM.Open(databaseFolder, tablePassword);
  setWindowState(Qt::WindowMaximized);
}

void TfEnter::showEvent(QShowEvent* event) {
  // Loaded first, because PlaceControls reads FPicture.
  FPicture = LoadPic("Login");
  Image1->SetPicture(FPicture);
  Image1->setVisible(!FPicture.isNull());
  PlaceControls();
  TForm::showEvent(event);
}

void TfEnter::resizeEvent(QResizeEvent* event) {
  TForm::resizeEvent(event);
  PlaceControls();
}

QImage TfEnter::LoadPic(const char* fieldName) {
  const QByteArray bytes = ReadBlobBytes(*FDM.tbPic, *FDM.tbPic->FieldByName(fieldName));
  if (bytes.isEmpty()) return {};
  QImage image;
  // Bytes above the limit are not decoded; image stays null and the placeholder is returned, as
  // for bytes that fail to decode.
  if (bytes.size() <= kMaxPictureBytes) image = QImage::fromData(bytes);
  if (!image.isNull()) return image;
  return QImage::fromData(MakeTitledPicture({600, 525}, QStringLiteral("تصویر خوانده نشد"),
                                            QColor(0x90, 0x90, 0x90), QColor(0x50, 0x50, 0x50),
                                            "png"));
}

void TfEnter::PlaceControls() {
  // The picture at its own size (smaller when the window is), in the middle of the window;
  // without one the controls keep to the window itself.
  QRect area = rect();
  if (!FPicture.isNull()) {
    // Only shrinks: a 600 by 525 picture in an 800 by 420 window is bounded to 600 by 420, then
    // scaled to 480 by 420 and placed at x 160, y 0.
    const QSize shown = FPicture.size().boundedTo(size()).expandedTo({1, 1});
    const QSize fitted = FPicture.size().scaled(shown, Qt::KeepAspectRatio);
    area = QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    Image1->setGeometry(area);
  }
  // For that picture in a 1920 by 1080 window, area starts at 660, 277 and its bottom is 801, as
  // QRect counts the last row inside. The button's top is 801 - 14 - 23 = 764.
  Image2->move(area.center().x() - kButtonSize.width() / 2,
               area.bottom() - kButtonMargin - kButtonSize.height());
  // The layout decides the height; the width is at least 260. Whatever its height, the panel ends
  // 50 - 14 = 36 pixels above the button.
  const QSize panel = LoginPanel->sizeHint().expandedTo({260, 0});
  LoginPanel->setGeometry(area.center().x() - panel.width() / 2,
                          area.bottom() - kPanelMargin - kButtonSize.height() - panel.height(),
                          panel.width(), panel.height());
}

void TfEnter::OpenPanelExecute() {
  LoginPanel->show();
  LoginPanel->raise();
  // During a wait UserEdit is disabled and takes no focus; SetPanelEnabled gives it to the
  // password when the wait ends.
  UserEdit->setFocus();
}

void TfEnter::ClosePanelExecute() {
  LoginPanel->hide();
}

void TfEnter::Image2Click() {
  // Does not ask the throttle, so this way in stays open during the panel's wait.
  FDM.EnterAsOrdinaryUser();
  SetModalResult(mrOk);
}

bool TfEnter::Waiting() const {
  return FThrottle.Blocked(TLoginThrottle::TClock::now());
}

void TfEnter::SetPanelEnabled(bool enabled) {
  UserEdit->setEnabled(enabled);
  PassEdit->setEnabled(enabled);
  AdvGlowButton1->setEnabled(enabled);
  // A disabled edit loses the focus, so it is put back for the next try, unless the panel was
  // hidden meanwhile.
  if (enabled && LoginPanel->isVisible()) PassEdit->setFocus();
}

void TfEnter::AdvGlowButton1Click() {
  // Holds for direct calls too, which the disabled controls do not stop.
  if (Waiting()) return;
  if (FDM.AdminLogin(UserEdit->text(), PassEdit->text()) == TLoginResult::Admin) {
    FThrottle.RegisterSuccess();
    SetModalResult(mrOk);
    return;
  }
  // The panel comes back when the wait is over.
  const auto wait = FThrottle.RegisterFailure(TLoginThrottle::TClock::now());
  // The wait starts before the message, so the time the box stays open counts towards it.
  SetPanelEnabled(false);
  FWaitTimer->start(wait);
  ShowMessage(QStringLiteral("كاربر موردنظر يافت نشد"), this);
}

}  // namespace norvik
