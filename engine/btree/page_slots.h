// Moving whole key slots between two index pages of one index (splits, merges and
// rebalancing of the B-tree): the key, its record or child number, its lower-key count and its
// compression counts travel together.
#pragma once

#include <cstdint>

#include "engine/storage/index_page.h"

namespace norvik {

// Inserts slot K of Source into Target after Position, which then names the new slot.
inline void CopySlot(const TPage& source, int32_t k, TPage& target, int32_t& position) {
  target.InsertKey(source.GetKey(k), position);
  target.SetRecordNumber(position, source.GetRecordNumber(k));
  target.SetLowerKeyCount(position, source.GetLowerKeyCount(k));
  target.SetDuplicateByteCount(position, source.GetDuplicateByteCount(k));
  target.SetTrailingByteCount(position, source.GetTrailingByteCount(k));
}

// Moves the last Count slots of Source to the front of Target.
inline void MoveLastToFront(TPage& source, TPage& target, int32_t count) {
  for (int32_t moved = 0; moved < count; ++moved) {
    int32_t front = 0;
    CopySlot(source, source.GetNumberOfKeys(), target, front);
    source.SetNumberOfKeys(static_cast<uint16_t>(source.GetNumberOfKeys() - 1));
  }
}

// Moves the first Count slots of Source behind the last slot of Target.
inline void MoveFirstToBack(TPage& source, TPage& target, int32_t count) {
  for (int32_t moved = 0; moved < count; ++moved) {
    int32_t back = target.GetNumberOfKeys();
    CopySlot(source, 1, target, back);
    int32_t first = 1;
    source.DeleteKey(first);
  }
}

}  // namespace norvik
