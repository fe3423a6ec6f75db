#include "engine/storage/free_record_set.h"

#include "engine/library/data_bitmap.h"

namespace norvik {

void TFreeRecordSet::Assign(const std::vector<int32_t>& chainFromHead,
                            const TFreeRecordState& state) {
  FSlots.assign(chainFromHead.rbegin(), chainFromHead.rend());
  FState = state;
  FValid = true;
}

void TFreeRecordSet::Invalidate() {
  FValid = false;
  FSlots.clear();
}

bool TFreeRecordSet::ClearFreeBits(const TFreeRecordState& state, int32_t freeSlots,
                                   TDataBitmap& bitmap) const {
  if (!FValid || !(FState == state) || GetCount() != freeSlots) return false;
  // A chain that names the head names it last; one that is empty names the end.
  if (FSlots.empty() ? state.Head != state.Used + 1 : FSlots.back() != state.Head) return false;
  for (const int32_t number : FSlots) {
    if (number < 1 || number > state.Used) return false;
  }
  for (const int32_t number : FSlots) bitmap.ClearBit(number);
  return true;
}

void TFreeRecordSet::Pushed(int32_t number, const TFreeRecordState& before,
                            const TFreeRecordState& after) {
  if (!FValid) return;
  if (!(FState == before) || after.Head != number) {
    Invalidate();
    return;
  }
  FSlots.push_back(number);
  FState = after;
}

void TFreeRecordSet::Taken(int32_t number, const TFreeRecordState& before,
                           const TFreeRecordState& after) {
  if (!FValid) return;
  if (!(FState == before) || before.Head != number) {
    Invalidate();
    return;
  }
  if (number <= before.Used) {
    if (FSlots.empty() || FSlots.back() != number) {
      Invalidate();
      return;
    }
    FSlots.pop_back();
  } else if (!FSlots.empty()) {
    // A new record at the end while the set still names free slots: not the chain's way.
    Invalidate();
    return;
  }
  FState = after;
}

}  // namespace norvik
