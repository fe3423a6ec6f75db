// The two walks that fill filter bitmaps: through the keys of a run of the active index (no
// record is read), and through the records of a candidate set in record order (each evaluated
// by the filter's tree or callback); the count of a run from the B-tree's lower-key counts;
// and the reading of a field for the evaluator.
//
// Index walks start again from the root when a page read reports another writer's change, so
// a bitmap always reflects one reading of the index. Record walks release the table read lock
// every so many records (the engine's FMaxReadLockCount parts of the walk), so that writers of
// other processes are not held off for a whole table.

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_key_range.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_value.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

bool FilterFieldData(TExpContext* clientData, const uint8_t* recordBuffer, TExpToken* fieldToken) {
  return static_cast<TDataCursor*>(clientData)->EvaluateFilterFieldData(recordBuffer, *fieldToken);
}

// Clears the set bits from record Number on.
void ClearFrom(TDataBitmap& bitmap, int32_t number) {
  for (int32_t n = number - 1; bitmap.NextBitSet(n);) bitmap.ClearBit(n);
}

}  // namespace

// --- Runs of index keys --------------------------------------------------------------------------

void TDataCursor::NavigateIndexedRecords(const TKeyRange& range, TDataBitmap& bitmap) {
  while (true) {
    bitmap.ClearBits();
    TIndexWalk walk;
    if (!DescendIndex(TScan{TScan::skRunStart, nullptr, false, 0, &range}, walk)) {
      if (walk.Restart) continue;
      return;
    }
    // All keys of the leaf lie before the run: it starts on the next leaf.
    if (range.Before(walk.Key()) && !GotoRightPage(walk)) {
      if (walk.Restart) continue;
      return;
    }
    bool restart = false;
    int32_t keyPos = walk.KeyPos;
    FilterSetIndexedBits(walk.Page, bitmap, restart, keyPos, range);
    if (!restart) return;
  }
}

void TDataCursor::FilterSetIndexedBits(THeldPage& page, TDataBitmap& bitmap, bool& restart,
                                       int32_t& keyPos, const TKeyRange& range) {
  const int32_t used = GetPhysicalRecordsUsed();
  const bool exact = range.Exact();
  TIndexWalk walk;
  walk.Page = std::move(page);
  walk.KeyPos = keyPos;
  // The records come in key order, not in record order: set in one step at the end, a set of
  // few records stays a list (data_bitmap.h) without an insert into its middle per key.
  std::vector<int32_t> records;
  while (true) {
    const int32_t keys = walk.Page->GetNumberOfKeys();
    if (keys == 0) RaiseCursorError(NORVIK_INDEXCORRUPT);
    if (range.After(walk.Key())) break;
    const int32_t last = range.After(walk.Page->GetKey(keys))
                             ? std::max(KeysNotAfterRun(*walk.Page, range), walk.KeyPos)
                             : keys;
    for (int32_t key = walk.KeyPos; key <= last; ++key) {
      // Record numbers come from a file: one outside the records in use is a damaged index,
      // not a record of the set.
      const int32_t record = walk.Page->GetRecordNumber(key);
      if (record < 1 || record > used) RaiseCursorError(NORVIK_INDEXCORRUPT);
      if (exact || range.Holds(walk.Page->GetKey(key))) records.push_back(record);
    }
    walk.KeyPos = last;
    if (last < keys || !GotoRightPage(walk)) break;
  }
  bitmap.SetBitsOf(records);
  restart = walk.Restart;
  page = std::move(walk.Page);
  keyPos = walk.KeyPos;
}

int32_t TDataCursor::CountIndexedRecords(const TKeyRange& range) {
  if (FNoKeyStatistics) return 0;
  while (true) {
    TIndexWalk walk;
    if (!DescendIndex(TScan{TScan::skRunStart, nullptr, false, 0, &range}, walk)) {
      if (walk.Restart) continue;
      return 0;
    }
    // The descent ends on the run's first key, or on the key before it.
    const int64_t first = int64_t{walk.Sequence} + (range.Before(walk.Key()) ? 1 : 0);
    walk.Page.Release();
    if (!DescendIndex(TScan{TScan::skRunEnd, nullptr, false, 0, &range}, walk)) {
      if (walk.Restart) continue;
      return 0;
    }
    // ... and on its last key, or on the key after it.
    const int64_t last = int64_t{walk.Sequence} - (range.After(walk.Key()) ? 1 : 0);
    return static_cast<int32_t>(std::clamp<int64_t>(last - first + 1, 0, INT32_MAX));
  }
}

// --- Records -------------------------------------------------------------------------------------

void TDataCursor::NavigateNonIndexedRecords(TDataBitmap& bitmap, TExpToken* nextToken,
                                            TClientObject* clientFilterData,
                                            const TFilterCallback* callbackFilterFunction) {
  const int32_t interval =
      std::max(1, bitmap.TotalBitsSet() / std::max<int32_t>(DataEngine().FMaxReadLockCount, 1));
  // Records that the read window holds (read under this walk's lock, which drops the window
  // when given back) are copied into one buffer of the walk instead of passing through the
  // cache, where each would push out a block that others still use.
  TWalkReadAhead readAhead(*this, bitmap, true);
  const std::unique_ptr<TRecord> windowRecord = CreateRecord();
  TDataFile& dataFile = FDataTable->GetDataFile();
  int32_t visited = 0;
  for (int32_t number = 0; bitmap.NextBitSet(number);) {
    readAhead.At(number);
    {
      THeldRecord held;
      const TRecord* record = windowRecord.get();
      if (!dataFile.ReadFromWindowInto(number, *windowRecord)) {
        while (!GetRecord(number, true, READ_FORWARD, held, true)) {
        }
        record = held.Get();
      }
      if (record->GetStatus() == RECORD_DELETED) {
        bitmap.ClearBit(number);
      } else {
        try {
          EvaluateFilterForRecord(CallbackRecord(record->GetBuffer(), callbackFilterFunction),
                                  number, bitmap, nextToken, clientFilterData,
                                  callbackFilterFunction);
        } catch (const std::exception& e) {
          // A record that another writer changed or deleted under the walk is left out; any
          // other failure ends the walk with only the records that passed.
          if (ConvertExceptionToCode(e) != NORVIK_KEYORRECDELETED) {
            ClearFrom(bitmap, number);
            throw;
          }
        }
      }
    }
    if (++visited >= interval) {
      ReadUnlockTable();
      // Records and values read ahead under the lock may change once it is given back.
      dataFile.DropReadWindow();
      if (FDataTable->HasBlobFields()) FDataTable->GetBlobFile().DropReadWindow();
      visited = 0;
    }
  }
}

const uint8_t* TDataCursor::CallbackRecord(const uint8_t* storedRecord,
                                           const TFilterCallback* callbackFilterFunction) {
  // A callback reads the cursor's record size: a field list longer than the stored record
  // (computed columns) is read from a copy.
  if (!callbackFilterFunction || FRecordSize <= GetPhysicalRecordSize()) return storedRecord;
  FFilterRecord.assign(FRecordSize, 0);
  std::memcpy(FFilterRecord.data(), storedRecord, GetPhysicalRecordSize());
  CalculateExpressionFields(FFilterRecord.data());
  return FFilterRecord.data();
}

bool TDataCursor::EvaluateFilterForRecord(const uint8_t* recordBuffer, int32_t recordNum,
                                          TDataBitmap& bitmap, TExpToken* nextToken,
                                          TClientObject* clientFilterData,
                                          const TFilterCallback* callbackFilterFunction) {
  bool selected = false;
  try {
    if (callbackFilterFunction) {
      selected = (*callbackFilterFunction)(clientFilterData, FRecordSize, recordBuffer, recordNum);
    } else {
      EvaluateExpressionToken(nextToken, recordBuffer, this, FilterFieldData, FLocaleID,
                              &DataEngine());
      selected = TokenTruth(*nextToken);
    }
  } catch (...) {
    bitmap.ClearBit(recordNum);
    throw;
  }
  if (!selected) bitmap.ClearBit(recordNum);
  return selected;
}

bool TDataCursor::EvaluateFilterFieldData(const uint8_t* recordBuffer, TExpToken& fieldToken) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(fieldToken.FFieldNumber);
  // Trees may come from a peer, with field numbers and types of its choosing.
  if (!field || field->FieldNum == 0 || field->DataType != fieldToken.FDataType) return false;
  if (!fieldToken.FDataSource) fieldToken.FDataSource = this;
  ReadFieldValue(*field, recordBuffer, fieldToken);
  return true;
}

// --- Read-ahead of record walks ------------------------------------------------------------------

TDataCursor::TWalkReadAhead::TWalkReadAhead(TDataCursor& cursor, const TDataBitmap& bitmap,
                                            bool fromWindow)
    : FCursor(cursor),
      FSaved(cursor.FWalkBitmap),
      FSavedRecord(cursor.FWalkRecord),
      FSavedFromWindow(cursor.FWalkFromWindow) {
  FCursor.FWalkBitmap = &bitmap;
  FCursor.FWalkFromWindow = fromWindow;
  FCursor.FWalkScattered = 0;
}

TDataCursor::TWalkReadAhead::~TWalkReadAhead() {
  FCursor.FWalkBitmap = FSaved;
  FCursor.FWalkRecord = FSavedRecord;
  FCursor.FWalkFromWindow = FSavedFromWindow;
}

}  // namespace norvik
