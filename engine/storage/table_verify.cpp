// Records against the data header, and the free lists of the data and index files
// (table_verify.h).
#include "engine/storage/table_verify.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_file_checks.h"

namespace norvik {

namespace {

constexpr int32_t kLastNumber = std::numeric_limits<int32_t>::max();

// The cursor of a pass that reads every record in turn: a miss reads on through the records
// that follow, as far as the cache and the read window take, where the run's own cursor, which
// stands elsewhere, would have it read the one record. The rest is the run's cursor's.
class TRecordScanCursor final : public TCacheCursor {
 public:
  TRecordScanCursor(TCacheCursor* cursor, int32_t records) : FCursor(cursor), FRecords(records) {}
  TRecordScanCursor(const TRecordScanCursor&) = delete;
  TRecordScanCursor& operator=(const TRecordScanCursor&) = delete;
  void At(int32_t record) { FRecord = record; }

  bool InternalReadLockTable() override {
    return FCursor != nullptr && FCursor->InternalReadLockTable();
  }
  bool GetStrictChangeDetection() const override {
    return FCursor == nullptr || FCursor->GetStrictChangeDetection();
  }
  int32_t GetNumReadAheadRecords(int32_t maximum, int32_t direction) override {
    return Ahead(maximum, direction);
  }
  int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t direction) override {
    return FCursor != nullptr ? FCursor->GetNumReadAheadBlocks(maximum, direction) : 1;
  }
  int32_t GetWindowRecords(int32_t maximum, int32_t direction) override {
    return Ahead(maximum, direction);
  }
  void DoLog(const std::string& logMessage) override {
    if (FCursor != nullptr) FCursor->DoLog(logMessage);
  }

 private:
  int32_t Ahead(int32_t maximum, int32_t direction) const {
    if (direction != 1) return 1;
    return std::clamp(FRecords - FRecord + 1, 1, std::max(maximum, 1));
  }

  TCacheCursor* FCursor;
  int32_t FRecords;
  int32_t FRecord = 1;
};

// One record held from the cache for the length of a scope.
class THeldTableRecord {
 public:
  THeldTableRecord(TDataTable& table, TCacheCursor* cursor, int32_t number, bool readAhead)
      : FTable(table) {
    while (!FTable.GetRecord(cursor, number, readAhead, 1, FRecord)) {
    }
  }
  ~THeldTableRecord() { FTable.PutRecord(FRecord); }
  THeldTableRecord(const THeldTableRecord&) = delete;
  THeldTableRecord& operator=(const THeldTableRecord&) = delete;
  TRecord* operator->() const { return FRecord; }

 private:
  TDataTable& FTable;
  TRecord* FRecord = nullptr;
};

class THeldTablePage {
 public:
  THeldTablePage(TDataTable& table, TCacheCursor* cursor, int32_t number) : FTable(table) {
    while (!FTable.GetPage(cursor, 0, number, FPage)) {
    }
  }
  ~THeldTablePage() { FTable.PutPage(FPage); }
  THeldTablePage(const THeldTablePage&) = delete;
  THeldTablePage& operator=(const THeldTablePage&) = delete;
  TPage* operator->() const { return FPage; }

 private:
  TDataTable& FTable;
  TPage* FPage = nullptr;
};

class THeldTableBlock {
 public:
  THeldTableBlock(TDataTable& table, TCacheCursor* cursor, int32_t number) : FTable(table) {
    while (!FTable.GetBlock(cursor, number, false, 1, FBlock)) {
    }
  }
  ~THeldTableBlock() { FTable.PutBlock(FBlock); }
  THeldTableBlock(const THeldTableBlock&) = delete;
  THeldTableBlock& operator=(const THeldTableBlock&) = delete;
  TBlock* operator->() const { return FBlock; }

 private:
  TDataTable& FTable;
  TBlock* FBlock = nullptr;
};

// Blocks of a file that both its header and its size account for: a verify leaves a header
// that disagrees with the file as it is, and no block past the end may be asked for (the
// cache would make a new one).
int32_t BlocksHeld(int32_t headerBlocks, int64_t fileSize, int64_t headerSize, int32_t blockSize) {
  if (blockSize <= 0 || headerBlocks <= 0 || fileSize <= headerSize) return 0;
  const int64_t inFile = (fileSize - headerSize) / blockSize;
  return static_cast<int32_t>(std::min<int64_t>(headerBlocks, inFile));
}

// What the record pass saw of one physical record.
struct TRecordSeen {
  bool Free = false;
  int32_t NextFree = 0;
};

class TTableSpaceCheck {
 public:
  TTableSpaceCheck(TDataTable& table, TCacheCursor* cursor, bool verifyOnly)
      : FTable(table),
        FCursor(cursor),
        FData(cursor, verifyOnly),
        FIndex(cursor, verifyOnly),
        FBlob(cursor, verifyOnly) {}

  TTableSpaceResult Run(const TStoredFreeHeads& stored, bool dataHeaderValid) {
    // A verify leaves a faulty data header as it is, and records read by it would be misread.
    const bool recordsReadable = (dataHeaderValid || Repairing()) &&
                                 !FTable.GetDataFile().GetLayoutDamaged() &&
                                 FTable.GetRecordSize() > RECORD_HEADER_SIZE;
    if (recordsReadable) {
      ScanRecords();
      CheckCounters();
      CheckFreeRecords(stored.NextFreeRecord);
      // The blocks in use are known from the records only.
      if (FTable.HasBlobFields()) CheckFreeBlocks();
    }
    if (!FTable.GetIndexFile().GetLayoutDamaged()) CheckFreePages();
    return {FData.Valid(), FIndex.Valid(), FBlob.Valid()};
  }

 private:
  bool Repairing() const { return FData.Repairing(); }

  void ScanRecords() {
    TDataFile& file = FTable.GetDataFile();
    FRecords = BlocksHeld(FTable.GetPhysicalRecordsUsed(), file.GetSize(), file.GetHeaderSize(),
                          FTable.GetRecordSize());
    // Reading ahead only within what the header and the file agree on.
    const bool readAhead = FRecords == FTable.GetPhysicalRecordsUsed();
    std::vector<const TFieldDefinition*> autoIncFields;
    std::vector<const TFieldDefinition*> blobFields;
    for (int32_t p = 1; p <= FTable.GetFieldCount(); ++p) {
      const TFieldDefinition* d = FTable.GetFieldDefinitionByPos(p);
      if (d && d->DataType == TYPE_BLOB && d->Offset + 9 <= FTable.GetRecordSize()) {
        blobFields.push_back(d);
      }
      if (d && d->DataType == TYPE_INT32 && d->SubType == SUBTYPE_AUTOINC &&
          d->Offset + 5 <= FTable.GetRecordSize()) {
        autoIncFields.push_back(d);
      }
    }
    FSeen.assign(static_cast<size_t>(FRecords) + 1, TRecordSeen{});
    std::vector<std::pair<int32_t, int32_t>> ids;  // (record ID, physical record)
    ids.reserve(static_cast<size_t>(FRecords));
    TRecordScanCursor scan(FCursor, FRecords);
    for (int32_t n = 1; n <= FRecords; ++n) {
      scan.At(n);
      THeldTableRecord record(FTable, readAhead ? &scan : FCursor, n, readAhead);
      const int32_t id = record->GetID();
      ids.emplace_back(id, n);
      FHighestID = std::max(FHighestID, id);
      TRecordSeen& seen = FSeen[static_cast<size_t>(n)];
      const uint8_t* bytes = record->GetBuffer();
      // A deleted record keeps its blocks for the record that takes its place.
      for (const TFieldDefinition* d : blobFields) {
        const int32_t first = GetInt32(bytes + d->Offset + 1);
        if (first != 0) FFirstBlocks.push_back(first);
      }
      seen.Free = record->GetStatus() == RECORD_DELETED;
      if (seen.Free) {
        seen.NextFree = record->GetNextFreeNumber();
        continue;
      }
      ++FLiveRecords;
      for (const TFieldDefinition* d : autoIncFields) {
        if (bytes[d->Offset] != 1) continue;
        FHighestAutoInc = std::max(FHighestAutoInc, GetInt32(bytes + d->Offset + 1));
      }
    }
    // A record ID of 0, or one that an earlier record carries: a new ID would have to reach
    // the indexes as well, which is more than this pass mends.
    std::stable_sort(ids.begin(), ids.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < ids.size(); ++i) {
      const bool repeated = i > 0 && ids[i - 1].first == ids[i].first;
      if (ids[i].first != 0 && !repeated) continue;
      FData.NotFixed("Record ID " + std::to_string(ids[i].first) + " for physical record # " +
                     std::to_string(ids[i].second) + " is invalid");
    }
  }

  // A counter that must not lie below what the records carry (a new record would reuse a
  // value) nor at the wrapping value (the next one would be 1 again).
  void CheckCounter(int32_t counter, int32_t highest, const std::string& what,
                    void (TDataTable::*set)(int32_t)) {
    if (counter >= highest && counter != kLastNumber) return;
    const std::string line = "Invalid next available " + what + " of " + std::to_string(counter);
    if (highest == kLastNumber) {
      FData.NotFixed(line);
      return;
    }
    FData.Fixed(line);
    if (Repairing()) (FTable.*set)(highest);
  }

  void CheckCounters() {
    CheckCounter(FTable.GetLastRecordID(), FHighestID, "record ID", &TDataTable::SetLastRecordID);
    CheckCounter(FTable.GetLastAutoIncID(), FHighestAutoInc, "auto-increment value",
                 &TDataTable::SetLastAutoIncID);
    if (FTable.GetRecordCount() != FLiveRecords) {
      FData.Fixed("Invalid total record count of " + std::to_string(FTable.GetRecordCount()));
      if (Repairing()) FTable.SetRecordCount(FLiveRecords);
    }
  }

  // The chain as stored, from the head the header had before its repair; a head outside the
  // records is the header repair's finding already.
  void CheckFreeRecords(int32_t head) {
    if (head > 0 && head <= FRecords) {
      std::vector<bool> met(static_cast<size_t>(FRecords) + 1, false);
      for (int32_t n = head; n != 0; n = FSeen[static_cast<size_t>(n)].NextFree) {
        if (n < 1 || n > FRecords || met[static_cast<size_t>(n)] ||
            !FSeen[static_cast<size_t>(n)].Free) {
          FData.Fixed("Invalid free record chain link to physical record # " + std::to_string(n));
          break;
        }
        met[static_cast<size_t>(n)] = true;
      }
    }
    if (Repairing()) RebuildFreeRecords();
  }

  // Every deleted record goes on the chain again, the highest first to be taken.
  void RebuildFreeRecords() {
    int32_t head = 0;
    for (int32_t n = 1; n <= FRecords; ++n) {
      TRecordSeen& seen = FSeen[static_cast<size_t>(n)];
      if (!seen.Free) continue;
      if (seen.NextFree != head) {
        THeldTableRecord record(FTable, FCursor, n, false);
        record->SetNextFreeNumber(head);
        record->SetIsDirty(true);
        seen.NextFree = head;
      }
      head = n;
    }
    FTable.SetNextFreeRecordNumber(head);
  }

  // The free-block list must name only blocks that no record's chain holds, each once; a
  // chain of a record is followed to its last link, as a rewrite reuses the whole of it.
  void CheckFreeBlocks() {
    TBlobFile& file = FTable.GetBlobFile();
    const int32_t blocks = BlocksHeld(FTable.GetBlocksUsed(), file.GetSize(), file.GetHeaderSize(),
                                      FTable.GetBlobBlockSize());
    const int32_t head = file.GetHeader().NextFreeBlock;
    // A head outside the file is the header repair's finding and mended by it.
    if (head < 1 || head > blocks) return;
    std::vector<bool> held(static_cast<size_t>(blocks) + 1, false);
    for (const int32_t first : FFirstBlocks) {
      for (int32_t n = first; n >= 1 && n <= blocks && !held[static_cast<size_t>(n)];) {
        held[static_cast<size_t>(n)] = true;
        try {
          n = THeldTableBlock(FTable, FCursor, n)->GetNextNumber();
        } catch (const ENORVIKEngineError& e) {
          if (e.ErrorCode() != NORVIK_MEMOCORRUPT) throw;
          break;
        }
      }
    }
    std::vector<bool> met(static_cast<size_t>(blocks) + 1, false);
    int32_t previous = 0;
    for (int32_t n = head; n != 0;) {
      int32_t next = 0;
      bool sound =
          n >= 1 && n <= blocks && !met[static_cast<size_t>(n)] && !held[static_cast<size_t>(n)];
      if (sound) {
        try {
          next = THeldTableBlock(FTable, FCursor, n)->GetNextNumber();
        } catch (const ENORVIKEngineError& e) {
          if (e.ErrorCode() != NORVIK_MEMOCORRUPT) throw;
          sound = false;
        }
      }
      if (!sound) {
        FBlob.Fixed("Invalid free BLOB block chain link to block # " + std::to_string(n));
        if (!Repairing()) return;
        if (previous == 0) {
          FTable.SetNextFreeBlockNumber(0);
        } else {
          THeldTableBlock block(FTable, FCursor, previous);
          block->SetNextNumber(0);
          block->SetIsDirty(true);
        }
        return;
      }
      met[static_cast<size_t>(n)] = true;
      previous = n;
      n = next;
    }
  }

  // The free-page list must name only pages that hold no keys, each once. Pages are read as
  // pages of the primary index: a page of another index read that way is not fit to stay in
  // the cache, so the pages read are dropped again before anything is changed.
  void CheckFreePages() {
    TIndexFile& file = FTable.GetIndexFile();
    const int32_t pages = BlocksHeld(FTable.GetPagesUsed(), file.GetSize(), file.GetHeaderSize(),
                                     FTable.GetIndexPageSize());
    const int32_t head = file.GetHeader().NextFreePage;
    if (!file.CheckPageNumber(head)) {
      // The header repair's finding; its repair form says it is fixed, and this is the fix.
      if (Repairing()) FTable.SetNextFreePageNumber(0);
      return;
    }
    if (head == 0) return;
    std::vector<bool> met(static_cast<size_t>(pages) + 1, false);
    int32_t previous = 0;
    int32_t bad = 0;
    for (int32_t n = head; n != 0;) {
      int32_t next = 0;
      bool sound = n >= 1 && n <= pages && !met[static_cast<size_t>(n)];
      if (sound) {
        try {
          THeldTablePage page(FTable, FCursor, n);
          sound = page->GetNumberOfKeys() == 0;
          next = page->GetRightNumber();
        } catch (const ENORVIKEngineError& e) {
          if (e.ErrorCode() != NORVIK_INDEXCORRUPT) throw;
          sound = false;
        }
      }
      if (!sound) {
        bad = n;
        break;
      }
      met[static_cast<size_t>(n)] = true;
      previous = n;
      n = next;
    }
    // Nothing of the table's own is lost: a repair runs before any page is changed, and a
    // cache that holds changed pages keeps them (and with them the pages read here).
    if (file.GetWriteBufferCount() == 0) file.FreeBuffers();
    if (bad == 0) return;
    FIndex.Fixed("Invalid free index page chain link to page # " + std::to_string(bad));
    if (!Repairing()) return;
    if (previous == 0) {
      FTable.SetNextFreePageNumber(0);
    } else {
      THeldTablePage page(FTable, FCursor, previous);
      page->SetRightNumber(0);
      page->SetIsDirty(true);
    }
  }

  TDataTable& FTable;
  TCacheCursor* FCursor;
  THeaderRepairLog FData;
  THeaderRepairLog FIndex;
  THeaderRepairLog FBlob;
  int32_t FRecords = 0;
  std::vector<int32_t> FFirstBlocks;
  std::vector<TRecordSeen> FSeen;
  int32_t FHighestID = 0;
  int32_t FHighestAutoInc = 0;
  int32_t FLiveRecords = 0;
};

}  // namespace

TTableSpaceResult RepairTableSpace(TDataTable& table, TCacheCursor* cursor, bool verifyOnly,
                                   const TStoredFreeHeads& stored, bool dataHeaderValid) {
  return TTableSpaceCheck(table, cursor, verifyOnly).Run(stored, dataHeaderValid);
}

}  // namespace norvik
