// The pieces of every index walk: the descent from the root to a leaf that counts the keys it
// passes, and the one-key steps along the leaves.
//
// A descent starts with sequence number 1 at the root and adds, on every page, the lower-key
// counts of the entries before the one it takes (on a leaf the keys before it), so the leaf
// key it ends on carries its place among all keys of the index. A step moves one key and keeps
// that number in line. Pages are read for the walk and let go as soon as it moves on; a read
// that reports another writer's change (or a neighbour without keys) sets the walk's restart
// flag, and the caller starts again from the root.

#include <algorithm>
#include <cstdint>

#include "engine/cursor/data_cursor.h"

namespace norvik {

namespace {

// Sequence numbers of sound indexes lie far below this; steps of one and differences of two
// never overflow.
constexpr int64_t MAX_SEQUENCE_NUMBER = INT32_MAX / 2;

}  // namespace

// --- Searching one page ------------------------------------------------------------------------

int32_t TDataCursor::FirstKeyNotBelow(const TPage& page, const uint8_t* key) const {
  int32_t low = 1;
  int32_t high = page.GetNumberOfKeys();
  while (low <= high) {
    const int32_t probe = low + (high - low) / 2;
    if (CompareKeys(page.GetKey(probe), key, FKeySize) < 0) {
      low = probe + 1;
    } else {
      high = probe - 1;
    }
  }
  return low;
}

int32_t TDataCursor::LastKeyNotAbove(const TPage& page, const uint8_t* key) const {
  int32_t low = 1;
  int32_t high = page.GetNumberOfKeys();
  while (low <= high) {
    const int32_t probe = low + (high - low) / 2;
    if (CompareKeys(page.GetKey(probe), key, FKeySize) <= 0) {
      low = probe + 1;
    } else {
      high = probe - 1;
    }
  }
  return high;
}

void TDataCursor::ChooseEntry(const TPage& page, const TScan& scan, TIndexWalk& walk) const {
  const int32_t keys = page.GetNumberOfKeys();
  if (keys == 0) RaiseCursorError(NORVIK_INDEXCORRUPT);
  const bool leaf = page.IsLeaf();
  int32_t position = 1;
  switch (scan.Kind) {
    case TScan::skFirst:
      break;
    case TScan::skLast:
      position = keys;
      break;
    case TScan::skBegin:
      position = leaf ? std::min(FirstKeyNotBelow(page, scan.Key), keys)
                      : std::max(LastKeyNotAbove(page, scan.Key), 1);
      break;
    case TScan::skEnd:
      position = std::max(LastKeyNotAbove(page, scan.Key), 1);
      break;
    case TScan::skFind: {
      if (leaf) {
        const int32_t first = FirstKeyNotBelow(page, scan.Key);
        walk.Found = first <= keys && CompareKeys(page.GetKey(first), scan.Key, FKeySize) == 0;
        position = walk.Found || scan.SoftSeek ? std::min(first, keys) : std::max(first - 1, 1);
      } else {
        position = std::max(LastKeyNotAbove(page, scan.Key), 1);
      }
      break;
    }
    case TScan::skFindRange: {
      // The first key above the range's end or not below the searched key decides; a key
      // above the end is never chosen unless it is the first of the page.
      const int32_t pastEnd = LastKeyNotAbove(page, FEndBuffer.data()) + 1;
      const int32_t first = FirstKeyNotBelow(page, scan.Key);
      const int32_t stop = std::min(pastEnd, first);
      walk.Found = false;
      if (stop > keys) {
        position = keys;
      } else if (pastEnd <= first) {
        position = std::max(stop - 1, 1);
      } else if (CompareKeys(page.GetKey(stop), scan.Key, FKeySize) == 0) {
        position = stop;
        walk.Found = leaf;
      } else {
        position = leaf && scan.SoftSeek ? stop : std::max(stop - 1, 1);
      }
      break;
    }
    case TScan::skRunStart:
      position = leaf ? std::min(KeysBeforeRun(page, *scan.Range) + 1, keys)
                      : std::max(KeysBeforeRun(page, *scan.Range), 1);
      break;
    case TScan::skRunEnd:
      position = std::max(KeysNotAfterRun(page, *scan.Range), 1);
      break;
    case TScan::skGotoRecord: {
      // Entry by entry while the logical number of the entry's first key is below the target,
      // then back one entry when it passed the target or the range's end.
      int64_t sequence = walk.Sequence;
      const auto logical = [&] { return sequence - FBeginSequenceNumber + 1; };
      while (logical() < scan.Value && position < keys) {
        sequence += page.GetLowerKeyCount(position);
        ++position;
      }
      if (logical() > scan.Value && position > 1) {
        --position;
        sequence -= page.GetLowerKeyCount(position);
      }
      if (sequence > FEndSequenceNumber && position > 1) {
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

int32_t TDataCursor::CheckedSequence(int64_t sequence) const {
  // Lower-key counts come from a file: a place no index can have is a damaged count.
  if (sequence < 0 || sequence > MAX_SEQUENCE_NUMBER) RaiseCursorError(NORVIK_INDEXCORRUPT);
  return static_cast<int32_t>(sequence);
}

bool TDataCursor::DescendIndex(const TScan& scan, TIndexWalk& walk) {
  walk.Restart = walk.Found = walk.PastEnd = false;
  walk.Sequence = 1;
  walk.KeyPos = 0;
  if (!GetRootPage(walk.Page, walk.Restart)) return false;
  for (int level = 1;; ++level) {
    ChooseEntry(*walk.Page, scan, walk);
    if (walk.Page->IsLeaf()) return true;
    if (level >= MAX_INDEX_LEVELS) RaiseCursorError(NORVIK_INDEXCORRUPT);
    THeldPage child;
    if (!GetPage(walk.RecordNumber(), child)) {
      walk.Page.Release();
      walk.Restart = true;
      return false;
    }
    const uint8_t type = child->GetPageType();
    if (type != INTERNAL_NODE && type != EXTERNAL_NODE) {
      child.Release();
      RaiseCursorError(NORVIK_INDEXCORRUPT);
    }
    walk.Page = std::move(child);
  }
}

// --- Neighbour leaves --------------------------------------------------------------------------

bool TDataCursor::ReadNeighbourPage(int32_t pageNumber, TIndexWalk& walk, THeldPage& neighbour,
                                    bool right) {
  if (pageNumber == 0) return false;
  // A level that leads through more pages than the file holds runs in a circle.
  if (++walk.PagesMoved > GetPhysicalPagesUsed()) RaiseCursorError(NORVIK_INDEXCORRUPT);
  if (!ActivePages().Get(pageNumber, neighbour, right ? 1 : 2)) {
    walk.Restart = true;
    return false;
  }
  // The cache holds the pages of one state of the index (a read that finds another writer's
  // change drops them all): a neighbour without keys, one that is no leaf, or one that does not
  // link back to the page is damage.
  const int32_t back = right ? neighbour->GetLeftNumber() : neighbour->GetRightNumber();
  if (neighbour->GetNumberOfKeys() == 0 || !neighbour->IsLeaf() || back != walk.Page->GetNumber()) {
    neighbour.Release();
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
  return true;
}

bool TDataCursor::GotoRightPage(TIndexWalk& walk) {
  THeldPage right;
  if (!ReadNeighbourPage(walk.Page->GetRightNumber(), walk, right, true)) return false;
  walk.Page = std::move(right);
  walk.KeyPos = 1;
  return true;
}

bool TDataCursor::GotoLeftPage(TIndexWalk& walk) {
  THeldPage left;
  if (!ReadNeighbourPage(walk.Page->GetLeftNumber(), walk, left, false)) return false;
  walk.Page = std::move(left);
  walk.KeyPos = walk.Page->GetNumberOfKeys();
  return true;
}

// --- One key on ----------------------------------------------------------------------------------

bool TDataCursor::KeyInSet(const TIndexWalk& walk) const {
  return !FFiltersInEffect || FFilterBitmap.BitSet(walk.RecordNumber());
}

bool TDataCursor::ScanForward(TIndexWalk& walk) {
  walk.Moved = false;
  if (walk.KeyPos < walk.Page->GetNumberOfKeys()) {
    ++walk.KeyPos;
  } else if (!GotoRightPage(walk)) {
    return false;
  }
  ++walk.Sequence;
  return true;
}

bool TDataCursor::ScanBackward(TIndexWalk& walk) {
  walk.Moved = false;
  if (walk.KeyPos > 1) {
    --walk.KeyPos;
  } else if (!GotoLeftPage(walk)) {
    return false;
  }
  --walk.Sequence;
  return true;
}

bool TDataCursor::RangeScanForward(TIndexWalk& walk) {
  if (!ScanForward(walk)) return false;
  walk.Moved = CompareKeys(walk.Key(), FEndBuffer.data(), FKeySize) > 0;
  return !walk.Moved;
}

bool TDataCursor::RangeScanBackward(TIndexWalk& walk) {
  if (!ScanBackward(walk)) return false;
  walk.Moved = CompareKeys(walk.Key(), FBeginBuffer.data(), FKeySize) < 0;
  return !walk.Moved;
}

bool TDataCursor::FilterScanForward(TIndexWalk& walk) {
  for (bool moved = false;; moved = true) {
    if (!ScanForward(walk)) {
      walk.Moved = moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TDataCursor::FilterScanBackward(TIndexWalk& walk) {
  for (bool moved = false;; moved = true) {
    if (!ScanBackward(walk)) {
      walk.Moved = moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TDataCursor::FilterRangeScanForward(TIndexWalk& walk) {
  for (bool moved = false;; moved = true) {
    if (!RangeScanForward(walk)) {
      walk.Moved = walk.Moved || moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TDataCursor::FilterRangeScanBackward(TIndexWalk& walk) {
  for (bool moved = false;; moved = true) {
    if (!RangeScanBackward(walk)) {
      walk.Moved = walk.Moved || moved;
      return false;
    }
    if (KeyInSet(walk)) return true;
  }
}

bool TDataCursor::StepForward(TIndexWalk& walk) {
  if (FRangeInEffect) {
    return FFiltersInEffect ? FilterRangeScanForward(walk) : RangeScanForward(walk);
  }
  return FFiltersInEffect ? FilterScanForward(walk) : ScanForward(walk);
}

bool TDataCursor::StepBackward(TIndexWalk& walk) {
  if (FRangeInEffect) {
    return FFiltersInEffect ? FilterRangeScanBackward(walk) : RangeScanBackward(walk);
  }
  return FFiltersInEffect ? FilterScanBackward(walk) : ScanBackward(walk);
}

bool TDataCursor::StepBackAfterFailure(TIndexWalk& walk, bool forward) {
  if (!walk.Moved && KeyInSet(walk)) return true;
  // The way back may pass every leaf the failed step passed (a filtered set whose last record
  // lies far from the end): a circle is one that runs longer in one direction.
  walk.PagesMoved = 0;
  return forward ? StepBackward(walk) : StepForward(walk);
}

bool TDataCursor::CheckWithinRangeBounds(TIndexWalk& walk) {
  if (CompareKeys(walk.Key(), FBeginBuffer.data(), FKeySize) < 0) {
    if (walk.KeyPos < walk.Page->GetNumberOfKeys()) return false;
    if (!GotoRightPage(walk)) return false;
    ++walk.Sequence;
    return CompareKeys(walk.Key(), FBeginBuffer.data(), FKeySize) >= 0 &&
           CompareKeys(walk.Key(), FEndBuffer.data(), FKeySize) <= 0;
  }
  if (CompareKeys(walk.Key(), FEndBuffer.data(), FKeySize) > 0) {
    if (walk.KeyPos > 1) return false;
    if (!GotoLeftPage(walk)) return false;
    --walk.Sequence;
    return CompareKeys(walk.Key(), FEndBuffer.data(), FKeySize) <= 0 &&
           CompareKeys(walk.Key(), FBeginBuffer.data(), FKeySize) >= 0;
  }
  return true;
}

void TDataCursor::CopyToCurrentPage(const TPage& page) {
  FCurrentPageIndexPos = FIndexPos;
  const uint64_t generation = FDataTable->GetIndexFile().GetContentGeneration();
  // The copy is still the page while the index cache's content generation stands (every
  // block read, made or dropped, and every changed block put back, moves it) and the page's
  // own change count too (a change not yet put back); a dirty copy is a position the cursor
  // emptied.
  if (&page == FCurrentPageSource && generation == FCurrentPageGeneration &&
      page.GetChanges() == FCurrentPageChanges && !FCurrentPage->GetIsDirty() &&
      page.GetNumber() == FCurrentPage->GetNumber()) {
    return;
  }
  FCurrentPage->Copy(page);
  // Changes not yet written (a transaction's, a canned result's) are the cache's to write:
  // the copy is clean, whatever the page is.
  FCurrentPage->SetIsDirty(false);
  FCurrentPageChanges = page.GetChanges();
  FCurrentPageSource = &page;
  FCurrentPageGeneration = generation;
}

void TDataCursor::StorePosition(const TIndexWalk& walk, bool bof, bool eof) {
  FFilterKeyDeferred = false;
  CopyToCurrentPage(*walk.Page);
  FCurKeyCounter = walk.KeyPos;
  FSequenceNumber = walk.Sequence;
  FCurRecordNumber = walk.RecordNumber();
  FBOF = bof;
  FEOF = eof;
}

bool TDataCursor::UseFilterKeys() const {
  return FFiltersInEffect && !GetIsPhysicalNavigation() && FFilterKeyIndexPos == FIndexPos &&
         !FFilterKeys.empty();
}

}  // namespace norvik
