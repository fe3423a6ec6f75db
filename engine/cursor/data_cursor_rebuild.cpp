// The replacement of a table by a rebuilt one that optimise and alter share, and the removal
// of a rebuilt table that will not be used.

#include <string>

#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/cursor/work_directory.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_journal.h"
#include "engine/storage/table_replacement.h"

namespace norvik {

void TDataCursor::DeleteRebuiltTable(TDataDirectory& workDirectory,
                                     const std::string& newTableName) noexcept {
  // A table object whose close failed may still hold the files.
  try {
    size_t position = 0;
    if (workDirectory.FindDataTable(newTableName, position)) {
      workDirectory.CloseDataTable(workDirectory.GetDataTable(position), true, false, false, false);
    }
  } catch (...) {
    // The files are removed below where they can be.
  }
  // Each file on its own: a creation that failed may have made only some of them, and an
  // index build that failed may have left its backup of the index file.
  const TDataEngine& engine = DataEngine();
  const std::string root =
      workDirectory.GetDirectory() + StripFilePathAndExtension(newTableName, engine.FDataExtension);
  for (const std::string* extension : {&engine.FBlobExtension, &engine.FIndexExtension,
                                       &engine.FIndexBackupExtension, &engine.FDataExtension}) {
    try {
      DataEngine().DeleteFile(root + *extension, workDirectory.GetInMemory());
    } catch (...) {
      // What could not be removed stays behind as a table of the work directory.
    }
  }
  try {
    TTableJournal::DeleteJournal(root + engine.FDataExtension, workDirectory.GetInMemory());
  } catch (...) {
    // A journal left behind is never read: no data file carries its mark.
  }
}

void TDataCursor::DiscardFailedRebuild(TDataDirectory& workDirectory,
                                       const std::string& newTableName) noexcept {
  if (!newTableName.empty()) DeleteRebuiltTable(workDirectory, newTableName);
  TTableReplacement::NoteTableUnchanged();
}

void TDataCursor::EndAlterRebuild(TDataDirectory& workDirectory, const std::string& newTableName,
                                  bool continueAlter, bool keepBackups) {
  if (continueAlter) {
    ReplaceWithRebuiltTable(workDirectory, newTableName, keepBackups);
  } else {
    DeleteRebuiltTable(workDirectory, newTableName);
  }
}

void TDataCursor::ReplaceWithRebuiltTable(TDataDirectory& workDirectory,
                                          const std::string& newTableName, bool keepBackups) {
  // A table object that the directory keeps open would hold the old files.
  size_t position = 0;
  if (FDataDirectory->FindDataTable(FTableName, position)) {
    TDataTable* table = FDataDirectory->GetDataTable(position);
    if (table->GetUseCount() > 0 || table->GetInTransaction()) RaiseCursorError(NORVIK_OSEACCES);
    const bool keepTablesOpen = FDataDirectory->GetKeepTablesOpen();
    FDataDirectory->SetKeepTablesOpen(false);
    try {
      FDataDirectory->CloseDataTable(table, true, false, false, false);
    } catch (...) {
      FDataDirectory->SetKeepTablesOpen(keepTablesOpen);
      throw;
    }
    FDataDirectory->SetKeepTablesOpen(keepTablesOpen);
  }
  TTableReplacement replacement(*FDataDirectory, FTableName, Names());
  replacement.Stage(workDirectory, newTableName);
  replacement.Swap(keepBackups);
}

}  // namespace norvik
