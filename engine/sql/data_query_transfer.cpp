// EXPORT TABLE and IMPORT TABLE: delimited text written from or read into the target table.
// The file name passes the transfer rules first (transfer_file_rules.h): the server's
// statements, run for remote clients, only reach files inside the database directory.
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/target_callbacks.h"
#include "engine/sql/transfer_file_rules.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik {

namespace {

// The fields named by the statement, or every field of the table in order.
std::vector<TFieldDefinition> TransferFields(TDataCursor& Cursor,
                                             const std::optional<std::vector<std::string>>& Names) {
  std::vector<TFieldDefinition> fields;
  if (Names) {
    for (const std::string& name : *Names) fields.push_back(Cursor.GetFieldDefinitionByName(name));
    return fields;
  }
  const uint16_t count = Cursor.GetPhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    fields.push_back(*Cursor.GetPhysicalFieldDefinitionByPos(position));
  }
  return fields;
}

// Refuses a name the session may not use (transfer_file_rules.h).
void CheckTransferFile(TDataQuery& Query, const TDataCursor& Cursor, const std::string& FileName) {
  const bool remote = Query.GetDataSession().GetIsServer();
  if (TransferFileNameAllowed(FileName, remote, Cursor.GetDataDirectory().GetInMemory())) return;
  if (FileName.empty()) Query.ExecuteError("No file name given");
  Query.ExecuteError("The file " + FileName +
                     " is not inside the database directory, and a remote session may use no "
                     "other file");
}

// The rows of an import that fails part-way are taken back: the import runs in a transaction
// of its own over the table, unless the database is in a transaction already, whose rollback
// is then the caller's to make.
class TImportTransaction {
 public:
  TImportTransaction(TDataDirectory& Directory, const std::string& TableName)
      : FDirectory(Directory), FOwn(!Directory.GetInTransaction()) {
    if (FOwn) Directory.StartTransaction(false, {TableName});
  }
  ~TImportTransaction() {
    if (!FOwn) return;
    try {
      FDirectory.RollbackTransaction(false);
    } catch (const std::exception&) {
      // The import's own error is the one to report.
    }
  }
  TImportTransaction(const TImportTransaction&) = delete;
  TImportTransaction& operator=(const TImportTransaction&) = delete;

  void Commit() {
    if (!FOwn) return;
    FOwn = false;
    FDirectory.CommitTransaction(false, true, false);
  }

 private:
  TDataDirectory& FDirectory;
  bool FOwn;
};

}  // namespace

void TDataQuery::ExecuteExportTableQuery() {
  if (PrepareTargetTable(FResultExclusive)) return;
  TDataCursor& cursor = *FResultTable;
  CheckTransferFile(*this, cursor, FResultFile);
  cursor.OpenCursor();
  TCloseCursorScope close(cursor);
  const std::vector<TFieldDefinition> fields = TransferFields(cursor, FFields);
  TProgressRelay progress(cursor, *this);
  FRowsAffected = cursor.ExportTable(FResultFile, FDelimiter, fields, FDateFormat, FTimeFormat,
                                     FDecSeparator, FHeaders, true);
}

void TDataQuery::ExecuteImportTableQuery() {
  if (PrepareTargetTable(FResultExclusive)) return;
  TDataCursor& cursor = *FResultTable;
  CheckTransferFile(*this, cursor, FResultFile);
  TImportTransaction transaction(*FResultDataDirectory, cursor.TableName());
  cursor.OpenCursor();
  TCloseCursorScope close(cursor);
  const std::vector<TFieldDefinition> fields = TransferFields(cursor, FFields);
  TProgressRelay progress(cursor, *this);
  const int32_t imported = cursor.ImportTable(FResultFile, FDelimiter, fields, FDateFormat,
                                              FTimeFormat, FDecSeparator, FHeaders, true);
  transaction.Commit();
  FRowsAffected = imported;
}

}  // namespace norvik
