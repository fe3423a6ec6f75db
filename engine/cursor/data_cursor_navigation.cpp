// The cursor's position in its record set and how it moves: first, last, skips, logical
// record numbers and counts, and the repositioning after anything changed.
//
// In index order the position is a private copy of the leaf that holds the current key
// (FCurrentPage), the key's place on it (FCurKeyCounter) and its place among all keys of the
// index (FSequenceNumber); counts and logical record numbers come from the lower-key counts of
// the B-tree in one descent. In physical order the position is a record number
// (FCurRecordNumber) among the set bits of FFilterBitmap. FBOF and FEOF mark the cracks before
// the first and after the last record; the record under the position stays current on a crack.
//
// Every walk runs in a loop: a page read that reports another writer's change lets go of the
// walk's pages and starts it again.

#include <algorithm>
#include <cstdint>

#include "engine/cursor/data_cursor.h"

namespace norvik {

// --- Counting and the position -------------------------------------------------------------------

int32_t TDataCursor::GetRecordCount() const {
  return GetIsRemote() ? FRecordCount : GetLocalRecordCount();
}

int32_t TDataCursor::GetPhysicalRecordNumber() const {
  if (GetIsRemote()) return FCurRecordNumber;
  if (GetLocalRecordCount() == 0) return 0;
  if (GetIsPhysicalNavigation()) return FCurRecordNumber;
  if (FFilterKeyDeferred) return FDeferredRecordNumber;
  const uint8_t* key = GetKey();
  return key ? FCurrentPage->GetRecordNumber(FCurKeyCounter) : 0;
}

const uint8_t* TDataCursor::GetKey() const {
  if (FFilterKeyDeferred) return FDeferredFilterKey.data();
  if (!FCurrentPage || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->GetNumberOfKeys()) {
    return nullptr;
  }
  return FCurrentPage->GetKey(FCurKeyCounter);
}

bool TDataCursor::GetInTransaction() const {
  return FDataTable->GetInTransaction();
}

void TDataCursor::ResetIndexPosition() {
  FFilterKeyDeferred = false;
  FSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FFilterKeyPos = 0;
  FBOF = FEOF = true;
  FCurKeyCounter = 0;
  if (FCurrentPage) FCurrentPage->SetNumberOfKeys(0);
}

void TDataCursor::CheckError(TErrorCode errorCode, const std::string& errorMsg) const {
  if (errorCode == 0) return;
  TErrorArgs args = Names();
  args.Message = errorMsg;
  RaiseError(errorCode, args);
}

// --- Public moves --------------------------------------------------------------------------------

void TDataCursor::SetToBegin() {
  if (GetIsRemote()) return Remote().SetToBegin();
  TCursorReadScope scope(*this);
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  GotoFirstIndexPosition();
  LoadCurrentRecord(READ_FORWARD);
  SkipIndexKeys(-1);
  LoadCurrentRecord(READ_BACKWARD);
}

void TDataCursor::SetToEnd() {
  if (GetIsRemote()) return Remote().SetToEnd();
  TCursorReadScope scope(*this);
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  GotoLastIndexPosition();
  LoadCurrentRecord(READ_BACKWARD);
  SkipIndexKeys(1);
  LoadCurrentRecord(READ_FORWARD);
}

bool TDataCursor::SetToRecordNumber(int32_t value) {
  if (GetIsRemote()) return Remote().SetToRecordNumber(value), true;
  TCursorReadScope scope(*this);
  GotoRecordNumber(value);
  LoadCurrentRecord(READ_FORWARD);
  return GetRecordNumber() == value;
}

// --- First and last ------------------------------------------------------------------------------

void TDataCursor::GotoFirstIndexPosition() {
  GotoSetEdge(false);
}

void TDataCursor::GotoLastIndexPosition() {
  GotoSetEdge(true);
}

void TDataCursor::GotoSetEdge(bool last) {
  if (GetIsPhysicalNavigation()) {
    int32_t record = last ? GetPhysicalRecordsUsed() + 1 : 0;
    if (GetRecordCount() == 0 ||
        !(last ? FFilterBitmap.PriorBitSet(record) : FFilterBitmap.NextBitSet(record))) {
      ResetIndexPosition();
      return;
    }
    SetPhysicalPosition(record);
    return;
  }
  while (true) {
    if (UseFilterKeys()) {
      bool restart = false;
      const int32_t position = last ? static_cast<int32_t>(FFilterKeys.size()) - 1 : 0;
      if (!GotoFilterKey(position, restart)) {
        if (restart) continue;
        return;
      }
      FBOF = FEOF = false;
      return;
    }
    TIndexWalk walk;
    if (GetRecordCount() == 0) {
      ResetIndexPosition();
      return;
    }
    TScan scan{last ? TScan::skLast : TScan::skFirst};
    if (FRangeInEffect) {
      scan = last ? TScan{TScan::skEnd, FEndBuffer.data()}
                  : TScan{TScan::skBegin, FBeginBuffer.data()};
    }
    if (!DescendIndex(scan, walk)) {
      if (walk.Restart) continue;
      ResetIndexPosition();
      return;
    }
    bool inSet = !FRangeInEffect || CheckWithinRangeBounds(walk);
    if (inSet && !KeyInSet(walk)) inSet = last ? StepBackward(walk) : StepForward(walk);
    if (walk.Restart) continue;
    if (!inSet) {
      ResetIndexPosition();
      return;
    }
    StorePosition(walk, false, false);
    return;
  }
}

bool TDataCursor::GotoFilterKey(int32_t position, bool& restart) {
  if (!StandOnFilterKey(position, restart)) {
    if (restart) {
      RebuildFilterKeys();
    } else {
      ResetIndexPosition();
    }
    return false;
  }
  FFilterKeyPos = position;
  return true;
}

void TDataCursor::SetPhysicalPosition(int32_t recordNumber) {
  FFilterKeyDeferred = false;
  FBOF = FEOF = false;
  FSequenceNumber = 0;
  FCurRecordNumber = recordNumber;
}

// --- Skipping ------------------------------------------------------------------------------------

void TDataCursor::SkipIndexKeys(int32_t value) {
  if (value == 0) return;
  const bool forward = value > 0;
  const int32_t steps = forward ? value : (value == INT32_MIN ? INT32_MAX : -value);
  if (GetIsPhysicalNavigation()) {
    if (GetRecordCount() == 0) {
      ResetIndexPosition();
      return;
    }
    int32_t record = FCurRecordNumber;
    if (forward ? FFilterBitmap.NextBitsSet(record, steps)
                : FFilterBitmap.PriorBitsSet(record, steps)) {
      FCurRecordNumber = record;
    } else if (forward) {
      // Past the end: on the last record, after it, as in index order.
      GotoLastIndexPosition();
      FEOF = true;
    } else {
      GotoFirstIndexPosition();
      FBOF = true;
    }
    return;
  }
  while (true) {
    if (UseFilterKeys()) {
      const int32_t last = static_cast<int32_t>(FFilterKeys.size()) - 1;
      int64_t target = int64_t{FFilterKeyPos} + value;
      const bool bof = target < 0;
      const bool eof = target > last;
      target = std::clamp<int64_t>(target, 0, last);
      bool restart = false;
      if (!GotoFilterKey(static_cast<int32_t>(target), restart)) {
        if (restart) continue;
        return;
      }
      FBOF = bof;
      FEOF = eof;
      return;
    }
    if (GetRecordCount() == 0) {
      ResetIndexPosition();
      return;
    }
    SettleFilterKeyPosition();
    if (steps == 1 && StepOnCurrentLeaf(forward)) return;
    if (SkipOnLeaves(forward, steps)) return;
    // The leaf changed, a read found another writer's change, or the cursor stands nowhere:
    // find the current record again.
    VerifyRecordPosition();
    if (FBOF && FEOF) return;
  }
}

bool TDataCursor::StepOnCurrentLeaf(bool forward) {
  // Any block read, made, dropped or put back changed moves the generation: while it stands,
  // the leaf the copy came from is still cached as copied (it was checked when read).
  if (!FCurrentPage || !FCurrentPageSource || FCurrentPageIndexPos != FIndexPos ||
      FCurrentPage->GetIsDirty() ||
      FDataTable->GetIndexFile().GetContentGeneration() != FCurrentPageGeneration) {
    return false;
  }
  const TPage& page = *FCurrentPage;
  const int32_t keys = page.GetNumberOfKeys();
  if (!page.IsLeaf() || FCurKeyCounter < 1 || FCurKeyCounter > keys) return false;
  const int32_t step = forward ? 1 : -1;
  int32_t key = FCurKeyCounter;
  do {
    key += step;
    if (key < 1 || key > keys) return false;
    if (FRangeInEffect &&
        (forward ? CompareKeys(page.GetKey(key), FEndBuffer.data(), FKeySize) > 0
                 : CompareKeys(page.GetKey(key), FBeginBuffer.data(), FKeySize) < 0)) {
      return false;
    }
  } while (FFiltersInEffect && !FFilterBitmap.BitSet(page.GetRecordNumber(key)));
  FFilterKeyDeferred = false;
  FSequenceNumber += key - FCurKeyCounter;
  FCurKeyCounter = key;
  FCurRecordNumber = page.GetRecordNumber(key);
  FBOF = FEOF = false;
  return true;
}

bool TDataCursor::WalkFromPosition(TIndexWalk& walk) {
  const int32_t pageNumber = FCurrentPage->GetNumber();
  const bool readable = pageNumber >= 1 && pageNumber <= GetPhysicalPagesUsed() &&
                        FCurrentPage->GetNumberOfKeys() > 0;
  if (!readable || !GetPage(pageNumber, walk.Page) || walk.Page->GetNumberOfKeys() == 0 ||
      !walk.Page->IsLeaf()) {
    return false;
  }
  walk.Sequence = FSequenceNumber;
  walk.KeyPos = std::clamp<int32_t>(FCurKeyCounter, 1, walk.Page->GetNumberOfKeys());
  // Another cursor's insert or delete on the leaf since the copy moves the keys after it: the
  // cursor's record has to be where the copy has it, or it is found again (a step from the
  // old place would read a record twice or pass one by).
  return walk.Page->GetRecordNumber(walk.KeyPos) == FCurRecordNumber;
}

bool TDataCursor::SkipOnLeaves(bool forward, int32_t steps) {
  TIndexWalk walk;
  if (!WalkFromPosition(walk)) return false;
  bool bof = FBOF;
  bool eof = FEOF;
  bool stepped = true;
  for (int32_t step = 0; step < steps; ++step) {
    stepped = forward ? StepForward(walk) : StepBackward(walk);
    if (!stepped) break;
    bof = eof = false;
  }
  if (walk.Restart) return false;
  if (!stepped) {
    const bool backInSet = StepBackAfterFailure(walk, forward);
    if (walk.Restart) return false;
    if (!backInSet) {
      ResetIndexPosition();
      return true;
    }
    bof = !forward;
    eof = forward;
  }
  StorePosition(walk, bof, eof);
  return true;
}

// --- Record numbers ------------------------------------------------------------------------------

void TDataCursor::GotoRecordNumber(int32_t value) {
  if (FFiltersInEffect && !GetIsPhysicalNavigation()) return GotoFilteredRecordNumber(value);
  if (GetIsPhysicalNavigation()) {
    if (GetRecordCount() == 0) {
      ResetIndexPosition();
      return;
    }
    int32_t record = 0;
    if (value < 1) {
      GotoFirstIndexPosition();
      FBOF = true;
    } else if (FFilterBitmap.NextBitsSet(record, value)) {
      SetPhysicalPosition(record);
    } else {
      // Past the last record: on it, after it.
      GotoLastIndexPosition();
      FEOF = true;
    }
    return;
  }
  while (true) {
    if (GetRecordCount() == 0) {
      ResetIndexPosition();
      return;
    }
    GotoFirstIndexPosition();
    if (FBOF && FEOF) return;
    if (value < GetRecordNumber()) {
      FBOF = true;
      FEOF = false;
      return;
    }
    GotoLastIndexPosition();
    if (FBOF && FEOF) return;
    if (value > GetRecordNumber()) {
      FBOF = false;
      FEOF = true;
      return;
    }
    TIndexWalk walk;
    if (!DescendIndex(TScan{TScan::skGotoRecord, nullptr, false, value}, walk)) {
      if (walk.Restart) continue;
      ResetIndexPosition();
      return;
    }
    // Not on the target (or on a record outside the set): one step on, or back onto the set.
    bool eof = walk.PastEnd;
    const bool beforeTarget = walk.Sequence - FBeginSequenceNumber + 1 < value;
    if (!(walk.Found && KeyInSet(walk)) && (beforeTarget || !KeyInSet(walk)) &&
        !StepForward(walk)) {
      const bool backInSet = !walk.Restart && StepBackAfterFailure(walk, true);
      if (walk.Restart) continue;
      if (!backInSet) {
        ResetIndexPosition();
        return;
      }
      eof = true;
    }
    if (walk.Restart) continue;
    StorePosition(walk, false, eof);
    return;
  }
}

void TDataCursor::GotoPhysicalRecordNumber(int32_t value) {
  if (!GetIsPhysicalNavigation() || value == 0) return;
  SetPhysicalPosition(std::clamp(value, 1, std::max(GetPhysicalRecordsUsed(), 1)));
  VerifyPhysicalRecordPosition();
}

// --- Repositioning -------------------------------------------------------------------------------

void TDataCursor::VerifyPhysicalRecordPosition() {
  if (GetRecordCount() == 0) {
    ResetIndexPosition();
    return;
  }
  int32_t record = FCurRecordNumber > 0 ? FCurRecordNumber - 1 : 0;
  if (FFilterBitmap.NextBitSet(record)) {
    FCurRecordNumber = record;
    return;
  }
  record = FCurRecordNumber + 1;
  if (FFilterBitmap.PriorBitSet(record)) {
    FCurRecordNumber = record;
    return;
  }
  ResetIndexPosition();
}

void TDataCursor::VerifyRecordPosition() {
  if (GetRecordCount() == 0) {
    ResetIndexPosition();
    return;
  }
  TKeyBuffer key;
  GetKeyValues(FCurrentRecord->GetBuffer(), key.data());
  FindIndexKey(key.data(), true, true);
}

void TDataCursor::RepositionCurrentRecord() {
  if (FIndexPos == NULL_INDEX_POS) return;
  if (GetIsPhysicalNavigation()) {
    // A place on a filter key that was still to be found belongs to the index left behind;
    // in physical order the place is its record's number.
    FFilterKeyDeferred = false;
    FSequenceNumber = 0;
    VerifyPhysicalRecordPosition();
  } else {
    VerifyRecordPosition();
  }
  LoadCurrentRecord(READ_CURRENT);
}

void TDataCursor::VerifyCurrentRecord(int32_t direction) {
  const bool forward = direction <= 1;
  const int32_t firstStep = forward ? 1 : -1;
  const int32_t firstRead = forward ? direction : 2;
  const auto inSet = [this] {
    return VerifyRecordInSet(GetPhysicalRecordNumber(), FCurrentRecord->GetBuffer());
  };
  // A record that left the set is dropped from the set's keys before the cursor moves on.
  const auto moveOn = [this](int32_t step, int32_t read) {
    RebuildFilterBitmap();
    DeleteRecordFilterKey(FCurrentRecord->GetBuffer());
    SkipIndexKeys(step);
    RefreshCurrentRecord(read);
  };
  // A sound index names each record once: more records passed over than the file holds is
  // an index that leads in a circle.
  const int32_t most = GetPhysicalRecordsUsed() + 1;
  int32_t passed = 0;
  bool& ahead = forward ? FEOF : FBOF;
  bool& behind = forward ? FBOF : FEOF;
  while (!ahead) {
    if (inSet()) return;
    if (++passed > most) RaiseCursorError(NORVIK_INDEXCORRUPT);
    moveOn(firstStep, firstRead);
  }
  passed = 0;
  while (!behind) {
    if (inSet()) {
      ahead = true;
      return;
    }
    if (++passed > most) RaiseCursorError(NORVIK_INDEXCORRUPT);
    moveOn(-firstStep, forward ? 2 : 1);
  }
  FBOF = FEOF = true;
}

}  // namespace norvik
