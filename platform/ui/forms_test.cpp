// The window pieces of the login window: a borderless window centred on the screen, its
// picture button with a hover picture, its action list's shortcuts, and a right-to-left panel
// of labelled edits whose tab order runs from the right.
#include "platform/ui/forms.h"

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/ui/action_list.h"
#include "platform/ui/picture.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

// The direction is set on the application, so the windows a test creates inherit it; TearDown puts
// it back because the setting would outlive the test.
class FormsTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override { QApplication::setLayoutDirection(Qt::RightToLeft); }
  void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }
};

// The size equals the one the picture button is given below, so a sampled pixel falls inside the
// picture. fromRgb ignores the alpha byte, which makes 0x0000FF an opaque blue.
QImage Filled(unsigned rgb) {
  QImage image(62, 23, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(rgb));
  return image;
}

// The next widget Tab goes to (labels stand in the focus chain too).
QWidget* NextTabStop(QWidget* widget) {
  // Steps at least once, so a widget is not its own answer unless it is the sole tab stop. The
  // focus chain is a ring: at least one widget in it must accept Tab, or the loop would not end.
  do {
    widget = widget->nextInFocusChain();
  } while (!(widget->focusPolicy() & Qt::TabFocus));
  return widget;
}

TEST_F(FormsTest, ABorderlessWindowComesUpCentredAndEscapeCancelsIt) {
  TForm form;
  form.SetBorderStyle(TBorderStyle::bsNone);
  form.SetPosition(TFormPosition::poScreenCenter);
  form.resize(300, 200);
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.layoutDirection(), Qt::RightToLeft);

  QRect shownAt;
  // The callback is set before ShowModal because that call blocks until the dialog closes. The
  // frame is recorded while the window is still open.
  testing::WhenModalShows([&](QWidget& modal) {
    shownAt = modal.frameGeometry();
    // QDialog answers Escape by calling reject(), which TForm overrides to close with mrCancel.
    QTest::keyClick(&modal, Qt::Key_Escape);
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(shownAt.center(), form.screen()->availableGeometry().center());

  testing::WhenModalShows([](QWidget& modal) { static_cast<TForm&>(modal).accept(); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  testing::WhenModalShows([](QWidget& modal) { static_cast<TForm&>(modal).SetModalResult(mrYes); });
  EXPECT_EQ(form.ShowModal(), mrYes);
  // The result stays readable after the modal loop has ended, until the next ShowModal resets it.
  EXPECT_EQ(form.ModalResult(), mrYes);
}

TEST_F(FormsTest, ADialogFrameKeepsItsSizeAndCentresOnItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 100, 600, 400);
  owner.show();
  TForm dialog(&owner);
  dialog.SetBorderStyle(TBorderStyle::bsDialog);
  dialog.SetPosition(TFormPosition::poOwnerFormCenter);
  // The size must be set before show(), since showEvent fixes whatever size the dialog has at that
  // moment.
  dialog.resize(200, 100);
  dialog.show();
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  // Without frame margins the owner's centre is (399, 299), which puts the 200 by 100 dialog at
  // (300, 250). A plain show() centres just as ShowModal does, since both pass through showEvent.
  EXPECT_EQ(dialog.frameGeometry().center(), owner.frameGeometry().center());
}

TEST_F(FormsTest, ThePictureButtonShowsItsHoverPictureWhileTheMouseIsOverIt) {
  QWidget window;
  auto* button = new TPictureButton(&window);
  button->SetPicture(Filled(0x0000FF));
  button->SetHoverPicture(Filled(0xFF0000));
  button->setGeometry(10, 10, 62, 23);
  window.resize(100, 50);
  window.show();
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button->grab().toImage().pixelColor(30, 10), QColor(0, 0, 255));

  // The event is sent by hand, so the test does not depend on where the real pointer is. The
  // button stands at (10, 10), hence (5, 5) inside it is (15, 15) in the window.
  QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(button->grab().toImage().pixelColor(30, 10), QColor(255, 0, 0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_EQ(button->ShownPicture().pixelColor(0, 0), QColor(0, 0, 255));

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormsTest, ActionShortcutsWorkAnywhereInTheWindow) {
  TForm form;
  auto* edit = new QLineEdit(&form);
  auto* panel = new QWidget(&form);
  TActionList actions(&form);
  actions.Add(QStringLiteral("ClosePanel"), QKeySequence(QStringLiteral("Ctrl+Alt+Z")),
              [&] { panel->hide(); });
  int opened = 0;
  actions.Add(QStringLiteral("OpenPanel"), QKeySequence(QStringLiteral("Ctrl+Alt+A")),
              [&] { ++opened; });
  form.show();
  form.activateWindow();
  // Qt matches window shortcuts in the active window, so the key presses below would prove nothing
  // without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  edit->setFocus();
  EXPECT_TRUE(panel->isVisible());
  // The key goes to the edit, not to the panel or the form: the shortcut has to work while a text
  // field holds the focus.
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(panel->isVisible());
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(actions.Find(QStringLiteral("OpenPanel"))->shortcut(),
            QKeySequence(QStringLiteral("Ctrl+Alt+A")));
  // Running the action by name takes the same handler as the key, so the count goes from 1 to 2;
  // an unknown name reports false.
  EXPECT_TRUE(actions.Execute(QStringLiteral("OpenPanel")));
  EXPECT_EQ(opened, 2);
  EXPECT_FALSE(actions.Execute(QStringLiteral("None")));
}

TEST_F(FormsTest, LabelsStandRightOfTheirEditsAndTheTabOrderStartsAtTheRight) {
  TForm form;
  form.setWindowTitle(QString::fromUtf8("ورود"));
  auto* layout = new QVBoxLayout(&form);
  auto* fields = new QFormLayout;
  auto* user = new QLineEdit;
  auto* password = new QLineEdit;
  password->setEchoMode(QLineEdit::Password);
  fields->addRow(QString::fromUtf8("نام کاربری"), user);
  fields->addRow(QString::fromUtf8("کلمه عبور"), password);
  layout->addLayout(fields);
  // A row of three buttons made last first, so that the chain Qt gives them runs backwards.
  auto* buttons = new QHBoxLayout;
  QPushButton* row[3];
  for (int i = 2; i >= 0; --i)
    row[i] = new QPushButton(QString::fromUtf8("دکمه %1").arg(i + 1), &form);
  // Added in index order, first to last, although they were created in the opposite order.
  for (QPushButton* button : row) buttons->addWidget(button);
  layout->addLayout(buttons);
  form.resize(360, 140);
  form.show();
  QApplication::processEvents();
  testing::SaveScreenshot(form, QStringLiteral("forms_login_panel"));

  EXPECT_EQ(testing::LabelsNotRightOfBuddies(form), QStringList());
  EXPECT_GT(user->mapTo(&form, QPoint()).x(), 0);

  // The layout put the first added at the right.
  EXPECT_GT(row[0]->x(), row[2]->x());
  // Before the call the chain still follows creation, from the third button to the second, which
  // shows that the order checked below comes from SetTabOrderByPosition.
  EXPECT_EQ(NextTabStop(row[2]), row[1]);
  // Runs after the form is shown and its events are handled, because it sorts by the places the
  // layouts gave.
  SetTabOrderByPosition(form);
  EXPECT_EQ(NextTabStop(user), password);
  EXPECT_EQ(NextTabStop(password), row[0]);
  EXPECT_EQ(NextTabStop(row[0]), row[1]);
  EXPECT_EQ(NextTabStop(row[1]), row[2]);
}

TEST_F(FormsTest, AMenuButtonsMenuOpensRightAlignedUnderIt) {
  QWidget window;
  auto* button = new QPushButton(QString::fromUtf8("درج شاخه"), &window);
  auto* menu = new QMenu(button);
  menu->addAction(QString::fromUtf8("درج در ریشه"));
  menu->addAction(QString::fromUtf8("درج در زیرشاخه"));
  button->setMenu(menu);
  button->setGeometry(200, 10, 120, 30);
  window.resize(400, 300);
  window.show();
  QRect opened;
  // showMenu does not return until the menu closes, so the timer is started first and fires inside
  // the menu's event loop, where it records the place and closes the popup.
  QTimer::singleShot(50, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    // With no popup the rectangle stays null, its right() is -1, and the comparison at the end has
    // no real menu edge to match.
    if (!popup) return;
    opened = popup->geometry();
    testing::SaveScreenshot(*popup, QStringLiteral("forms_menu"));
    popup->close();
  });
  button->showMenu();
  EXPECT_EQ(menu->layoutDirection(), Qt::RightToLeft);
  // QRect::right() is the last pixel inside the rectangle, so the button's matching edge is width
  // - 1, here 119.
  EXPECT_EQ(opened.right(), button->mapToGlobal(QPoint(button->width() - 1, 0)).x());
}

}  // namespace
}  // namespace norvik
