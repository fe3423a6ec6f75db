// Finding keys of the active index, and loading the record under the position.
//
// FindIndexKey is the keyed descent behind Find, bookmarks and the repositioning after
// changes: it searches the filter keys when the set has them, stays inside a range, and with
// soft seek ends on the first key of the set not below the one searched. A partial search
// (leading fields, a prefix of a string field, or the fields of a non-unique index without
// the record ID) fills the rest of the searched key with the lowest values in index order, so
// that a soft seek lands on the first key that shares the compared prefix.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/record_layout.h"

namespace norvik {

// --- The keyed descent ---------------------------------------------------------------------------

bool TDataCursor::FindIndexKey(const uint8_t* buffer, bool isSoftSeek, bool restoreFlags) {
  while (true) {
    if (GetRecordCount() == 0) {
      ResetIndexPosition();
      return false;
    }
    const bool wasBOF = FBOF;
    const bool wasEOF = FEOF;
    bool found = false;
    if (UseFilterKeys()) {
      int32_t position = 0;
      found = SearchFilterKeys(buffer, position);
      if (!found && !isSoftSeek) return false;
      const int32_t last = static_cast<int32_t>(FFilterKeys.size()) - 1;
      const bool pastLast = position > last;
      position = std::min(position, last);
      FFilterKeyPos = position;
      bool restart = false;
      const bool reached = StandOnFilterKey(position, restart);
      if (restart) {
        RebuildFilterKeys();
        continue;
      }
      if (!reached) {
        ResetIndexPosition();
        return false;
      }
      FEOF = pastLast;
    } else if (FRangeInEffect && CompareKeys(buffer, FBeginBuffer.data(), FKeySize) < 0) {
      GotoFirstIndexPosition();
    } else if (FRangeInEffect && CompareKeys(buffer, FEndBuffer.data(), FKeySize) > 0) {
      GotoLastIndexPosition();
    } else {
      TIndexWalk walk;
      const TScan scan{FRangeInEffect ? TScan::skFindRange : TScan::skFind, buffer, isSoftSeek};
      if (!DescendIndex(scan, walk)) {
        if (walk.Restart) continue;
        ResetIndexPosition();
        return false;
      }
      if (walk.Found && KeyInSet(walk)) {
        StorePosition(walk, false, false);
        found = true;
      } else if (isSoftSeek) {
        // On the first key of the set not below the searched one; none: the last, after it.
        bool eof = false;
        if ((CompareKeys(walk.Key(), buffer, FKeySize) < 0 || !KeyInSet(walk)) &&
            !StepForward(walk)) {
          const bool backInSet = !walk.Restart && StepBackAfterFailure(walk, true);
          if (walk.Restart) continue;
          if (!backInSet) {
            ResetIndexPosition();
            return false;
          }
          eof = true;
        }
        if (walk.Restart) continue;
        StorePosition(walk, false, eof);
      } else {
        return false;
      }
    }
    if (restoreFlags && !(FBOF && FEOF)) {
      // A crack at either end survives when the record reached is still the first or last.
      if (wasBOF) {
        SkipIndexKeys(-1);
        if (!FBOF) SkipIndexKeys(1);
      } else {
        FBOF = false;
      }
      if (wasEOF) {
        SkipIndexKeys(1);
        if (!FEOF) SkipIndexKeys(-1);
      } else {
        FEOF = false;
      }
    }
    return found;
  }
}

bool TDataCursor::FindFilterKey(const uint8_t* buffer, bool& restart) {
  if (GetRecordCount() == 0) {
    ResetIndexPosition();
    return false;
  }
  TIndexWalk walk;
  // The set's keys are visited in index order: the next one mostly lies on the current leaf
  // or the one beside it.
  if (FindFilterKeyNearby(buffer, walk)) {
    StorePosition(walk, false, false);
    return true;
  }
  if (walk.Restart) {
    restart = true;
    return false;
  }
  walk = TIndexWalk{};
  if (!DescendIndex(TScan{TScan::skFind, buffer}, walk)) {
    restart = walk.Restart;
    if (!restart) ResetIndexPosition();
    return false;
  }
  if (!walk.Found) return false;
  StorePosition(walk, false, false);
  return true;
}

bool TDataCursor::StandOnFilterKey(int32_t position, bool& restart) {
  const TFilterKey& key = FFilterKeys[position];
  const int32_t number = GetFilterKeyRecordNumber(key);
  if (GetRecordCount() == 0 || number <= 0 ||
      !FFilterKeyRecords.Holds(number, FDataTable->GetDataFile().GetContentGeneration())) {
    return FindFilterKey(key.data(), restart);
  }
  // No record was written since the keys were built from the records, and another writer's
  // change would have rebuilt them: the key is in the index, under this record.
  std::memcpy(FDeferredFilterKey.data(), key.data(), FKeySize);
  FFilterKeyDeferred = true;
  FDeferredRecordNumber = FCurRecordNumber = number;
  FBOF = FEOF = false;
  return true;
}

void TDataCursor::SettleFilterKeyPosition() {
  if (!FFilterKeyDeferred) return;
  FFilterKeyDeferred = false;
  const TKeyBuffer key = FDeferredFilterKey;
  const bool bof = FBOF;
  const bool eof = FEOF;
  bool restart = false;
  while (!FindFilterKey(key.data(), restart)) {
    if (!restart) {
      ResetIndexPosition();
      return;
    }
    restart = false;
    RebuildFilterKeys();
  }
  FBOF = bof;
  FEOF = eof;
}

bool TDataCursor::FindFilterKeyNearby(const uint8_t* buffer, TIndexWalk& walk) {
  const int32_t pageNumber = FCurrentPage->GetNumber();
  const int32_t copied = FCurrentPage->GetNumberOfKeys();
  // The private copy must be a leaf of this index (not one an earlier index left behind).
  if (FCurrentPageIndexPos != FIndexPos || FSequenceNumber <= 0 || copied == 0 ||
      FCurKeyCounter < 1 || FCurKeyCounter > copied || pageNumber < 1 ||
      pageNumber > GetPhysicalPagesUsed()) {
    return false;
  }
  // ... and hold the current record's key there.
  TKeyBuffer current;
  GetKeyValues(FCurrentRecord->GetBuffer(), current.data());
  if (CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), current.data(), FKeySize) != 0) {
    return false;
  }
  if (!GetPage(pageNumber, walk.Page)) {
    walk.Restart = true;
    return false;
  }
  // The leaf as this cursor last saw it: the sequence numbers of its keys follow from the
  // current one.
  const int32_t keys = walk.Page->GetNumberOfKeys();
  if (!walk.Page->IsLeaf() || keys != copied ||
      CompareKeys(walk.Page->GetKey(FCurKeyCounter), current.data(), FKeySize) != 0) {
    return false;
  }
  // Only this leaf: a neighbour is a read as dear as the descent's leaf, and the key is on it
  // no more often than farther on.
  const int32_t found = FirstKeyNotBelow(*walk.Page, buffer);
  if (found > keys || CompareKeys(walk.Page->GetKey(found), buffer, FKeySize) != 0) {
    return false;
  }
  walk.KeyPos = found;
  walk.Sequence = CheckedSequence(int64_t{FSequenceNumber} - FCurKeyCounter + found);
  walk.Found = true;
  return true;
}

bool TDataCursor::FindExactIndexKey(const uint8_t* buffer) {
  // The record-ID suffix of a non-unique key is left out: any key with these values will do.
  const uint16_t compareLength = FKeyUnique ? FKeySize : FKeySize - KEY_SUFFIX_SIZE;
  THeldPage leaf;
  int32_t position = 1;
  if (!ActiveTree().Seek(buffer, compareLength, leaf, position)) {
    // No leaf: the index is empty.
    if (!leaf) ResetIndexPosition();
    return false;
  }
  FFilterKeyDeferred = false;
  CopyToCurrentPage(*leaf);
  FCurKeyCounter = position;
  FCurRecordNumber = leaf->GetRecordNumber(position);
  FBOF = FEOF = false;
  return true;
}

bool TDataCursor::CompareCurrentRecordToKey(const uint8_t* keyBuffer, uint16_t compareLength) {
  // Not cleared: the key built fills the compared bytes.
  TKeyBuffer key;
  GetKeyValues(FCurrentRecord->GetBuffer(), key.data());
  return CompareKeys(key.data(), keyBuffer, compareLength) == 0;
}

// --- Find ----------------------------------------------------------------------------------------

bool TDataCursor::FindKey(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek,
                          uint16_t partialLength, uint16_t& compareLength) {
  const bool partial = (searchFieldCount >= 1 && searchFieldCount < FKeyFieldCount) ||
                       !FKeyUnique || (searchFieldCount == 0 && partialLength != 0);
  bool found = false;
  if (partial) {
    int32_t fields = searchFieldCount;
    if (fields <= 0 && partialLength == 0) fields = FKeyFieldCount;
    fields = std::min<int32_t>(std::max(fields, 0), FKeyFieldCount);
    int32_t length = GetKeyFieldsLength(fields);
    if (partialLength != 0 && fields < FKeyFieldCount) {
      // The has-value byte and the first characters of the next field.
      const int32_t width = GetKeyFieldsLength(fields + 1) - length;
      length += std::min<int32_t>(partialLength, width - 1) + 1;
    }
    compareLength = static_cast<uint16_t>(std::min<int32_t>(length, FKeySize));
    SetLowBytes(key, compareLength);
    FindIndexKey(key, true, false);
    const uint8_t* current = GetKey();
    found = GetRecordCount() != 0 && current && CompareKeys(current, key, compareLength) == 0;
  } else {
    compareLength = FKeySize;
    found = FindIndexKey(key, isSoftSeek, false);
  }
  LoadCurrentRecord(READ_FORWARD);
  if (FEOF) {
    GotoLastIndexPosition();
    LoadCurrentRecord(READ_BACKWARD);
  }
  return found;
}

bool TDataCursor::Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                       bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer) {
  if (GetIsRemote()) {
    return Remote().Find(keyProvided, buffer, searchFieldCount, isSoftSeek, partialLength,
                         newRecordBuffer);
  }
  TCursorReadScope scope(*this);
  // Keys belong to an index: physical order has none to find.
  if (!buffer || GetIsPhysicalNavigation()) return false;
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  TKeyBuffer key;
  if (keyProvided) {
    std::memcpy(key.data(), buffer, FKeySize);
  } else {
    GetKeyValues(buffer, key.data());
  }
  uint16_t compareLength = FKeySize;
  bool found = FindKey(key.data(), searchFieldCount, isSoftSeek, partialLength, compareLength);
  // The record that survived the set's checks must still carry the key.
  if (found && !isSoftSeek) found = CompareCurrentRecordToKey(key.data(), compareLength);
  if (newRecordBuffer) std::memcpy(newRecordBuffer, FCurrentRecord->GetBuffer(), FRecordSize);
  return found;
}

bool TDataCursor::ExactFind(const uint8_t* buffer, uint8_t* newRecordBuffer) {
  TCursorReadScope scope(*this);
  if (!buffer || GetIsPhysicalNavigation()) return false;
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  TKeyBuffer key;
  GetKeyValues(buffer, key.data());
  if (!FindExactIndexKey(key.data())) return false;
  RefreshCurrentRecord(READ_CURRENT);
  if (newRecordBuffer) std::memcpy(newRecordBuffer, FCurrentRecord->GetBuffer(), FRecordSize);
  return true;
}

bool TDataCursor::CompareFind(const uint8_t* buffer, int32_t searchFieldCount) {
  TCursorReadScope scope(*this);
  if (!buffer || GetIsPhysicalNavigation()) return false;
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  TKeyBuffer key;
  GetKeyValues(buffer, key.data());
  bool result = false;
  if (searchFieldCount >= 1 && searchFieldCount < FKeyFieldCount) {
    const uint16_t length = static_cast<uint16_t>(GetKeyFieldsLength(searchFieldCount));
    SetLowBytes(key.data(), length);
    FindIndexKey(key.data(), true, false);
    const uint8_t* current = GetKey();
    result = GetRecordCount() != 0 && current && CompareKeys(current, key.data(), length) <= 0;
  } else {
    result = FindIndexKey(key.data(), true, false);
  }
  if (FEOF) GotoLastIndexPosition();
  RefreshCurrentRecord(READ_CURRENT);
  return result;
}

// --- The current record --------------------------------------------------------------------------

void TDataCursor::RefreshCurrentRecord(int32_t direction) {
  // A deferred place stands on a record whose copy the cache still vouches for; without it
  // the place is found in the index first.
  if (FFilterKeyDeferred &&
      !FFilterKeyRecords.Holds(FDeferredRecordNumber,
                               FDataTable->GetDataFile().GetContentGeneration())) {
    SettleFilterKeyPosition();
  }
  const int32_t number = GetPhysicalRecordNumber();
  if (number != 0) {
    // A record of a small set was read for its filter key: taken from there while the
    // cache is unchanged since.
    if (UseFilterKeys() &&
        FFilterKeyRecords.Take(number, FDataTable->GetDataFile().GetContentGeneration(),
                               *FCurrentRecord)) {
      if (!FCachedUpdates && FCurrentRecord->GetStatus() != RECORD_DELETED) {
        FCurrentRecord->SetOriginalNumber(number);
      }
    } else if (!ReadCurrentFromWindow(number)) {
      THeldRecord record;
      // A read that found another writer's change reads again, under the lock it took.
      while (!GetRecord(number, direction != 0, direction, record, true)) {
      }
      FCurrentRecord->Copy(*record);
    }
    FCurRecordNumber = number;
  } else {
    FCurrentRecord->Initialize(0);
    FCurrentRecord->SetNumber(0);
  }
  CalculateExpressionFields(FCurrentRecord->GetBuffer());
}

void TDataCursor::LoadCurrentRecord(int32_t direction) {
  RefreshCurrentRecord(direction);
  VerifyCurrentRecord(direction);
}

void TDataCursor::SetCurrentRecord(int32_t recNumber) {
  TCursorReadScope scope(*this, false);
  if (recNumber < 1 || recNumber > GetPhysicalRecordsUsed()) {
    FCurrentRecord->Initialize(0);
    FCurrentRecord->SetNumber(0);
  } else {
    FCurRecordNumber = recNumber;
    THeldRecord record;
    while (!GetRecord(recNumber, true, 1, record, true)) {
    }
    FCurrentRecord->Copy(*record);
    FBOF = FEOF = false;
  }
  CalculateExpressionFields(FCurrentRecord->GetBuffer());
}

}  // namespace norvik
