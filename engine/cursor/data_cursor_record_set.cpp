// The cursor's record set when it is a bitmap: in physical order (and, once filters are
// active, in index order) FFilterBitmap holds the physical numbers of the records in the set
// and FFilterRecordCount their number; for a small set in index order FFilterKeys holds their
// keys in the active index's order, so that navigation needs no walk over the other keys.
//
// The set is the range's records (in index order) and those of every active filter. Without
// either (physical order) it is every live record: the bitmap leaves out the free slots of the
// data file (deleted records waiting on the free chain), which the table keeps as last found
// (free_record_set.h) or which are found through the chain and, when the chain does not account
// for all of them, by reading the records.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

void TDataCursor::CheckForActiveFilters() {
  FFiltersInEffect = GetIsPhysicalNavigation() ||
                     std::any_of(FFilters.begin(), FFilters.end(),
                                 [](const auto& filter) { return filter->FIsActive; });
}

// --- The set from scratch -----------------------------------------------------------------------

void TDataCursor::SetLiveRecordBits(TDataBitmap& bitmap) {
  while (true) {
    const int32_t used = GetPhysicalRecordsUsed();
    bitmap.SetBitCount(used);
    bitmap.SetBits();
    const int32_t freeSlots = used - GetTotalRecordCount();
    if (freeSlots <= 0) return;
    // The table keeps the free slots that the last walk of the chain found, brought up to date
    // by its own deletes and inserts while nothing else changed the file.
    TFreeRecordSet& known = FDataTable->GetFreeRecords();
    const TFreeRecordState state = FDataTable->GetFreeRecordState();
    if (known.ClearFreeBits(state, freeSlots, bitmap)) return;
    // The free chain names the free slots; a chain that leads elsewhere, or ends before it has
    // named them all, leaves the rest to a read of every record.
    std::vector<int32_t> chain;
    bool changed = false;
    for (int32_t number = GetNextFreeRecordNumber();
         static_cast<int32_t>(chain.size()) < freeSlots && number >= 1 && number <= used &&
         bitmap.BitSet(number);) {
      THeldRecord record;
      if (!GetRecord(number, false, 0, record, false)) {
        changed = true;
        break;
      }
      if (record->GetStatus() != RECORD_DELETED) break;
      bitmap.ClearBit(number);
      chain.push_back(number);
      number = record->GetNextFreeNumber();
    }
    if (changed) continue;
    if (static_cast<int32_t>(chain.size()) == freeSlots) {
      if (FDataTable->GetFreeRecordState() == state) known.Assign(chain, state);
      return;
    }
    TWalkReadAhead readAhead(*this, bitmap);
    for (int32_t number = 0; bitmap.NextBitSet(number);) {
      readAhead.At(number);
      THeldRecord record;
      if (!GetRecord(number, true, 1, record, false)) {
        changed = true;
        break;
      }
      if (record->GetStatus() == RECORD_DELETED) bitmap.ClearBit(number);
    }
    if (!changed) return;
  }
}

void TDataCursor::RebuildFilterBitmap() {
  ++FSetGeneration;
  if (!FFiltersInEffect) return;
  const int32_t used = GetPhysicalRecordsUsed();
  if (used <= 0) {
    FFilterBitmap.SetBitCount(0);
    FFilterRecordCount = 0;
    return;
  }
  bool first = true;
  const auto combine = [&](TDataBitmap& bitmap) {
    bitmap.SetBitCount(used);
    if (first) {
      FFilterBitmap.Assign(bitmap);
      first = false;
    } else {
      FFilterBitmap.AndBits(bitmap);
    }
  };
  if (RangeApplies()) combine(FRangeBitmap);
  for (const auto& filter : FFilters) {
    if (filter->FIsActive) combine(filter->FFilterBitmap);
  }
  // Neither range nor filters (physical order): every live record, counted without a walk of
  // the bits when no slot in use is free (then every bit is set).
  if (first) {
    SetLiveRecordBits(FFilterBitmap);
    if (FFilterBitmap.GetBitCount() <= GetTotalRecordCount()) {
      FFilterRecordCount = FFilterBitmap.GetBitCount();
      return;
    }
  }
  FFilterRecordCount = FFilterBitmap.TotalBitsSet();
}

void TDataCursor::RebuildFilterKeys() {
  FreeFilterKeys();
  if (!FFiltersInEffect) return;
  const int32_t used = GetPhysicalRecordsUsed();
  if (used <= 0 || GetIsPhysicalNavigation() || FRangeInEffect || FFilterRecordCount <= 0) {
    return;
  }
  const double percent = static_cast<double>(FFilterRecordCount) / used * 100.0;
  if (percent > DataEngine().FFilterIndexThreshhold) return;
  FFilterKeys.reserve(FFilterRecordCount);
  FFilterKeyIndexPos = FIndexPos;
  // The records read here are kept for the walk through the set that usually follows; a
  // change the reads find on the way leaves none kept.
  const int32_t stamp = FDataTable->GetDataLastUpdateStamp();
  const bool copies = FFilterKeyRecords.Begin(FFilterRecordCount, FCurrentRecord->GetSize());
  TWalkReadAhead readAhead(*this, FFilterBitmap);
  for (int32_t number = 0; FFilterBitmap.NextBitSet(number);) {
    readAhead.At(number);
    THeldRecord record;
    while (!GetRecord(number, true, 1, record, false)) {
    }
    FFilterKeys.push_back(MakeFilterKey(record->GetBuffer(), number));
    if (copies) FFilterKeyRecords.Add(*record);
  }
  if (copies && FDataTable->GetDataLastUpdateStamp() == stamp) {
    FFilterKeyRecords.Seal(FDataTable->GetDataFile().GetContentGeneration());
  } else {
    FFilterKeyRecords.Clear();
  }
  const auto before = [this](const TFilterKey& a, const TFilterKey& b) {
    return CompareKeys(a.data(), b.data(), FKeySize) < 0;
  };
  // Keys built in record order often are in index order already (an index that follows the
  // order of insertion): one pass tells.
  if (!std::is_sorted(FFilterKeys.begin(), FFilterKeys.end(), before)) {
    std::sort(FFilterKeys.begin(), FFilterKeys.end(), before);
  }
}

// --- Membership of one record --------------------------------------------------------------------

bool TDataCursor::RecordInRange(int32_t recordNumber, const uint8_t* recordBuffer) {
  if (!RangeApplies()) return true;
  // Not cleared: the key built fills the compared bytes.
  TKeyBuffer key;
  GetKeyValues(recordBuffer, key.data());
  const bool inRange = CompareKeys(key.data(), FBeginBuffer.data(), FKeySize) >= 0 &&
                       CompareKeys(key.data(), FEndBuffer.data(), FKeySize) <= 0;
  if (FFiltersInEffect) {
    FRangeBitmap.SetBitCount(GetPhysicalRecordsUsed());
    if (inRange) {
      FRangeBitmap.SetBit(recordNumber);
    } else {
      FRangeBitmap.ClearBit(recordNumber);
    }
  }
  return inRange;
}

bool TDataCursor::VerifyRecordInSet(int32_t recordNumber, const uint8_t* recordBuffer) {
  const int32_t used = GetPhysicalRecordsUsed();
  if (used <= 0 || recordNumber < 1) return false;
  if (GetRecordStatus(recordBuffer) == RECORD_DELETED) {
    if (FFiltersInEffect) {
      FFilterBitmap.SetBitCount(used);
      if (RangeApplies()) FRangeBitmap.ClearBit(recordNumber);
      for (const auto& filter : FFilters) {
        if (filter->FIsActive) filter->DeleteRecord(recordNumber);
      }
      if (FFilterBitmap.BitSet(recordNumber)) {
        FFilterBitmap.ClearBit(recordNumber);
        if (FFilterRecordCount > 0) --FFilterRecordCount;
      }
    }
    return false;
  }
  bool inSet = RecordInRange(recordNumber, recordBuffer);
  if (!FFiltersInEffect) return inSet;
  // A record that a filter selected while nothing has changed since is selected again
  // (cached updates show records of their own, and a table marked read-only meets the writes
  // of others without change detection); every other filter is asked, so that each bitmap
  // follows the record.
  const bool trustDecided = !FCachedUpdates && !FMarkedReadOnly;
  const uint64_t generation = trustDecided ? FDataTable->GetChangeGeneration() : 0;
  for (const auto& filter : FFilters) {
    if (!filter->FIsActive) continue;
    if (trustDecided && filter->StillSelects(recordNumber, generation)) continue;
    if (!filter->VerifyRecord(recordNumber, recordBuffer)) inSet = false;
  }
  return inSet;
}

// --- Upkeep after this cursor's writes -----------------------------------------------------------

void TDataCursor::UpdateRecordInBitmap(int32_t recordNumber, const uint8_t* recordBuffer) {
  const int32_t used = GetPhysicalRecordsUsed();
  if (used <= 0) return;
  FFilterBitmap.SetBitCount(used);
  RecordInRange(recordNumber, recordBuffer);
  for (const auto& filter : FFilters) {
    if (filter->FIsActive) filter->UpdateRecord(recordNumber, recordBuffer);
  }
}

TFilterKey TDataCursor::MakeFilterKey(const uint8_t* recordBuffer, int32_t recordNumber) const {
  TFilterKey key(FKeySize + sizeof(int32_t), 0);
  GetKeyValues(recordBuffer, key.data());
  PutInt32(key.data() + FKeySize, recordNumber);
  return key;
}

int32_t TDataCursor::GetFilterKeyRecordNumber(const TFilterKey& key) const {
  return key.size() >= FKeySize + sizeof(int32_t) ? GetInt32(key.data() + FKeySize) : 0;
}

void TDataCursor::UpdateRecordFilterKey(int32_t recordNumber, const uint8_t* recordBuffer,
                                        const uint8_t* oldRecordBuffer) {
  if (!FilterKeysFollowActiveIndex()) return;
  int32_t position = 0;
  if (oldRecordBuffer) {
    TKeyBuffer old;
    GetKeyValues(oldRecordBuffer, old.data());
    if (SearchFilterKeys(old.data(), position)) FFilterKeys.erase(FFilterKeys.begin() + position);
  }
  if (GetPhysicalRecordsUsed() <= 0 || FFilterRecordCount <= 0 ||
      !FFilterBitmap.BitSet(recordNumber)) {
    return;
  }
  TFilterKey key = MakeFilterKey(recordBuffer, recordNumber);
  SearchFilterKeys(key.data(), position);
  FFilterKeys.insert(FFilterKeys.begin() + position, std::move(key));
}

bool TDataCursor::FilterKeysFollowActiveIndex() {
  if (FFilterKeys.empty()) return false;
  if (FFilterKeyIndexPos == FIndexPos) return true;
  // The keys are of the index the cursor is set to, not of the one a locate switched to for a
  // moment: a record's key under this one neither finds nor places an entry, so the keys go
  // (the walks use the set's bitmap until the set is next rebuilt).
  FreeFilterKeys();
  return false;
}

void TDataCursor::DeleteRecordInBitmap(int32_t recordNumber) {
  if (GetPhysicalRecordsUsed() <= 0) return;
  if (RangeApplies()) FRangeBitmap.ClearBit(recordNumber);
  for (const auto& filter : FFilters) {
    if (filter->FIsActive) filter->DeleteRecord(recordNumber);
  }
  FFilterBitmap.ClearBit(recordNumber);
  if (FFilterRecordCount > 0) --FFilterRecordCount;
}

void TDataCursor::DeleteRecordFilterKey(const uint8_t* recordBuffer) {
  if (!FilterKeysFollowActiveIndex()) return;
  TKeyBuffer key{};
  GetKeyValues(recordBuffer, key.data());
  int32_t position = 0;
  if (SearchFilterKeys(key.data(), position)) FFilterKeys.erase(FFilterKeys.begin() + position);
}

}  // namespace norvik
