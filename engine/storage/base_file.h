// TBaseFile: the one shared object of a file in the process, on disk (TPhysicalFile) or in
// memory (TMemoryFile).
//
// The engine object keeps every shared file in one of its two sorted file lists (by name) and
// hands out engine handles on it: each handle has its own position, so two tables or sessions
// that use one file never move each other's place. All seeks and transfers hold the file's
// section; a caller that seeks and then reads or writes holds it across both (LockFile).
//
// Byte-range locks are kept per shared file, not per handle: any two locks that overlap
// conflict, whichever handle or session took them, so two sessions of one process exclude each
// other exactly as two processes do. Locks never nest and are not counted.
//
// Operations return a handle number, a count or 0 on success and the negated engine code on
// failure (-11010 for a missing file, -11013 for one in use); they never raise. Read and
// Write return -1 when the system call fails, with its native error recorded for the thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/os_files.h"
#include "engine/library/os_sync.h"

namespace norvik {

class TDataEngine;

// One byte-range lock held in memory; EndOffset is inclusive.
struct TLockRecord {
  int64_t BeginOffset = 0;
  int64_t EndOffset = 0;
  int64_t ByteLength = 0;
};

// One engine handle on a shared file and its position.
struct TFileHandleRecord {
  int32_t Handle = 0;
  int64_t FilePos = 0;
};

inline constexpr int32_t DEFAULT_HANDLE_COUNT = 64;

class TBaseFile {
 public:
  TBaseFile(TDataEngine* dataEngine, std::string fileName);
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // The file's size; the physical file asks the system (-1 when that fails).
  virtual int64_t GetFileSize();

  // Opens (creates anew) the file and returns a new handle at position 0, or the negated
  // engine code of the failure. The open mode is taken from the flags below.
  virtual int32_t CreateNew();
  virtual int32_t Open();
  // Drops a handle; an unknown handle is ignored.
  virtual void Close(int32_t handle);
  // Renames or deletes the file itself; 0 or a negated engine code.
  virtual int32_t Rename(const std::string& newName);
  virtual int32_t Delete();

  // Count bytes at the handle's position, which advances by the bytes moved. A read from a
  // position outside the file gives 0; a write of 0 bytes sets the end of the file at the
  // handle's position.
  virtual int32_t Read(int32_t handle, void* buffer, int32_t count);
  // Reads each request (TOSReadRequest: Count bytes at Offset) as Read at that position would,
  // filling in its Result; the system file reads them in one batch. The handle's position is
  // left wherever the reads leave it.
  virtual void ReadBatch(int32_t handle, TOSReadRequest* requests, size_t count);
  virtual int32_t Write(int32_t handle, const void* buffer, int32_t count);
  // Forces the file's contents to the device; false when that fails.
  virtual bool Flush();
  // Origin 0 from the start, 1 from the handle's position, 2 from the end; returns the new
  // position (0 for an unknown handle).
  int64_t Seek(int32_t handle, int32_t origin, int64_t offset);

  // A read-only view of the file's first Length bytes that shows every write to them, by any
  // handle or process, without a call; null when the file has none (in memory) or it cannot
  // be had. It stays valid while any handle of the file is open.
  virtual const uint8_t* MapHead(int32_t length) { return nullptr; }
  // The view MapHead has already made, its length in Length; null when none (never maps).
  virtual const uint8_t* MadeHeadView(int32_t& length) {
    length = 0;
    return nullptr;
  }
  // Counts a look at the head by a reader that could do without a view; true once the looks
  // since the system handle opened reach Threshold (a view is then worth making). A file that
  // can't map its head never says so.
  virtual bool CountHeadLook(int32_t threshold) { return false; }

  // Non-blocking byte-range lock and unlock; false on a conflict or failure.
  virtual bool Lock(int64_t length, int64_t offset);
  virtual bool Unlock(int64_t length, int64_t offset);
  // Count locks of Length bytes each, one after another from Offset, taken together: all or
  // none. Each is then held and given back as if locked on its own.
  virtual bool LockRun(int64_t length, int64_t offset, int64_t count);
  // Unlocks Count ranges (each a lock or a run of adjoining locks), in ascending order without
  // overlap, in as few system calls as keep every other lock as it is; false when any stays
  // locked. Here: each on its own.
  virtual bool UnlockRanges(const TOSLockSpan* spans, size_t count);
  // Whether any lock, of any handle or (on disk) process, covers a byte of the range; takes
  // nothing.
  virtual bool IsLocked(int64_t length, int64_t offset);

  void LockFileSection() { FFileSection.lock(); }
  void UnlockFileSection() { FFileSection.unlock(); }
  void LockLockSection() { FLockSection.lock(); }
  void UnlockLockSection() { FLockSection.unlock(); }

  const std::string& GetFileName() const { return FFileName; }
  // The handles open on the file.
  int32_t GetUseCount() const { return static_cast<int32_t>(FHandlesList.size()); }
  int32_t GetLockCount();

  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;

 protected:
  // Registers a new handle at position 0 and returns its number.
  int32_t AddHandle();
  // The handle's record, or null.
  TFileHandleRecord* FindHandle(int32_t handle);
  // Base bookkeeping of a transfer: the bytes that a read may move, and the position change.
  int32_t ClampRead(TFileHandleRecord& record, int32_t count) const;

  TDataEngine* FDataEngine;
  TCriticalSection FLockSection;
  TCriticalSection FFileSection;
  std::string FFileName;
  int64_t FFileSize = 0;
  std::vector<TLockRecord> FLocksList;
  std::vector<TFileHandleRecord> FHandlesList;
  int32_t FLastHandle = 0;

  friend class TDataEngine;
};

}  // namespace norvik
