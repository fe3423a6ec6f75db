#include "engine/storage/block_map.h"

#include <utility>

namespace norvik {

namespace {

constexpr uint32_t FIRST_BUCKET_BITS = 4;

}  // namespace

TBlockMap::~TBlockMap() {
  Clear([](std::unique_ptr<TBuffer>&&) {});
}

TBuffer* TBlockMap::Insert(std::unique_ptr<TBuffer> buffer) {
  if (FCount >= FBuckets.size()) Grow();
  TBuffer* raw = buffer.release();
  if (raw->FNumber > FHighest) FHighest = raw->FNumber;
  Link(raw);
  ++FCount;
  return raw;
}

std::unique_ptr<TBuffer> TBlockMap::Extract(TBuffer* buffer) {
  if (FBuckets.empty()) return nullptr;
  for (TBuffer** link = &FBuckets[Bucket(buffer->FNumber)]; *link; link = &(*link)->FHashNext) {
    if (*link != buffer) continue;
    *link = buffer->FHashNext;
    buffer->FHashNext = nullptr;
    --FCount;
    return std::unique_ptr<TBuffer>(buffer);
  }
  return nullptr;
}

void TBlockMap::Link(TBuffer* buffer) {
  TBuffer*& head = FBuckets[Bucket(buffer->FNumber)];
  buffer->FHashNext = head;
  head = buffer;
}

void TBlockMap::Grow() {
  const uint32_t bits = FBuckets.empty() ? FIRST_BUCKET_BITS : 32 - FShift + 1;
  std::vector<TBuffer*> old(size_t{1} << bits, nullptr);
  old.swap(FBuckets);
  FShift = 32 - bits;
  for (TBuffer* head : old) {
    for (TBuffer* buffer = head; buffer;) {
      TBuffer* next = buffer->FHashNext;
      Link(buffer);
      buffer = next;
    }
  }
}

}  // namespace norvik
