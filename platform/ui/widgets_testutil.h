// Datasets for the tests of the data-aware widgets: the application's questions and subjects
// as memory datasets and as engine tables, and an engine table that counts its record reads.
#pragma once

#include <memory>
#include <string>

#include "engine/components/components_testutil.h"
#include "engine/components/table_component.h"
#include "platform/data/memory_dataset_testutil.h"
#include "platform/ui/ui_testutil.h"

namespace norvik::testing {

// The bytes of a UTF-8 text in the process code page, as fields hold text.
std::string Ansi(const char* utf8);

// Questions: ID (integer), P (integer), Q2 (text of 100), Q and A (memo), Pic (picture).
void DefineQuestions(TDataSet& dataSet);
// Subjects: SubID, Title (text of 60), Parent, ItemOrder.
void DefineSubjects(TDataSet& dataSet);

// A table component that counts the records its cursor reads into record buffers.
class TCountingTable : public TNORVIKTable {
 public:
  using TNORVIKTable::TNORVIKTable;
  int Reads = 0;

 protected:
  TGetResult GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) override {
    const TGetResult result = TNORVIKTable::GetRecord(buffer, getMode, doCheck);
    if (result == grOK) ++Reads;
    return result;
  }
};

// Engine tables in a database "Db" of the test's own folder, for widgets over them.
class TEngineTablesTest : public TComponentsTest, protected TWithApplication {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "Questions" (fields as DefineQuestions; index ByID) and "Subjects" (fields as
  // DefineSubjects; indexes ByID, not unique, and ByParent on Parent, ItemOrder, SubID).
  void CreateQuestionsTable();
  void CreateSubjectsTable();
  // An open table of the database in the given index (none: the record order).
  std::unique_ptr<TCountingTable> Table(const std::string& name, const std::string& indexName = {});
  // Appends Count questions (ID 1..Count, Q2 "Question <ID>", P = ID % 10) in one transaction.
  void FillQuestions(int count);

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

}  // namespace norvik::testing
