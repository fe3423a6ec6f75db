// Transactions of a database directory.
#include <algorithm>
#include <exception>

#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

// Commits with a flush and gives up the locks, which ends the transaction. A remote directory is
// told as well. Outside a transaction nothing happens.
void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction(true, true, false);
}

// Rebuilds the list from the open tables whose names match. The names passed in must already have
// gone through LookupName, as only the table's side is converted here. A name given twice still
// adds its table once, and the pointers do not own the tables.
void TDataDirectory::CollectTransactionTables(const std::vector<std::string>& tableNames) {
  FTransactionDataTableList.clear();
  for (const std::unique_ptr<TDataTable>& table : FDataTableList) {
    if (!table->GetIsOpen()) continue;
    const std::string tableName = LookupName(table->FTableName, false);
    const bool listed = std::any_of(tableNames.begin(), tableNames.end(), [&](const auto& name) {
      return OSCompareFileNames(name, tableName) == 0;
    });
    if (listed) FTransactionDataTableList.push_back(table.get());
  }
  // StartTransaction walks the list in this order, whatever order the caller named the tables in;
  // commit and rollback walk it backwards.
  SortInLockOrder(FTransactionDataTableList);
}

// Goes backwards and tries each table even after a failure, then rethrows the first one. With A, B
// and C, where C and A fail, B is still rolled back and the error of C is reported.
void TDataDirectory::RollbackTables(const std::vector<TDataTable*>& tables) {
  std::exception_ptr failure;
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    try {
      (*table)->RollbackTransaction();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// An empty list means a full transaction over the open tables; otherwise only the named ones take
// part. Transactions do not nest: a second start, or one on a read-only directory, returns
// silently.
void TDataDirectory::StartTransaction(bool noRemoteCall,
                                      const std::vector<std::string>& tablesList) {
  if (FReadOnly || FInTransaction) return;
  if (GetIsRemote() && !noRemoteCall) Remote().StartTransaction(tablesList);
  const bool local = !GetIsRemote();
  if (!tablesList.empty()) {
    FRestrictedTransaction = true;
    try {
      std::vector<std::string> names;
      names.reserve(tablesList.size());
      for (const std::string& listed : tablesList) {
        const std::string& name = names.emplace_back(LookupName(listed, false));
        // Opened for the transaction alone and not counted as a use, so the table can be freed by
        // CloseUnusedDataTables once the transaction ends.
        if (!FindTable(name)) OpenDataTable(name, name, {.SystemOpen = true});
      }
      CollectTransactionTables(names);
      for (TDataTable* table : FTransactionDataTableList) table->StartTransaction();
    } catch (...) {
      try {
        // If an open failed, the list is still empty and there is nothing to roll back.
        RollbackTables(FTransactionDataTableList);
      } catch (...) {
        // The failure to start is the one reported.
      }
      FTransactionDataTableList.clear();
      FRestrictedTransaction = false;
      FInTransaction = false;
      throw;
    }
  } else {
    FRestrictedTransaction = false;
    // Only a full transaction on a local directory takes this lock. It comes before the tables
    // start and is held until a releasing commit or a rollback.
    if (local) FLocks->TransLockDataDirectory();
    const std::vector<TDataTable*> tables = OpenTables();
    try {
      for (TDataTable* table : tables) table->StartTransaction();
    } catch (...) {
      try {
        RollbackTables(tables);
      } catch (...) {
        // The failure to start is the one reported.
      }
      if (local) FLocks->TransUnlockDataDirectory();
      FInTransaction = false;
      throw;
    }
  }
  // Set last, so a failed start leaves the directory outside a transaction.
  FInTransaction = true;
}

// Without releaseLocks the changes are written but the transaction goes on, and a later rollback
// undoes only what came after. If 111 is committed this way and 333 is then written to another
// record, a rollback keeps the 111 and drops the 333.
void TDataDirectory::CommitTransaction(bool forceFlush, bool releaseLocks, bool noRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  // The remote call takes the two flags in the opposite order to the tables' CommitTransaction.
  if (GetIsRemote() && !noRemoteCall) Remote().CommitTransaction(releaseLocks, forceFlush);
  const bool local = !GetIsRemote();
  if (FRestrictedTransaction) {
    for (auto table = FTransactionDataTableList.rbegin(); table != FTransactionDataTableList.rend();
         ++table) {
      (*table)->CommitTransaction(forceFlush, releaseLocks);
    }
  } else {
    const std::vector<TDataTable*> tables = OpenTables();
    // Held once around the commits of all the tables, and dropped on failure too. A failure leaves
    // the transaction state set, so RollbackTransaction can still run.
    if (local) FLocks->TransWriteLockDataDirectory();
    try {
      for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        (*table)->CommitTransaction(forceFlush, releaseLocks);
      }
    } catch (...) {
      if (local) FLocks->TransWriteUnlockDataDirectory();
      throw;
    }
    if (local) {
      FLocks->TransWriteUnlockDataDirectory();
      if (releaseLocks) FLocks->TransUnlockDataDirectory();
    }
  }
  if (!releaseLocks) return;
  FInTransaction = false;
  FRestrictedTransaction = false;
  // The list holds plain pointers, so it is emptied before the next call frees tables.
  FTransactionDataTableList.clear();
  CloseUnusedDataTables();
}

void TDataDirectory::RollbackTransaction(bool noRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  if (GetIsRemote() && !noRemoteCall) Remote().RollbackTransaction();
  // A failure is held back until the lock is released and the state is cleared, so the transaction
  // ends here even if a table could not be rolled back.
  std::exception_ptr failure;
  try {
    RollbackTables(FRestrictedTransaction ? FTransactionDataTableList : OpenTables());
  } catch (...) {
    failure = std::current_exception();
  }
  // Mirrors the start: restricted and remote transactions never took this lock.
  if (!FRestrictedTransaction && !GetIsRemote()) {
    try {
      FLocks->TransUnlockDataDirectory();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FInTransaction = false;
  FRestrictedTransaction = false;
  FTransactionDataTableList.clear();
  CloseUnusedDataTables();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace norvik
