// Copying a table's records into another table (table_copy.h).

#include "engine/cursor/table_copy.h"

#include <algorithm>
#include <vector>

#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

size_t LargestField(const std::vector<TFieldDefinition>& fields) {
  size_t largest = sizeof(int64_t);
  for (const TFieldDefinition& field : fields) {
    largest = std::max<size_t>(largest, field.DataSize);
  }
  return largest + sizeof(int64_t);
}

}  // namespace

int32_t TTableCopy::CopyRecords(TDataCursor& sourceCursor, TDataCursor& newCursor,
                                bool skipFreeRecords, TBulkWriteScope* bulk, TBulkCopyKeys* keys) {
  std::vector<uint8_t> newRecord(newCursor.FRecordSize);
  std::vector<uint8_t> value(LargestField(sourceCursor.FFieldDefinitions));
  TCursorProgress progress(sourceCursor);
  const int32_t total = sourceCursor.GetRecordCount();
  int32_t written = 0;
  int32_t visited = 0;
  sourceCursor.GotoFirstIndexPosition();
  // The walk reads every record it passes, forward: the data cache's allowance alone limits
  // how far it reads ahead, and the BLOB file's window brings the values that follow.
  sourceCursor.FReadAheadRun = 0;
  sourceCursor.FStepsForward = true;
  while (!sourceCursor.FEOF) {
    ++visited;
    {
      // The records that the read window holds are copied straight out of it: the walk's
      // reads bring a window of the records that follow, and caching each of them would cost
      // a buffer and an eviction per record.
      const int32_t number = sourceCursor.GetPhysicalRecordNumber();
      sourceCursor.ReadWalkRecord(number);
      const bool free = sourceCursor.FCurrentRecord->GetStatus() == RECORD_DELETED;
      if (!free || !skipFreeRecords) {
        uint8_t* source = sourceCursor.FCurrentRecord->GetBuffer();
        sourceCursor.PutRecordNo(source, number);
        if (sourceCursor.FHasExpressionFields) sourceCursor.CalculateExpressionFields(source);
        TSystemBlobsScope sourceBlobs(sourceCursor);
        TSystemBlobsScope newBlobs(newCursor);
        newCursor.InitRecord(newRecord.data());
        for (uint16_t position = 1; position <= newCursor.FFieldCount; ++position) {
          bool isBlank = false;
          sourceCursor.GetField(position, source, value.data(), isBlank);
          if (isBlank) {
            newCursor.PutField(position, newRecord.data(), nullptr);
          } else if (sourceCursor.GetFieldDefinitionByPos(position).DataType == TYPE_BLOB) {
            sourceCursor.CopyBlobValue(position, source, newCursor, position, newRecord.data());
          } else {
            newCursor.PutField(position, newRecord.data(), value.data());
          }
        }
        sourceCursor.PutRecordID(newRecord.data(), GetRecordID(source));
        sourceCursor.PutRecordHash(newRecord.data(), GetRecordHash(source));
        if (keys) {
          newCursor.BulkAppendRecord(newRecord.data(), *keys);
        } else {
          newCursor.AppendRecord(
              newRecord.data(), false,
              {.SetRecordHash = false, .SkipKeyChecks = true, .SkipAutoInc = true});
        }
        ++written;
        if (bulk) bulk->Written();
      }
    }
    progress.Update(visited, total);
    sourceCursor.SkipIndexKeys(1);
  }
  progress.Finish();
  newCursor.SetLastAutoIncID(sourceCursor.GetLastAutoIncID());
  newCursor.SetLastRecordID(sourceCursor.GetLastRecordID());
  // An append of a record with an autoincrement field tells the session of the table's last
  // value.
  if (keys && written > 0 && newCursor.FHasAutoIncFields) {
    sourceCursor.GetDataSession().SetSessionLastAutoInc(newCursor.GetLastAutoIncID());
  }
  return written;
}

void TTableCopy::Run() {
  const std::string& newDataDirectoryName = FOptions.DataDirectoryName;
  const std::string& newTableName = FOptions.TableName;
  const bool copyIndexes = FOptions.CopyIndexes;
  const bool sendProgress = FOptions.SendProgress;
  // Progress reaches this process's callback directly; the flag tells a server whether to
  // forward it to its client.
  FCursor.CheckTransaction();
  if (!FCursor.FIsOpen) FCursor.RaiseCursorError(NORVIK_TABLEOPEN);
  if (FCursor.GetIsRemote()) {
    return FCursor.Remote().CopyTable(newDataDirectoryName, newTableName, copyIndexes,
                                      sendProgress);
  }
  FCursor.ReadLockTable();
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() {
      try {
        Cursor.ReadUnlockTable();
      } catch (...) {
        // The copy's own outcome stands.
      }
    }
  } unlock{FCursor};

  TDataSession& session = FCursor.GetDataSession();
  std::string name = RemoveAllTrailingBS(newDataDirectoryName);
  if (name.empty()) {
    name = FCursor.FDataDirectory->GetInMemory() ? std::string(MEMORY_DATABASE_NAME)
                                                 : FCursor.FDataDirectory->GetDirectory();
  }
  TDataDirectory* destination = nullptr;
  if (MemoryDirectory(name)) {
    destination = session.OpenDataDirectory(RemoveAllBS(name), "", false, false, false);
  } else {
    destination = session.OpenDataDirectory(name, name, false, false, false);
  }
  struct TCloseDirectory {
    TDataSession& Session;
    TDataDirectory* Directory;
    ~TCloseDirectory() {
      try {
        Session.CloseDataDirectory(Directory, false);
      } catch (...) {
        // The copy's own outcome stands.
      }
    }
  } closeDestination{session, destination};

  TTableStructure structure = FCursor.CopyStructure(copyIndexes);
  TDataCursor newCursor(destination);
  newCursor.SetTableName(StripFilePathAndExtension(newTableName, DataEngine().FDataExtension));
  newCursor.SetErrorTableName(FCursor.GetProperTableName());
  newCursor.FExclusive = true;
  newCursor.CreateTable(structure, true, false);
  newCursor.OpenCursor();
  newCursor.FSuppressRecordIDs = true;
  newCursor.FSuppressTriggers = true;
  newCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
  {
    TBulkWriteScope bulk(*destination, newCursor.FTableName);
    CopyRecords(FCursor, newCursor, true, &bulk, nullptr);
    bulk.Commit();
  }
  newCursor.CloseCursor(true);
  // The walk moved the source; it stands before its first record again.
  FCursor.SetToBegin();
}

}  // namespace norvik
