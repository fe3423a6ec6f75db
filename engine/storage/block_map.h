// TBlockMap: the block cache's lookup of its buffers by block number, owning them.
//
// A chained hash table whose chains run through the buffers themselves (TBuffer::FHashNext):
// listing a buffer allocates nothing, and a lookup is one multiply, one bucket load and, the
// table keeping four buckets a buffer, mostly a single comparison. Each bucket keeps the number
// of its first buffer and the length of its chain, so that a lookup of a block that is not
// cached (every record of a walk through the file's window) mostly ends at the bucket without
// touching a buffer, which is a cache miss of its own; so does the removal of a buffer that
// heads its chain. (With a bucket a buffer, a cache of records that evicts one for every record
// it reads walked chains through cold buffers often enough to take a quarter longer.) Block
// numbers come in runs (a walk, an append), so the bucket is taken from the top bits of the
// number times an odd constant rather than from its low bits. The buckets double when the buffers pass a
// quarter of them and are kept when the map is emptied; the order of ForEach is the buckets'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/block_buffer.h"

namespace norvik {

class TBlockMap {
 public:
  TBlockMap() = default;
  ~TBlockMap();
  TBlockMap(const TBlockMap&) = delete;
  TBlockMap& operator=(const TBlockMap&) = delete;

  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }

  // The buffer of block Number, or null. A block past every number listed since the map was
  // last emptied (a block appended at the end of the file) is answered without a look at the
  // buckets.
  TBuffer* Find(int32_t number) const {
    if (number > FHighest || FBuckets.empty()) return nullptr;
    const TBucket& bucket = FBuckets[Bucket(number)];
    // An empty bucket's head is null, whatever number it shows.
    if (bucket.Number == number) return bucket.Head;
    if (bucket.Count <= 1) return nullptr;
    for (TBuffer* buffer = bucket.Head->FHashNext; buffer; buffer = buffer->FHashNext) {
      if (buffer->FNumber == number) return buffer;
    }
    return nullptr;
  }

  // Lists Buffer under its number, which no listed buffer has, and takes it over.
  TBuffer* Insert(std::unique_ptr<TBuffer> buffer);
  // Takes Buffer out of the map and hands it back; null when it is not listed.
  std::unique_ptr<TBuffer> Extract(TBuffer* buffer);

  // Calls Visit with every listed buffer.
  template <typename TVisit>
  void ForEach(TVisit&& visit) const {
    for (const TBucket& bucket : FBuckets) {
      for (TBuffer* buffer = bucket.Head; buffer;) {
        TBuffer* next = buffer->FHashNext;
        visit(buffer);
        buffer = next;
      }
    }
  }

  // Empties the map, handing every buffer to Dispose (a std::unique_ptr<TBuffer>&&), which
  // keeps it or lets it go.
  template <typename TDispose>
  void Clear(TDispose&& dispose) {
    for (TBucket& bucket : FBuckets) {
      for (TBuffer* buffer = bucket.Head; buffer;) {
        TBuffer* next = buffer->FHashNext;
        buffer->FHashNext = nullptr;
        dispose(std::unique_ptr<TBuffer>(buffer));
        buffer = next;
      }
      bucket = TBucket();
    }
    FCount = 0;
    FHighest = INT32_MIN;
  }

 private:
  // The chain of one bucket: its first buffer, that buffer's number (0 when empty: no block
  // has it) and how many buffers it holds.
  struct TBucket {
    TBuffer* Head = nullptr;
    int32_t Number = 0;
    int32_t Count = 0;
  };

  size_t Bucket(int32_t number) const {
    return static_cast<size_t>((static_cast<uint32_t>(number) * 0x9E3779B1u) >> FShift);
  }
  // Puts Buffer at the head of its bucket's chain.
  void Link(TBuffer* buffer);
  // Doubles the buckets (16 the first time) and lists every buffer again.
  void Grow();

  // The buckets kept for each listed buffer, at least.
  static constexpr size_t BUCKETS_PER_BUFFER = 4;

  std::vector<TBucket> FBuckets;
  // 32 minus the bits of the bucket count.
  uint32_t FShift = 32;
  size_t FCount = 0;
  // No listed buffer has a higher number (a bound: extracting one leaves it as it is).
  int32_t FHighest = INT32_MIN;
};

}  // namespace norvik
