// Repair and verify of a whole table through the cursor: the header checks, one pass over every
// physical record (record ID, hash, BLOB chains, index keys, full-text words), a pass over the
// index trees, the index rebuild, and the data header's counters against what the records hold.
// A record's index keys are looked up among the keys gathered from each index's leaves before
// the pass, where the walk finds the tree in order and the keys fit in the engine's
// FVerifyKeyMemory; otherwise by a descent per record and index.
//
// A verify reads and reports only: records it numbers anew are numbered in memory, and
// whatever the table's caches hold when it ends is dropped before the close. A repair changes
// records, blocks and headers in the caches and writes them with the close, in one flush that
// the table's journal makes all or nothing; the index rebuild empties the index file first. A
// repair stopped at any write therefore leaves either the table as it was or the table with an
// empty index file whose header the next repair mends, and running the repair again comes to
// the same end. A record is freed by a repair only when the rebuild of a unique index meets its
// key twice; the line saying so names it.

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

}  // namespace

struct TDataCursor::TRepairRun {
  bool VerifyOnly = true;
  bool FixBlobSignatures = false;
  bool ForceIndexRebuild = false;
  bool RecoverDeletedRecords = false;
  bool Result = true;
  bool DataValid = true;
  bool IndexValid = true;
  bool BlobValid = true;
  // Verify numbers invalid record IDs from here, in memory only.
  int32_t TempLastRecordID = 0;
  int32_t StartLastRecordID = 0;
  int32_t HighestRecordID = 0;
  int32_t HighestAutoIncID = 0;
  int32_t LiveRecords = 0;
  // Records and BLOB blocks the files hold.
  int32_t Records = 0;
  int32_t Blocks = 0;
  // Each index's keys by record, gathered before the record pass (an index whose map is not
  // ready is checked by a descent per record).
  std::vector<TIndexKeyMap> KeyMaps;

  // A finding's line ending in the verify or the repair form.
  std::string Fixed(const std::string& line) const {
    return VerifyOnly ? line : line + ", error fixed";
  }
  std::string Work() const { return VerifyOnly ? "verification" : "repair"; }
};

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

void TDataCursor::RepairHeaders(bool verifyOnly, bool& dataValid, bool& indexValid,
                                bool& blobValid) {
  if (FRepairing && FIsOpen) {
    FDataTable->RepairHeaders(this, verifyOnly, dataValid, indexValid, blobValid);
    return;
  }
  // A call of its own needs what a whole run needs, checked before anything is touched: an
  // open cursor shares the table with writers whose locks and caches a header check must not
  // meet.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!verifyOnly) CheckNotReadOnly();
  TRepairScope scope(*this);
  OpenCursor();
  FDataTable->RepairHeaders(this, verifyOnly, dataValid, indexValid, blobValid);
  CloseCursor(true);
}

bool TDataCursor::RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress,
                              bool sendLog, bool forceIndexRebuild, bool recoverDeletedRecords) {
  // Log lines and progress reach this process's callbacks directly; the two flags tell a
  // server whether to forward them to its client.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!verifyOnly) CheckNotReadOnly();
  if (GetIsRemote()) {
    return Remote().RepairTable(verifyOnly, fixBlobSignatures, sendProgress, sendLog,
                                forceIndexRebuild);
  }
  TRepairRun run;
  run.VerifyOnly = verifyOnly;
  run.FixBlobSignatures = fixBlobSignatures;
  run.ForceIndexRebuild = forceIndexRebuild;
  // Bringing deleted records back changes the table: a verify leaves them deleted.
  run.RecoverDeletedRecords = recoverDeletedRecords && !verifyOnly;
  const std::string which = verifyOnly ? "Verification of table " : "Repair of table ";
  {
    TRepairScope scope(*this);
    OpenCursor();
    DoLog(which + GetProperTableName() + " " + "started at " + Now());
    {
      TCursorProgress progress(*this, verifyOnly ? "Verifying headers" : "Repairing headers");
      progress.Start();
      RepairHeaders(verifyOnly, run.DataValid, run.IndexValid, run.BlobValid);
      RetakeRecordLayout();
      run.Result = run.DataValid && run.IndexValid && run.BlobValid;
      RepairTextIndexParams(run);
      progress.Finish();
    }
    if (run.RecoverDeletedRecords) run.ForceIndexRebuild = true;
    InternalSetIndexPos(PHYSICAL_INDEX_POS);
    // Records are read only through a field layout that fits them, and only those the file
    // holds.
    TDataFile& dataFile = FDataTable->GetDataFile();
    const bool recordsReadable =
        !dataFile.GetLayoutDamaged() && GetPhysicalRecordSize() > RECORD_HEADER_SIZE;
    if (recordsReadable) {
      run.Records = BlocksInFile(GetPhysicalRecordsUsed(), dataFile.GetSize(),
                                 dataFile.GetHeaderSize(), GetPhysicalRecordSize());
      if (GetBlobFieldCount() > 0) {
        TBlobFile& blobFile = FDataTable->GetBlobFile();
        run.Blocks = BlocksInFile(GetPhysicalBlocksUsed(), blobFile.GetSize(),
                                  blobFile.GetHeaderSize(), GetBlobBlockSize());
      }
      RepairRecords(run);
      if (run.IndexValid && !run.ForceIndexRebuild) RepairIndexTrees(run);
      RebuildIndexesForRepair(run);
      RepairCounters(run);
    } else {
      run.Result = false;
    }
    InternalSetIndexPos(PHYSICAL_INDEX_POS);
    DoLog(which + GetProperTableName() + " " + "completed at " + Now());
    if (verifyOnly) {
      // Nothing a verify touched is written.
      FreeBuffers(false, false, false);
      FTextParamsDirty = false;
    }
    CloseCursor(true);
  }
  return run.Result;
}

void TDataCursor::RetakeRecordLayout() {
  FreeFieldDefinitions();
  FFieldCount = FDataTable->GetFieldCount();
  FRecordSize = static_cast<uint16_t>(FDataTable->GetRecordSize());
  GetPhysicalFields();
  FCurrentRecord = CreateRecord();
  FLastRecord = CreateRecord();
  FScratchRecord = CreateRecord();
  FHashRecord = CreateRecord();
}

void TDataCursor::RepairTextIndexParams(TRepairRun& run) {
  try {
    FTextParamsRead = false;
    GetTextIndexParams();
    return;
  } catch (const std::exception&) {
    FTextParamsRead = true;
  }
  DoLog(run.Fixed("Invalid or corrupt text indexing parameters in index"));
  if (!run.VerifyOnly) {
    TLocaleStringList stopWords;
    TCharSet spaceChars;
    TCharSet includeChars;
    TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    SetTextIndexParams(&stopWords, spaceChars, includeChars);
  }
  run.IndexValid = false;
  run.Result = false;
}

// --- The record pass -------------------------------------------------------------------------

void TDataCursor::RepairRecords(TRepairRun& run) {
  FRecordIDList.clear();
  FRecordIDList.reserve(static_cast<size_t>(run.Records));
  run.TempLastRecordID = run.StartLastRecordID = GetLastRecordID();
  // Every deleted record comes back: none is left for the free chain.
  if (run.RecoverDeletedRecords) SetNextFreeRecordNumber(0);
  GatherRecordKeys(run);
  TCursorProgress progress(*this, run.VerifyOnly ? "Verifying record, index, and BLOB data"
                                                 : "Repairing record, index, and BLOB data");
  TDataBitmap every;
  every.SetBitCount(std::max(run.Records, 1));
  every.SetBits();
  TWalkReadAhead readAhead(*this, every);
  const auto unexpected = [&](const std::exception& e, int32_t recordNum, int32_t recordID) {
    DoLog(std::string("Unexpected error '") + e.what() + "'" +
          (run.VerifyOnly ? " during verification for physical record # "
                          : " during repair for physical record # ") +
          Str(recordNum) + " (logical record ID of " + Str(recordID) + "), " + "continuing with " +
          run.Work());
    run.Result = false;
  };
  // Where a record's hash is that of its bytes alone, the records are read a run at a time and
  // the live ones hashed side by side; each is then checked as it was read.
  const bool hashAhead = RecordHashIsOfBytes();
  const int32_t runLength = hashAhead ? static_cast<int32_t>(MD5_LANES) : 1;
  std::array<THeldRecord, MD5_LANES> held;
  std::array<TMD5Digest, MD5_LANES> digests;
  // Per record of the run, its digest among Digests, or null when it was not hashed.
  std::array<const TMD5Digest*, MD5_LANES> hashOf{};
  std::vector<uint8_t> image;
  for (int32_t first = 1; first <= run.Records; first += runLength) {
    const auto count = static_cast<size_t>(std::min(runLength, run.Records - first + 1));
    std::array<const uint8_t*, MD5_LANES> liveRecords;
    std::array<size_t, MD5_LANES> lanes;
    size_t live = 0;
    for (size_t i = 0; i < count; ++i) {
      const int32_t recordNum = first + static_cast<int32_t>(i);
      readAhead.At(recordNum);
      hashOf[i] = nullptr;
      try {
        while (!GetRecord(recordNum, true, READ_FORWARD, held[i], false)) {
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
    HashRecordBytes(liveRecords.data(), live, digests.data());
    for (size_t k = 0; k < live; ++k) hashOf[lanes[k]] = &digests[k];
    for (size_t i = 0; i < count; ++i) {
      const int32_t recordNum = first + static_cast<int32_t>(i);
      if (held[i]) {
        int32_t recordID = 0;
        try {
          recordID = held[i]->GetID();
          RepairRecord(run, recordNum, *held[i], image, hashOf[i]);
        } catch (const std::exception& e) {
          unexpected(e, recordNum, recordID);
        }
        held[i].Release();
      }
      progress.Update(recordNum, run.Records);
    }
  }
  progress.Finish();
  run.KeyMaps.clear();
  InternalSetIndexPos(PHYSICAL_INDEX_POS);
}

void TDataCursor::GatherRecordKeys(TRepairRun& run) {
  run.KeyMaps.clear();
  if (run.ForceIndexRebuild || !run.IndexValid) return;
  TIndexSlotScope remembered(*this);
  run.KeyMaps.resize(static_cast<size_t>(GetIndexCount()) + 1);
  int64_t memory = DataEngine().FVerifyKeyMemory;
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    TIndexKeyMap& keys = run.KeyMaps[static_cast<size_t>(slot)];
    try {
      InternalSetIndexPos(static_cast<uint8_t>(slot));
      // A tree the walk finds damaged is left to the descents, which judge it as they always
      // did; so does an index whose keys do not fit in what is left of the memory.
      if (GatherIndexKeys(keys, memory)) {
        memory -= TIndexKeyMap::BytesFor(GetPhysicalRecordsUsed(), FKeySize);
      }
    } catch (const std::exception&) {
      keys.Clear();
    }
  }
}

void TDataCursor::RepairRecord(TRepairRun& run, int32_t recordNum, TRecord& record,
                               std::vector<uint8_t>& image, const TMD5Digest* bytesHash) {
  // The checks work on a copy; a repair writes it back when it changed.
  image.assign(record.GetBuffer(), record.GetBuffer() + FRecordSize);
  bool changed = false;
  int32_t recordID = GetRecordID(image.data());
  int32_t position = 0;
  if (recordID == 0 || FindRecordID(recordID, position)) {
    DoLog(run.Fixed("Record ID " + Str(recordID) + " for physical record # " + Str(recordNum) +
                    " is invalid"));
    recordID = run.VerifyOnly ? ++run.TempLastRecordID : GetNextRecordID();
    PutRecordID(image.data(), recordID);
    changed = true;
    run.Result = false;
    FindRecordID(recordID, position);
  }
  FRecordIDList.insert(FRecordIDList.begin() + position, recordID);
  run.HighestRecordID = std::max(run.HighestRecordID, recordID);
  const uint8_t status = GetRecordStatus(image.data());
  if (status == RECORD_DELETED) {
    if (run.RecoverDeletedRecords) {
      PutRecordStatus(image.data(), RECORD_VALID);
      ++run.LiveRecords;
      changed = true;
    } else if (GetBlobFieldCount() > 0) {
      // Freed records keep their chains for the next record in the slot. The header repair
      // has already chained every deleted record again.
      RepairRecordBlobs(run, recordNum, image);
    }
  } else {
    if (status != RECORD_VALID) {
      // Only 0 and 1 are stored; the record is taken as live.
      DoLog(run.Fixed("Invalid record status for physical record # " + Str(recordNum) +
                      " (logical record ID of " + Str(recordID) + ")"));
      PutRecordStatus(image.data(), RECORD_VALID);
      changed = true;
      run.Result = false;
    }
    // Only the record's header has changed in the copy: a hash of its bytes as read stands.
    TMD5Digest hash;
    if (bytesHash) {
      hash = *bytesHash;
    } else {
      CalcRecordHash(image.data(), hash);
    }
    if (hash != GetRecordHash(image.data())) {
      DoLog(run.Fixed("Checksum for physical record # " + Str(recordNum) +
                      " (logical record ID of " + Str(recordID) + ") is invalid and " +
                      "the data is most likely corrupted"));
      PutRecordHash(image.data(), hash);
      changed = true;
      run.Result = false;
    }
    ++run.LiveRecords;
    if (!run.ForceIndexRebuild && run.IndexValid &&
        !RecordIndexesSound(run, recordNum, image.data())) {
      run.IndexValid = false;
    }
    for (int32_t pos = 1; pos <= GetPhysicalFieldCount(); ++pos) {
      const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(pos);
      if (field.DataType != TYPE_INT32 || field.SubType != SUBTYPE_AUTOINC) continue;
      if (image[field.Offset] != 1) continue;
      run.HighestAutoIncID = std::max(run.HighestAutoIncID, GetInt32(&image[field.Offset + 1]));
    }
    if (GetBlobFieldCount() > 0) RepairRecordBlobs(run, recordNum, image);
    if (!run.ForceIndexRebuild && run.IndexValid) {
      bool sound = false;
      try {
        sound = VerifyTextIndexes(image.data(), recordNum);
      } catch (const std::exception&) {
        sound = false;
      }
      if (!sound) run.IndexValid = false;
    }
  }
  if (!run.VerifyOnly && (changed || std::memcmp(image.data(), record.GetBuffer(), FRecordSize))) {
    std::memcpy(record.GetBuffer(), image.data(), FRecordSize);
    record.SetIsDirty(true);
  }
}

bool TDataCursor::RecordIndexesSound(TRepairRun& run, int32_t recordNum, const uint8_t* image) {
  TIndexSlotScope remembered(*this);
  TKeyBuffer key{};
  try {
    for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
      InternalSetIndexPos(static_cast<uint8_t>(slot));
      GetKeyValues(image, key.data());
      const auto gathered = static_cast<size_t>(slot);
      if (gathered < run.KeyMaps.size() && run.KeyMaps[gathered].Ready()) {
        const uint8_t* held = run.KeyMaps[gathered].Find(recordNum);
        if (!held || CompareKeys(held, key.data(), FKeySize) != 0) return false;
      } else if (!VerifyIndexKey(key.data(), recordNum)) {
        return false;
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TDataCursor::RepairRecordBlobs(TRepairRun& run, int32_t recordNum,
                                    std::vector<uint8_t>& image) {
  const int32_t recordID = GetRecordID(image.data());
  for (const TFieldDefinition* field : BlobFields(true)) {
    uint8_t* value = image.data() + field->Offset;
    int32_t block = GetInt32(value + 1);
    const int32_t signature = GetInt32(value + 1 + 4);
    bool examined = true;
    if (block != 0 && (block > run.Blocks || block < 0)) {
      DoLog(run.VerifyOnly
                ? "Invalid BLOB offset into BLOB file for physical record # " + Str(recordNum) +
                      " (logical record ID of " + Str(recordID) + ")"
                : "Invalid BLOB offset into BLOB file for physical record # " + Str(recordNum) +
                      "(logical record ID of " + Str(recordID) + "), error fixed");
      block = 0;
      run.Result = false;
    } else if (block != 0) {
      if (!RepairBlob(run.VerifyOnly, block, signature, recordNum, recordID,
                      run.FixBlobSignatures)) {
        run.Result = false;
      }
    } else if (value[0] == 1) {
      DoLog(run.VerifyOnly
                ? "Invalid BLOB offset into BLOB file for physical record # " + Str(recordNum) +
                      " (logical record ID of " + Str(recordID) + ")"
                : "Invalid BLOB offset into BLOB file for physical record # " + Str(recordNum) +
                      "(logical record ID of " + Str(recordID) + "), error fixed");
      run.Result = false;
    } else {
      examined = false;
    }
    if (examined && !run.VerifyOnly) {
      PutInt32(value + 1, block);
      if (block == 0) value[0] = 0;
    }
  }
}

// --- The index passes ------------------------------------------------------------------------

void TDataCursor::RepairIndexTrees(TRepairRun& run) {
  TCursorProgress progress(*this, run.VerifyOnly ? "Verifying index data" : "Repairing index data");
  const int32_t count = GetIndexCount();
  for (int32_t slot = 0; slot <= count && run.IndexValid; ++slot) {
    try {
      InternalSetIndexPos(static_cast<uint8_t>(slot));
      const int32_t root = GetRootPageNumber();
      if (run.LiveRecords == 0) {
        run.IndexValid = root == 0;
      } else if (root == 0 || !VerifyNextIndexPage(root, nullptr, run.LiveRecords)) {
        run.IndexValid = false;
      } else if (FNoKeyStatistics) {
        // Without lower-key counts the tree walk cannot count its keys against the records.
        run.IndexValid = GetIndexSpaceStats(slot).KeyCount == run.LiveRecords;
      }
    } catch (const std::exception&) {
      run.IndexValid = false;
    }
    if (count > 0) progress.Update(slot, count);
  }
  progress.Finish();
  InternalSetIndexPos(PHYSICAL_INDEX_POS);
}

void TDataCursor::RebuildIndexesForRepair(TRepairRun& run) {
  if (!run.ForceIndexRebuild && run.IndexValid) return;
  if (run.VerifyOnly) {
    DoLog("Indexes do not match record data and are invalid");
    ReportDuplicateKeys(run);
  } else {
    if (!run.ForceIndexRebuild) {
      DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    }
    // Emptying the index file takes the parameter chain with it: it is written again.
    GetTextIndexParams();
    FTextParamsDirty = true;
    EmptyIndex();
    TCursorProgress progress(*this,
                             run.ForceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes");
    if (!RebuildIndexesInBulk(run, progress)) {
      EmptyIndex();
      for (int32_t recordNum = 1; recordNum <= run.Records; ++recordNum) {
        RebuildRecordKeys(run, recordNum);
        progress.Update(recordNum, run.Records);
      }
    }
    progress.Finish();
    InternalSetIndexPos(PHYSICAL_INDEX_POS);
    if (!run.ForceIndexRebuild) DoLog("Invalid indexes fixed");
  }
  if (!run.ForceIndexRebuild) run.Result = false;
}

bool TDataCursor::RebuildIndexesInBulk(TRepairRun& run, TCursorProgress& progress) {
  TIndexSlotScope remembered(*this);
  TBulkCopyKeys keys;
  if (!keys.Prepare(*this, run.Records)) return false;
  InternalSetIndexPos(PHYSICAL_INDEX_POS);
  try {
    TDataBitmap every;
    every.SetBitCount(std::max(run.Records, 1));
    every.SetBits();
    TWalkReadAhead readAhead(*this, every);
    TKeyBuffer key{};
    for (int32_t recordNum = 1; recordNum <= run.Records; ++recordNum) {
      readAhead.At(recordNum);
      THeldRecord record;
      while (!GetRecord(recordNum, true, READ_FORWARD, record, true)) {
      }
      if (record->GetStatus() != RECORD_DELETED) {
        const uint8_t* buffer = record->GetBuffer();
        for (TBulkCopyKeys::TSlot& slot : keys.Slots) {
          if (!TryBuildIndexKey(slot.Definition, slot.KeyFields.data(), buffer, FLocaleID,
                                key.data())) {
            return false;
          }
          slot.Keys.Keys.insert(slot.Keys.Keys.end(), key.data(),
                                key.data() + slot.Definition.KeySize);
          slot.Keys.Records.push_back(recordNum);
        }
        CreateTextIndexes(buffer, recordNum);
      }
      progress.Update(recordNum, run.Records);
    }
    for (size_t slot = 0; slot < keys.Slots.size(); ++slot) {
      TIndexSlotScope building(*this, static_cast<uint8_t>(slot));
      if (!BulkLoadIndex(keys.Slots[slot].Keys)) return false;
      keys.Slots[slot].Keys = TBulkIndexKeys{};
    }
  } catch (const std::exception&) {
    // The record-by-record rebuild meets the same failure and reports it for its record.
    return false;
  }
  return true;
}

void TDataCursor::RebuildRecordKeys(TRepairRun& run, int32_t recordNum) {
  int32_t recordID = 0;
  // A record that breaks a unique index is no error of the rebuild: it goes (below, once the
  // record and the index position are given back). Damaged tables have many.
  bool duplicate = false;
  try {
    THeldRecord record;
    ReadRecordForMaintenance(recordNum, record);
    if (record->GetStatus() == RECORD_DELETED) return;
    recordID = record->GetID();
    const uint8_t* buffer = record->GetBuffer();
    TIndexSlotScope remembered(*this);
    TKeyBuffer key{};
    // Every unique index is asked first, so that a record that breaks one gets no key at all.
    for (int32_t slot = 0; slot <= GetIndexCount() && !duplicate; ++slot) {
      if (!IsUniqueIndex(slot)) continue;
      InternalSetIndexPos(static_cast<uint8_t>(slot));
      GetKeyValues(buffer, key.data());
      duplicate = CheckForKeyViolation(key.data());
    }
    if (!duplicate) {
      for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
        InternalSetIndexPos(static_cast<uint8_t>(slot));
        GetKeyValues(buffer, key.data());
        AddIndexKey(key.data(), recordNum);
      }
      CreateTextIndexes(buffer, recordNum);
    }
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_KEYVIOL) {
      DoLog(std::string("Unexpected error '") + e.what() + "'" +
            " during rebuild of index keys for physical record # " + Str(recordNum) +
            " (logical record ID of " + Str(recordID) + "), " + "continuing with repair");
      run.Result = false;
      return;
    }
    duplicate = true;
  } catch (const std::exception& e) {
    DoLog(std::string("Unexpected error '") + e.what() + "'" +
          " during rebuild of index keys for physical record # " + Str(recordNum) +
          " (logical record ID of " + Str(recordID) + "), " + "continuing with repair");
    run.Result = false;
    return;
  }
  if (duplicate) {
    DoLog("Error rebuilding index keys for physical record # " + Str(recordNum) +
          " (logical record ID of " + Str(recordID) + "), " +
          "error fixed but physical record deleted");
    RemoveDuplicateRecord(recordNum, -1);
    --run.LiveRecords;
    run.Result = false;
  }
}

void TDataCursor::ReportDuplicateKeys(TRepairRun& run) {
  TIndexSlotScope remembered(*this);
  // Per unique index, the keys of the live records in physical order: a key met before is the
  // one the rebuild would refuse.
  std::vector<int32_t> doomed;
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    try {
      if (!IsUniqueIndex(slot)) continue;
      InternalSetIndexPos(static_cast<uint8_t>(slot));
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
      TKeyBuffer key{};
      for (int32_t recordNum = 1; recordNum <= run.Records; ++recordNum) {
        if (std::binary_search(doomed.begin(), doomed.end(), recordNum)) continue;
        THeldRecord record;
        ReadRecordForMaintenance(recordNum, record);
        if (record->GetStatus() == RECORD_DELETED) continue;
        GetKeyValues(record->GetBuffer(), key.data());
        keys.emplace_back(std::vector<uint8_t>(key.begin(), key.begin() + FKeySize), recordNum);
      }
      std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return CompareKeys(a.first.data(), b.first.data(), FKeySize) < 0;
      });
      for (size_t k = 1; k < keys.size(); ++k) {
        if (CompareKeys(keys[k - 1].first.data(), keys[k].first.data(), FKeySize) != 0) continue;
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
      ReadRecordForMaintenance(recordNum, record);
      recordID = record->GetID();
    } catch (const std::exception&) {
      // The line names the record by its number alone.
    }
    DoLog("Error rebuilding index keys for physical record # " + Str(recordNum) +
          " (logical record ID of " + Str(recordID) + "), " +
          "the physical record would be deleted");
  }
}

// --- The counters --------------------------------------------------------------------------

void TDataCursor::RepairCounters(TRepairRun& run) {
  if (run.VerifyOnly) {
    if (run.TempLastRecordID < run.HighestRecordID || run.TempLastRecordID == kLargestID) {
      DoLog("Invalid next available record ID of " + Str(run.TempLastRecordID));
      run.Result = false;
    }
  } else if (GetLastRecordID() < run.HighestRecordID || run.StartLastRecordID == kLargestID) {
    DoLog("Invalid next available record ID of " + Str(GetLastRecordID()) + ", error fixed");
    SetLastRecordID(run.HighestRecordID);
    run.Result = false;
  }
  const int32_t lastAutoIncID = GetLastAutoIncID();
  if (lastAutoIncID < run.HighestAutoIncID || lastAutoIncID == kLargestID) {
    DoLog(run.Fixed("Invalid next available auto-increment value of " + Str(lastAutoIncID)));
    if (!run.VerifyOnly) SetLastAutoIncID(run.HighestAutoIncID);
    run.Result = false;
  }
  const int32_t count = GetTotalRecordCount();
  if (count != run.LiveRecords) {
    if (run.RecoverDeletedRecords) {
      DoLog("Record count adjusted to reflect undeleted records");
    } else {
      DoLog(run.Fixed("Invalid total record count of " + Str(count)));
    }
    if (!run.VerifyOnly) SetTotalRecordCount(run.LiveRecords);
    run.Result = false;
  }
}

}  // namespace norvik
