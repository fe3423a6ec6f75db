// TFreeRecordSet: the free slots of a table's data file (deleted records waiting on the free
// chain) as the table's cursors last found them, so that finding the live records in physical
// order does not read every deleted record again.
//
// The set mirrors the free chain, which is a stack: a delete pushes its slot onto the head, an
// insert takes the head (or, with the chain empty, a new record at the end). It holds only for
// the state of the file it was found or last kept up to date in (TFreeRecordState): the data
// file's drop generation (which moves whenever its cached blocks are dropped: a change by
// another writer, a rollback, a repair, emptying), the chain head and the records used. Any
// other state finds it stale, and the caller finds the free slots again by reading the chain.
// Nothing is stored in the file.
#pragma once

#include <cstdint>
#include <vector>

namespace norvik {

class TDataBitmap;

struct TFreeRecordState {
  uint64_t Generation = 0;
  // The chain's head as the data file's header names it: a free slot, or the number after the
  // last record when the chain is empty.
  int32_t Head = 0;
  int32_t Used = 0;

  bool operator==(const TFreeRecordState&) const = default;
};

class TFreeRecordSet {
 public:
  // The free slots, in chain order from the head, found at State.
  void Assign(const std::vector<int32_t>& chainFromHead, const TFreeRecordState& state);
  void Invalidate();
  // True when the set holds for State and has FreeSlots slots; then every slot's bit is
  // cleared in Bitmap.
  bool ClearFreeBits(const TFreeRecordState& state, int32_t freeSlots, TDataBitmap& bitmap) const;
  // A delete pushed Number onto the chain, taking the file from Before to After.
  void Pushed(int32_t number, const TFreeRecordState& before, const TFreeRecordState& after);
  // An insert took Number (the chain's head, or a new record at the end when the chain was
  // empty), taking the file from Before to After.
  void Taken(int32_t number, const TFreeRecordState& before, const TFreeRecordState& after);

  bool IsValid() const { return FValid; }
  int32_t GetCount() const { return static_cast<int32_t>(FSlots.size()); }

 private:
  bool FValid = false;
  TFreeRecordState FState;
  // The chain's slots, its head last.
  std::vector<int32_t> FSlots;
};

}  // namespace norvik
