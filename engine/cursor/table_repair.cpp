// Repair and verify of a whole table (table_repair.h).

#include "engine/cursor/table_repair.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/cursor/remote_cursor_peer.h"
#include "engine/library/date_format.h"
#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/index_key.h"
#include "engine/storage/md5_lanes.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

constexpr int32_t kLargestID = std::numeric_limits<int32_t>::max();

std::string Now() {
  return FormatDateTime("ddddd tt", DateTimeToTimeStamp(CurrentDateTime()),
                        *CurrentFormatSettings());
}

std::string Str(int64_t value) {
  return std::to_string(value);
}

// A file's blocks that both its header and its size account for: a verify keeps a header that
// disagrees with the file, and nothing past the file's end may be read.
int32_t BlocksInFile(int32_t headerBlocks, int64_t fileSize, int64_t headerSize,
                     int32_t blockSize) {
  if (blockSize <= 0 || headerBlocks <= 0 || fileSize <= headerSize) return 0;
  return static_cast<int32_t>(std::min<int64_t>(headerBlocks, (fileSize - headerSize) / blockSize));
}

// The BLOB fields of the table, in position order.
std::vector<const TFieldDefinition*> PhysicalBlobFields(TDataCursor& cursor) {
  std::vector<const TFieldDefinition*> fields;
  for (int32_t pos = 1; pos <= cursor.GetPhysicalFieldCount(); ++pos) {
    const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByPos(pos);
    if (field && field->DataType == TYPE_BLOB) fields.push_back(field);
  }
  return fields;
}

// A record for index maintenance, read again while reads report changes.
void ReadRecordForMaintenance(TDataCursor& cursor, int32_t recordNumber, THeldRecord& record) {
  while (!cursor.GetRecord(recordNumber, false, 0, record, true)) {
  }
}

}  // namespace

// A run's frame: FRepairing while it lasts; on a failure that leaves the run the changes are
// dropped and the cursor closed.
class TRepairScope {
 public:
  explicit TRepairScope(TDataCursor& cursor) : FCursor(cursor) { FCursor.FRepairing = true; }
  ~TRepairScope() {
    if (FCursor.FIsOpen) {
      try {
        FCursor.FreeBuffers(false, true, true);
      } catch (...) {
        // The close below still lets go of the table.
      }
      FCursor.FTextParamsDirty = false;
      try {
        FCursor.CloseCursor(true);
      } catch (...) {
        // The run's own failure is the one raised.
      }
    }
    FCursor.FRepairing = false;
  }
  TRepairScope(const TRepairScope&) = delete;
  TRepairScope& operator=(const TRepairScope&) = delete;

 private:
  TDataCursor& FCursor;
};

void TTableRepair::RepairHeaders(TDataCursor& cursor, bool verifyOnly, bool& dataValid,
                                 bool& indexValid, bool& blobValid) {
  if (cursor.FRepairing && cursor.FIsOpen) {
    cursor.FDataTable->RepairHeaders(&cursor, verifyOnly, dataValid, indexValid, blobValid);
    return;
  }
  // A call of its own needs what a whole run needs, checked before anything is touched: an
  // open cursor shares the table with writers whose locks and caches a header check must not
  // meet.
  cursor.CheckTransaction();
  cursor.CheckNotOpen();
  cursor.CheckExclusive();
  if (!verifyOnly) cursor.CheckNotReadOnly();
  TRepairScope scope(cursor);
  cursor.OpenCursor();
  cursor.FDataTable->RepairHeaders(&cursor, verifyOnly, dataValid, indexValid, blobValid);
  cursor.CloseCursor(true);
}

bool TTableRepair::Run() {
  const bool verifyOnly = FOptions.VerifyOnly;
  // Log lines and progress reach this process's callbacks directly; the two flags tell a
  // server whether to forward them to its client.
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  if (!verifyOnly) FCursor.CheckNotReadOnly();
  if (FCursor.GetIsRemote()) {
    return FCursor.Remote().RepairTable(verifyOnly, FOptions.FixBlobSignatures,
                                        FOptions.SendProgress, FOptions.SendLog,
                                        FOptions.ForceIndexRebuild);
  }
  FVerifyOnly = verifyOnly;
  FFixBlobSignatures = FOptions.FixBlobSignatures;
  FForceIndexRebuild = FOptions.ForceIndexRebuild;
  // Bringing deleted records back changes the table: a verify leaves them deleted.
  FRecoverDeletedRecords = FOptions.RecoverDeletedRecords && !verifyOnly;
  const std::string which = verifyOnly ? "Verification of table " : "Repair of table ";
  {
    TRepairScope scope(FCursor);
    FCursor.OpenCursor();
    FCursor.DoLog(which + FCursor.GetProperTableName() + " " + "started at " + Now());
    {
      TCursorProgress progress(FCursor, verifyOnly ? "Verifying headers" : "Repairing headers");
      progress.Start();
      RepairHeaders(FCursor, verifyOnly, FDataValid, FIndexValid, FBlobValid);
      RetakeRecordLayout();
      FResult = FDataValid && FIndexValid && FBlobValid;
      RepairTextIndexParams();
      progress.Finish();
    }
    if (FRecoverDeletedRecords) FForceIndexRebuild = true;
    FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
    // Records are read only through a field layout that fits them, and only those the file
    // holds.
    TDataFile& dataFile = FCursor.FDataTable->GetDataFile();
    const bool recordsReadable =
        !dataFile.GetLayoutDamaged() && FCursor.GetPhysicalRecordSize() > RECORD_HEADER_SIZE;
    if (recordsReadable) {
      FRecords = BlocksInFile(FCursor.GetPhysicalRecordsUsed(), dataFile.GetSize(),
                              dataFile.GetHeaderSize(), FCursor.GetPhysicalRecordSize());
      if (FCursor.GetBlobFieldCount() > 0) {
        TBlobFile& blobFile = FCursor.FDataTable->GetBlobFile();
        FBlocks = BlocksInFile(FCursor.GetPhysicalBlocksUsed(), blobFile.GetSize(),
                               blobFile.GetHeaderSize(), FCursor.GetBlobBlockSize());
      }
      RepairRecords();
      if (FIndexValid && !FForceIndexRebuild) RepairIndexTrees();
      RebuildIndexesForRepair();
      RepairCounters();
    } else {
      FResult = false;
    }
    FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
    FCursor.DoLog(which + FCursor.GetProperTableName() + " " + "completed at " + Now());
    if (verifyOnly) {
      // Nothing a verify touched is written.
      FCursor.FreeBuffers(false, false, false);
      FCursor.FTextParamsDirty = false;
    }
    FCursor.CloseCursor(true);
  }
  return FResult;
}

void TTableRepair::RetakeRecordLayout() {
  FCursor.FreeFieldDefinitions();
  FCursor.FFieldCount = FCursor.FDataTable->GetFieldCount();
  FCursor.FRecordSize = static_cast<uint16_t>(FCursor.FDataTable->GetRecordSize());
  FCursor.GetPhysicalFields();
  FCursor.FCurrentRecord = FCursor.CreateRecord();
  FCursor.FLastRecord = FCursor.CreateRecord();
  FCursor.FScratchRecord = FCursor.CreateRecord();
  FCursor.FHashRecord = FCursor.CreateRecord();
}

void TTableRepair::RepairTextIndexParams() {
  try {
    FCursor.FTextParamsRead = false;
    FCursor.GetTextIndexParams();
    return;
  } catch (const std::exception&) {
    FCursor.FTextParamsRead = true;
  }
  FCursor.DoLog(Fixed("Invalid or corrupt text indexing parameters in index"));
  if (!FVerifyOnly) {
    TLocaleStringList stopWords;
    TCharSet spaceChars;
    TCharSet includeChars;
    TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    FCursor.SetTextIndexParams(&stopWords, spaceChars, includeChars);
  }
  FIndexValid = false;
  FResult = false;
}

// --- The record pass -------------------------------------------------------------------------

void TTableRepair::RepairRecords() {
  FCursor.FRecordIDList.clear();
  FCursor.FRecordIDList.reserve(static_cast<size_t>(FRecords));
  FTempLastRecordID = FStartLastRecordID = FCursor.GetLastRecordID();
  // Every deleted record comes back: none is left for the free chain.
  if (FRecoverDeletedRecords) FCursor.SetNextFreeRecordNumber(0);
  GatherRecordKeys();
  TCursorProgress progress(FCursor, FVerifyOnly ? "Verifying record, index, and BLOB data"
                                                : "Repairing record, index, and BLOB data");
  TDataBitmap every;
  every.SetBitCount(std::max(FRecords, 1));
  every.SetBits();
  TDataCursor::TWalkReadAhead readAhead(FCursor, every);
  const auto unexpected = [&](const std::exception& e, int32_t recordNum, int32_t recordID) {
    FCursor.DoLog(std::string("Unexpected error '") + e.what() + "'" +
                  (FVerifyOnly ? " during verification for physical record # "
                               : " during repair for physical record # ") +
                  Str(recordNum) + " (logical record ID of " + Str(recordID) + "), " +
                  "continuing with " + Work());
    FResult = false;
  };
  // Where a record's hash is that of its bytes alone, the records are read a run at a time and
  // the live ones hashed side by side; each is then checked as it was read.
  const bool hashAhead = FCursor.RecordHashIsOfBytes();
  const int32_t runLength = hashAhead ? static_cast<int32_t>(MD5_LANES) : 1;
  std::array<THeldRecord, MD5_LANES> held;
  std::array<TMD5Digest, MD5_LANES> digests;
  // Per record of the run, its digest among Digests, or null when it was not hashed.
  std::array<const TMD5Digest*, MD5_LANES> hashOf{};
  std::vector<uint8_t> image;
  for (int32_t first = 1; first <= FRecords; first += runLength) {
    const auto count = static_cast<size_t>(std::min(runLength, FRecords - first + 1));
    std::array<const uint8_t*, MD5_LANES> liveRecords;
    std::array<size_t, MD5_LANES> lanes;
    size_t live = 0;
    for (size_t i = 0; i < count; ++i) {
      const int32_t recordNum = first + static_cast<int32_t>(i);
      readAhead.At(recordNum);
      hashOf[i] = nullptr;
      try {
        while (!FCursor.GetRecord(recordNum, true, READ_FORWARD, held[i], false)) {
        }
      } catch (const std::exception& e) {
        held[i].Release();
        unexpected(e, recordNum, 0);
        continue;
      }
      if (hashAhead && GetRecordStatus(held[i]->GetBuffer()) != RECORD_DELETED) {
        liveRecords[live] = held[i]->GetBuffer();
        lanes[live++] = i;
      }
    }
    FCursor.HashRecordBytes(liveRecords.data(), live, digests.data());
    for (size_t k = 0; k < live; ++k) hashOf[lanes[k]] = &digests[k];
    for (size_t i = 0; i < count; ++i) {
      const int32_t recordNum = first + static_cast<int32_t>(i);
      if (held[i]) {
        int32_t recordID = 0;
        try {
          recordID = held[i]->GetID();
          RepairRecord(recordNum, *held[i], image, hashOf[i]);
        } catch (const std::exception& e) {
          unexpected(e, recordNum, recordID);
        }
        held[i].Release();
      }
      progress.Update(recordNum, FRecords);
    }
  }
  progress.Finish();
  FKeyMaps.clear();
  FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
}

void TTableRepair::GatherRecordKeys() {
  FKeyMaps.clear();
  if (FForceIndexRebuild || !FIndexValid) return;
  TIndexSlotScope remembered(FCursor);
  FKeyMaps.resize(static_cast<size_t>(FCursor.GetIndexCount()) + 1);
  int64_t memory = DataEngine().FVerifyKeyMemory;
  for (int32_t slot = 0; slot <= FCursor.GetIndexCount(); ++slot) {
    TIndexKeyMap& keys = FKeyMaps[static_cast<size_t>(slot)];
    try {
      FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
      // A tree the walk finds damaged is left to the descents, which judge it as they always
      // did; so does an index whose keys do not fit in what is left of the memory.
      if (FCursor.GatherIndexKeys(keys, memory)) {
        memory -= TIndexKeyMap::BytesFor(FCursor.GetPhysicalRecordsUsed(), FCursor.FKeySize);
      }
    } catch (const std::exception&) {
      keys.Clear();
    }
  }
}

void TTableRepair::RepairRecord(int32_t recordNum, TRecord& record, std::vector<uint8_t>& image,
                                const TMD5Digest* bytesHash) {
  // The checks work on a copy; a repair writes it back when it changed.
  image.assign(record.GetBuffer(), record.GetBuffer() + FCursor.FRecordSize);
  bool changed = false;
  int32_t recordID = GetRecordID(image.data());
  int32_t position = 0;
  if (recordID == 0 || FCursor.FindRecordID(recordID, position)) {
    FCursor.DoLog(Fixed("Record ID " + Str(recordID) + " for physical record # " + Str(recordNum) +
                        " is invalid"));
    recordID = FVerifyOnly ? ++FTempLastRecordID : FCursor.GetNextRecordID();
    FCursor.PutRecordID(image.data(), recordID);
    changed = true;
    FResult = false;
    FCursor.FindRecordID(recordID, position);
  }
  FCursor.FRecordIDList.insert(FCursor.FRecordIDList.begin() + position, recordID);
  FHighestRecordID = std::max(FHighestRecordID, recordID);
  const uint8_t status = GetRecordStatus(image.data());
  if (status == RECORD_DELETED) {
    if (FRecoverDeletedRecords) {
      FCursor.PutRecordStatus(image.data(), RECORD_VALID);
      ++FLiveRecords;
      changed = true;
    } else if (FCursor.GetBlobFieldCount() > 0) {
      // Freed records keep their chains for the next record in the slot. The header repair
      // has already chained every deleted record again.
      RepairRecordBlobs(recordNum, image);
    }
  } else {
    if (status != RECORD_VALID) {
      // Only 0 and 1 are stored; the record is taken as live.
      FCursor.DoLog(Fixed("Invalid record status for physical record # " + Str(recordNum) +
                          " (logical record ID of " + Str(recordID) + ")"));
      FCursor.PutRecordStatus(image.data(), RECORD_VALID);
      changed = true;
      FResult = false;
    }
    // Only the record's header has changed in the copy: a hash of its bytes as read stands.
    TMD5Digest hash;
    if (bytesHash) {
      hash = *bytesHash;
    } else {
      FCursor.CalcRecordHash(image.data(), hash);
    }
    if (hash != GetRecordHash(image.data())) {
      FCursor.DoLog(Fixed("Checksum for physical record # " + Str(recordNum) +
                          " (logical record ID of " + Str(recordID) + ") is invalid and " +
                          "the data is most likely corrupted"));
      FCursor.PutRecordHash(image.data(), hash);
      changed = true;
      FResult = false;
    }
    ++FLiveRecords;
    if (!FForceIndexRebuild && FIndexValid && !RecordIndexesSound(recordNum, image.data())) {
      FIndexValid = false;
    }
    for (int32_t pos = 1; pos <= FCursor.GetPhysicalFieldCount(); ++pos) {
      const TFieldDefinition& field = *FCursor.GetPhysicalFieldDefinitionByPos(pos);
      if (field.DataType != TYPE_INT32 || field.SubType != SUBTYPE_AUTOINC) continue;
      if (image[field.Offset] != 1) continue;
      FHighestAutoIncID = std::max(FHighestAutoIncID, GetInt32(&image[field.Offset + 1]));
    }
    if (FCursor.GetBlobFieldCount() > 0) RepairRecordBlobs(recordNum, image);
    if (!FForceIndexRebuild && FIndexValid) {
      bool sound = false;
      try {
        sound = FCursor.VerifyTextIndexes(image.data(), recordNum);
      } catch (const std::exception&) {
        sound = false;
      }
      if (!sound) FIndexValid = false;
    }
  }
  if (!FVerifyOnly &&
      (changed || std::memcmp(image.data(), record.GetBuffer(), FCursor.FRecordSize))) {
    std::memcpy(record.GetBuffer(), image.data(), FCursor.FRecordSize);
    record.SetIsDirty(true);
  }
}

bool TTableRepair::RecordIndexesSound(int32_t recordNum, const uint8_t* image) {
  TIndexSlotScope remembered(FCursor);
  TKeyBuffer key{};
  try {
    for (int32_t slot = 0; slot <= FCursor.GetIndexCount(); ++slot) {
      FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
      FCursor.GetKeyValues(image, key.data());
      const auto gathered = static_cast<size_t>(slot);
      if (gathered < FKeyMaps.size() && FKeyMaps[gathered].Ready()) {
        const uint8_t* held = FKeyMaps[gathered].Find(recordNum);
        if (!held || FCursor.CompareKeys(held, key.data(), FCursor.FKeySize) != 0) return false;
      } else if (!FCursor.VerifyIndexKey(key.data(), recordNum)) {
        return false;
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TTableRepair::RepairRecordBlobs(int32_t recordNum, std::vector<uint8_t>& image) {
  const int32_t recordID = GetRecordID(image.data());
  const auto logBadOffset = [&] {
    FCursor.DoLog(FVerifyOnly ? "Invalid BLOB offset into BLOB file for physical record # " +
                                    Str(recordNum) + " (logical record ID of " + Str(recordID) + ")"
                              : "Invalid BLOB offset into BLOB file for physical record # " +
                                    Str(recordNum) + "(logical record ID of " + Str(recordID) +
                                    "), error fixed");
  };
  for (const TFieldDefinition* field : PhysicalBlobFields(FCursor)) {
    uint8_t* value = image.data() + field->Offset;
    int32_t block = GetInt32(value + 1);
    const int32_t signature = GetInt32(value + 1 + 4);
    bool examined = true;
    if (block != 0 && (block > FBlocks || block < 0)) {
      logBadOffset();
      block = 0;
      FResult = false;
    } else if (block != 0) {
      if (!FCursor.RepairBlob(FVerifyOnly, block, signature, recordNum, recordID,
                              FFixBlobSignatures)) {
        FResult = false;
      }
    } else if (value[0] == 1) {
      logBadOffset();
      FResult = false;
    } else {
      examined = false;
    }
    if (examined && !FVerifyOnly) {
      PutInt32(value + 1, block);
      if (block == 0) value[0] = 0;
    }
  }
}

// --- The index passes ------------------------------------------------------------------------

void TTableRepair::RepairIndexTrees() {
  TCursorProgress progress(FCursor, FVerifyOnly ? "Verifying index data" : "Repairing index data");
  const int32_t count = FCursor.GetIndexCount();
  for (int32_t slot = 0; slot <= count && FIndexValid; ++slot) {
    try {
      FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
      const int32_t root = FCursor.GetRootPageNumber();
      if (FLiveRecords == 0) {
        FIndexValid = root == 0;
      } else if (root == 0 || !FCursor.VerifyNextIndexPage(root, nullptr, FLiveRecords)) {
        FIndexValid = false;
      } else if (FCursor.FNoKeyStatistics) {
        // Without lower-key counts the tree walk cannot count its keys against the records.
        FIndexValid = FCursor.GetIndexSpaceStats(slot).KeyCount == FLiveRecords;
      }
    } catch (const std::exception&) {
      FIndexValid = false;
    }
    if (count > 0) progress.Update(slot, count);
  }
  progress.Finish();
  FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
}

void TTableRepair::RebuildIndexesForRepair() {
  if (!FForceIndexRebuild && FIndexValid) return;
  if (FVerifyOnly) {
    FCursor.DoLog("Indexes do not match record data and are invalid");
    ReportDuplicateKeys();
  } else {
    if (!FForceIndexRebuild) {
      FCursor.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    }
    // Emptying the index file takes the parameter chain with it: it is written again.
    FCursor.GetTextIndexParams();
    FCursor.FTextParamsDirty = true;
    FCursor.EmptyIndex();
    TCursorProgress progress(FCursor,
                             FForceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes");
    if (!RebuildIndexesInBulk(progress)) {
      FCursor.EmptyIndex();
      for (int32_t recordNum = 1; recordNum <= FRecords; ++recordNum) {
        RebuildRecordKeys(recordNum);
        progress.Update(recordNum, FRecords);
      }
    }
    progress.Finish();
    FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
    if (!FForceIndexRebuild) FCursor.DoLog("Invalid indexes fixed");
  }
  if (!FForceIndexRebuild) FResult = false;
}

bool TTableRepair::RebuildIndexesInBulk(TCursorProgress& progress) {
  TIndexSlotScope remembered(FCursor);
  TBulkCopyKeys keys;
  if (!keys.Prepare(FCursor, FRecords)) return false;
  FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
  try {
    TDataBitmap every;
    every.SetBitCount(std::max(FRecords, 1));
    every.SetBits();
    TDataCursor::TWalkReadAhead readAhead(FCursor, every);
    TKeyBuffer key{};
    for (int32_t recordNum = 1; recordNum <= FRecords; ++recordNum) {
      readAhead.At(recordNum);
      THeldRecord record;
      while (!FCursor.GetRecord(recordNum, true, READ_FORWARD, record, true)) {
      }
      if (record->GetStatus() != RECORD_DELETED) {
        const uint8_t* buffer = record->GetBuffer();
        for (TBulkCopyKeys::TSlot& slot : keys.Slots) {
          if (!TryBuildIndexKey(slot.Definition, slot.KeyFields.data(), buffer, FCursor.FLocaleID,
                                key.data())) {
            return false;
          }
          slot.Keys.Keys.insert(slot.Keys.Keys.end(), key.data(),
                                key.data() + slot.Definition.KeySize);
          slot.Keys.Records.push_back(recordNum);
        }
        FCursor.CreateTextIndexes(buffer, recordNum);
      }
      progress.Update(recordNum, FRecords);
    }
    for (size_t slot = 0; slot < keys.Slots.size(); ++slot) {
      TIndexSlotScope building(FCursor, static_cast<uint8_t>(slot));
      if (!FCursor.BulkLoadIndex(keys.Slots[slot].Keys)) return false;
      keys.Slots[slot].Keys = TIndexKeyList{};
    }
  } catch (const std::exception&) {
    // The record-by-record rebuild meets the same failure and reports it for its record.
    return false;
  }
  return true;
}

void TTableRepair::RebuildRecordKeys(int32_t recordNum) {
  int32_t recordID = 0;
  // A record that breaks a unique index is no error of the rebuild: it goes (below, once the
  // record and the index position are given back). Damaged tables have many.
  bool duplicate = false;
  try {
    THeldRecord record;
    ReadRecordForMaintenance(FCursor, recordNum, record);
    if (record->GetStatus() == RECORD_DELETED) return;
    recordID = record->GetID();
    const uint8_t* buffer = record->GetBuffer();
    TIndexSlotScope remembered(FCursor);
    TKeyBuffer key{};
    // Every unique index is asked first, so that a record that breaks one gets no key at all.
    for (int32_t slot = 0; slot <= FCursor.GetIndexCount() && !duplicate; ++slot) {
      if (!FCursor.IsUniqueIndex(slot)) continue;
      FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
      FCursor.GetKeyValues(buffer, key.data());
      duplicate = FCursor.CheckForKeyViolation(key.data());
    }
    if (!duplicate) {
      for (int32_t slot = 0; slot <= FCursor.GetIndexCount(); ++slot) {
        FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
        FCursor.GetKeyValues(buffer, key.data());
        FCursor.AddIndexKey(key.data(), recordNum);
      }
      FCursor.CreateTextIndexes(buffer, recordNum);
    }
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_KEYVIOL) {
      FCursor.DoLog(std::string("Unexpected error '") + e.what() + "'" +
                    " during rebuild of index keys for physical record # " + Str(recordNum) +
                    " (logical record ID of " + Str(recordID) + "), " + "continuing with repair");
      FResult = false;
      return;
    }
    duplicate = true;
  } catch (const std::exception& e) {
    FCursor.DoLog(std::string("Unexpected error '") + e.what() + "'" +
                  " during rebuild of index keys for physical record # " + Str(recordNum) +
                  " (logical record ID of " + Str(recordID) + "), " + "continuing with repair");
    FResult = false;
    return;
  }
  if (duplicate) {
    FCursor.DoLog("Error rebuilding index keys for physical record # " + Str(recordNum) +
                  " (logical record ID of " + Str(recordID) + "), " +
                  "error fixed but physical record deleted");
    FCursor.RemoveDuplicateRecord(recordNum, -1);
    --FLiveRecords;
    FResult = false;
  }
}

void TTableRepair::ReportDuplicateKeys() {
  TIndexSlotScope remembered(FCursor);
  // Per unique index, the keys of the live records in physical order: a key met before is the
  // one the rebuild would refuse.
  std::vector<int32_t> doomed;
  for (int32_t slot = 0; slot <= FCursor.GetIndexCount(); ++slot) {
    try {
      if (!FCursor.IsUniqueIndex(slot)) continue;
      FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
      TKeyBuffer key{};
      for (int32_t recordNum = 1; recordNum <= FRecords; ++recordNum) {
        if (std::binary_search(doomed.begin(), doomed.end(), recordNum)) continue;
        THeldRecord record;
        ReadRecordForMaintenance(FCursor, recordNum, record);
        if (record->GetStatus() == RECORD_DELETED) continue;
        FCursor.GetKeyValues(record->GetBuffer(), key.data());
        keys.emplace_back(std::vector<uint8_t>(key.begin(), key.begin() + FCursor.FKeySize),
                          recordNum);
      }
      std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return FCursor.CompareKeys(a.first.data(), b.first.data(), FCursor.FKeySize) < 0;
      });
      for (size_t k = 1; k < keys.size(); ++k) {
        if (FCursor.CompareKeys(keys[k - 1].first.data(), keys[k].first.data(), FCursor.FKeySize) !=
            0)
          continue;
        // Equal keys keep physical order: the first stays, the later ones go.
        doomed.insert(std::lower_bound(doomed.begin(), doomed.end(), keys[k].second),
                      keys[k].second);
      }
    } catch (const std::exception&) {
      // A key that can't be built is the rebuild's own unexpected error.
    }
  }
  for (const int32_t recordNum : doomed) {
    int32_t recordID = 0;
    try {
      THeldRecord record;
      ReadRecordForMaintenance(FCursor, recordNum, record);
      recordID = record->GetID();
    } catch (const std::exception&) {
      // The line names the record by its number alone.
    }
    FCursor.DoLog("Error rebuilding index keys for physical record # " + Str(recordNum) +
                  " (logical record ID of " + Str(recordID) + "), " +
                  "the physical record would be deleted");
  }
}

// --- The counters --------------------------------------------------------------------------

void TTableRepair::RepairCounters() {
  if (FVerifyOnly) {
    if (FTempLastRecordID < FHighestRecordID || FTempLastRecordID == kLargestID) {
      FCursor.DoLog("Invalid next available record ID of " + Str(FTempLastRecordID));
      FResult = false;
    }
  } else if (FCursor.GetLastRecordID() < FHighestRecordID || FStartLastRecordID == kLargestID) {
    FCursor.DoLog("Invalid next available record ID of " + Str(FCursor.GetLastRecordID()) +
                  ", error fixed");
    FCursor.SetLastRecordID(FHighestRecordID);
    FResult = false;
  }
  const int32_t lastAutoIncID = FCursor.GetLastAutoIncID();
  if (lastAutoIncID < FHighestAutoIncID || lastAutoIncID == kLargestID) {
    FCursor.DoLog(Fixed("Invalid next available auto-increment value of " + Str(lastAutoIncID)));
    if (!FVerifyOnly) FCursor.SetLastAutoIncID(FHighestAutoIncID);
    FResult = false;
  }
  const int32_t count = FCursor.GetTotalRecordCount();
  if (count != FLiveRecords) {
    if (FRecoverDeletedRecords) {
      FCursor.DoLog("Record count adjusted to reflect undeleted records");
    } else {
      FCursor.DoLog(Fixed("Invalid total record count of " + Str(count)));
    }
    if (!FVerifyOnly) FCursor.SetTotalRecordCount(FLiveRecords);
    FResult = false;
  }
}

}  // namespace norvik
