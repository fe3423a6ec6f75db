#include "engine/storage/buffer_pool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

namespace norvik {

namespace {

// Below this many, a comparison sort is as quick.
constexpr size_t RADIX_SORT_FROM = 64;
constexpr int RADIX_BITS = 11;

// Puts Buffers in descending order of address. A dropped cache gives back thousands of
// buffers at every statement's close; a radix sort over the address bits in which they
// differ (the few megabytes a cache spans take two or three passes) is several times quicker
// than comparing them.
void SortByAddressDescending(std::vector<TBuffer*>& buffers) {
  if (buffers.size() < RADIX_SORT_FROM) {
    std::sort(buffers.begin(), buffers.end(), std::greater<const TBuffer*>());
    return;
  }
  // Ascending order of the complemented address is descending order of the address.
  const auto key = [](const TBuffer* buffer) { return ~reinterpret_cast<uintptr_t>(buffer); };
  uintptr_t differing = 0;
  const uintptr_t first = key(buffers.front());
  for (const TBuffer* buffer : buffers) differing |= key(buffer) ^ first;
  std::vector<TBuffer*> sorted(buffers.size());
  constexpr int ADDRESS_BITS = std::numeric_limits<uintptr_t>::digits;
  for (int shift = std::countr_zero(differing); shift < ADDRESS_BITS && (differing >> shift) != 0;
       shift += RADIX_BITS) {
    std::array<size_t, size_t{1} << RADIX_BITS> starts{};
    const auto digit = [&](const TBuffer* buffer) {
      return static_cast<size_t>((key(buffer) >> shift) & ((uintptr_t{1} << RADIX_BITS) - 1));
    };
    for (const TBuffer* buffer : buffers) ++starts[digit(buffer)];
    size_t at = 0;
    for (size_t& start : starts) at += std::exchange(start, at);
    for (TBuffer* buffer : buffers) sorted[starts[digit(buffer)]++] = buffer;
    buffers.swap(sorted);
  }
}

}  // namespace

int64_t TBufferPool::Footprint(int32_t size) {
  return int64_t{size} + static_cast<int64_t>(sizeof(TBuffer));
}

bool TBufferPool::Keep(std::unique_ptr<TBuffer>& buffer) {
  const int32_t size = buffer->GetSize();
  if (FBytes + Footprint(size) > FCapacity) return false;
  std::vector<std::unique_ptr<TBuffer>>* kept = nullptr;
  for (auto& [bucketSize, buffers] : FBySize) {
    if (bucketSize == size) kept = &buffers;
  }
  if (!kept) {
    if (FBySize.size() >= MAX_SIZES) return false;
    kept = &FBySize.emplace_back(size, std::vector<std::unique_ptr<TBuffer>>()).second;
  }
  kept->push_back(std::move(buffer));
  FBytes += Footprint(size);
  return true;
}

void TBufferPool::Give(std::unique_ptr<TBuffer> buffer) {
  if (!buffer) return;
  std::unique_lock<std::mutex> lock(FLock, std::try_to_lock);
  if (lock.owns_lock()) Keep(buffer);
}

void TBufferPool::GiveAll(std::vector<std::unique_ptr<TBuffer>>& buffers) {
  {
    std::unique_lock<std::mutex> lock(FLock, std::try_to_lock);
    if (lock.owns_lock()) {
      // Only the first ones that there is room for are kept (a dropped cache may hold many
      // times more), and only they are put in order: as raw pointers, which sort several times
      // faster than their owners.
      std::vector<TBuffer*> kept;
      // Reserved before any buffer leaves its owner, so that none is lost to a failed growth.
      kept.reserve(buffers.size());
      int64_t room = FCapacity - FBytes;
      for (std::unique_ptr<TBuffer>& buffer : buffers) {
        if (!buffer) continue;
        const int64_t footprint = Footprint(buffer->GetSize());
        if (footprint > room) break;
        room -= footprint;
        kept.push_back(buffer.release());
      }
      // Taken from the back: the highest address goes in first.
      SortByAddressDescending(kept);
      for (TBuffer* raw : kept) {
        std::unique_ptr<TBuffer> buffer(raw);
        if (!Keep(buffer)) buffers.push_back(std::move(buffer));
      }
    }
  }
  // Those not kept are freed outside the lock.
  buffers.clear();
}

std::unique_ptr<TBuffer> TBufferPool::Take(int32_t size) {
  std::unique_lock<std::mutex> lock(FLock, std::try_to_lock);
  if (!lock.owns_lock()) return nullptr;
  for (auto& [bucketSize, buffers] : FBySize) {
    if (bucketSize != size || buffers.empty()) continue;
    std::unique_ptr<TBuffer> buffer = std::move(buffers.back());
    buffers.pop_back();
    FBytes -= Footprint(size);
    return buffer;
  }
  return nullptr;
}

void TBufferPool::Clear() {
  std::vector<std::pair<int32_t, std::vector<std::unique_ptr<TBuffer>>>> held;
  {
    std::lock_guard<std::mutex> lock(FLock);
    held.swap(FBySize);
    FBytes = 0;
  }
}

size_t TBufferPool::Count() {
  std::lock_guard<std::mutex> lock(FLock);
  size_t count = 0;
  for (const auto& bucket : FBySize) count += bucket.second.size();
  return count;
}

int64_t TBufferPool::Bytes() {
  std::lock_guard<std::mutex> lock(FLock);
  return FBytes;
}

}  // namespace norvik
