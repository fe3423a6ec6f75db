/*
 * Turns a branch of the subject tree into a one-column in-memory table that a search statement can
 * name. Fill reads the Parent links in one query, has CollectBranch gather the subjects below the
 * root, and replaces the table's rows with them. The table is created by the first Fill, so
 * SQLName is of use only after it. A query still reading the table must be closed before the next
 * Fill, which opens it exclusively.
 */
#include "app/search_branch.h"

#include <QString>

#include "app/data_module.h"
#include "app/subject_branch.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

constexpr const char* kMemoryDatabase = "Memory";

// Every subject's children in the tree's order, read in one pass.
TSubjectChildren ReadSubjectChildren(TDM& dm) {
  // Borrows the data module's QryDefult: whatever result and SQL text it held are replaced, and it
  // is left closed.
  TNORVIKQuery& query = *dm.QryDefult;
  query.Close();
  query.SetSQLText(
      "SELECT SubID, Parent, ItemOrder FROM Subject\r\nORDER BY Parent, ItemOrder, SubID");
  query.Open();
  TSubjectChildren children;
  TField* subID = query.FieldByName("SubID");
  TField* parent = query.FieldByName("Parent");
  for (query.First(); !query.GetEOF(); query.Next()) {
    // A NULL Parent is filed under 0, together with a Parent of 0.
    children[parent->IsNull() ? 0 : parent->AsInteger()].push_back(subID->AsInteger());
  }
  query.Close();
  return children;
}

}  // namespace

TSearchBranchTable::TSearchBranchTable(TDM& dm) : FDM(dm) {
  // One table per search window, named after it, in the session's in-memory database.
  FTableName = "SearchBranch" + QString::number(reinterpret_cast<quintptr>(this), 16).toStdString();
}

TSearchBranchTable::~TSearchBranchTable() {
  if (!FTable) return;
  try {
    FTable->Close();
    FTable->DeleteTable();
  } catch (...) {
    // The in-memory database goes with the session anyway.
  }
  FTable.reset();
}

void TSearchBranchTable::Create() {
  const std::string session = FDM.Session1->GetSessionName();
  FTable = std::make_unique<TNORVIKTable>();
  FTable->SetSessionName(session);
  FTable->SetDatabaseName(kMemoryDatabase);
  FTable->SetTableName(FTableName);
  TDecodedField field;
  field.Name = "SubID";
  field.DataType = ftInteger;
  FTable->FieldDefs().Add(field);
  FTable->CreateTable();
}

std::vector<int32_t> TSearchBranchTable::Fill(int32_t root) {
  const std::vector<int32_t> branch = CollectBranch(root, ReadSubjectChildren(FDM));
  if (!FTable) Create();
  FTable->Close();
  FTable->SetExclusive(true);
  FTable->Open();
  FTable->EmptyTable();
  TField* subID = FTable->FieldByName("SubID");
  for (const int32_t id : branch) {
    FTable->Append();
    subID->SetAsInteger(id);
    FTable->Post();
  }
  FTable->Close();
  return branch;
}

std::string TSearchBranchTable::SQLName() const {
  // An object at address 0x1a2b0 gives "Memory\SearchBranch1a2b0", with the double quotes as part
  // of the name.
  return "\"" + std::string(kMemoryDatabase) + "\\" + FTableName + "\"";
}

}  // namespace norvik
