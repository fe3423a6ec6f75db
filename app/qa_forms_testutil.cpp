/*
 * Gives window tests an open data module plus their own way into the tables. OpenDatabase makes
 * the database and opens the module on it; the other helpers need that first. Reads and direct
 * writes go through short-lived tables or a query on the module's session, so they do not move the
 * module's own cursors, except where a helper refreshes them to show a change.
 */
#include "app/qa_forms_testutil.h"

#include <algorithm>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

namespace norvik::testing {
namespace {

// Session and database name must be set before Open, as they tell the table where to look. The
// caller owns the table.
std::unique_ptr<TNORVIKTable> OpenTable(TDM& dm, const char* name) {
  auto table = std::make_unique<TNORVIKTable>();
  table->SetSessionName(dm.Session1->GetSessionName());
  table->SetDatabaseName("Data");
  table->SetTableName(name);
  table->Open();
  return table;
}

// A null field reads as 0, so a stored 0 and a missing value look alike in the results.
int32_t IntegerOf(TDataSet& table, const char* field) {
  TField* value = table.FieldByName(field);
  return value->IsNull() ? 0 : value->AsInteger();
}

}  // namespace

void TQAFormsTest::SetUp() {
  // OpenDatabase hands Collect to the module, so SetUp must have run before it. The lambda holds
  // this and must not outlive the fixture.
  Collect = [this](const QString& text) { Messages << text; };
}

void TQAFormsTest::TearDown() {
  // The module is destroyed before the base class's teardown runs, so nothing of it is still open
  // then.
  dm.reset();
  TAppTest::TearDown();
}

void TQAFormsTest::OpenDatabase(std::optional<TGeneratedContent> generated) {
  MakeDatabase(generated);
  dm = std::make_unique<TDM>();
  // The iteration count and message handler are set before Open, so that they already apply while
  // it runs.
  dm->PasswordIterations = kTestIterations;
  dm->OnMessage = Collect;
  dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  dm->tbMain->Open();
  dm->tbSubject->Open();
  dm->SubHTable->Open();
}

void TQAFormsTest::SelectSubject(int32_t subID) {
  // A failed ASSERT leaves only this helper: the test goes on with the old filter. For subID 7 the
  // filter reads "P = 7".
  ASSERT_TRUE(dm->tbSubject->Locate("SubID", subID, {}));
  dm->tbMain->SetFilterText("P = " + std::to_string(subID));
  dm->tbMain->Refresh();
}

int32_t TQAFormsTest::AddSubject(const QString& title, int32_t parent, int32_t order) {
  auto table = OpenTable(*dm, "Subject");
  table->Append();
  table->FieldByName("Title")->SetAsString(ToEngineText(title));
  table->FieldByName("Parent")->SetAsInteger(parent);
  table->FieldByName("ItemOrder")->SetAsInteger(order);
  table->Post();
  // SubID is not assigned here, so it is read back from the record once it is posted.
  const int32_t id = table->FieldByName("SubID")->AsInteger();
  // The module's tables are refreshed because the row was added through a different table object.
  dm->tbSubject->Refresh();
  dm->SubHTable->Refresh();
  return id;
}

// Unlike AddSubject this does not refresh the module's tables; a test that expects the row in
// tbMain must refresh it itself.
int32_t TQAFormsTest::AddQuestion(int32_t subject, const QString& question, const QString& answer) {
  auto table = OpenTable(*dm, "Main");
  table->Append();
  table->FieldByName("P")->SetAsInteger(subject);
  table->FieldByName("Q")->SetAsString(ToEngineText(question));
  table->FieldByName("A")->SetAsString(ToEngineText(answer));
  table->FieldByName("Q2")->SetAsString(ToEngineText(QuestionExcerpt(question)));
  table->Post();
  return table->FieldByName("QID")->AsInteger();
}

void TQAFormsTest::ExecSQL(const std::string& sql) {
  TNORVIKQuery query;
  query.SetSessionName(dm->Session1->GetSessionName());
  query.SetDatabaseName("Data");
  query.SetSQLText(sql);
  query.ExecSQL();
  dm->tbSubject->Refresh();
  dm->SubHTable->Refresh();
  dm->tbMain->Refresh();
}

// The parent is not checked, so a test can point a subject at itself, at a descendant or at an
// unknown SubID.
void TQAFormsTest::SetParent(int32_t subID, int32_t parent) {
  auto table = OpenTable(*dm, "Subject");
  ASSERT_TRUE(table->Locate("SubID", subID, {}));
  table->Edit();
  table->FieldByName("Parent")->SetAsInteger(parent);
  table->Post();
  dm->tbSubject->Refresh();
  dm->SubHTable->Refresh();
}

// The table opened here has no filter, so the questions of all subjects come back whatever tbMain
// is showing.
std::vector<TStoredQuestion> TQAFormsTest::AllQuestions() {
  auto table = OpenTable(*dm, "Main");
  std::vector<TStoredQuestion> questions;
  for (table->First(); !table->GetEOF(); table->Next()) {
    questions.push_back({IntegerOf(*table, "QID"), IntegerOf(*table, "P"),
                         FromEngineText(table->FieldByName("Q")->AsString()),
                         FromEngineText(table->FieldByName("A")->AsString()),
                         FromEngineText(table->FieldByName("Q2")->AsString())});
  }
  return questions;
}

std::map<int32_t, TStoredSubject> TQAFormsTest::AllSubjects() {
  auto table = OpenTable(*dm, "Subject");
  std::map<int32_t, TStoredSubject> subjects;
  for (table->First(); !table->GetEOF(); table->Next()) {
    const int32_t id = IntegerOf(*table, "SubID");
    subjects[id] = {id, FromEngineText(table->FieldByName("Title")->AsString()),
                    IntegerOf(*table, "Parent"), IntegerOf(*table, "ItemOrder")};
  }
  return subjects;
}

std::vector<int32_t> TQAFormsTest::Children(int32_t parent) {
  std::vector<TStoredSubject> children;
  for (const auto& [id, subject] : AllSubjects()) {
    if (subject.Parent == parent) children.push_back(subject);
  }
  // std::sort is not stable: children with equal ItemOrder may come out in either order, so tests
  // need distinct values.
  std::sort(children.begin(), children.end(), [](const TStoredSubject& a, const TStoredSubject& b) {
    return a.ItemOrder < b.ItemOrder;
  });
  std::vector<int32_t> ids;
  for (const TStoredSubject& subject : children) ids.push_back(subject.SubID);
  return ids;
}

int32_t TQAFormsTest::SubjectNamed(const QString& title) {
  for (const auto& [id, subject] : AllSubjects()) {
    // The title is compared in its stored form. The map runs by ascending SubID, so of two
    // subjects with the same title the lower SubID wins.
    if (subject.Title == Stored(title)) return id;
  }
  return 0;
}

TStoredQuestion TQAFormsTest::Question(int32_t qid) {
  for (const TStoredQuestion& question : AllQuestions()) {
    if (question.QID == qid) return question;
  }
  // Records a failure without ending the test; the caller goes on with a default question whose
  // QID is 0.
  ADD_FAILURE() << "no question " << qid;
  return {};
}

}  // namespace norvik::testing
