// Whole-table maintenance through a cursor: deleting, renaming and emptying its table, and
// the file shuffles of table rebuilds.

#include "engine/cursor/data_cursor.h"
#include "engine/storage/atomic_table_write.h"
#include "engine/storage/data_directory.h"

namespace norvik {

void TDataCursor::DeleteTable() {
  CheckTransaction();
  CheckNotOpen();
  if (GetIsRemote()) return Remote().DeleteTable();
  // A missing or foreign file fails here, and an encrypted table needs its password.
  DataHeader();
  FDataDirectory->DeleteDataTable(FTableName);
}

void TDataCursor::RenameTable(const std::string& newTableName) {
  CheckTransaction();
  CheckNotOpen();
  if (GetIsRemote()) return Remote().RenameTable(newTableName);
  DataHeader();
  FDataDirectory->RenameDataTable(FTableName, FDataDirectory, newTableName, false);
}

void TDataCursor::EmptyTable() {
  CheckTransaction();
  CheckExclusive();
  if (!FIsOpen) RaiseCursorError(NORVIK_NEEDEXCLACCESS);
  CheckNotReadOnly();
  if (GetIsRemote()) return Remote().EmptyTable();
  // The parameter chain goes with the index pages: it is written again in the same write, so
  // that a table emptied is never found without it.
  GetTextIndexParams();
  TAtomicTableWrite write(*FDataTable);
  FDataTable->EmptyTable();
  WriteTextIndexParams();
  write.Commit();
}

void TDataCursor::EmptyIndex() {
  FDataTable->EmptyIndex();
}

void TDataCursor::InternalBackupTable() {
  FDataDirectory->RenameDataTable(FTableName, FDataDirectory, FTableName, true);
}

void TDataCursor::InternalRestoreTable(TDataDirectory* actualDataDirectory,
                                       const std::string& actualTableName) {
  FDataDirectory->RenameDataTable(FTableName, actualDataDirectory, actualTableName, false);
}

void TDataCursor::InternalBackupIndex(TDataDirectory* tempDataDirectory) {
  FDataTable->InternalBackupIndex(tempDataDirectory);
}

void TDataCursor::InternalRestoreIndex(TDataDirectory* tempDataDirectory, bool removeOnly,
                                       bool removeBackup) {
  FDataTable->InternalRestoreIndex(tempDataDirectory, removeOnly, removeBackup);
}

}  // namespace norvik
