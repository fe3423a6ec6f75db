// Logical record numbers: the current record's place in the record set and the move to a
// place, which agree whatever defines the set.
//
// Without filters the place comes from the lower-key counts of the index (the sequence number
// within the range); physical order has none (0). With filters in index order it is the
// place among the filtered keys: the
// filter key's own place when the set has filter keys, else the filtered keys counted on the
// leaves from the nearest of the set's two ends and the place counted last (FSetPlace), so
// that a walk of the set one record at a time counts one step per record.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/cursor/data_cursor.h"

namespace norvik {

namespace {

// Attempts at counting before the position is given up as moving under the count.
constexpr int kCountAttempts = 8;

}  // namespace

int32_t TDataCursor::GetRecordNumber() const {
  if (GetIsRemote()) return FSequenceNumber;
  if (GetRecordCount() == 0) return 0;
  auto* self = const_cast<TDataCursor*>(this);
  if (FFiltersInEffect && !GetIsPhysicalNavigation()) return self->GetFilteredRecordNumber();
  // A deferred place on a filter key is found when asked for: the position is the same.
  if (FFilterKeyDeferred) self->SettleFilterKeyPosition();
  if (FSequenceNumber <= 0) return 0;
  return FSequenceNumber - FBeginSequenceNumber + 1;
}

int32_t TDataCursor::GetFilteredRecordNumber() {
  if (UseFilterKeys()) {
    // The key the cursor stands on (a deferred one too) among the sorted filter keys.
    if (const uint8_t* key = GetKey()) {
      int32_t position = FFilterKeyPos;
      const bool atPosition = position >= 0 &&
                              position < static_cast<int32_t>(FFilterKeys.size()) &&
                              CompareKeys(FFilterKeys[position].data(), key, FKeySize) == 0;
      if (atPosition || SearchFilterKeys(key, position)) return position + 1;
    }
  }
  SettleFilterKeyPosition();
  TCursorReadScope scope(*this, false);
  for (int attempt = 0; attempt < kCountAttempts; ++attempt) {
    if (GetRecordCount() == 0 || FSequenceNumber <= 0 || (FBOF && FEOF)) return 0;
    const int32_t sequence = FSequenceNumber;
    const bool placeHolds = FSetPlace.Number > 0 && FSetPlace.Generation == FSetGeneration &&
                            FSetPlace.IndexPos == FIndexPos;
    if (placeHolds && FSetPlace.Sequence == sequence) return FSetPlace.Number;
    const int64_t toBegin = int64_t{sequence} - FBeginSequenceNumber;
    const int64_t toEnd = int64_t{FEndSequenceNumber} - sequence;
    const int64_t toPlace =
        placeHolds ? std::llabs(int64_t{sequence} - FSetPlace.Sequence) : INT64_MAX;
    int32_t count = 0;
    int32_t reached = 0;
    int32_t number = 0;
    bool counted = false;
    if (toPlace < std::min(toBegin, toEnd)) {
      const bool forward = FSetPlace.Sequence > sequence;
      counted = CountSetKeys(forward, FSetPlace.Sequence, count, reached);
      if (counted && reached != FSetPlace.Sequence) {
        // The place counted last is no key of the set any more: count from an end.
        FSetPlace = {};
        continue;
      }
      number = forward ? FSetPlace.Number - count : FSetPlace.Number + count;
    } else if (toBegin <= toEnd) {
      counted = CountSetKeys(false, INT32_MIN, count, reached);
      number = count + 1;
    } else {
      counted = CountSetKeys(true, INT32_MAX, count, reached);
      number = FFilterRecordCount - count;
    }
    if (!counted) {
      // The leaf changed under the position, or a read found another writer's change.
      VerifyRecordPosition();
      continue;
    }
    number = std::clamp(number, 1, std::max(FFilterRecordCount, 1));
    FSetPlace = {FSetGeneration, FIndexPos, sequence, number};
    return number;
  }
  return 0;
}

bool TDataCursor::CountSetKeys(bool forward, int32_t stop, int32_t& count, int32_t& reached) {
  TIndexWalk walk;
  if (!WalkFromPosition(walk)) return false;
  count = 0;
  reached = walk.Sequence;
  while (forward ? walk.Sequence < stop : walk.Sequence > stop) {
    if (!(forward ? StepForward(walk) : StepBackward(walk))) break;
    ++count;
    reached = walk.Sequence;
  }
  return !walk.Restart;
}

void TDataCursor::GotoFilteredRecordNumber(int32_t value) {
  while (true) {
    const int32_t count = GetRecordCount();
    if (count == 0) {
      ResetIndexPosition();
      return;
    }
    if (UseFilterKeys()) {
      const int32_t last = static_cast<int32_t>(FFilterKeys.size()) - 1;
      const int64_t target = int64_t{value} - 1;
      bool restart = false;
      if (!GotoFilterKey(static_cast<int32_t>(std::clamp<int64_t>(target, 0, last)), restart)) {
        if (restart) continue;
        return;
      }
      FBOF = target < 0;
      FEOF = target > last;
      return;
    }
    // Below the first or above the last: on it, on the crack beside it.
    if (value < 1 || value > count) {
      const bool last = value > count;
      if (last) {
        GotoLastIndexPosition();
      } else {
        GotoFirstIndexPosition();
      }
      if (FBOF && FEOF) return;
      FBOF = !last;
      FEOF = last;
      return;
    }
    // From the nearer end of the set, one filtered key at a time.
    const bool fromFirst = value - 1 <= count - value;
    if (fromFirst) {
      GotoFirstIndexPosition();
    } else {
      GotoLastIndexPosition();
    }
    if (FBOF && FEOF) return;
    SkipIndexKeys(fromFirst ? value - 1 : value - count);
    if (!FBOF && !FEOF) FSetPlace = {FSetGeneration, FIndexPos, FSequenceNumber, value};
    return;
  }
}

}  // namespace norvik
