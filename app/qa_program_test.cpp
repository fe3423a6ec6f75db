// The start-up: a first start on an empty data folder makes the database after asking for the
// administrator's password and then shows the login window; a later start goes straight to the
// login; a wrong table password or a damaged table is explained, never a crash.
#include "app/qa_program.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "app/app_testutil.h"
#include "app/data_module.h"
#include "app/enter_form.h"
#include "app/first_run_dialog.h"
#include "app/main_form.h"
#include "app/qa_database.h"

namespace norvik {
namespace {

using testing::TAppTest;

class QAProgramTest : public TAppTest {};

// Each callback is registered before the call that opens its modal, because that call does not
// return until the modal closes. The nesting follows the expected order: first-run dialog, message
// box about the differing passwords, login window.
TEST_F(QAProgramTest, AFirstStartMakesTheDatabaseAndShowsTheLoginWindow) {
  QString shown;
  bool loginShown = false;
  testing::WhenModalShows([&](QWidget& modal) {
    auto* dialog = qobject_cast<TfFirstRun*>(&modal);
    ASSERT_NE(dialog, nullptr);
    testing::SaveScreenshot(*dialog, "first-run-dialog");
    // Two passwords that differ: the dialog says so and stays.
    dialog->PassEdit1->setText(QStringLiteral("رمز"));
    dialog->PassEdit2->setText(QStringLiteral("رمز۲"));
    testing::WhenModalShows([&, dialog](QWidget& box) {
      shown = testing::MessageText(box);
      box.close();
      dialog->PassEdit2->setText(QStringLiteral("رمز"));
      testing::WhenModalShows([&](QWidget& login) {
        auto* enter = qobject_cast<TfEnter*>(&login);
        ASSERT_NE(enter, nullptr);
        loginShown = true;
        enter->OpenPanelExecute();
        enter->UserEdit->setText("admin");
        enter->PassEdit->setText(QStringLiteral("رمز"));
        enter->AdvGlowButton1Click();
      });
      // The passwords match now, so this second click can end the dialog, and Login goes on to the
      // login window whose callback is already waiting.
      dialog->CreateClick();
    });
    dialog->CreateClick();
  });
  TQAProgram program(Folders());
  // Set before Login, because EnsureDatabase reads the value when it makes the database.
  program.DM().PasswordIterations = testing::kTestIterations;
  EXPECT_TRUE(program.Login());
  EXPECT_EQ(shown, QStringLiteral("تكرار كلمه عبور صحيح نمي باشد"));
  EXPECT_TRUE(loginShown);
  // The login window works on the program's own data module, so its flag tells who logged in.
  EXPECT_TRUE(program.DM().AdminUser);
  EXPECT_TRUE(QADatabaseExists(Folders().Database));
  EXPECT_TRUE(QFile::exists(Folders().Files + "/Font.ini"));
}

TEST_F(QAProgramTest, LeavingTheFirstRunDialogMakesNothing) {
  // Closing gives a result other than mrOk, so EnsureDatabase returns before CreateQADatabase is
  // reached.
  testing::WhenModalShows([](QWidget& modal) { modal.close(); });
  TQAProgram program(Folders());
  EXPECT_FALSE(program.Login());
  EXPECT_FALSE(QADatabaseExists(Folders().Database));
}

TEST_F(QAProgramTest, ALaterStartGoesToTheLoginAndEscapeEndsIt) {
  MakeDatabase();
  testing::WhenModalShows([](QWidget& modal) {
    // With a database present the first modal has to be the login window; a first-run dialog would
    // fail this cast.
    ASSERT_NE(qobject_cast<TfEnter*>(&modal), nullptr);
    QTest::keyClick(&modal, Qt::Key_Escape);
  });
  TQAProgram program(Folders());
  EXPECT_FALSE(program.Login());
}

TEST_F(QAProgramTest, TheOrdinaryEntryLeadsToTheMainWindowWhoseCloseEndsTheProgram) {
  MakeDatabase();
  bool mainShown = false;
  testing::WhenModalShows([&](QWidget& login) {
    auto* enter = qobject_cast<TfEnter*>(&login);
    ASSERT_NE(enter, nullptr);
    // Registered while the login window is still open, so it is waiting when ShowMain opens the
    // main window.
    testing::WhenModalShows([&](QWidget& window) {
      auto* main = qobject_cast<TfMain*>(&window);
      ASSERT_NE(main, nullptr);
      // This entry gives no user name or password, and the tools panel stays hidden for it.
      EXPECT_FALSE(main->ToolsPanel->isVisible());
      mainShown = true;
      main->close();
    });
    enter->Image2Click();
  });
  TQAProgram program(Folders());
  ASSERT_TRUE(program.Login());
  EXPECT_TRUE(program.ShowMain());
  EXPECT_TRUE(mainShown);
}

TEST_F(QAProgramTest, AWrongTablePasswordOrADamagedTableIsExplained) {
  MakeDatabase();
  // Written before the program object exists, because its constructor reads the settings.
  testing::WriteFileBytes(Folders().Settings, "[Database]\nTablePassword=other\n");
  QString shown;
  testing::WhenModalShows([&](QWidget& box) {
    shown = testing::MessageText(box);
    box.close();
  });
  EXPECT_FALSE(TQAProgram(Folders()).Login());
  EXPECT_TRUE(shown.contains(QStringLiteral("کلمه عبور دیگری"))) << shown.toStdString();
  // The path is in the text because Report hands it to ErrorTextFor.
  EXPECT_TRUE(shown.contains(Folders().Settings));

  // Without the file its table password no longer applies, which leaves the damaged table as the
  // one cause of the second failure.
  QFile::remove(Folders().Settings);
  QByteArray header = testing::ReadFileBytes(Folders().Database + "/tbPic.dat");
  // Swaps the first 64 bytes for 64 others, so the file keeps its length and just its beginning is
  // damaged.
  header.replace(0, 64, QByteArray(64, '\x5A'));
  testing::WriteFileBytes(Folders().Database + "/tbPic.dat", header);
  testing::WhenModalShows([&](QWidget& box) {
    shown = testing::MessageText(box);
    box.close();
  });
  EXPECT_FALSE(TQAProgram(Folders()).Login());
  EXPECT_TRUE(shown.contains(QStringLiteral("آسیب"))) << shown.toStdString();
}

}  // namespace
}  // namespace norvik
