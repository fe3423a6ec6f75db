// Changing the administrator's password: each rule, the stored salted hash, the new password
// working at the next login and the old one not, and the dialog's messages.
#include "app/password_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/app_text.h"
#include "app/data_module.h"
#include "app/user_passwords.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"

namespace norvik {
namespace {

// Each test starts with a fresh database and an administrator logged in, without which
// ChangePassword refuses before it looks at the passwords.
class PasswordChangeTest : public testing::TAppTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    dm = std::make_unique<TDM>();
    // Set before any password is changed, since ChangePassword takes the iteration count for the
    // new hash from here.
    dm->PasswordIterations = testing::kTestIterations;
    dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
    ASSERT_EQ(dm->AdminLogin(testing::kAdminName, testing::kAdminPassword), TLoginResult::Admin);
  }
  void TearDown() override {
    // The form refers to dm, so it is destroyed first, and dm goes before the base fixture cleans
    // up.
    form.reset();
    dm.reset();
    TAppTest::TearDown();
  }
  std::string StoredPassword() {
    // A query of its own in dm's session, so that the check does not touch QryDefult, which
    // ChangePassword works with.
    TNORVIKQuery query;
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText("SELECT Password FROM Users WHERE UserID = 1");
    query.Open();
    return query.FieldByName("Password")->AsString();
  }

  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfPassword> form;
};

TEST_F(PasswordChangeTest, TheRulesRefuseAndChangeNothing) {
  const QString old = testing::kAdminPassword;
  // The cases follow the order of the checks, and each passes those before its own. The short
  // passwords are repeated correctly, or Mismatch would come first; "12345" has five characters
  // where six are needed. The last case gets through everything except the comparison with the old
  // password.
  const struct {
    QString Old, New, Repeated;
    TPasswordChange Outcome;
  } cases[] = {
      {QStringLiteral("wrong-one"), QStringLiteral("رمز-تازه"), QStringLiteral("رمز-تازه"),
       TPasswordChange::WrongOldPassword},
      // An old password of the same length in other Persian letters (the old digest's flaw).
      {QStringLiteral("رمز-کاری"), QStringLiteral("رمز-تازه"), QStringLiteral("رمز-تازه"),
       TPasswordChange::WrongOldPassword},
      {old, QStringLiteral("رمز-تازه"), QStringLiteral("رمز-تازع"), TPasswordChange::Mismatch},
      {old, QString(), QString(), TPasswordChange::TooShort},
      {old, QStringLiteral("12345"), QStringLiteral("12345"), TPasswordChange::TooShort},
      {old, old, old, TPasswordChange::SameAsOld},
  };
  const std::string before = StoredPassword();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.New.toStdString());
    EXPECT_EQ(ChangePassword(*dm, c.Old, c.New, c.Repeated), c.Outcome);
    // Checked after every case, so a refusal that still wrote something is caught where it
    // happens.
    EXPECT_EQ(StoredPassword(), before);
  }
  // Clears the flag directly; the right old password no longer helps, because the login is checked
  // first.
  dm->AdminUser = false;
  EXPECT_EQ(ChangePassword(*dm, old, QStringLiteral("رمز-تازه"), QStringLiteral("رمز-تازه")),
            TPasswordChange::NotLoggedIn);
}

TEST_F(PasswordChangeTest, ANewPasswordIsStoredHashedAndWorksAtTheNextLogin) {
  // The quote would end a string literal if the password were pasted into the SQL text; as a
  // parameter it is plain data and must survive unchanged.
  const QString fresh = QStringLiteral("رمز-تازه ' OR 1=1");
  EXPECT_EQ(ChangePassword(*dm, testing::kAdminPassword, fresh, fresh), TPasswordChange::Changed);
  const std::string stored = StoredPassword();
  EXPECT_FALSE(IsLegacyPasswordDigest(stored));
  // The typed password must not appear anywhere inside the stored value.
  EXPECT_EQ(stored.find(fresh.toStdString()), std::string::npos);
  EXPECT_EQ(CheckStoredPassword(fresh, stored), TPasswordMatch::Match);
  // A second data module on the same database, so the logins below depend on what was stored and
  // not on the state of dm.
  TDM other;
  other.Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  // A wrong password for an existing name is reported as NoSuchUser.
  EXPECT_EQ(other.AdminLogin(testing::kAdminName, testing::kAdminPassword),
            TLoginResult::NoSuchUser);
  EXPECT_EQ(other.AdminLogin(testing::kAdminName, fresh), TLoginResult::Admin);
}

TEST_F(PasswordChangeTest, TheDialogSaysHowItWentAndClosesOnSuccess) {
  form = std::make_unique<TfPassword>(*dm);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("تغيير کلمه عبور"));
  form->OldPassEdit->setText(QStringLiteral("wrong-one"));
  form->NewPassEdit1->setText(QStringLiteral("new-password"));
  form->NewPassEdit2->setText(QStringLiteral("new-password"));
  // displayText() is what the edit draws, so it differs from the text when the characters are
  // masked.
  EXPECT_NE(form->OldPassEdit->displayText(), QStringLiteral("wrong-one"));
  testing::SaveScreenshot(*form, QStringLiteral("password-dialog"));
  QString message;
  // Set up before the key press, because the handler does not return until the modal message box
  // is closed. Each later attempt sets it up again for its own box.
  testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
  QTest::keyClick(form->NewPassEdit2, Qt::Key_Return);
  EXPECT_EQ(message, QStringLiteral("کلمه عبور قبلي صحيح نمي باشد"));
  EXPECT_TRUE(form->isVisible());
  // Now the old password is right and only the last letter of the repetition is wrong. The first
  // new password is still in its edit, since a refusal clears nothing.
  form->OldPassEdit->setText(testing::kAdminPassword);
  form->NewPassEdit2->setText(QStringLiteral("new-passwore"));
  testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
  form->RzBitBtn1Click();
  EXPECT_EQ(message, QStringLiteral("تكرار كلمه عبور صحيح نمي باشد"));
  form->NewPassEdit2->setText(QStringLiteral("new-password"));
  testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
  EXPECT_EQ(form->RzBitBtn1Click(), TPasswordChange::Changed);
  EXPECT_EQ(message, QStringLiteral("کلمه عبور تغيير يافت"));
  EXPECT_FALSE(form->isVisible());
  // Emptied by the success itself, not just by the next showing.
  EXPECT_TRUE(form->OldPassEdit->text().isEmpty());
}

}  // namespace
}  // namespace norvik
