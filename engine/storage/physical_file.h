// TPhysicalFile: a shared file on disk.
//
// All engine handles of the file share one operating-system handle, opened by the first of
// them and closed with the last; each engine handle keeps its own position. The open mode
// (exclusive, read-only, temporary, hidden) is taken from the flags when the system handle is
// opened. Byte-range locks are system locks on the shared handle, which the system keeps per
// handle: a second lock that overlaps one already held fails, within the process as between
// processes.
//
// The head of the file can be mapped (MapHead) for readers that look at a few bytes often,
// such as the update stamp of a table header; the view goes with the system handle.
//
// A closed file may be kept (Park): when its last engine handle goes, a writable, shared,
// non-temporary file keeps its system handle (and head view) with its share mode given back,
// so that to every other open, delete or rename the file is closed; the next shared, writable
// open of the name takes it up again when the name still leads to the same file and the
// process is the one that opened it (a forked child opens afresh) through the same system layer,
// and opens afresh otherwise.
// The engine decides which parked files stay (data_engine_files.cpp). A table's static
// information may stay with the handle too (KeepState, kept_file_state.h); it goes with it.
//
// A file created with FMustBeNew or FTemporary is made atomically and never replaces anything
// of its name (no truncation of a file that another process has just made, no symbolic link
// followed); a temporary file is private to its user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/base_file.h"
#include "engine/storage/kept_file_state.h"

namespace norvik {

class TPhysicalFile final : public TBaseFile {
 public:
  TPhysicalFile(TDataEngine* dataEngine, std::string fileName);
  ~TPhysicalFile() override;

  int64_t GetFileSize() override;
  int32_t CreateNew() override;
  int32_t Open() override;
  void Close(int32_t handle) override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int32_t Read(int32_t handle, void* buffer, int32_t count) override;
  void ReadBatch(int32_t handle, TOSReadRequest* requests, size_t count) override;
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override;
  bool Flush() override;
  bool Lock(int64_t length, int64_t offset) override;
  bool LockRun(int64_t length, int64_t offset, int64_t count) override;
  bool Unlock(int64_t length, int64_t offset) override;
  bool UnlockRanges(const TOSLockSpan* spans, size_t count) override;
  bool IsLocked(int64_t length, int64_t offset) override;
  // Maps the head once per system handle, as long as first asked for (a longer head is
  // refused); a failed map is not tried again for that handle.
  const uint8_t* MapHead(int32_t length) override;
  const uint8_t* MadeHeadView(int32_t& length) override;
  bool CountHeadLook(int32_t threshold) override;

  // Creation must make a new file (see above).
  bool FMustBeNew = false;
  // The last close may park the file (see above).
  bool FParkable = false;

  bool IsParked() const { return FParked; }
  // Closes a parked file's system handle (its use count must be 0).
  void Unpark();
  // What a closing table file leaves for the next open of this system handle, replacing what
  // was kept; dropped when the handle closes. Null when nothing is kept.
  void KeepState(std::shared_ptr<const TKeptFileState> state);
  std::shared_ptr<const TKeptFileState> KeptState();

 private:
  void CloseSystemHandle();
  bool Park();
  bool Resume();

  bool FParked = false;
  // The process and the system layer that opened the system handle.
  void NoteOpening();
  uint32_t FOpeningProcess = 0;
  const void* FOpeningSystem = nullptr;
  std::shared_ptr<const TKeptFileState> FKeptState;

  int32_t FPhysicalHandle = 0;
  const uint8_t* FHeadView = nullptr;
  int32_t FHeadLength = 0;
  bool FHeadRefused = false;
  int32_t FHeadLooks = 0;
};

}  // namespace norvik
