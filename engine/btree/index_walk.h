// TIndexWalker: reading an index B-tree in key order for a cursor. A descent from the root to a
// leaf chooses its entry on each page by a scan (first or last key, by key, by position, the
// edges of a run of keys) and counts the keys it passes; a step moves one key along the leaves,
// to the neighbour leaf through the level's links, and keeps that count in line. The place a
// walk has reached is a TIndexWalk, which the caller keeps while it works there.
//
// The walk's reader does not hold the table's write lock: a page read that reports another
// writer's change sets the walk's Restart flag, and the caller lets go and starts again from
// the root. Bounds that belong to the caller (a range of keys, the positions of the range's
// edges, a set of records) come in a TWalkBounds. Damage (a page without keys, a neighbour that
// does not link back, a level that runs in a circle, a count no index can have) raises 8965
// through the pages' TIndexErrors.
#pragma once

#include <cstdint>

#include "engine/btree/index_pages.h"
#include "engine/btree/key_order.h"
#include "engine/storage/held_buffer.h"

namespace norvik {

class TDataBitmap;

// A run of keys in index order, as far as a descent needs it: whether a key sorts before its
// first key or after its last one.
class TKeyRun {
 public:
  virtual ~TKeyRun() = default;
  virtual bool Before(const uint8_t* key) const = 0;
  virtual bool After(const uint8_t* key) const = 0;
};

// How a descent chooses its entry on each page: the first or last entry; the first key not
// below Key on a leaf and the last entry not above it elsewhere (Begin); the last key not above
// Key (End); a keyed search with or without soft seek, inside the range (FindRange); the key
// with logical record number Value (GotoRecord). For a run of keys (Run): the first key not
// before it and the last entry before it elsewhere (RunStart); the last key not after it
// (RunEnd).
struct TIndexScan {
  enum TKind : uint8_t {
    skFirst,
    skLast,
    skBegin,
    skEnd,
    skFind,
    skFindRange,
    skGotoRecord,
    skRunStart,
    skRunEnd
  };
  TKind Kind = skFirst;
  const uint8_t* Key = nullptr;
  bool SoftSeek = false;
  int32_t Value = 0;
  const TKeyRun* Run = nullptr;
};

// A walk's place: the leaf it holds, the key on it and that key's sequence number (its place
// among all keys of the index, from 1).
struct TIndexWalk {
  THeldPage Page;
  int32_t KeyPos = 0;
  int32_t Sequence = 0;
  // A read found another writer's change: the walk lets go and starts again.
  bool Restart = false;
  // The last step that failed had already moved the position.
  bool Moved = false;
  // Neighbour pages moved to; more than the file holds is a level that runs in a circle.
  int32_t PagesMoved = 0;
  // Descents: the leaf key equals the key searched (Find, FindRange) or has the logical
  // number searched (GotoRecord); GotoRecord passed the range's end.
  bool Found = false;
  bool PastEnd = false;

  const uint8_t* Key() const { return Page->GetKey(KeyPos); }
  int32_t RecordNumber() const { return Page->GetRecordNumber(KeyPos); }
};

// What of the caller's view limits a walk.
struct TWalkBounds {
  // A range of keys is in effect: steps end past EndKey (forward) or before BeginKey
  // (backward). FindRange scans stop at EndKey whatever Range says.
  bool Range = false;
  const uint8_t* BeginKey = nullptr;
  const uint8_t* EndKey = nullptr;
  // The sequence numbers of the range's first and last keys (of the index's first and last
  // without a range): GotoRecord counts logical numbers from BeginSequence and stops at
  // EndSequence.
  int32_t BeginSequence = 0;
  int32_t EndSequence = 0;
  // The records a step may stop on, by record number; null for every record.
  const TDataBitmap* Set = nullptr;
};

// Positions on a page by binary search under Order over KeySize bytes: the first key not
// below Key (keys + 1 when all are below), the last key not above Key (0 when all are above).
int32_t FirstKeyNotBelow(const TPage& page, const uint8_t* key, const TKeyOrder& order,
                         uint16_t keySize);
int32_t LastKeyNotAbove(const TPage& page, const uint8_t* key, const TKeyOrder& order,
                        uint16_t keySize);
// The keys of a page that lie before a run, and those that do not lie after it.
int32_t KeysBeforeRun(const TPage& page, const TKeyRun& run);
int32_t KeysNotAfterRun(const TPage& page, const TKeyRun& run);

class TIndexWalker {
 public:
  // Walks the index of Pages' slot, whose keys are KeySize bytes in Order, within Bounds. The
  // walker holds copies of all three and no page: make one per call, cheaply.
  TIndexWalker(const TIndexPages& pages, const TKeyOrder& order, uint16_t keySize,
               const TWalkBounds& bounds = {})
      : FPages(pages), FOrder(order), FKeySize(keySize), FBounds(bounds) {}

  // From the root to a leaf; false with Restart when a read found changes, false without it
  // when the index has no root.
  bool Descend(const TIndexScan& scan, TIndexWalk& walk) const;
  // The entry Scan chooses on one page (8965 for a page without keys); the sequence number
  // grows by the keys below the entries before it.
  void ChooseEntry(const TPage& page, const TIndexScan& scan, TIndexWalk& walk) const;
  // A sequence number reached by adding lower-key counts; 8965 for one no index can have.
  int32_t CheckedSequence(int64_t sequence) const;

  // The neighbour leaf's first (right) or last (left) key; false at the end of the level, and
  // with Restart when the read found changes. A neighbour that is no leaf with keys or does not
  // link back, or a level longer than the file, raises 8965. The sequence number is the
  // caller's to move.
  bool GotoRightPage(TIndexWalk& walk) const;
  bool GotoLeftPage(TIndexWalk& walk) const;

  // One key on, along the leaves, whatever the bounds; false (nothing moved) at the end of
  // the index, or with Restart.
  bool ScanForward(TIndexWalk& walk) const;
  bool ScanBackward(TIndexWalk& walk) const;
  // One key on within the bounds: a step fails on passing the range's end (begin), with Moved
  // set, and goes on to a key whose record is in the set.
  bool StepForward(TIndexWalk& walk) const;
  bool StepBackward(TIndexWalk& walk) const;
  // After a failed step without a change: back once when the step had moved, or onto a key of
  // the set; false when that fails too.
  bool StepBackAfterFailure(TIndexWalk& walk, bool forward) const;
  // After a descent under a range: onto the neighbour key when the key reached lies outside
  // the range; false when the range holds no key.
  bool CheckWithinRangeBounds(TIndexWalk& walk) const;
  // Whether the record of the key at the walk's position is in the set.
  bool KeyInSet(const TIndexWalk& walk) const;

 private:
  bool ReadNeighbourPage(int32_t pageNumber, TIndexWalk& walk, THeldPage& neighbour,
                         bool right) const;
  bool RangeScanForward(TIndexWalk& walk) const;
  bool RangeScanBackward(TIndexWalk& walk) const;
  bool FilterScanForward(TIndexWalk& walk) const;
  bool FilterScanBackward(TIndexWalk& walk) const;
  bool FilterRangeScanForward(TIndexWalk& walk) const;
  bool FilterRangeScanBackward(TIndexWalk& walk) const;
  int Compare(const uint8_t* first, const uint8_t* second) const {
    return FOrder.Compare(first, second, FKeySize);
  }
  [[noreturn]] void Raise(TErrorCode code) const { FPages.Raise(code); }

  const TIndexPages FPages;
  const TKeyOrder FOrder;
  const uint16_t FKeySize;
  const TWalkBounds FBounds;
};

}  // namespace norvik
