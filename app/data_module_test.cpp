// The data module on a real database: administrator logins (right and wrong passwords,
// Persian passwords, a quote in the name, an old digest rehashed), the subject path on sound
// and damaged trees, the question view, and the deletion of a subject with its questions.
#include "app/data_module.h"

#include <gtest/gtest.h>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/app_text.h"
#include "app/user_passwords.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/library/password_hash.h"
#include "platform/ui/rich_styles.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

using testing::TAppTest;

class DataModuleTest : public TAppTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    dm = std::make_unique<TDM>();
    dm->PasswordIterations = testing::kTestIterations;
    dm->OnMessage = [this](const QString& text) { messages << text; };
    dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  }
  void TearDown() override {
    dm.reset();
    TAppTest::TearDown();
  }

  // Adds a question (P null when Subject is 0).
  void AddQuestion(int32_t subject, const QString& question, const QString& answer) {
    TNORVIKQuery query;
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText("INSERT INTO Main (P, Q, A, Q2) VALUES (:P, :Q, :A, :Q2)");
    if (subject != 0)
      query.ParamByName("P")->SetAsInteger(subject);
    else
      query.ParamByName("P")->SetDataType(ftInteger);
    query.ParamByName("Q")->SetAsMemo(ToEngineText(question));
    query.ParamByName("A")->SetAsMemo(ToEngineText(answer));
    query.ParamByName("Q2")->SetAsString(ToEngineText(QuestionExcerpt(question)));
    query.ExecSQL();
  }
  std::string StoredPassword(const QString& name) {
    TNORVIKQuery query;
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText("SELECT Password FROM Users WHERE UserName = :N");
    query.ParamByName("N")->SetAsString(ToEngineText(name));
    query.Open();
    return query.FieldByName("Password")->AsString();
  }
  // Adds a subject and returns its SubID.
  int32_t AddSubject(const QString& title, int32_t parent, int32_t order) {
    dm->tbSubject->Open();
    dm->tbSubject->Append();
    dm->tbSubject->FieldByName("Title")->SetAsString(ToEngineText(title));
    dm->tbSubject->FieldByName("Parent")->SetAsInteger(parent);
    dm->tbSubject->FieldByName("ItemOrder")->SetAsInteger(order);
    dm->tbSubject->Post();
    return dm->tbSubject->FieldByName("SubID")->AsInteger();
  }
  int32_t Count(const std::string& where) {
    TNORVIKQuery query;
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText("SELECT COUNT(*) AS N FROM " + where);
    query.Open();
    return query.FieldByName("N")->AsInteger();
  }

  std::unique_ptr<TDM> dm;
  QStringList messages;
};

TEST_F(DataModuleTest, AdministratorLogins) {
  dm->UserID = -1;
  struct TCase {
    QString Name, Password;
    TLoginResult Expected;
  };
  const TCase cases[] = {
      {"admin", testing::kAdminPassword, TLoginResult::Admin},
      {"ADMIN", testing::kAdminPassword, TLoginResult::Admin},  // names ignore case
      {"admin", "wrong", TLoginResult::NoSuchUser},
      {"admin", "", TLoginResult::NoSuchUser},
      // A Persian password of the same length as the right one.
      {"admin", QStringLiteral("رمز-کاربر"), TLoginResult::NoSuchUser},
      {"nobody", testing::kAdminPassword, TLoginResult::NoSuchUser},
      // A quote in the name is a name, not SQL.
      {"admin' OR '1'='1", "x", TLoginResult::NoSuchUser},
      {"x') OR (UserName = 'admin", testing::kAdminPassword, TLoginResult::NoSuchUser},
  };
  for (const TCase& c : cases) {
    dm->AdminUser = false;
    EXPECT_EQ(dm->AdminLogin(c.Name, c.Password), c.Expected) << c.Name.toStdString();
    EXPECT_EQ(dm->AdminUser, c.Expected == TLoginResult::Admin);
  }
  EXPECT_EQ(dm->UserID, 1);
  dm->EnterAsOrdinaryUser();
  EXPECT_FALSE(dm->AdminUser);
}

TEST_F(DataModuleTest, AQuoteInAUserNameAndPersianPasswordsOfEqualLength) {
  const QString name = QStringLiteral("o'brien");
  const std::string hash = HashUserPassword(QStringLiteral("سلام"), testing::kTestIterations);
  dm->Database->Execute("INSERT INTO Users (UserName, Password) VALUES ('o''brien', '" + hash +
                        "')");
  EXPECT_EQ(dm->AdminLogin(name, QStringLiteral("سلام")), TLoginResult::Admin);
  EXPECT_EQ(dm->UserID, 2);
  // The old digest took both for "????"; the hash does not.
  EXPECT_EQ(dm->AdminLogin(name, QStringLiteral("کتاب")), TLoginResult::NoSuchUser);
}

TEST_F(DataModuleTest, AnOldDigestIsAcceptedOnceAndReplacedByAHash) {
  dm->Database->Execute("INSERT INTO Users (UserName, Password) VALUES ('old', '" +
                        LegacyPasswordDigest("secret") + "')");
  EXPECT_EQ(dm->AdminLogin("old", "wrong"), TLoginResult::NoSuchUser);
  EXPECT_EQ(StoredPassword("old"), LegacyPasswordDigest("secret"));  // a failure changes nothing
  EXPECT_EQ(dm->AdminLogin("old", "secret"), TLoginResult::Admin);
  const std::string stored = StoredPassword("old");
  EXPECT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(VerifyPassword("secret", stored));
  EXPECT_EQ(dm->AdminLogin("old", "secret"), TLoginResult::Admin);
  EXPECT_EQ(StoredPassword("old"), stored);
}

TEST_F(DataModuleTest, TheSubjectPath) {
  // The sample's subject 3 is "نور" under "فیزیک" under "علوم".
  EXPECT_EQ(dm->ShowTreePath("3"), testing::Stored(QStringLiteral("علوم/فیزیک/نور")));
  EXPECT_EQ(dm->ShowTreePath("1"), QStringLiteral("علوم"));
  EXPECT_TRUE(messages.isEmpty());
  for (const QString& none :
       {QString(), QStringLiteral(","), QStringLiteral(",,"), QStringLiteral("999")}) {
    EXPECT_EQ(dm->ShowTreePath(none), QString());
  }
  EXPECT_EQ(messages.size(), 4);
  EXPECT_EQ(messages.value(0), QStringLiteral("شاخه موضوعی موجود نمی باشد"));
}

TEST_F(DataModuleTest, ACycleOrAnOrphanInSubjectNeitherHangsThePathNorTheView) {
  // 14 -> 15 -> 14, and 16 under the missing 99.
  const int32_t a = AddSubject("a", 15, 1);
  const int32_t b = AddSubject("b", a, 1);
  const int32_t orphan = AddSubject(QStringLiteral("یتیم"), 99, 1);
  ASSERT_EQ(b, 15);
  EXPECT_EQ(dm->WalkSubjectToRoot(a).End, TSubjectWalkEnd::Cycle);
  EXPECT_TRUE(dm->ShowTreePath(QString::number(a)).endsWith("b/a"));
  const QString orphanPath = dm->ShowTreePath(QString::number(orphan));
  EXPECT_EQ(dm->WalkSubjectToRoot(orphan).End, TSubjectWalkEnd::MissingParent);
  EXPECT_TRUE(orphanPath.endsWith(testing::Stored(QStringLiteral("/یتیم"))));

  // A question under the cycle shows in the view with the marked path.
  AddQuestion(a, "q", "answer");
  dm->tbMain->SetFilterText("P = " + std::to_string(a));
  dm->tbMain->Open();
  TRichView view;
  TRichStyleSheet styles;
  SetQuestionViewStyles(styles);
  view.SetStyle(&styles);
  dm->ShowQuestionOf(*dm->tbMain, view);
  const QString shown = view.Document().PlainText();
  EXPECT_TRUE(shown.contains("b/a")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("answer"));
}

TEST_F(DataModuleTest, TheQuestionViewShowsPathQuestionAndAnswer) {
  AddQuestion(3, "line one\r\nline two", "the answer");
  AddQuestion(0, "no subject", "a");
  dm->tbMain->SetFilterText("P = 3");
  dm->tbMain->Open();
  dm->tbMain->Last();
  TRichView view;
  TRichStyleSheet styles;
  SetQuestionViewStyles(styles);
  view.SetStyle(&styles);
  dm->ShowQuestionOf(*dm->tbMain, view);
  const TRichDocument& document = view.Document();
  ASSERT_EQ(document.Paragraphs().size(), 8u);
  EXPECT_EQ(document.PlainText(),
            QStringLiteral("موضوع: ") + testing::Stored(QStringLiteral("علوم/فیزیک/نور")) +
                QStringLiteral("\n\nپرسش:\nline one\nline two\n\nپاسخ:\nthe answer"));
  EXPECT_EQ(document.Paragraphs()[0].Items[0].StyleNo, 3);
  EXPECT_EQ(document.Paragraphs()[0].Items[1].StyleNo, 4);
  EXPECT_EQ(document.Paragraphs()[2].Items[0].StyleNo, 1);

  // A question without a subject: the message and an empty path.
  dm->tbMain->SetFilterText("P IS NULL");
  dm->tbMain->First();
  dm->ShowQuestionOf(*dm->tbMain, view);
  EXPECT_EQ(messages, QStringList{QStringLiteral("شاخه موضوعی موجود نمی باشد")});
  EXPECT_TRUE(view.Document().PlainText().startsWith(QStringLiteral("موضوع: \n")));
}

TEST_F(DataModuleTest, DeletingASubjectDeletesItsQuestionsByKeyInOneTransaction) {
  // The sample: 9 "شعر" (under 8 "ادبیات") holds 2 questions and has the child 10 "غزل";
  // 11 "داستان" holds 2 and has none; its siblings under 8 are 9 (1) and 11 (2).
  const int32_t before = Count("Main");
  dm->tbMain->SetFilterText("P = 1");  // the question list shows another subject
  dm->tbMain->Open();
  dm->tbSubject->Open();

  ASSERT_TRUE(dm->tbSubject->Locate("SubID", 9, {}));
  const TSubjectDeletion refused = dm->DeleteSubject();
  EXPECT_FALSE(refused.Deleted);
  EXPECT_EQ(refused.ChildCount, 1);
  EXPECT_EQ(Count("Subject WHERE SubID = 9"), 1);
  EXPECT_EQ(Count("Main"), before);

  const int32_t story = AddSubject("x", 8, 3);  // a third sibling after 11
  ASSERT_TRUE(dm->tbSubject->Locate("SubID", 11, {}));
  const TSubjectDeletion deleted = dm->DeleteSubject();
  EXPECT_TRUE(deleted.Deleted);
  EXPECT_EQ(deleted.QuestionsDeleted, 2);
  EXPECT_EQ(Count("Subject WHERE SubID = 11"), 0);
  EXPECT_EQ(Count("Main WHERE P = 11"), 0);
  EXPECT_EQ(Count("Main"), before - 2);
  EXPECT_EQ(Count("Main WHERE P = 1"), 2);  // what the list showed stays
  EXPECT_EQ(Count("Subject WHERE SubID = " + std::to_string(story) + " AND ItemOrder = 2"), 1);
  EXPECT_FALSE(dm->Database->InTransaction());
}

TEST_F(DataModuleTest, AFailedDeletionLeavesSubjectAndQuestions) {
  const int32_t before = Count("Main");
  dm->tbSubject->Open();
  ASSERT_TRUE(dm->tbSubject->Locate("SubID", 11, {}));
  // A failure after the subject and its questions went takes both deletions back.
  dm->tbSubject->AfterDelete = [](TDataSet&) { throw std::runtime_error("refused"); };
  EXPECT_THROW(dm->DeleteSubject(), std::runtime_error);
  EXPECT_EQ(Count("Main"), before);
  EXPECT_EQ(Count("Subject WHERE SubID = 11"), 1);
  EXPECT_FALSE(dm->Database->InTransaction());
}

}  // namespace
}  // namespace norvik
