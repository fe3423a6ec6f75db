// Copying a table's records into another table: the record copy loop that optimise and copy
// share, and copying a table (or a query result) into a table of another database.
//
// The loop walks the source by its active index (within its range and filters) and appends
// each record to a new cursor that keeps record IDs and runs no triggers and no key checks:
// stored values, record IDs and hashes arrive unchanged, BLOBs are written anew in the new
// table's BLOB file.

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

void TDataCursor::CopyBlobValue(uint16_t sourceField, uint8_t* sourceRecord, TDataCursor& newCursor,
                                uint16_t newField, uint8_t* newRecord) {
  int32_t size = 0;
  OpenBlob(sourceField, sourceRecord, BLOB_OPENREADONLY, false, true, size);
  int32_t newSize = 0;
  newCursor.OpenBlob(newField, newRecord, BLOB_OPENREADWRITE, false, true, newSize);
  if (size <= 0) return;
  std::vector<uint8_t> value(static_cast<size_t>(size));
  int32_t actual = 0;
  GetBlob(sourceField, sourceRecord, 0, value.data(), size, actual, false);
  newCursor.PutBlob(newField, newRecord, 0, value.data(), actual, false);
}

int32_t TDataCursor::CopyRecords(TDataCursor& newCursor, bool skipFreeRecords,
                                 TBulkWriteScope* bulk, TBulkCopyKeys* keys) {
  std::vector<uint8_t> newRecord(newCursor.FRecordSize);
  std::vector<uint8_t> value(LargestField(FFieldDefinitions));
  TCursorProgress progress(*this);
  const int32_t total = GetRecordCount();
  int32_t written = 0;
  int32_t visited = 0;
  GotoFirstIndexPosition();
  // The walk reads every record it passes, forward: the data cache's allowance alone limits
  // how far it reads ahead, and the BLOB file's window brings the values that follow.
  FReadAheadRun = 0;
  FStepsForward = true;
  while (!FEOF) {
    ++visited;
    {
      // The records that the read window holds are copied straight out of it: the walk's
      // reads bring a window of the records that follow, and caching each of them would cost
      // a buffer and an eviction per record.
      const int32_t number = GetPhysicalRecordNumber();
      ReadWalkRecord(number);
      const bool free = FCurrentRecord->GetStatus() == RECORD_DELETED;
      if (!free || !skipFreeRecords) {
        uint8_t* source = FCurrentRecord->GetBuffer();
        PutRecordNo(source, number);
        if (FHasExpressionFields) CalculateExpressionFields(source);
        TSystemBlobsScope sourceBlobs(*this);
        TSystemBlobsScope newBlobs(newCursor);
        newCursor.InitRecord(newRecord.data());
        for (uint16_t position = 1; position <= newCursor.FFieldCount; ++position) {
          bool isBlank = false;
          GetField(position, source, value.data(), isBlank);
          if (isBlank) {
            newCursor.PutField(position, newRecord.data(), nullptr);
          } else if (GetFieldDefinitionByPos(position).DataType == TYPE_BLOB) {
            CopyBlobValue(position, source, newCursor, position, newRecord.data());
          } else {
            newCursor.PutField(position, newRecord.data(), value.data());
          }
        }
        PutRecordID(newRecord.data(), GetRecordID(source));
        PutRecordHash(newRecord.data(), GetRecordHash(source));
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
    SkipIndexKeys(1);
  }
  progress.Finish();
  newCursor.SetLastAutoIncID(GetLastAutoIncID());
  newCursor.SetLastRecordID(GetLastRecordID());
  // An append of a record with an autoincrement field tells the session of the table's last
  // value.
  if (keys && written > 0 && newCursor.FHasAutoIncFields) {
    GetDataSession().SetSessionLastAutoInc(newCursor.GetLastAutoIncID());
  }
  return written;
}

// --- Copying a table -----------------------------------------------------------------------------

TTableStructure TDataCursor::CopyStructure(bool copyIndexes) {
  TTableStructure structure;
  structure.NewLocaleID = FDataTable->GetLocaleID();
  structure.NewUserMajorVersion = FDataTable->GetUserMajorVersion();
  structure.NewUserMinorVersion = FDataTable->GetUserMinorVersion();
  structure.NewEncrypted = FDataTable->GetEncrypted();
  structure.NewPassword = FDataTable->GetPassword();
  structure.NewDescription = FDataTable->GetDescription();
  structure.NewIndexPageSize = FDataTable->GetIndexPageSize();
  structure.NewBlobBlockSize = FDataTable->GetBlobBlockSize();
  structure.NewLastAutoIncID = FDataTable->GetLastAutoIncID();
  structure.NewTextIndexStopWords = GetTextStopWords();
  structure.NewTextIndexSpaceChars = GetTextSpaceChars();
  structure.NewTextIndexIncludeChars = GetTextIncludeChars();
  uint16_t number = 0;
  for (const TFieldDefinition& field : FFieldDefinitions) {
    if (field.Hidden) continue;
    TFieldDefinition copy = field;
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    copy.FieldNum = ++number;
    structure.FieldDefinitions.push_back(std::move(copy));
  }
  if (!copyIndexes) return structure;
  // An index is taken when all its key fields are fields of the copy (or the record ID or
  // hash); the first one taken is the copy's primary index.
  int taken = 0;
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    const TIndexDefinition& index = GetIndexDefinition(slot);
    bool fits = true;
    for (int i = 0; i < MAX_NUM_FLDSINKEY && index.KeyFields[i] != 0; ++i) {
      const uint16_t key = index.KeyFields[i];
      fits = fits && (IsPseudoField(key) || key <= number);
    }
    if (!fits) continue;
    structure.IndexDefinitions[taken++] = index;
  }
  structure.NumberOfIndexes = std::max(taken - 1, 0);
  structure.IndexDefinitions[TEXT_INDEX_POS] = GetIndexDefinition(TEXT_INDEX_POS);
  return structure;
}

void TDataCursor::CopyTable(const std::string& newDataDirectoryName,
                            const std::string& newTableName, bool copyIndexes, bool sendProgress) {
  // Progress reaches this process's callback directly; the flag tells a server whether to
  // forward it to its client.
  CheckTransaction();
  if (!FIsOpen) RaiseCursorError(NORVIK_TABLEOPEN);
  if (GetIsRemote()) {
    return Remote().CopyTable(newDataDirectoryName, newTableName, copyIndexes, sendProgress);
  }
  ReadLockTable();
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() {
      try {
        Cursor.ReadUnlockTable();
      } catch (...) {
        // The copy's own outcome stands.
      }
    }
  } unlock{*this};

  TDataSession& session = GetDataSession();
  std::string name = RemoveAllTrailingBS(newDataDirectoryName);
  if (name.empty()) {
    name = FDataDirectory->GetInMemory() ? std::string(MEMORY_DATABASE_NAME)
                                         : FDataDirectory->GetDirectory();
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

  TTableStructure structure = CopyStructure(copyIndexes);
  TDataCursor newCursor(destination);
  newCursor.SetTableName(StripFilePathAndExtension(newTableName, DataEngine().FDataExtension));
  newCursor.SetErrorTableName(GetProperTableName());
  newCursor.FExclusive = true;
  newCursor.CreateTable(structure, true, false);
  newCursor.OpenCursor();
  newCursor.FSuppressRecordIDs = true;
  newCursor.FSuppressTriggers = true;
  newCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
  {
    TBulkWriteScope bulk(*destination, newCursor.FTableName);
    CopyRecords(newCursor, true, &bulk);
    bulk.Commit();
  }
  newCursor.CloseCursor(true);
  // The walk moved the source; it stands before its first record again.
  SetToBegin();
}

}  // namespace norvik
