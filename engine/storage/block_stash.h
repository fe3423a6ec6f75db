// TBlockStash: copies of blocks that a statement read once and is about to visit again, kept
// beside a block cache that is too small to hold them until then. An UPDATE or DELETE first
// reads the records that its WHERE clause selects, then goes back to each of them to write it:
// with the copies the second visit needs no read.
//
// The stash only keeps and hands out bytes; its file (TBufferedFile) keeps it true to the
// stored blocks: it forgets a block whose cached copy was changed, made anew or written, and
// everything when the cache is dropped (which is how another writer's change is met) or the
// file is cut. A copy serves only a miss of the cache, so a cached block always wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace norvik {

class TBlockStash {
 public:
  // Copies beyond this many bytes in all are not kept.
  static constexpr int64_t MAX_BYTES = 8 << 20;

  // Starts keeping copies of blocks of BlockSize bytes; those kept before are dropped.
  void Start(int32_t blockSize);
  // Stops keeping further copies; those kept stay until Clear.
  void Stop() { FKeeping = false; }
  bool Empty() const { return FSlots.empty(); }
  size_t Count() const { return FSlots.size(); }

  // Keeps a copy of block Number's bytes while keeping and within MAX_BYTES; a block kept
  // already keeps its first copy. (Asked for every block a walk reads: the check is inline.)
  void Keep(int32_t number, const uint8_t* data) {
    if (FKeeping) KeepCopy(number, data);
  }
  // The copy of block Number, or null. It stays valid until the next Take, whatever else the
  // stash does meanwhile (the caller may make room in its cache, which may write and so forget
  // copies).
  const uint8_t* Take(int32_t number);
  // (Asked for every block made anew or put back changed: the check is inline.)
  void Forget(int32_t number) {
    if (!FSlots.empty()) FSlots.erase(number);
  }
  // Forgets blocks First to Last.
  void ForgetBlocks(int32_t first, int32_t last);
  // Forgets every copy (the memory is given back); keeping goes on as it was.
  void Forget();
  // Stops keeping and forgets every copy, the one taken last too.
  void Clear() {
    Stop();
    Forget();
    std::vector<uint8_t>().swap(FTaken);
  }

 private:
  void KeepCopy(int32_t number, const uint8_t* data);

  bool FKeeping = false;
  int32_t FBlockSize = 0;
  std::vector<uint8_t> FBytes;
  // The copy that Take handed out.
  std::vector<uint8_t> FTaken;
  // Block number -> offset of its copy in FBytes.
  std::unordered_map<int32_t, size_t> FSlots;
};

}  // namespace norvik
