/*
 * Serves reads and writes from a list of equal chunks, so a file position splits into a chunk
 * index and an offset within it. Each public file operation holds FFileSection while it works on
 * the chunks, the size and the handle's position. Growth goes in a fixed order: add chunks, zero
 * the gap past the old end, then raise FFileSize.
 */
#include "engine/storage/memory_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace norvik {

TMemoryFile::TMemoryFile(TDataEngine* dataEngine, std::string fileName)
    : TBaseFile(dataEngine, std::move(fileName)) {}

int32_t TMemoryFile::CreateNew() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  ResizeFileBuffer(0);
  return TBaseFile::CreateNew();
}

void TMemoryFile::ResizeFileBuffer(int64_t newSize) {
  if (newSize <= 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return;
  }
  // Rounds up: 65536 bytes need one chunk, 65537 need two.
  const int64_t chunks = (newSize + MEMORY_FILE_CHUNK_SIZE - 1) / MEMORY_FILE_CHUNK_SIZE;
  while (static_cast<int64_t>(FFileBuffers.size()) < chunks) {
    FFileBuffers.push_back(std::make_unique_for_overwrite<uint8_t[]>(MEMORY_FILE_CHUNK_SIZE));
  }
  FFileBufferSize = static_cast<int64_t>(FFileBuffers.size()) * MEMORY_FILE_CHUNK_SIZE;
}

void TMemoryFile::ZeroRange(int64_t from, int64_t to) {
  while (from < to) {
    const int32_t within = static_cast<int32_t>(from % MEMORY_FILE_CHUNK_SIZE);
    // Stops at the chunk's end: 65530 to 65546 is cleared as 6 bytes in chunk 0, then 10 in chunk
    // 1.
    const int64_t piece = std::min<int64_t>(to - from, MEMORY_FILE_CHUNK_SIZE - within);
    std::memset(FFileBuffers[from / MEMORY_FILE_CHUNK_SIZE].get() + within, 0, piece);
    from += piece;
  }
}

int32_t TMemoryFile::Read(int32_t handle, void* buffer, int32_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  TFileHandleRecord* record = FindHandle(handle);
  if (!record) return 0;
  const int32_t bytes = ClampRead(*record, count);
  auto* target = static_cast<uint8_t*>(buffer);
  int64_t position = record->FilePos;
  for (int32_t done = 0; done < bytes;) {
    const int64_t chunk = position / MEMORY_FILE_CHUNK_SIZE;
    const int32_t within = static_cast<int32_t>(position % MEMORY_FILE_CHUNK_SIZE);
    const int32_t piece = std::min(bytes - done, MEMORY_FILE_CHUNK_SIZE - within);
    std::memcpy(target + done, FFileBuffers[chunk].get() + within, piece);
    done += piece;
    position += piece;
  }
  record->FilePos = position;
  return bytes;
}

int32_t TMemoryFile::Write(int32_t handle, const void* buffer, int32_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  TFileHandleRecord* record = FindHandle(handle);
  if (!record || count < 0) return 0;
  const int64_t start = record->FilePos;
  // A write of no bytes sets the file size to the handle's position, cutting or growing the file.
  if (count == 0) {
    const int64_t size = std::max<int64_t>(start, 0);
    ResizeFileBuffer(size);
    // Needs the old FFileSize, so it runs before the assignment; when the file shrinks the range
    // is empty and nothing is touched.
    ZeroRange(FFileSize, size);  // a file grown this way reads zeros past its old end
    FFileSize = size;
    return 0;
  }
  // The negative test comes first, so the subtraction cannot overflow, nor can start + count
  // below.
  if (start < 0 || count > INT64_MAX - start) return 0;
  // Taking the larger size keeps an overwrite inside the file from asking for less than its
  // contents. The chunks must exist before ZeroRange and the copy index them.
  ResizeFileBuffer(std::max(FFileSize, start + count));
  // Chunks kept by a truncation still hold old bytes, new ones none yet: a write past the end
  // zeroes the gap.
  ZeroRange(FFileSize, start);
  const auto* source = static_cast<const uint8_t*>(buffer);
  int64_t position = start;
  for (int32_t done = 0; done < count;) {
    const int64_t chunk = position / MEMORY_FILE_CHUNK_SIZE;
    const int32_t within = static_cast<int32_t>(position % MEMORY_FILE_CHUNK_SIZE);
    const int32_t piece = std::min(count - done, MEMORY_FILE_CHUNK_SIZE - within);
    std::memcpy(FFileBuffers[chunk].get() + within, source + done, piece);
    done += piece;
    position += piece;
  }
  record->FilePos = position;
  // Only a write that ends past the old end raises the size.
  FFileSize = std::max(FFileSize, position);
  return count;
}

}  // namespace norvik
