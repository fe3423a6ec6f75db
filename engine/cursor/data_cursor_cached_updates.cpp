// Cached updates: an in-memory copy of a table's records that a user edits and then writes
// back in one step.
//
// The source cursor keeps the copy in a private session's in-memory database. Filling the copy
// carries every record over in a numbered stream (its number, ID and hash kept); applying
// carries the copy's changes back in a change stream, which the source loads record by record,
// asking the cache-error callback about each change that fails.

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_scopes.h"
#include "engine/cursor/table_stream.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The copy's structure: the source's visible physical fields (renumbered), the indexes whose
// key fields all survive (the first becoming the primary index), the full-text index and the
// source's table settings.
TTableStructure CacheCopyStructure(TDataCursor& source) {
  TTableStructure structure;
  structure.NewLocaleID = source.GetLocaleID();
  structure.NewUserMajorVersion = source.GetUserMajorVersion();
  structure.NewUserMinorVersion = source.GetUserMinorVersion();
  structure.NewDescription = source.GetDescription();
  structure.NewIndexPageSize = source.GetIndexPageSize();
  structure.NewBlobBlockSize = source.GetBlobBlockSize();
  structure.NewLastAutoIncID = source.GetLastAutoIncID();
  structure.NewTextIndexStopWords = source.GetTextStopWords();
  structure.NewTextIndexSpaceChars = source.GetTextSpaceChars();
  structure.NewTextIndexIncludeChars = source.GetTextIncludeChars();

  // Old field number -> new one (0: left out).
  std::vector<uint16_t> renumbered(source.GetPhysicalFieldCount() + 1, 0);
  for (uint16_t pos = 1; pos <= source.GetPhysicalFieldCount(); ++pos) {
    TFieldDefinition field = *source.GetPhysicalFieldDefinitionByPos(pos);
    if (field.Hidden) continue;
    const uint16_t number = field.FieldNum;
    field.FieldNum = static_cast<uint16_t>(structure.FieldDefinitions.size() + 1);
    if (number < renumbered.size()) renumbered[number] = field.FieldNum;
    structure.FieldDefinitions.push_back(std::move(field));
  }
  const auto keyFieldsKept = [&](TIndexDefinition& index) {
    for (uint8_t k = 0; k < index.KeyFieldCount && k < MAX_NUM_FLDSINKEY; ++k) {
      uint16_t& key = index.KeyFields[k];
      if (key == RECORDID_FIELD_NUM || key == RECORDHASH_FIELD_NUM) continue;
      if (key > source.FFieldCount || key >= renumbered.size() || renumbered[key] == 0) {
        return false;
      }
      key = renumbered[key];
    }
    return true;
  };
  int taken = 0;
  for (int32_t slot = 0; slot <= source.GetIndexCount(); ++slot) {
    TIndexDefinition index = source.GetIndexDefinition(slot);
    if (!keyFieldsKept(index)) continue;
    structure.IndexDefinitions[taken++] = index;
  }
  structure.NumberOfIndexes = taken > 0 ? taken - 1 : 0;
  TIndexDefinition text = source.GetIndexDefinition(TEXT_INDEX_POS);
  if (keyFieldsKept(text)) structure.IndexDefinitions[TEXT_INDEX_POS] = text;
  return structure;
}

// A copy's FCachedUpdates off while it is filled; on every exit on again and the copy
// refreshed.
class TFillingScope {
 public:
  explicit TFillingScope(TDataCursor& copy) : FCopy(copy) { FCopy.FCachedUpdates = false; }
  ~TFillingScope() {
    FCopy.FCachedUpdates = true;
    try {
      // Reads while filling numbered the cached records as the copy's own: they are read
      // again from the table as written.
      FCopy.FreeBuffers(false, true, false);
      FCopy.ForceRefresh();
    } catch (const std::exception&) {
      // The fill's own outcome is what the caller hears of.
    }
  }
  TFillingScope(const TFillingScope&) = delete;
  TFillingScope& operator=(const TFillingScope&) = delete;

 private:
  TDataCursor& FCopy;
};

}  // namespace

TDataCursor* TDataCursor::GetCachedUpdatesCursor() {
  if (!FCacheDataCursor) {
    try {
      if (!FCacheDataSession) FCacheDataSession = DataEngine().StartDataSession();
      if (!FCacheDataDirectory) {
        FCacheDataDirectory =
            FCacheDataSession->OpenDataDirectory("Memory", "Temp", false, false, false);
      }
      FCacheDataCursor = std::make_unique<TDataCursor>(FCacheDataDirectory);
      TDataCursor& copy = *FCacheDataCursor;
      TTableStructure structure = CacheCopyStructure(*this);
      copy.SetTableName(StripFilePathAndExtension(FCacheDataDirectory->GetTempDataTableName(),
                                                DataEngine().FDataExtension));
      copy.SetErrorTableName(GetProperTableName());
      copy.FTemporary = true;
      copy.FExclusive = true;
      copy.FSuppressTriggers = true;
      copy.CreateTable(structure, true, false);
      copy.OpenCursor();
      copy.FCachedUpdates = true;
      if (GetIsPhysicalNavigation()) {
        copy.SetIndexPos(PHYSICAL_INDEX_POS);
      } else {
        copy.SetIndexName(GetActiveIndexName());
      }
      if (FResultSet && FSourceTable) copy.SetFieldMapping(FFieldDefinitions);
    } catch (...) {
      FreeCachedUpdates();
      throw;
    }
  }
  PopulateCachedUpdates();
  return FCacheDataCursor.get();
}

void TDataCursor::PopulateCachedUpdates() {
  if (!FCacheDataCursor) return;
  TDataCursor& copy = *FCacheDataCursor;
  TFillingScope filling(copy);
  TByteBuffer stream;
  int32_t size = 0;
  SaveToStream(stream, size, false, STREAM_MODE_NUMBERED);
  copy.EmptyTable();
  copy.LoadFromStream(stream.data(), size, false, false, STREAM_MODE_NUMBERED);
  copy.SetLastAutoIncID(GetLastAutoIncID());
}

void TDataCursor::ApplyCachedUpdatesToCursor(TDataCursor& destCursor, bool sendErrors) {
  if (!FCachedUpdates) return;
  TByteBuffer stream;
  int32_t size = 0;
  SaveToStream(stream, size, false, STREAM_MODE_CHANGES);
  std::vector<TAppliedChange> applied;
  try {
    destCursor.LoadChangesFromStream(stream.data(), size, sendErrors, applied);
  } catch (...) {
    SettleAfterFailure(applied);
    throw;
  }
  SettleAppliedChanges(applied);
}

void TDataCursor::SettleAfterFailure(const std::vector<TAppliedChange>& applied) {
  try {
    SettleAppliedChanges(applied);
  } catch (const std::exception&) {
    // The apply's own failure is what the caller hears of.
  }
}

void TDataCursor::SettleAppliedChanges(const std::vector<TAppliedChange>& applied) {
  if (applied.empty()) return;
  // The copy's changes in the order the change stream listed them: every slot not plainly
  // valid, in physical order.
  TRecordWriteLocks locks(*this, [] { return 0; });
  const bool keysUseHeader = IndexesUseRecordHeader();
  size_t next = 0;
  int32_t ordinal = 0;
  const int32_t used = GetPhysicalRecordsUsed();
  for (int32_t number = 1; number <= used && next < applied.size(); ++number) {
    THeldRecord stored;
    while (!GetRecord(number, false, READ_FORWARD, stored, false)) {
    }
    if (stored->GetStatus() == RECORD_VALID) continue;
    if (ordinal++ != applied[next].Ordinal) continue;
    const TAppliedChange& change = applied[next++];
    if (change.Operation == CACHE_OPERATION_DELETE) {
      stored->SetOriginalNumber(0);
    } else {
      stored->SetStatus(RECORD_VALID);
      stored->SetOriginalNumber(change.RecordNumber);
      stored->SetHash(change.Hash);
      if (!keysUseHeader) stored->SetID(change.RecordID);
    }
    stored->SetIsDirty(true);
  }
  FlushBuffers(true, {.ForceDataHeader = true});
  FreeBuffers(false, true, false);
  ForceRefresh();
}

bool TDataCursor::IndexesUseRecordHeader() {
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    const TIndexDefinition index = GetIndexDefinition(slot);
    for (uint8_t k = 0; k < index.KeyFieldCount && k < MAX_NUM_FLDSINKEY; ++k) {
      if (index.KeyFields[k] == RECORDID_FIELD_NUM || index.KeyFields[k] == RECORDHASH_FIELD_NUM) {
        return true;
      }
    }
  }
  return false;
}

void TDataCursor::SetCacheErrorCallback(TClientObject* clientData, TCacheErrorCallback handler) {
  FCacheErrorCallback = {clientData, std::move(handler)};
}

void TDataCursor::CacheError(int32_t recordNumber, uint8_t* recordBuffer,
                             uint8_t* oldRecordBuffer, const std::exception& e,
                             uint8_t operationType, bool retrying, uint8_t& response) {
  response = CACHE_RESPONSE_FAIL;
  if (!FCacheErrorCallback) return;
  FCacheErrorCallback.Handler(FCacheErrorCallback.ClientData, recordNumber, FRecordSize,
                              recordBuffer, oldRecordBuffer, e, operationType, retrying,
                              response);
}

void TDataCursor::FreeCachedUpdates() {
  if (FCacheDataCursor) {
    try {
      FCacheDataCursor->CloseCursor(true);
    } catch (const std::exception&) {
      // The copy lives in memory only: freeing its directory drops whatever is left.
    }
    FCacheDataCursor.reset();
  }
  if (FCacheDataDirectory) {
    try {
      FCacheDataSession->CloseDataDirectory(FCacheDataDirectory, true);
    } catch (const std::exception&) {
      // As above: the session's close frees the directory.
    }
    FCacheDataDirectory = nullptr;
  }
  if (FCacheDataSession) {
    try {
      DataEngine().CloseDataSession(FCacheDataSession);
    } catch (const std::exception&) {
      // Nothing of the session is shared; the engine's reset frees what is left.
    }
    FCacheDataSession = nullptr;
  }
}

}  // namespace norvik
