/*
 * Reads and writes a stream of values laid over a chain of linked pages. Reader and writer pass
 * each value through their own Reserve, which moves to the next page under the same rule, so a
 * reader must ask for the same sizes in the same order as they were written. Nothing in the chain
 * marks the end of the stream.
 */
#include "engine/btree/data_page_chain.h"

#include <cstring>

#include "engine/library/stored_bytes.h"
#include "engine/storage/data_table.h"

namespace norvik {

// --- Reading -------------------------------------------------------------------------------------

bool TDataPageReader::Open() {
  FPosition = 0;
  FPagesVisited = 1;
  return FPages.ReadDataRoot(FPage);
}

void TDataPageReader::Reserve(int32_t size) {
  const int32_t area = FPage->GetPageBufferSize();
  if (size < 0 || size > area) FPages.Raise(NORVIK_INDEXCORRUPT);
  // With an area of 1000 and a position of 998, a 4-byte value is read from offset 0 of the next
  // page and the last 2 bytes are skipped.
  if (FPosition + size <= area) return;
  const int32_t next = FPage->GetRightNumber();
  // A chain that loops would be read forever.
  if (next <= 0 || ++FPagesVisited > FPages.Table().GetPagesUsed()) {
    FPages.Raise(NORVIK_INDEXCORRUPT);
  }
  FPages.Read(next, FPage);
  FPosition = 0;
  if (FPage->GetPageType() != DATA_NODE) FPages.Raise(NORVIK_INDEXCORRUPT);
}

const uint8_t* TDataPageReader::ReadBytes(int32_t count) {
  Reserve(count);
  const uint8_t* bytes = FPage->GetData() + FPosition;
  FPosition += count;
  return bytes;
}

int32_t TDataPageReader::ReadInt32() {
  return GetInt32(ReadBytes(4));
}

// --- Writing -------------------------------------------------------------------------------------

TDataPageWriter::TDataPageWriter(const TIndexPages& pages) : FPages(pages) {
  if (!FPages.ReadDataRoot(FPage)) {
    FPages.TakeFree(FPage);
    FPages.SetDataRootNumber(FPage->GetNumber());
  }
  FPage->SetPageType(DATA_NODE);
  FPage->SetIsDirty(true);
}

void TDataPageWriter::Reserve(int32_t size) {
  if (FPosition + size <= FPage->GetPageBufferSize()) return;
  const int32_t current = FPage->GetNumber();
  const int32_t next = FPage->GetRightNumber();
  THeldPage following;
  // Pages of an earlier stream are used again. A link to the page itself or outside the pages in
  // use counts as the end of the chain and is replaced.
  if (next >= 1 && next != current && next <= FPages.Table().GetPagesUsed()) {
    FPages.Read(next, following);
  } else {
    FPages.TakeFree(following);
    FPage->SetRightNumber(following->GetNumber());
  }
  following->SetPageType(DATA_NODE);
  following->SetIsDirty(true);
  // The link to the new page has to be set before this, while FPage is still the old page.
  FPage = std::move(following);
  FPosition = 0;
}

void TDataPageWriter::WriteBytes(const void* bytes, int32_t count) {
  Reserve(count);
  std::memcpy(FPage->GetData() + FPosition, bytes, static_cast<size_t>(count));
  FPosition += count;
}

void TDataPageWriter::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  WriteBytes(bytes, 4);
}

}  // namespace norvik
