// New databases: the sample of a first start and generated ones, the tables' structure and
// encryption, the files beside them, and a creation that fails or finds a database.
#include "app/qa_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <map>
#include <set>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/app_text.h"
#include "app/data_module.h"
#include "app/qa_files.h"
#include "app/qa_schema.h"
#include "app/user_passwords.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/library/engine_errors.h"
#include "engine/library/error_codes.h"
#include "engine/library/password_hash.h"

namespace norvik {
namespace {

using testing::TAppTest;

// The tests create a database through MakeDatabase and then read it back through a newly opened
// data module, as the application does.
class QADatabaseTest : public TAppTest {
 protected:
  // An open data module on the test's database.
  std::unique_ptr<TDM> OpenModule() {
    auto dm = std::make_unique<TDM>();
    dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
    return dm;
  }

  // Questions per subject (SubID -> count) and each subject's (parent, ItemOrder).
  static std::map<int32_t, int> QuestionCounts(TDM& dm) {
    // Subjects without questions get no entry, so callers find an empty subject with contains, not
    // by a count of 0.
    std::map<int32_t, int> counts;
    // Without this a filter left on the table would hide questions from the count.
    dm.tbMain->SetFiltered(false);
    dm.tbMain->Open();
    for (dm.tbMain->First(); !dm.tbMain->GetEOF(); dm.tbMain->Next()) {
      ++counts[dm.tbMain->FieldByName("P")->AsInteger()];
    }
    return counts;
  }
};

TEST_F(QADatabaseTest, TheSampleHasATreeThreeDeepThirtyQuestionsAndAnEmptySubject) {
  ASSERT_FALSE(QADatabaseExists(Folders().Database));
  MakeDatabase();
  ASSERT_TRUE(QADatabaseExists(Folders().Database));
  // The working folder is gone, so the tables really were moved to their final place.
  EXPECT_FALSE(QDir(Folders().Database + ".new").exists());
  auto dm = OpenModule();

  dm->tbSubject->Open();
  EXPECT_EQ(dm->tbSubject->GetRecordCount(), 13);
  // depth.at throws for a parent not met yet, so the walk below also checks that parents come
  // before their children.
  std::map<int32_t, int> depth;
  std::map<int32_t, std::vector<int32_t>> orders;  // parent -> ItemOrders in tree order
  int32_t empty = 0;
  // Counted before the walk, which needs the result to recognise the empty subject.
  const std::map<int32_t, int> counts = QuestionCounts(*dm);
  for (dm->tbSubject->First(); !dm->tbSubject->GetEOF(); dm->tbSubject->Next()) {
    const int32_t id = dm->tbSubject->FieldByName("SubID")->AsInteger();
    const int32_t parent = dm->tbSubject->FieldByName("Parent")->AsInteger();
    orders[parent].push_back(dm->tbSubject->FieldByName("ItemOrder")->AsInteger());
    depth[id] = parent == 0 ? 1 : depth.at(parent) + 1;  // parents come first in tree order
    // Keeps the last subject without questions. The 12 counted subjects of 13 checked further down
    // show that it is the only one.
    if (!counts.contains(id)) empty = id;
  }
  int deepest = 0;
  for (const auto& [id, d] : depth) deepest = std::max(deepest, d);
  EXPECT_EQ(deepest, 3);
  for (const auto& [parent, itemOrders] : orders) {
    // Siblings have to be numbered 1, 2, 3 without gaps, in the order in which the tree shows
    // them.
    for (size_t i = 0; i < itemOrders.size(); ++i) EXPECT_EQ(itemOrders[i], int32_t(i + 1));
  }
  // Parent 0 stands for the root.
  EXPECT_EQ(orders[0].size(), 3u);  // three roots
  ASSERT_NE(empty, 0);
  EXPECT_EQ(dm->ShowTreePath(QString::number(empty)),
            testing::Stored(QStringLiteral("علوم/فیزیک/گرما")));
  int questions = 0;
  for (const auto& [id, count] : counts) questions += count;
  EXPECT_EQ(questions, 30);
  EXPECT_EQ(counts.size(), 12u);

  // Questions: stored letter forms, the excerpt, the language and school.
  dm->tbMain->First();
  const QString q = FromEngineText(dm->tbMain->FieldByName("Q")->AsString());
  EXPECT_GT(q.size(), 300);
  // The made-up words use the letter U+06A9 often, so its absence shows that the letter forms were
  // normalized before storing.
  EXPECT_FALSE(q.contains(QChar(0x06A9)));
  // The excerpt is computed again from the stored question, which holds only if both fields came
  // from the same text.
  EXPECT_EQ(FromEngineText(dm->tbMain->FieldByName("Q2")->AsString()), QuestionExcerpt(q));
  EXPECT_GT(dm->tbMain->FieldByName("A")->AsString().size(), 1000u);
  EXPECT_EQ(dm->tbMain->FieldByName("Lang")->AsString(), "Fa");
  EXPECT_EQ(FromEngineText(dm->tbMain->FieldByName("Mazhab")->AsString()),
            testing::Stored(QStringLiteral("تشیع")));

  // The administrator's password is a salted hash; the pictures decode at their sizes.
  EXPECT_EQ(dm->AdminLogin(testing::kAdminName, testing::kAdminPassword), TLoginResult::Admin);
  dm->tbPic->First();
  const std::map<std::string, QSize> sizes{{"Login", {600, 525}},    {"Main", {950, 742}},
                                           {"NullPage", {495, 340}}, {"About", {870, 210}},
                                           {"Logo1", {220, 164}},    {"Logo2", {220, 164}}};
  for (const auto& [field, size] : sizes) {
    const std::string bytes = dm->tbPic->FieldByName(field)->AsString();
    // Decoding from the field's bytes shows that the picture data came through the table unchanged
    // enough to give an image of the right size.
    const QImage image = QImage::fromData(QByteArray::fromStdString(bytes));
    EXPECT_EQ(image.size(), size) << field;
  }
  EXPECT_EQ(dm->tbPic->FieldByName("LoginColor")->AsString(), "$00603A1F");

  // The files beside the tables.
  for (const char* name :
       {FONT_INI, INTRODUCTION_PAGE, SITES_PAGE, FIELDS_PAGE, SAMPLE_IMPORT_FILE}) {
    EXPECT_TRUE(QFile::exists(Folders().Files + '/' + name)) << name;
  }
  EXPECT_TRUE(testing::ReadFileBytes(Folders().Files + "/Tolvan.rtf").startsWith("{\\rtf1"));
  EXPECT_TRUE(testing::ReadFileBytes(Folders().Files + "/Font.ini").contains("Font=B Koodak"));
}

TEST_F(QADatabaseTest, TheFilterOnASubjectIsAnsweredFromTheIndexOnP) {
  MakeDatabase();
  auto dm = OpenModule();
  // SubID 3 is the third subject of the sample, "نور", which holds three questions.
  dm->tbMain->SetFilterText("P = 3");
  dm->tbMain->Open();
  // The record count would be right without an index too; only the optimize level shows that the
  // index answered the whole filter.
  EXPECT_EQ(dm->tbMain->GetFilterOptimizeLevel(), foFull);
  EXPECT_EQ(dm->tbMain->GetRecordCount(), 3);
}

TEST_F(QADatabaseTest, TablesNeedTheTablePassword) {
  MakeDatabase();
  TDM dm;
  dm.Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  // The module is opened with the password first, so what fails below is opening a table, not
  // finding the database.
  dm.Session1->RemoveAllPasswords();
  dm.tbPic->Close();
  try {
    dm.tbSubject->Open();
    // Reached only when Open raised nothing; without it the test would pass silently.
    ADD_FAILURE() << "opened without the password";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_NOTSUFFTABLERIGHTS);
  }
}

TEST_F(QADatabaseTest, GeneratedContentHasTheAskedSizeAndShape) {
  // 400 questions, 40 subjects, at most 4 levels, seed 99.
  MakeDatabase(TGeneratedContent{400, 40, 4, 99});
  auto dm = OpenModule();
  dm->tbSubject->Open();
  EXPECT_EQ(dm->tbSubject->GetRecordCount(), 40);
  std::map<int32_t, int> depth;
  std::vector<int32_t> ids;
  for (dm->tbSubject->First(); !dm->tbSubject->GetEOF(); dm->tbSubject->Next()) {
    const int32_t id = dm->tbSubject->FieldByName("SubID")->AsInteger();
    const int32_t parent = dm->tbSubject->FieldByName("Parent")->AsInteger();
    depth[id] = parent == 0 ? 1 : depth.at(parent) + 1;
    // Roots count as level 1, as they do in SubjectTreeShape.
    EXPECT_LE(depth[id], 4);
  }
  const std::map<int32_t, int> counts = QuestionCounts(*dm);
  int total = 0;
  for (const auto& [id, count] : counts) total += count;
  EXPECT_EQ(total, 400);
  EXPECT_EQ(counts.at(2), 4);         // the large subject: 1 %
  // Relies on SubIDs running from 1 in the order of the list, so the fortieth subject has SubID
  // 40.
  EXPECT_FALSE(counts.contains(40));  // the last subject is empty
  // The path puts one slash between two titles, so a subject at level 3 has two slashes. Generated
  // titles contain none themselves.
  EXPECT_EQ(dm->ShowTreePath("2").count('/') + 1, depth.at(2));
}

TEST_F(QADatabaseTest, AnExistingDatabaseIsNeverOverwritten) {
  MakeDatabase();
  // The password hash has a random salt, so a Users table written again would differ in its bytes
  // even for the same name and password.
  const QByteArray before = testing::ReadFileBytes(Folders().Database + "/Users.dat");
  EXPECT_THROW(MakeDatabase(), std::runtime_error);
  EXPECT_EQ(testing::ReadFileBytes(Folders().Database + "/Users.dat"), before);
}

TEST_F(QADatabaseTest, AnEmptyDatabaseFolderIsFilledAndOwnFilesAreKept) {
  // The folder exists but is empty, so it passes the check for an existing database and has to
  // make room for the rename.
  ASSERT_TRUE(QDir().mkpath(Folders().Database));
  ASSERT_TRUE(QDir().mkpath(Folders().Files));
  // Written before the creation, which may add only files that are missing; the comparison at the
  // end is byte for byte.
  testing::WriteFileBytes(Folders().Files + "/Font.ini", "[NormalText]\nFont=Mine\n");
  MakeDatabase();
  EXPECT_TRUE(QADatabaseExists(Folders().Database));
  EXPECT_EQ(testing::ReadFileBytes(Folders().Files + "/Font.ini"), "[NormalText]\nFont=Mine\n");
}

}  // namespace
}  // namespace norvik
