// The data pages of an index slot (type 4): a chain that starts at the slot's data root and
// follows RightNumber, holding a stream of values of the slot's owner (the full-text index keeps
// its parameters there). A value never straddles two pages: one that does not fit the rest of a
// page starts at offset 0 of the next.
//
// Sizes and links come from the file: a value longer than a page's data area, a link outside the
// pages in use, a page of another type, or a chain longer than the file holds (one that loops)
// raise 8965 through the pages' TIndexErrors. The chain is read and written under the table's
// lock; a read that reports another writer's change is made again.
#pragma once

#include <cstdint>

#include "engine/btree/index_pages.h"
#include "engine/storage/held_buffer.h"

namespace norvik {

class TDataPageReader {
 public:
  explicit TDataPageReader(const TIndexPages& pages) : FPages(pages) {}
  // Stands on the data root; false when the slot has none.
  bool Open();
  // The next Count bytes (stay valid until the next read), or a signed 32-bit little-endian
  // value.
  const uint8_t* ReadBytes(int32_t count);
  int32_t ReadInt32();

 private:
  // Moves to the next page when Size bytes do not fit from the position.
  void Reserve(int32_t size);

  const TIndexPages FPages;
  THeldPage FPage;
  int32_t FPosition = 0;
  int32_t FPagesVisited = 0;
};

class TDataPageWriter {
 public:
  // Writes from the start of the chain, over its pages as far as they go, then on pages taken
  // from the free-page list; a slot without a data root gets one.
  explicit TDataPageWriter(const TIndexPages& pages);
  // Bytes a page holds: no value may be longer.
  int32_t Area() const { return FPage->GetPageBufferSize(); }
  void WriteBytes(const void* bytes, int32_t count);
  void WriteInt32(int32_t value);

 private:
  void Reserve(int32_t size);

  const TIndexPages FPages;
  THeldPage FPage;
  int32_t FPosition = 0;
};

}  // namespace norvik
