// The table objects of a database directory: create, open, close, rename, delete, existence
// and temporary names.
#include <algorithm>

#include "engine/library/ascii_text.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

// Table names compare trimmed, ignoring case, as file names do.
int32_t CompareTableNames(std::string_view a, std::string_view b) {
  return OSCompareFileNames(TrimControls(a), TrimControls(b));
}

}  // namespace

// Brings a name given with a path or extension to the form kept in FTableName: "dir/Orders.dat"
// becomes "Orders" when the data extension is ".dat". The cut to MAX_TABLENAME_SIZE comes last, so
// path and extension don't use up the length.
std::string TDataDirectory::LookupName(const std::string& name, bool isTemporary) {
  const TDataEngine& engine = DataEngine();
  return StripFilePathAndExtension(name,
                                   isTemporary ? engine.FDataTempExtension : engine.FDataExtension)
      .substr(0, MAX_TABLENAME_SIZE);
}

// Binary search, which needs FDataTableList sorted by CompareTableNames at all times. position is
// set in both outcomes: to the match, or to the slot where the name belongs. With Customer and
// Orders listed, "Notes" returns false and position 1; an empty list gives 0.
bool TDataDirectory::FindDataTable(const std::string& value, size_t& position) const {
  auto found = std::lower_bound(FDataTableList.begin(), FDataTableList.end(), value,
                                [](const std::unique_ptr<TDataTable>& table, const std::string& v) {
                                  return CompareTableNames(table->FTableName, v) < 0;
                                });
  position = static_cast<size_t>(found - FDataTableList.begin());
  // lower_bound only finds the first name that is not smaller, so equality still has to be tested,
  // after the check for the end of the list.
  return found != FDataTableList.end() && CompareTableNames((*found)->FTableName, value) == 0;
}

TDataTable* TDataDirectory::FindTable(const std::string& name) const {
  size_t position;
  return FindDataTable(name, position) ? FDataTableList[position].get() : nullptr;
}

// Takes ownership and inserts at the slot the search reports, which keeps the list sorted. The
// returned pointer stays valid when the vector grows or shifts, because only the owning pointers
// move, not the tables.
TDataTable* TDataDirectory::InsertDataTable(std::unique_ptr<TDataTable> table) {
  size_t position;
  FindDataTable(table->FTableName, position);
  return FDataTableList
      .insert(FDataTableList.begin() + static_cast<ptrdiff_t>(position), std::move(table))
      ->get();
}

// Searches by address, not by name, so it also works while a name is changing. A null or unlisted
// pointer does nothing.
void TDataDirectory::FreeDataTable(TDataTable* table) {
  auto found = std::find_if(FDataTableList.begin(), FDataTableList.end(),
                            [table](const auto& t) { return t.get() == table; });
  if (found == FDataTableList.end()) return;
  // Ownership moves to a local, so the table is destroyed on return, when neither list refers to
  // it any more.
  std::unique_ptr<TDataTable> freed = std::move(*found);
  FDataTableList.erase(found);
  std::erase(FTransactionDataTableList, table);
}

bool TDataDirectory::GetHasOpenTables() const {
  return std::any_of(FDataTableList.begin(), FDataTableList.end(),
                     [](const auto& table) { return table->GetIsOpen(); });
}

// The result is a separate vector, so the list may change while a caller walks it, but each
// pointer is valid only until its table is freed.
std::vector<TDataTable*> TDataDirectory::OpenTables() const {
  std::vector<TDataTable*> tables;
  for (const std::unique_ptr<TDataTable>& table : FDataTableList) {
    if (table->GetIsOpen()) tables.push_back(table.get());
  }
  return tables;
}

TDataTable* TDataDirectory::CreateDataTable(const std::string& newTableName,
                                            const TNewTable& definition, bool isTemporary,
                                            bool useTemporaryFlag, bool isResultSet,
                                            bool finishLater) {
  CheckNotReadOnly(newTableName);
  if (TDataTable* table = FindTable(newTableName)) {
    // A listed object can be reused for the new table only if nobody uses it and no transaction
    // holds it.
    if (table->GetUseCount() > 0 || table->GetInTransaction()) {
      RaiseError(NORVIK_OSEACCES, {.TableName = newTableName});
    }
    table->FExclusive = true;
    table->FTemporary = isTemporary;
    table->CreateTable(definition, useTemporaryFlag, isResultSet, finishLater);
    return table;
  }
  auto table = std::make_unique<TDataTable>(this);
  table->FTableName = newTableName;
  table->FExclusive = true;
  table->FTemporary = isTemporary;
  table->CreateTable(definition, useTemporaryFlag, isResultSet, finishLater);
  // The object is listed only after CreateTable has succeeded; if that raises, the unique_ptr
  // destroys it and the list is unchanged.
  return InsertDataTable(std::move(table));
}

TDataTable* TDataDirectory::OpenDataTable(const std::string& existingTableName,
                                          const std::string& existingErrorTableName,
                                          const TOpenTableOptions& options) {
  const bool isExclusive = options.Exclusive;
  const bool isTemporary = options.Temporary;
  const bool isResultSet = options.ResultSet;
  const bool isSourceTable = options.SourceTable;
  const bool isSystemOpen = options.SystemOpen;
  const bool doHeaderChecks = options.HeaderChecks;
  const bool repairing = options.Repair;
  const bool client = CountsAsClient(isResultSet, isSourceTable);
  const bool joinsTransaction = FInTransaction && !FRestrictedTransaction && !isResultSet;
  if (TDataTable* table = FindTable(existingTableName)) {
    // A system open of a listed table hands out the object as it is, without opening it again or
    // counting a client.
    if (isSystemOpen) return table;
    if (table->GetUseCount() > 0 || table->GetInTransaction() || FKeepTablesOpen) {
      // Exclusive use on either side is refused while the table has users, or when it is idle but
      // merely kept open. The exception is a table with no users that a transaction still holds:
      // it may be opened again, and keeps its previous flags.
      if ((table->FExclusive || isExclusive) &&
          (table->GetUseCount() > 0 || !table->GetInTransaction())) {
        RaiseError(NORVIK_OSEACCES, {.TableName = existingTableName});
      }
      table->OpenTable(false, doHeaderChecks, repairing);
      if (client) table->IncClientUseCount();
      return table;
    }
    // An idle object is reused, so the flags of its last use must be replaced before it opens.
    table->FExclusive = isExclusive;
    table->FTemporary = isTemporary;
    table->OpenTable(false, doHeaderChecks, repairing);
    if (client) table->IncClientUseCount();
    if (joinsTransaction) table->StartTransaction();
    return table;
  }
  auto table = std::make_unique<TDataTable>(this);
  table->FTableName = existingTableName;
  table->FErrorTableName = existingErrorTableName;
  table->FExclusive = isExclusive;
  table->FTemporary = isTemporary;
  table->FReadOnly = FReadOnly;
  table->OpenTable(isSystemOpen, doHeaderChecks, repairing);
  if (!isSystemOpen && client) table->IncClientUseCount();
  // Tables opened during an unrestricted transaction join it at once, except result sets. Here
  // this comes before the table is listed, so a failure up to this point leaves no entry behind.
  if (joinsTransaction) table->StartTransaction();
  return InsertDataTable(std::move(table));
}

void TDataDirectory::CloseDataTable(TDataTable* existingDataTable, bool freeIfTemporary,
                                    bool isResultSet, bool isSourceTable, bool isSystemOpen) {
  const bool listed =
      std::any_of(FDataTableList.begin(), FDataTableList.end(),
                  [existingDataTable](const auto& t) { return t.get() == existingDataTable; });
  // Membership is tested by address before the table is used. Null is never in the list and raises
  // the same error with an empty name.
  if (!listed) {
    RaiseError(NORVIK_OSENOENT,
               {.TableName = existingDataTable ? existingDataTable->GetProperTableName() : ""});
  }
  TDataTable* table = existingDataTable;
  if (isSystemOpen) {
    table->CloseTable(freeIfTemporary, true);
    // A system close leaves the client count alone and frees the object only when no user and no
    // transaction needs it.
    if (table->GetUseCount() == 0 && !table->GetInTransaction()) FreeDataTable(table);
    return;
  }
  if (table->GetUseCount() > 0) table->CloseTable(freeIfTemporary, false);
  // With FKeepTablesOpen set, an idle table stays listed unless it was exclusive. The client count
  // is lowered only for a table that stays, since the pointer is no longer valid after
  // FreeDataTable.
  if (table->GetUseCount() == 0 && !table->GetInTransaction() &&
      (!FKeepTablesOpen || table->FExclusive)) {
    FreeDataTable(table);
  } else if (CountsAsClient(isResultSet, isSourceTable)) {
    table->DecClientUseCount();
  }
}

// Common first step of renaming and deleting. It returns null if no object is listed, in which
// case the callers work on the files through a temporary object, and raises if the table is in
// use.
TDataTable* TDataDirectory::PrepareTableChange(const std::string& existingTableName) {
  CheckNotReadOnly(existingTableName);
  TDataTable* table = FindTable(existingTableName);
  if (!table) return nullptr;
  // A table in a transaction holds changes that only its files may receive.
  if (table->GetUseCount() > 0 || table->GetInTransaction()) {
    RaiseError(NORVIK_OSEACCES, {.TableName = existingTableName});
  }
  if (FKeepTablesOpen && table->GetIsOpen()) {
    // Keeping tables open is switched off just for this close and restored on both ways out.
    // Without the catch, a failing close would leave it off for the whole directory.
    FKeepTablesOpen = false;
    try {
      table->CloseTable(true, false);
    } catch (...) {
      FKeepTablesOpen = true;
      throw;
    }
    FKeepTablesOpen = true;
  }
  return table;
}

void TDataDirectory::RenameDataTable(const std::string& existingTableName,
                                     TDataDirectory* newDataDirectory,
                                     const std::string& newTableName, bool backupExtensions) {
  TDataTable* table = PrepareTableChange(existingTableName);
  if (!table) {
    // This object lives on the stack and never enters the list; it only supplies the name and
    // directory for the file operation.
    TDataTable files(this);
    files.FTableName = existingTableName;
    files.RenameTable(newDataDirectory, newTableName, backupExtensions);
    return;
  }
  table->RenameTable(newDataDirectory, newTableName, backupExtensions);
  if (newDataDirectory != this) {
    // The object names files of this directory: the renamed ones are another's now.
    FreeDataTable(table);
    return;
  }
  auto found = std::find_if(FDataTableList.begin(), FDataTableList.end(),
                            [table](const auto& t) { return t.get() == table; });
  // The name is the sort key, so the object is taken out, renamed and inserted again. Changing the
  // name in place could leave the list unsorted and make the binary search miss tables.
  std::unique_ptr<TDataTable> moved = std::move(*found);
  FDataTableList.erase(found);
  moved->FTableName = StripFilePathAndExtension(newTableName, DataEngine().FDataExtension);
  InsertDataTable(std::move(moved));
}

void TDataDirectory::DeleteDataTable(const std::string& existingTableName) {
  TDataTable* table = PrepareTableChange(existingTableName);
  if (!table) {
    TDataTable files(this);
    files.FTableName = existingTableName;
    files.DeleteTable();
    return;
  }
  table->DeleteTable();
  // Reached only if DeleteTable did not raise, so a table that could not be deleted keeps its
  // object.
  FreeDataTable(table);
}

bool TDataDirectory::DataTableExists(const std::string& searchTableName, bool openOnly,
                                     bool isTemporary) {
  const std::string name = LookupName(searchTableName, isTemporary);
  // A listed object answers the question without looking at the disk. After that, openOnly ends
  // the search, a remote directory is asked with the name as the caller gave it, and otherwise the
  // file itself decides.
  if (FindTable(name)) return true;
  if (openOnly) return false;
  if (GetIsRemote()) return Remote().DataTableExists(searchTableName);
  const TDataEngine& engine = DataEngine();
  const std::string& extension = isTemporary ? engine.FDataTempExtension : engine.FDataExtension;
  return DataEngine().FileExists(FDirectory + EnsureFileExt(name, extension, extension),
                                 GetInMemory(), false);
}

std::string TDataDirectory::GetTempDataTableName() {
  const std::string stem = TDataEngine::TempNameStem();
  const std::string& extension = DataEngine().FDataExtension;
  // Tries stem0, stem1 and so on until a name is free. The name is not reserved, so it is known to
  // be free only at the moment of the check.
  for (uint32_t counter = 0;; ++counter) {
    std::string name = stem + std::to_string(counter) + extension;
    if (!DataTableExists(name, false, true)) return name;
  }
}

void TDataDirectory::CloseUnusedDataTables() {
  // Runs backwards because closing can erase the current entry, which shifts only entries already
  // visited. The size is tested again in case a close removed more than one. Non-exclusive tables
  // stay listed while FKeepTablesOpen is set.
  for (size_t i = FDataTableList.size(); i-- > 0;) {
    if (i >= FDataTableList.size()) continue;
    TDataTable* table = FDataTableList[i].get();
    if (table->GetUseCount() == 0) CloseDataTable(table, true, false, false, false);
  }
}

// Gives the names of the listed objects in their sort order, not of the files on disk, and
// discards what the caller's vector held.
void TDataDirectory::GetTableNames(std::vector<std::string>& names) {
  names.clear();
  for (const std::unique_ptr<TDataTable>& table : FDataTableList) {
    names.push_back(table->FTableName);
  }
}

}  // namespace norvik
