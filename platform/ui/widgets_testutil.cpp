/*
 * Builds the question and subject data that widget tests run on, as field definitions on a given
 * dataset or as engine tables. SetUp opens the database; a test then creates a table, fills it if
 * needed and opens it through Table. The two forms list their fields separately, so a change to
 * one belongs in the other too.
 */
#include "platform/ui/widgets_testutil.h"

#include <QString>

#include "engine/cursor/cursor_testutil.h"
#include "engine/library/native_types.h"
#include "platform/ui/field_text.h"

namespace norvik::testing {

std::string Ansi(const char* utf8) {
  return ToAnsi(QString::fromUtf8(utf8));
}

void DefineQuestions(TDataSet& dataSet) {
  dataSet.FieldDefs().Add("ID", ftInteger);
  dataSet.FieldDefs().Add("P", ftInteger);
  dataSet.FieldDefs().Add("Q2", ftString, 100);
  dataSet.FieldDefs().Add("Q", ftMemo);
  dataSet.FieldDefs().Add("A", ftMemo);
  dataSet.FieldDefs().Add("Pic", ftGraphic);
}

void DefineSubjects(TDataSet& dataSet) {
  dataSet.FieldDefs().Add("SubID", ftInteger);
  dataSet.FieldDefs().Add("Title", ftString, 60);
  dataSet.FieldDefs().Add("Parent", ftInteger);
  dataSet.FieldDefs().Add("ItemOrder", ftInteger);
}

void TEngineTablesTest::SetUp() {
  TComponentsTest::SetUp();
  database = OpenDatabase(form);
}

void TEngineTablesTest::TearDown() {
  // The tables go before the engine is put back.
  while (form.ComponentCount() > 0) delete form.Components(form.ComponentCount() - 1);
  database = nullptr;
  TComponentsTest::TearDown();
}

void TEngineTablesTest::CreateQuestionsTable() {
  TTableStructure structure =
      Structure({Field("ID", TYPE_INT32), Field("P", TYPE_INT32), Field("Q2", TYPE_ZSTRING, 100),
                 Field("Q", TYPE_BLOB, 0, SUBTYPE_MEMO), Field("A", TYPE_BLOB, 0, SUBTYPE_MEMO),
                 Field("Pic", TYPE_BLOB, 0, SUBTYPE_GRAPHIC)});
  AddIndex(structure, "ByID", {1}, true);
  CreateTable(*database, "Questions", std::move(structure));
}

void TEngineTablesTest::CreateSubjectsTable() {
  TTableStructure structure =
      Structure({Field("SubID", TYPE_INT32), Field("Title", TYPE_ZSTRING, 60),
                 Field("Parent", TYPE_INT32), Field("ItemOrder", TYPE_INT32)});
  AddIndex(structure, "ByID", {1});  // not unique: the tests store a repeated key
  // Fields are numbered from 1 in the order above: Parent (3), ItemOrder (4), SubID (1), so
  // siblings sort by ItemOrder and SubID settles ties.
  AddIndex(structure, "ByParent", {3, 4, 1});
  CreateTable(*database, "Subjects", std::move(structure));
}

// The form gets the table as a component while the caller holds the pointer, so the pointer must
// be gone before TearDown deletes what is left on the form.
std::unique_ptr<TCountingTable> TEngineTablesTest::Table(const std::string& name,
                                                         const std::string& indexName) {
  auto table = std::make_unique<TCountingTable>(&form);
  table->SetDatabaseName("Db");
  table->SetTableName(name);
  if (!indexName.empty()) table->SetIndexName(indexName);
  table->Open();
  return table;
}

// Needs CreateQuestionsTable first. IDs restart at 1, so a second call on the same table would
// repeat keys of the unique ByID.
void TEngineTablesTest::FillQuestions(int count) {
  auto questions = Table("Questions");
  database->StartTransaction();
  for (int id = 1; id <= count; ++id) {
    questions->Append();
    questions->FieldByName("ID")->SetAsInteger(id);
    // With a count of 25, P is 5 for IDs 5, 15 and 25, and 0 for 10 and 20.
    questions->FieldByName("P")->SetAsInteger(id % 10);
    questions->FieldByName("Q2")->SetAsString("Question " + std::to_string(id));
    questions->Post();
  }
  database->Commit(false);
}

}  // namespace norvik::testing
