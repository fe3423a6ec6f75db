/*
 * Maintains the bucket chains that Find walks. Insert takes ownership through a raw pointer and
 * Extract returns it. A buffer's number must not change while it is listed, because it selects the
 * bucket.
 */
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
  // Grows before linking, since growth changes the bucket index. With 16 buckets, the fifth insert
  // finds 4 x 4 >= 16 and doubles them to 32.
  if (FCount * BUCKETS_PER_BUFFER >= FBuckets.size()) Grow();
  TBuffer* raw = buffer.release();
  if (raw->FNumber > FHighest) FHighest = raw->FNumber;
  Link(raw);
  ++FCount;
  return raw;
}

std::unique_ptr<TBuffer> TBlockMap::Extract(TBuffer* buffer) {
  if (FBuckets.empty()) return nullptr;
  TBucket& bucket = FBuckets[Bucket(buffer->FNumber)];
  // Walks the links rather than the buffers, so unlinking the head needs no special case.
  for (TBuffer** link = &bucket.Head; *link; link = &(*link)->FHashNext) {
    if (*link != buffer) continue;
    *link = buffer->FHashNext;
    buffer->FHashNext = nullptr;
    // Find trusts this number without reading the buffer, so it must follow the new head.
    bucket.Number = bucket.Head ? bucket.Head->FNumber : 0;
    --bucket.Count;
    --FCount;
    return std::unique_ptr<TBuffer>(buffer);
  }
  return nullptr;
}

void TBlockMap::Link(TBuffer* buffer) {
  TBucket& bucket = FBuckets[Bucket(buffer->FNumber)];
  buffer->FHashNext = bucket.Head;
  bucket.Head = buffer;
  bucket.Number = buffer->FNumber;
  ++bucket.Count;
}

void TBlockMap::Grow() {
  // 32 - FShift is the current bit count: a shift of 28 means 16 buckets, and growth gives 5 bits
  // and a shift of 27.
  const uint32_t bits = FBuckets.empty() ? FIRST_BUCKET_BITS : 32 - FShift + 1;
  std::vector<TBucket> old(size_t{1} << bits);
  old.swap(FBuckets);
  FShift = 32 - bits;
  for (const TBucket& bucket : old) {
    for (TBuffer* buffer = bucket.Head; buffer;) {
      // Saved first because Link overwrites FHashNext.
      TBuffer* next = buffer->FHashNext;
      Link(buffer);
      buffer = next;
    }
  }
}

}  // namespace norvik
