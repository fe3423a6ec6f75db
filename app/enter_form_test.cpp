// The login window: its picture and controls, ordinary entry, the administrator's panel with
// its keys, right and wrong passwords with the wait after a failure, and Escape.
#include "app/enter_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/data_module.h"
#include "engine/components/table_component.h"
#include "platform/ui/picture.h"

namespace norvik {
namespace {

using testing::TAppTest;

// Each test gets its own database and a data module that is not yet open; Show builds the form,
// and the form's constructor opens the module. A test can therefore change the stored data or the
// module's fields before it calls Show.
class EnterFormTest : public TAppTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    dm = std::make_unique<TDM>();
    dm->PasswordIterations = testing::kTestIterations;
  }
  void TearDown() override {
    // The form holds a reference to the data module, so it has to go first.
    enter.reset();
    dm.reset();
    TAppTest::TearDown();
  }
  TfEnter& Show() {
    enter = std::make_unique<TfEnter>(*dm, Folders().Database, DEFAULT_TABLE_PASSWORD);
    enter->show();
    // The picture is loaded and the controls placed in showEvent, so the geometry means nothing
    // earlier. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(enter.get()));
    return *enter;
  }
  // Types into the panel's edits and presses Enter in the password.
  void TypeLogin(const QString& name, const QString& password) {
    enter->UserEdit->setText(name);
    enter->PassEdit->setText(password);
    // Enter goes through returnPressed, so this also checks the connection to AdvGlowButton1Click.
    QTest::keyClick(enter->PassEdit, Qt::Key_Return);
  }

  // Declared before enter, so the order of destruction is right even without TearDown.
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfEnter> enter;
};

TEST_F(EnterFormTest, ShowsThePictureAndTheEntryButtonMaximisedAndBorderless) {
  TfEnter& form = Show();
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(form.windowState().testFlag(Qt::WindowMaximized));
  EXPECT_EQ(form.layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(dm->tbPic->Active());
  // The picture in the middle, at its size; the button near its bottom edge.
  const QRect picture = form.Image1->geometry();
  EXPECT_EQ(picture.size(),
            QSize(600, 525).boundedTo(form.size()).scaled(picture.size(), Qt::KeepAspectRatio));
  // Halving whole numbers can cost a pixel: in a window 1921 wide a 600 wide picture starts at 660
  // and has its centre at 959, while the window's is 960.
  EXPECT_NEAR(picture.center().x(), form.rect().center().x(), 1);
  EXPECT_EQ(form.Image2->size(), QSize(62, 23));
  EXPECT_EQ(form.Image2->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(picture.contains(form.Image2->geometry()));
  EXPECT_GT(form.Image2->geometry().top(), picture.center().y());
  EXPECT_FALSE(form.LoginPanel->isVisible());
  testing::SaveScreenshot(form, "login-window");
}

TEST_F(EnterFormTest, ThePictureButtonEntersAsAnOrdinaryUser) {
  TfEnter& form = Show();
  // Set beforehand, so the check below proves that the click clears it and does not just find it
  // false.
  dm->AdminUser = true;
  QTest::mouseClick(form.Image2, Qt::LeftButton);
  EXPECT_EQ(form.ModalResult(), mrOk);
  EXPECT_FALSE(dm->AdminUser);
}

TEST_F(EnterFormTest, CtrlAltAShowsThePanelAndCtrlAltZHidesIt) {
  TfEnter& form = Show();
  QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(form.LoginPanel->isVisible());
  EXPECT_TRUE(form.UserEdit->hasFocus());
  // Labels at the right of their edits, in a right-to-left window.
  for (QLabel* label : form.LoginPanel->findChildren<QLabel*>()) {
    EXPECT_GT(label->x(), form.UserEdit->x()) << label->text().toStdString();
  }
  EXPECT_TRUE(form.Image1->geometry().contains(form.LoginPanel->geometry()));
  form.UserEdit->setText("admin");
  form.PassEdit->setText("secret");
  // displayText gives what the edit draws, the mask characters, while text would still give the
  // password.
  EXPECT_NE(form.PassEdit->displayText(), QStringLiteral("secret"));
  testing::SaveScreenshot(form, "login-window-panel");
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(form.LoginPanel->isVisible());
}

TEST_F(EnterFormTest, TheRightPasswordLogsTheAdministratorIn) {
  TfEnter& form = Show();
  form.OpenPanelExecute();
  TypeLogin("admin", testing::kAdminPassword);
  EXPECT_EQ(form.ModalResult(), mrOk);
  EXPECT_TRUE(dm->AdminUser);
  EXPECT_EQ(dm->UserID, 1);
}

TEST_F(EnterFormTest, AWrongPasswordSaysSoAndMakesTheNextTryWait) {
  TfEnter& form = Show();
  form.OpenPanelExecute();
  QString message;
  // Armed before the login, because the box appears inside the TypeLogin call. The callback keeps
  // the text and closes the box.
  testing::WhenModalShows([&](QWidget& box) {
    message = testing::MessageText(box);
    box.close();
  });
  TypeLogin("admin", QStringLiteral("رمز-کاربر"));  // Persian, the right one's length
  // The text is written with the Arabic kaf and yeh, as in the form; the Persian letters look
  // alike but would not compare equal.
  EXPECT_EQ(message, QStringLiteral("كاربر موردنظر يافت نشد"));
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(dm->AdminUser);
  EXPECT_TRUE(form.Waiting());
  EXPECT_FALSE(form.AdvGlowButton1->isEnabled());
  // The right password, during the wait, does nothing.
  form.PassEdit->setText(testing::kAdminPassword);
  // Called directly because the disabled button takes no clicks; this reaches the Waiting check
  // itself. UserEdit still holds the name typed before.
  form.AdvGlowButton1Click();
  EXPECT_FALSE(dm->AdminUser);
  // After the wait it works.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.AdvGlowButton1->isEnabled(); }, 3000));
  EXPECT_FALSE(form.Waiting());
  form.AdvGlowButton1Click();
  EXPECT_TRUE(dm->AdminUser);
  EXPECT_EQ(form.ModalResult(), mrOk);
}

TEST_F(EnterFormTest, EscapeLeaves) {
  TfEnter& form = Show();
  form.OpenPanelExecute();
  // Sent to the edit, not the form, so the key has to travel up from the focused control to close
  // the window.
  QTest::keyClick(form.PassEdit, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.ModalResult(), mrCancel);
}

TEST_F(EnterFormTest, ADamagedPictureShowsAPlaceholder) {
  // A second data module stores the bad bytes before the form opens the database. They are not
  // empty, so LoadPic tries to decode them and falls back to the placeholder; an empty field would
  // show no picture.
  TDM writer;
  writer.Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  writer.tbPic->Edit();
  writer.tbPic->FieldByName("Login")->SetAsString("not a picture");
  writer.tbPic->Post();
  writer.tbPic->Close();
  TfEnter& form = Show();
  ASSERT_FALSE(form.Image1->Picture().isNull());
  EXPECT_EQ(form.Image1->Picture().size(), QSize(600, 525));
}

}  // namespace
}  // namespace norvik
