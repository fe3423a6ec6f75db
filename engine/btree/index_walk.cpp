// The pieces of every index walk: the descent from the root to a leaf that counts the keys it
// passes, and the one-key steps along the leaves.
//
// A descent starts with sequence number 1 at the root and adds, on every page, the lower-key
// counts of the entries before the one it takes (on a leaf the keys before it), so the leaf
// key it ends on carries its place among all keys of the index. A step moves one key and keeps
// that number in line. Pages are read for the walk and let go as soon as it moves on; a read
// that reports another writer's change sets the walk's restart flag, and the caller starts
// again from the root.

#include "engine/btree/index_walk.h"

#include <algorithm>
#include <cstdint>

#include "engine/btree/index_btree.h"
#include "engine/library/data_bitmap.h"
#include "engine/storage/data_table.h"

namespace norvik {

namespace {

// Sequence numbers of sound indexes lie far below this; steps of one and differences of two
// never overflow.
constexpr int64_t MAX_SEQUENCE_NUMBER = INT32_MAX / 2;

// Keys 1 to the result of a page hold Test (which holds for a leading run of its keys).
template <typename TTest>
int32_t LeadingKeys(const TPage& page, TTest test) {
  int32_t low = 1;
  int32_t high = page.GetNumberOfKeys();
  while (low <= high) {
    const int32_t probe = low + (high - low) / 2;
    if (test(page.GetKey(probe))) {
      low = probe + 1;
    } else {
      high = probe - 1;
    }
  }
  return high;
}

}  // namespace

// --- Searching one page ------------------------------------------------------------------------

int32_t FirstKeyNotBelow(const TPage& page, const uint8_t* key, const TKeyOrder& order,
                         uint16_t keySize) {
  return LeadingKeys(page,
                     [&](const uint8_t* probe) { return order.Compare(probe, key, keySize) < 0; }) +
         1;
}

int32_t LastKeyNotAbove(const TPage& page, const uint8_t* key, const TKeyOrder& order,
                        uint16_t keySize) {
  return LeadingKeys(page,
                     [&](const uint8_t* probe) { return order.Compare(probe, key, keySize) <= 0; });
}

int32_t KeysBeforeRun(const TPage& page, const TKeyRun& run) {
  return LeadingKeys(page, [&](const uint8_t* key) { return run.Before(key); });
}

int32_t KeysNotAfterRun(const TPage& page, const TKeyRun& run) {
  return LeadingKeys(page, [&](const uint8_t* key) { return !run.After(key); });
}

// --- Descents ------------------------------------------------------------------------------------

void TIndexWalker::ChooseEntry(const TPage& page, const TIndexScan& scan, TIndexWalk& walk) const {
  const int32_t keys = page.GetNumberOfKeys();
  if (keys == 0) Raise(NORVIK_INDEXCORRUPT);
  const bool leaf = page.IsLeaf();
  const auto firstNotBelow = [&](const uint8_t* key) {
    return FirstKeyNotBelow(page, key, FOrder, FKeySize);
  };
  const auto lastNotAbove = [&](const uint8_t* key) {
    return LastKeyNotAbove(page, key, FOrder, FKeySize);
  };
  int32_t position = 1;
  switch (scan.Kind) {
    case TIndexScan::skFirst:
      break;
    case TIndexScan::skLast:
      position = keys;
      break;
    case TIndexScan::skBegin:
      position =
          leaf ? std::min(firstNotBelow(scan.Key), keys) : std::max(lastNotAbove(scan.Key), 1);
      break;
    case TIndexScan::skEnd:
      position = std::max(lastNotAbove(scan.Key), 1);
      break;
    case TIndexScan::skFind: {
      if (leaf) {
        const int32_t first = firstNotBelow(scan.Key);
        walk.Found = first <= keys && Compare(page.GetKey(first), scan.Key) == 0;
        position = walk.Found || scan.SoftSeek ? std::min(first, keys) : std::max(first - 1, 1);
      } else {
        position = std::max(lastNotAbove(scan.Key), 1);
      }
      break;
    }
    case TIndexScan::skFindRange: {
      // The first key above the range's end or not below the searched key decides; a key
      // above the end is never chosen unless it is the first of the page.
      const int32_t pastEnd = lastNotAbove(FBounds.EndKey) + 1;
      const int32_t first = firstNotBelow(scan.Key);
      const int32_t stop = std::min(pastEnd, first);
      walk.Found = false;
      if (stop > keys) {
        position = keys;
      } else if (pastEnd <= first) {
        position = std::max(stop - 1, 1);
      } else if (Compare(page.GetKey(stop), scan.Key) == 0) {
        position = stop;
        walk.Found = leaf;
      } else {
        position = leaf && scan.SoftSeek ? stop : std::max(stop - 1, 1);
      }
      break;
    }
    case TIndexScan::skRunStart:
      position = leaf ? std::min(KeysBeforeRun(page, *scan.Run) + 1, keys)
                      : std::max(KeysBeforeRun(page, *scan.Run), 1);
      break;
    case TIndexScan::skRunEnd:
      position = std::max(KeysNotAfterRun(page, *scan.Run), 1);
      break;
    case TIndexScan::skGotoRecord: {
      // Entry by entry while the logical number of the entry's first key is below the target,
      // then back one entry when it passed the target or the range's end.
      int64_t sequence = walk.Sequence;
      const auto logical = [&] { return sequence - FBounds.BeginSequence + 1; };
      while (logical() < scan.Value && position < keys) {
        sequence += page.GetLowerKeyCount(position);
        ++position;
      }
      if (logical() > scan.Value && position > 1) {
        --position;
        sequence -= page.GetLowerKeyCount(position);
      }
      if (sequence > FBounds.EndSequence && position > 1) {
        --position;
        sequence -= page.GetLowerKeyCount(position);
        walk.PastEnd = leaf;
      }
      walk.Found = leaf && logical() == scan.Value;
      walk.KeyPos = position;
      walk.Sequence = CheckedSequence(sequence);
      return;
    }
  }
  walk.KeyPos = position;
  walk.Sequence = CheckedSequence(int64_t{walk.Sequence} + page.GetPageKeyCount(position));
}

int32_t TIndexWalker::CheckedSequence(int64_t sequence) const {
  // Lower-key counts come from a file: a place no index can have is a damaged count.
  if (sequence < 0 || sequence > MAX_SEQUENCE_NUMBER) Raise(NORVIK_INDEXCORRUPT);
  return static_cast<int32_t>(sequence);
}

bool TIndexWalker::Descend(const TIndexScan& scan, TIndexWalk& walk) const {
  walk.Restart = walk.Found = walk.PastEnd = false;
  walk.Sequence = 1;
  walk.KeyPos = 0;
  if (!FPages.GetRoot(walk.Page, walk.Restart)) return false;
  for (int level = 1;; ++level) {
    ChooseEntry(*walk.Page, scan, walk);
    if (walk.Page->IsLeaf()) return true;
    if (level >= MAX_INDEX_LEVELS) Raise(NORVIK_INDEXCORRUPT);
    THeldPage child;
    if (!FPages.Get(walk.RecordNumber(), child)) {
      walk.Page.Release();
      walk.Restart = true;
      return false;
    }
    const uint8_t type = child->GetPageType();
    if (type != INTERNAL_NODE && type != EXTERNAL_NODE) {
      child.Release();
      Raise(NORVIK_INDEXCORRUPT);
    }
    walk.Page = std::move(child);
  }
}

// --- Neighbour leaves --------------------------------------------------------------------------

bool TIndexWalker::ReadNeighbourPage(int32_t pageNumber, TIndexWalk& walk, THeldPage& neighbour,
                                     bool right) const {
  if (pageNumber == 0) return false;
  // A level that leads through more pages than the file holds runs in a circle.
  if (++walk.PagesMoved > FPages.Table().GetPagesUsed()) Raise(NORVIK_INDEXCORRUPT);
  if (!FPages.Get(pageNumber, neighbour, right ? 1 : 2)) {
    walk.Restart = true;
    return false;
  }
  // The cache holds the pages of one state of the index (a read that finds another writer's
  // change drops them all): a neighbour without keys, one that is no leaf, or one that does not
  // link back to the page is damage.
  const int32_t back = right ? neighbour->GetLeftNumber() : neighbour->GetRightNumber();
  if (neighbour->GetNumberOfKeys() == 0 || !neighbour->IsLeaf() || back != walk.Page->GetNumber()) {
    neighbour.Release();
    Raise(NORVIK_INDEXCORRUPT);
  }
  return true;
}

bool TIndexWalker::GotoRightPage(TIndexWalk& walk) const {
  THeldPage right;
  if (!ReadNeighbourPage(walk.Page->GetRightNumber(), walk, right, true)) return false;
  walk.Page = std::move(right);
  walk.KeyPos = 1;
  return true;
}

bool TIndexWalker::GotoLeftPage(TIndexWalk& walk) const {
  THeldPage left;
  if (!ReadNeighbourPage(walk.Page->GetLeftNumber(), walk, left, false)) return false;
  walk.Page = std::move(left);
  walk.KeyPos = walk.Page->GetNumberOfKeys();
  return true;
}

// --- One key on ----------------------------------------------------------------------------------

bool TIndexWalker::KeyInSet(const TIndexWalk& walk) const {
  return !FBounds.Set || FBounds.Set->BitSet(walk.RecordNumber());
}

bool TIndexWalker::ScanForward(TIndexWalk& walk) const {
  walk.Moved = false;
  if (walk.KeyPos < walk.Page->GetNumberOfKeys()) {
    ++walk.KeyPos;
  } else if (!GotoRightPage(walk)) {
    return false;
  }
  ++walk.Sequence;
  return true;
}

bool TIndexWalker::ScanBackward(TIndexWalk& walk) const {
  walk.Moved = false;
  if (walk.KeyPos > 1) {
    --walk.KeyPos;
  } else if (!GotoLeftPage(walk)) {
    return false;
  }
  --walk.Sequence;
  return true;
}

bool TIndexWalker::RangeScanForward(TIndexWalk& walk) const {
  if (!ScanForward(walk)) return false;
  walk.Moved = Compare(walk.Key(), FBounds.EndKey) > 0;
  return !walk.Moved;
}

bool TIndexWalker::RangeScanBackward(TIndexWalk& walk) const {
  if (!ScanBackward(walk)) return false;
  walk.Moved = Compare(walk.Key(), FBounds.BeginKey) < 0;
  return !walk.Moved;
}

bool TIndexWalker::FilterScanForward(TIndexWalk& walk) const {
  for (bool moved = false;; moved = true) {
    if (!ScanForward(walk)) {
      walk.Moved = moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TIndexWalker::FilterScanBackward(TIndexWalk& walk) const {
  for (bool moved = false;; moved = true) {
    if (!ScanBackward(walk)) {
      walk.Moved = moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TIndexWalker::FilterRangeScanForward(TIndexWalk& walk) const {
  for (bool moved = false;; moved = true) {
    if (!RangeScanForward(walk)) {
      walk.Moved = walk.Moved || moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TIndexWalker::FilterRangeScanBackward(TIndexWalk& walk) const {
  for (bool moved = false;; moved = true) {
    if (!RangeScanBackward(walk)) {
      walk.Moved = walk.Moved || moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TIndexWalker::StepForward(TIndexWalk& walk) const {
  if (FBounds.Range) return FBounds.Set ? FilterRangeScanForward(walk) : RangeScanForward(walk);
  return FBounds.Set ? FilterScanForward(walk) : ScanForward(walk);
}

bool TIndexWalker::StepBackward(TIndexWalk& walk) const {
  if (FBounds.Range) return FBounds.Set ? FilterRangeScanBackward(walk) : RangeScanBackward(walk);
  return FBounds.Set ? FilterScanBackward(walk) : ScanBackward(walk);
}

bool TIndexWalker::StepBackAfterFailure(TIndexWalk& walk, bool forward) const {
  if (!walk.Moved && KeyInSet(walk)) return true;
  // The way back may pass every leaf the failed step passed (a filtered set whose last record
  // lies far from the end): a circle is one that runs longer in one direction.
  walk.PagesMoved = 0;
  return forward ? StepBackward(walk) : StepForward(walk);
}

bool TIndexWalker::CheckWithinRangeBounds(TIndexWalk& walk) const {
  const auto within = [&] {
    return Compare(walk.Key(), FBounds.BeginKey) >= 0 && Compare(walk.Key(), FBounds.EndKey) <= 0;
  };
  if (Compare(walk.Key(), FBounds.BeginKey) < 0) {
    if (walk.KeyPos < walk.Page->GetNumberOfKeys()) return false;
    if (!GotoRightPage(walk)) return false;
    ++walk.Sequence;
    return within();
  }
  if (Compare(walk.Key(), FBounds.EndKey) > 0) {
    if (walk.KeyPos > 1) return false;
    if (!GotoLeftPage(walk)) return false;
    --walk.Sequence;
    return within();
  }
  return true;
}

}  // namespace norvik
