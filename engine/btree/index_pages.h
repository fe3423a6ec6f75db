// TIndexPages: the pages of one index slot of a table's index file as the B-tree reads and
// writes them: pages by number, the root, and the free-page list that every slot shares.
//
// Page numbers come from pages, and pages from a file: every number is checked before the
// cache is asked for it (a number just past the end would make a new page instead of reading
// one), and a page that the cache holds laid out for another index is refused (8965).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/library/error_codes.h"
#include "engine/storage/held_buffer.h"

namespace norvik {

class TCacheCursor;
class TDataTable;

// Who works on an index: raises the errors of its pages and keys, naming the table and index.
class TIndexErrors {
 public:
  virtual ~TIndexErrors() = default;
  // 8965 for a damaged index, 9729 for a key a unique index already holds, 9479 for a tree
  // that would grow past its levels.
  [[noreturn]] virtual void RaiseIndexError(TErrorCode code) const = 0;
};

class TIndexPages {
 public:
  // Reads go through Table's index cache on behalf of Reader (its read lock, its read-ahead).
  TIndexPages(TDataTable& table, TCacheCursor* reader, const TIndexErrors& errors, int32_t slot)
      : FTable(table), FReader(reader), FErrors(errors), FSlot(slot) {}

  TDataTable& Table() const { return FTable; }
  int32_t Slot() const { return FSlot; }
  [[noreturn]] void Raise(TErrorCode code) const;

  // A page of the slot; false when the read found that another process changed the table (the
  // cache then holds nothing of the old state): the caller lets go of its pages and starts
  // over. Direction 1 or 2: a step to the right or left neighbour of a leaf, which may read
  // ahead.
  bool Get(int32_t pageNumber, THeldPage& page, int32_t direction = 0) const;
  // A page for maintenance, which runs under the write lock: read again while reads report
  // changes.
  void Read(int32_t pageNumber, THeldPage& page) const;
  // The root (of type 0 or 3, with keys, else 8965); false when the index is empty, or, with
  // FoundChanges set, when the read found a change.
  bool GetRoot(THeldPage& page, bool& foundChanges) const;
  // The root for maintenance; false when the index is empty.
  bool ReadRoot(THeldPage& page) const;
  // The root of the slot's data pages (type 4, else 8965); false when it has none.
  bool ReadDataRoot(THeldPage& page) const;
  int32_t GetRootNumber() const;
  void SetRootNumber(int32_t pageNumber) const;
  int32_t GetDataRootNumber() const;
  void SetDataRootNumber(int32_t pageNumber) const;
  // Takes the head of the free-page list (a new page at the end of the file when the list is
  // empty), emptied and laid out for the slot.
  void TakeFree(THeldPage& page) const;
  // Puts a page at the head of the free-page list with no keys.
  void Free(TPage& page) const;
  // A free-standing page laid out for the slot.
  std::unique_ptr<TPage> Create() const;

 private:
  TDataTable& FTable;
  TCacheCursor* FReader;
  const TIndexErrors& FErrors;
  int32_t FSlot;
};

}  // namespace norvik
