// Optimising a table (table_optimize.h).

#include "engine/cursor/table_optimize.h"

#include <string>

#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/cursor/work_directory.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

int32_t TTableOptimize::Run() {
  const std::string& optimizeIndexName = FOptions.IndexName;
  // Progress reaches this process's callback directly; the flag tells a server whether to
  // forward it to its client.
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  if (FCursor.GetIsRemote()) {
    FCursor.Remote().OptimizeTable(optimizeIndexName, FOptions.SuppressBackups,
                                   FOptions.SendProgress);
    return 0;
  }
  TWorkDirectory work(*FCursor.FDataDirectory, false);
  std::string newTableName;
  int32_t written = 0;
  try {
    {
      FCursor.OpenCursor();
      TCloseCursorScope closeTable(FCursor);
      FCursor.SetIndexName(optimizeIndexName);
      newTableName =
          StripFilePathAndExtension(work.Get().GetTempDataTableName(), DataEngine().FDataExtension);
      TDataCursor newCursor(&work.Get());
      newCursor.SetTableName(newTableName);
      newCursor.SetErrorTableName(FCursor.GetProperTableName());
      newCursor.FExclusive = true;
      TTableStructure structure = FCursor.CopyStructure(true);
      structure.FieldDefinitions.assign(FCursor.FFieldDefinitions.begin(),
                                        FCursor.FFieldDefinitions.end());
      structure.NumberOfIndexes = FCursor.GetIndexCount();
      for (int32_t slot = 0; slot <= structure.NumberOfIndexes; ++slot) {
        structure.IndexDefinitions[slot] = FCursor.GetIndexDefinition(slot);
      }
      if (FCursor.GetAutoPrimaryIndex()) structure.IndexDefinitions[0] = TIndexDefinition{};
      newCursor.CreateTable(structure, true, false);
      newCursor.OpenCursor();
      TCloseCursorScope closeNew(newCursor);
      newCursor.FSuppressRecordIDs = true;
      newCursor.FSuppressTriggers = true;
      newCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
      // The records go to the end of the new data file with their index keys gathered, and
      // every index is built bottom-up afterwards; keys too many for memory are added record by
      // record instead.
      TBulkCopyKeys keys;
      if (keys.Prepare(newCursor, FCursor.GetRecordCount())) {
        written = FCursor.CopyRecords(newCursor, false, nullptr, &keys);
        newCursor.BulkBuildIndexes(keys);
      } else {
        TBulkWriteScope bulk(work.Get(), newTableName);
        written = FCursor.CopyRecords(newCursor, false, &bulk);
        bulk.Commit();
      }
      newCursor.CloseCursor(true);
      FCursor.CloseCursor(true);
    }
    const bool keepBackups = !FOptions.SuppressBackups && !FCursor.FDataDirectory->GetInMemory();
    FCursor.ReplaceWithRebuiltTable(work.Get(), newTableName, keepBackups);
  } catch (...) {
    FCursor.DiscardFailedRebuild(work.Get(), newTableName);
    throw;
  }
  return written;
}

}  // namespace norvik
