#include "app/enter_form.h"

#include <QAction>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_messages.h"
#include "app/data_module.h"
#include "app/qa_pictures.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

constexpr QSize kButtonSize(62, 23);
// The picture button's and the panel's distance from the picture's bottom edge.
constexpr int kButtonMargin = 14;
constexpr int kPanelMargin = 50;

}  // namespace

TfEnter::TfEnter(TDM& dm, const QString& databaseFolder, const std::string& tablePassword,
                 QWidget* parent)
    : QDialog(parent), FDM(dm) {
  setObjectName("fEnter");
  setWindowFlag(Qt::FramelessWindowHint);
  setLayoutDirection(Qt::RightToLeft);
  setAutoFillBackground(true);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setScaledContents(true);

  Image2 = new QPushButton(this);
  Image2->setObjectName("Image2");
  Image2->setFixedSize(kButtonSize);
  Image2->setCursor(Qt::PointingHandCursor);
  Image2->setFlat(true);
  Image2->setFocusPolicy(Qt::NoFocus);
  Image2->setToolTip(QStringLiteral("ورود"));
  Image2->setIconSize(kButtonSize);
  Image2->setIcon(QPixmap::fromImage(QImage::fromData(EnterButtonPicture(false))));
  Image2->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
  connect(Image2, &QPushButton::clicked, this, &TfEnter::Image2Click);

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

  OpenPanel = new QAction(this);
  OpenPanel->setObjectName("OpenPanel");
  OpenPanel->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
  OpenPanel->setShortcutContext(Qt::WindowShortcut);
  connect(OpenPanel, &QAction::triggered, this, &TfEnter::OpenPanelExecute);
  ClosePanel = new QAction(this);
  ClosePanel->setObjectName("ClosePanel");
  ClosePanel->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
  ClosePanel->setShortcutContext(Qt::WindowShortcut);
  connect(ClosePanel, &QAction::triggered, this, &TfEnter::ClosePanelExecute);
  addActions({OpenPanel, ClosePanel});

  FWaitTimer = new QTimer(this);
  FWaitTimer->setSingleShot(true);
  FWaitTimer->setTimerType(Qt::PreciseTimer);  // never before the throttle's time
  connect(FWaitTimer, &QTimer::timeout, this, [this] { SetPanelEnabled(true); });

  FDM.Open(databaseFolder, tablePassword);
  setWindowState(Qt::WindowMaximized);
}

void TfEnter::showEvent(QShowEvent* event) {
  FPicture = LoadPic("Login");
  Image1->setPixmap(QPixmap::fromImage(FPicture));
  Image1->setVisible(!FPicture.isNull());
  PlaceControls();
  QDialog::showEvent(event);
}

void TfEnter::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceControls();
}

QImage TfEnter::LoadPic(const char* fieldName) {
  TField* field = FDM.tbPic->FieldByName(fieldName);
  if (field->IsNull()) return {};
  const QImage image = QImage::fromData(QByteArray::fromStdString(field->AsString()));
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
    const QSize shown = FPicture.size().boundedTo(size()).expandedTo({1, 1});
    const QSize fitted = FPicture.size().scaled(shown, Qt::KeepAspectRatio);
    area = QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    Image1->setGeometry(area);
  }
  Image2->move(area.center().x() - kButtonSize.width() / 2,
               area.bottom() - kButtonMargin - kButtonSize.height());
  const QSize panel = LoginPanel->sizeHint().expandedTo({260, 0});
  LoginPanel->setGeometry(area.center().x() - panel.width() / 2,
                          area.bottom() - kPanelMargin - kButtonSize.height() - panel.height(),
                          panel.width(), panel.height());
}

void TfEnter::OpenPanelExecute() {
  LoginPanel->show();
  LoginPanel->raise();
  UserEdit->setFocus();
}

void TfEnter::ClosePanelExecute() {
  LoginPanel->hide();
}

void TfEnter::Image2Click() {
  FDM.EnterAsOrdinaryUser();
  accept();
}

bool TfEnter::Waiting() const {
  return FThrottle.Blocked(TLoginThrottle::TClock::now());
}

void TfEnter::SetPanelEnabled(bool enabled) {
  UserEdit->setEnabled(enabled);
  PassEdit->setEnabled(enabled);
  AdvGlowButton1->setEnabled(enabled);
  if (enabled && LoginPanel->isVisible()) PassEdit->setFocus();
}

void TfEnter::AdvGlowButton1Click() {
  if (Waiting()) return;
  if (FDM.AdminLogin(UserEdit->text(), PassEdit->text()) == TLoginResult::Admin) {
    FThrottle.RegisterSuccess();
    accept();
    return;
  }
  // The panel comes back when the wait is over.
  const auto wait = FThrottle.RegisterFailure(TLoginThrottle::TClock::now());
  SetPanelEnabled(false);
  FWaitTimer->start(wait);
  ShowMessage(this, QStringLiteral("كاربر موردنظر يافت نشد"));
}

}  // namespace norvik
