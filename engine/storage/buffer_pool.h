// TBufferPool: the record buffers that caches gave up when they were dropped (a table closed,
// its cache thrown away after another writer's change), kept for the next cache that needs a
// buffer of the same size. Each SQL statement opens its tables afresh, and a statement that
// writes many records fills thousands of buffers: without the pool every one of them is
// allocated, zeroed and freed again by every statement.
//
// The pool holds buffers of a few sizes, up to a number of bytes, and owns them until one is
// taken. It is shared by every session of the process, so each call takes its lock; giving and
// taking never wait for it: when another thread holds it, buffers given are freed and none is
// taken. (So a process made by fork while another thread held the lock goes on without the
// pool instead of waiting forever.) A buffer in the pool belongs to no file: the file that
// takes one makes it its own and initialises it before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/storage/block_buffer.h"

namespace norvik {

// The bytes of the process's pool of record buffers: the buffers of a statement's few thousand
// cached records, not every table's cache.
inline constexpr int64_t RECORD_BUFFER_POOL_BYTES = 1024 * 1024;

class TBufferPool {
 public:
  // At most Capacity bytes of buffers (their block bytes and objects), of at most eight sizes.
  explicit TBufferPool(int64_t capacity) : FCapacity(capacity) {}
  TBufferPool(const TBufferPool&) = delete;
  TBufferPool& operator=(const TBufferPool&) = delete;

  // Keeps Buffer (unheld and in no cache) when there is room for it; frees it otherwise.
  void Give(std::unique_ptr<TBuffer> buffer);
  // The same for each of Buffers (emptied), under one lock. They are kept so that those taken
  // one after another lie in ascending order of memory, as freshly allocated ones would: a
  // cache filled from the pool is walked and written in block order, and buffers in the order
  // of a hash table's buckets would make each step a miss of the processor's caches.
  void GiveAll(std::vector<std::unique_ptr<TBuffer>>& buffers);
  // A buffer of Size block bytes, or null.
  std::unique_ptr<TBuffer> Take(int32_t size);

  // Frees every buffer held.
  void Clear();

  // The buffers and bytes held.
  size_t Count();
  int64_t Bytes();

 private:
  static constexpr size_t MAX_SIZES = 8;
  static int64_t Footprint(int32_t size);
  // Keeps Buffer when there is room, the lock held; false when it does not.
  bool Keep(std::unique_ptr<TBuffer>& buffer);

  std::mutex FLock;
  int64_t FCapacity;
  int64_t FBytes = 0;
  // Per block size, its buffers.
  std::vector<std::pair<int32_t, std::vector<std::unique_ptr<TBuffer>>>> FBySize;
};

}  // namespace norvik
