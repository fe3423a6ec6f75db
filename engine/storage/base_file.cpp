/*
 * Keeps the bookkeeping of a shared file: its handles with their positions, its size and its
 * byte-range locks. No bytes are moved here, so Read and Write ignore the buffer and only work out
 * counts and positions. FFileSection is taken around handles and size, FLockSection around the
 * lock list, and no method here holds both. The file section is entered again by nested calls, so
 * it must be re-entrant. AddHandle, FindHandle and ClampRead take no section and rely on the
 * caller holding it.
 */
#include "engine/storage/base_file.h"

#include <algorithm>
#include <mutex>

#include "engine/library/os_system.h"

namespace norvik {

TBaseFile::TBaseFile(TDataEngine* dataEngine, std::string fileName)
    : FDataEngine(dataEngine), FFileName(std::move(fileName)) {
  FHandlesList.reserve(DEFAULT_HANDLE_COUNT);
}

int64_t TBaseFile::GetFileSize() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  return FFileSize;
}

// Numbers count up from 1 and are not given out again after Close, so an old number does not reach
// a newer handle.
int32_t TBaseFile::AddHandle() {
  FHandlesList.push_back({++FLastHandle, 0});
  return FLastHandle;
}

// The pointer is into the vector, so it holds only until a handle is added or dropped; keep the
// file section while using it.
TFileHandleRecord* TBaseFile::FindHandle(int32_t handle) {
  for (TFileHandleRecord& record : FHandlesList) {
    if (record.Handle == handle) return &record;
  }
  return nullptr;
}

// Handles already open keep their positions; one now beyond the end reads 0 bytes.
int32_t TBaseFile::CreateNew() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  FFileSize = 0;
  return AddHandle();
}

int32_t TBaseFile::Open() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  return AddHandle();
}

void TBaseFile::Close(int32_t handle) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  auto found = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                            [handle](const TFileHandleRecord& r) { return r.Handle == handle; });
  if (found == FHandlesList.end()) return;
  FHandlesList.erase(found);
}

int32_t TBaseFile::Rename(const std::string& newName) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  FFileName = newName;
  return 0;
}

int32_t TBaseFile::Delete() {
  return 0;
}

// With size 100 and position 90, a count of 20 gives 10; at position 100 it gives 0. The minimum
// is taken in 64 bits, so a large remainder is not cut before the comparison.
int32_t TBaseFile::ClampRead(TFileHandleRecord& record, int32_t count) const {
  if (count <= 0 || record.FilePos < 0 || record.FilePos >= FFileSize) return 0;
  return static_cast<int32_t>(std::min<int64_t>(count, FFileSize - record.FilePos));
}

int32_t TBaseFile::Read(int32_t handle, void*, int32_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  TFileHandleRecord* record = FindHandle(handle);
  if (!record) return 0;
  const int32_t bytes = ClampRead(*record, count);
  record->FilePos += bytes;
  return bytes;
}

// The section is held over the whole batch, so no other thread can move the handle between a Seek
// and its Read.
void TBaseFile::ReadBatch(int32_t handle, TOSReadRequest* requests, size_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  for (size_t i = 0; i < count; ++i) {
    TOSReadRequest& request = requests[i];
    Seek(handle, 0, request.Offset);
    request.Result = Read(handle, request.Buffer, static_cast<int32_t>(request.Count));
    request.Error = 0;
  }
}

int32_t TBaseFile::Write(int32_t handle, const void*, int32_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  TFileHandleRecord* record = FindHandle(handle);
  if (!record || count < 0) return 0;
  // The end can move either way: at position 40 a file of 100 bytes is cut to 40, at position 150
  // it grows to 150.
  if (count == 0) {
    FFileSize = record->FilePos;
    return 0;
  }
  record->FilePos += count;
  // Overwriting inside the file leaves its size alone; 20 bytes written at 90 in a file of 100
  // make it 110.
  FFileSize = std::max(FFileSize, record->FilePos);
  return count;
}

bool TBaseFile::Flush() {
  return true;
}

int64_t TBaseFile::Seek(int32_t handle, int32_t origin, int64_t offset) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  TFileHandleRecord* record = FindHandle(handle);
  if (!record) return 0;
  switch (origin) {
    case 0:
      record->FilePos = offset;
      break;
    case 1:
      record->FilePos += offset;
      break;
    default:
      // GetFileSize is virtual, so a derived file's own measure of its end is used.
      record->FilePos = GetFileSize() + offset;
      break;
  }
  return record->FilePos;
}

bool TBaseFile::Lock(int64_t length, int64_t offset) {
  if (length <= 0 || offset < 0 || length - 1 > INT64_MAX - offset) return false;
  std::lock_guard<TCriticalSection> guard(FLockSection);
  // The list is sorted by BeginOffset and its ranges never overlap, so only the first range at or
  // after the offset and the one before it can conflict. With 10-19 and 30-39 held, 10 bytes at 20
  // fit, but 10 bytes at 21 would end at 30 and are refused.
  auto next = std::lower_bound(
      FLocksList.begin(), FLocksList.end(), offset,
      [](const TLockRecord& lock, int64_t value) { return lock.BeginOffset < value; });
  if (next != FLocksList.end() && next->BeginOffset <= offset + (length - 1)) return false;
  if (next != FLocksList.begin() && std::prev(next)->EndOffset >= offset) return false;
  // The list grows as a vector does: reserving thousands of entries up front cost every file
  // that takes a lock a large allocation of its own (192 KB, past the allocator's small sizes).
  FLocksList.insert(next, {offset, offset + (length - 1), length});
  return true;
}

bool TBaseFile::LockRun(int64_t length, int64_t offset, int64_t count) {
  // Dividing keeps the start of the last lock from overflowing; Lock checks its end.
  if (offset < 0 || length <= 0 || count <= 0 || count - 1 > (INT64_MAX - offset) / length) {
    return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    // When lock 3 fails, locks 2, 1 and 0 are given back.
    if (Lock(length, offset + i * length)) continue;
    while (i-- > 0) Unlock(length, offset + i * length);
    return false;
  }
  return true;
}

// The offset must be the start of a held range, which goes whole whatever the length. With
// 100-109, 110-119 and 120-129 held, 20 bytes at 100 free the first two.
bool TBaseFile::Unlock(int64_t length, int64_t offset) {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  auto found = std::lower_bound(
      FLocksList.begin(), FLocksList.end(), offset,
      [](const TLockRecord& lock, int64_t value) { return lock.BeginOffset < value; });
  if (found == FLocksList.end() || found->BeginOffset != offset) return false;
  // With it go the held ranges that adjoin it within the length (a run of record locks).
  const int64_t last = length > 0 && length - 1 <= INT64_MAX - offset ? offset + (length - 1) : 0;
  auto end = std::next(found);
  while (end != FLocksList.end() && end->BeginOffset == std::prev(end)->EndOffset + 1 &&
         end->EndOffset <= last) {
    ++end;
  }
  FLocksList.erase(found, end);
  return true;
}

bool TBaseFile::UnlockRanges(const TOSLockSpan* spans, size_t count) {
  // Unlock stands first in the && below, so the remaining spans are still tried after one fails.
  bool unlocked = true;
  for (size_t i = 0; i < count; ++i)
    unlocked = Unlock(spans[i].Length, spans[i].Offset) && unlocked;
  return unlocked;
}

// Applies the neighbour test of Lock without inserting; an invalid range counts as not locked.
bool TBaseFile::IsLocked(int64_t length, int64_t offset) {
  if (length <= 0 || offset < 0 || length - 1 > INT64_MAX - offset) return false;
  std::lock_guard<TCriticalSection> guard(FLockSection);
  auto next = std::lower_bound(
      FLocksList.begin(), FLocksList.end(), offset,
      [](const TLockRecord& lock, int64_t value) { return lock.BeginOffset < value; });
  return (next != FLocksList.end() && next->BeginOffset <= offset + (length - 1)) ||
         (next != FLocksList.begin() && std::prev(next)->EndOffset >= offset);
}

int32_t TBaseFile::GetLockCount() {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  return static_cast<int32_t>(FLocksList.size());
}

}  // namespace norvik
