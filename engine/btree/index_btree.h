// TIndexBTree: one index of a table's index file as a B-tree of index pages, and the work on
// it: descents by key, inserting and deleting keys with the splits and merges they need, the
// lower-key counts, appending runs of keys at the right edge, the bottom-up build from all the
// keys, and the consistency checks. It knows keys only as bytes ordered by TKeyOrder, and pages
// only through TIndexPages; records, filters and sessions are its caller's. The README beside
// this header tells how the tree is laid out and kept.
//
// A tree object is made for one operation on the slot its pages name: it holds the descent
// path of that operation and nothing between operations. Maintenance runs under the table's
// write lock (or exclusive use) and reads a page again where a read reports a change.
// Failures raise through the pages' TIndexErrors: 8965 for a damaged tree or a key that is
// not there to delete, 9729 for a key that a unique index already holds, 9479 for a tree
// that would grow past MAX_INDEX_LEVELS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/btree/index_pages.h"
#include "engine/btree/key_order.h"
#include "engine/storage/held_buffer.h"
#include "engine/storage/index_definition.h"

namespace norvik {

class TDataBitmap;
class TIndexKeyMap;

// Levels a B-tree may have.
inline constexpr int MAX_INDEX_LEVELS = 64;

// Keys handed over together: KeySize bytes per key, and the record of each.
struct TIndexKeyList {
  std::vector<uint8_t> Keys;
  std::vector<int32_t> Records;
};

// Where an insert put its key: the leaf and the key's place on it (from 1), and its place
// among all keys of the index (from 1).
struct TKeyPlace {
  bool Noted = false;
  int32_t PageNumber = 0;
  int32_t KeyPos = 0;
  int64_t Sequence = 0;
};

class TIndexBTree {
 public:
  // PastLastKey (may be null) is the caller's note, kept between operations on the slot, that
  // the last maintenance scan of a leaf found its key past the leaf's last key, as keys
  // arriving in ascending order do; scans then compare with each page's last key first.
  TIndexBTree(const TIndexPages& pages, const TKeyOrder& order, bool* pastLastKey = nullptr);
  TIndexBTree(const TIndexBTree&) = delete;
  TIndexBTree& operator=(const TIndexBTree&) = delete;

  const TIndexPages& Pages() const { return FPages; }
  uint16_t KeySize() const { return FKeySize; }

  // --- Descents ----------------------------------------------------------------------------
  // Binary search of one page for a key over CompareLength bytes; Position is where the search
  // stopped (its value on entry when the page was searched without a probe). On a non-leaf
  // page the entry to descend into; on a leaf the key found, or with ForInsert the key after
  // which the key goes (0 = before the first). True only for an equal key on a leaf. A page
  // without keys raises 8965.
  bool ScanPage(const TPage& page, const uint8_t* key, uint16_t compareLength, bool forInsert,
                int32_t& position) const;
  // The child page of entry Position of a non-leaf page: an internal page or a leaf.
  void ReadChild(const TPage& parent, int32_t position, THeldPage& child) const;
  // Descends to the leaf where a key over CompareLength bytes is or would be: Leaf holds it
  // (nothing when the index is empty) and Position the place ScanPage chose there. True when
  // the leaf holds the key.
  bool Seek(const uint8_t* key, uint16_t compareLength, THeldPage& leaf, int32_t& position);
  // Whether exactly this key is in the index.
  bool Contains(const uint8_t* key);

  // --- Maintenance ---------------------------------------------------------------------------
  // Adds a key of Record; a unique index that holds it already raises 9729 and is left as it
  // was. With Place, notes where the key went; IndexKeys is then the number of keys the index
  // holds with the new one (the records of the table), which settles a key added behind the
  // others from the near end of the root.
  void Insert(const uint8_t* key, int32_t record, TKeyPlace* place = nullptr,
              int32_t indexKeys = 0);
  // Removes a key, which must be there (else 8965, with nothing changed).
  void Remove(const uint8_t* key);
  // Adds Keys as one Insert each would, in one descent for each run of them that goes behind
  // every key of the index onto its last leaf: ascending keys are appended there while the
  // leaf has room, and the entries on the way down count them all at once. A key that fills
  // the leaf, or any other, goes in alone.
  void AppendAtRightEdge(const TIndexKeyList& keys);
  // Builds the index, which must be empty, from all its keys: sorted, packed into full leaves
  // left to right, with the levels above built over them. False, with nothing written, when
  // two keys are equal (the key-by-key insert decides which record keeps a unique key).
  bool BulkLoad(const TIndexKeyList& keys);

  // --- Whole-tree walks ---------------------------------------------------------------------
  // Visits every page of the subtree under PageNumber once, at its level (1 for PageNumber):
  // children before their page with ChildrenFirst, else after it. A page met twice, a number
  // outside the pages in use or a level past MAX_INDEX_LEVELS raises 8965 (a damaged tree whose
  // links loop ends the walk rather than running it forever).
  using TPageVisit = std::function<void(const TPage& page, int level)>;
  void Walk(int32_t pageNumber, const TPageVisit& visit, bool childrenFirst);
  // Puts every page of the subtree under PageNumber on the free-page list, once the walk has
  // let go of them all.
  void FreeSubtree(int32_t pageNumber);

  // --- Checks (a damaged tree is false, never an error) ------------------------------------
  // Whether the descent to a key meets parent keys equal to their children's first keys and
  // ends on the key with record Record.
  bool VerifyKey(const uint8_t* key, int32_t record);
  // Whether the subtree under a page is sound: keys ascending, every child starting with its
  // parent's key, all leaves on one level, record numbers within RecordsUsed and, with key
  // statistics, lower-key counts that add up to ExpectedCount. Key (may be null) is the key the
  // page must start with. From the root, each level's left and right links must form one chain.
  bool VerifySubtree(int32_t pageNumber, const uint8_t* key, int32_t expectedCount,
                     int32_t pagesUsed, int32_t recordsUsed);
  // Notes in Keys (reset for this index) the key of every record the index holds, walking the
  // tree once. True only when the tree passes the checks above but for the key counts, and its
  // leaf keys ascend from the first leaf to the last and name no record twice. False (Keys
  // then says nothing) otherwise, also when the keys do not fit in Budget bytes.
  bool GatherKeys(TIndexKeyMap& keys, int64_t budget, int32_t pagesUsed, int32_t recordsUsed);

 private:
  struct TTreeCheck;
  // The descent path of the operation: the level worked on (1 = root), per level the number of
  // the page one level up (0 at the root) and the key position chosen there.
  int32_t GetKeyCounter() const { return FKeyCounters[FLevel - 1]; }
  void SetKeyCounter(int32_t value) { FKeyCounters[FLevel - 1] = value; }
  int32_t GetParentNumber() const { return FParentPages[FLevel - 1]; }
  void SetParentNumber(int32_t value) { FParentPages[FLevel - 1] = value; }
  void StartDescent() {
    FLevel = 1;
    FParentPages.fill(0);
    FKeyCounters.fill(0);
  }
  void IncLevel();
  void DecLevel() {
    if (FLevel > 1) --FLevel;
  }
  int Compare(const uint8_t* first, const uint8_t* second) const {
    return FOrder.Compare(first, second, FKeySize);
  }
  [[noreturn]] void Raise(TErrorCode code) const { FPages.Raise(code); }

  void InsertIntoPage(TPage& insertPage, const uint8_t* key, int32_t record, int32_t lowerKeyCount,
                      TKeyPlace* place);
  void NotePlace(const TPage& leaf, int32_t keyPos, TKeyPlace* place) const;
  // Splits an overflowing page: into halves, or, when the last key of the last page of its
  // level overflowed it (keys arriving in order), by moving that key alone to the new page.
  void SplitPage(TPage& insertPage, TPage& splitPage, bool appended);
  void UpdateUpperKeys(const uint8_t* key);
  // Takes one key off the lower-key count of every entry on the path of the descent, above
  // the level worked on (each page read again by its number).
  void UncountDescent();
  // Appends the ascending keys of Keys from entry First on onto Leaf, the last leaf, while
  // they sort behind its last key and fit; how many it took.
  size_t AppendToLastLeaf(TPage& leaf, const TIndexKeyList& keys, size_t first) const;
  void DeleteFromPage(TPage& deletePage);
  // Removes an emptied page from its level and its entry from the parent.
  void RemoveEmptyPage(TPage& deletePage);
  // Takes an emptied page out of its level's chain and puts it on the free list.
  void UnlinkPage(TPage& page);
  void CollapseRoot(TPage& rootPage);
  void MergeLeftPage(TPage& deletePage, TPage& leftPage);
  void MergeRightPage(TPage& deletePage, TPage& rightPage);
  void BalanceLeftPage(TPage& page, TPage& leftPage);
  void BalanceRightPage(TPage& page, TPage& rightPage);
  // A page of a level of a bottom-up build: its number and the leaf keys below it.
  struct TLevelPage {
    int32_t Number = 0;
    int32_t Count = 0;
  };
  // Takes a new page of PageType for the level, chained behind Page (if any), and makes it Page.
  void StartBulkPage(THeldPage& page, uint8_t pageType, std::vector<TLevelPage>& level,
                     std::vector<uint8_t>& firstKeys, const uint8_t* firstKey) const;
  // The order of the keys of a build; false when two are equal.
  bool SortKeys(const TIndexKeyList& keys, std::vector<uint32_t>& order) const;
  void WalkPages(int32_t pageNumber, int level, TDataBitmap& visited, const TPageVisit& visit,
                 bool childrenFirst);
  // The check of the subtree under a page at Level; KeyCount receives its leaf keys.
  bool CheckSubtree(int32_t pageNumber, const uint8_t* key, int32_t expectedCount, int level,
                    TTreeCheck& check, int32_t& keyCount);

  const TIndexPages FPages;
  const TKeyOrder FOrder;
  bool* FPastLastKey;
  uint16_t FKeySize;
  bool FUnique;
  bool FNoKeyStatistics;
  TIndexCompression FCompression;
  int32_t FLevel = 1;
  std::array<int32_t, MAX_INDEX_LEVELS> FParentPages{};
  std::array<int32_t, MAX_INDEX_LEVELS> FKeyCounters{};
};

}  // namespace norvik
