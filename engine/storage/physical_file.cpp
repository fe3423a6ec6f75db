/*
 * Carries out file operations on one system handle that all engine handles share, with
 * FFileSection guarding the handle and the state tied to it. Open takes up a parked handle or
 * opens a new one; the last Close parks it or closes it. Reads and writes first seek to the engine
 * handle's own position, as the system position is shared. Failed opens, creations, renames and
 * deletes return a negated error code, while failed reads and writes return -1.
 */
#include "engine/storage/physical_file.h"

#include <mutex>

#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/library/os_system.h"

namespace norvik {
namespace {

// The negated engine code of the thread's last OS failure (kept pending for the raise).
int32_t Failure() {
  return -static_cast<int32_t>(TEngineErrors::OSError());
}

}  // namespace

TPhysicalFile::TPhysicalFile(TDataEngine* dataEngine, std::string fileName)
    : TBaseFile(dataEngine, std::move(fileName)) {}

TPhysicalFile::~TPhysicalFile() {
  CloseSystemHandle();
}

// Resets all that belongs to the system handle, so the next one starts with no view, no refusal
// and no count of looks. It does nothing harmful when no handle is open, which lets CreateNew and
// Open call it unconditionally.
void TPhysicalFile::CloseSystemHandle() {
  FParked = false;
  FKeptState.reset();
  if (FHeadView) OSFileUnmap(FHeadView, FHeadLength);
  FHeadView = nullptr;
  FHeadLength = 0;
  FHeadLooks = 0;
  FHeadRefused = false;
  if (FPhysicalHandle != 0) OSFileClose(FPhysicalHandle);
  FPhysicalHandle = 0;
}

// Records what Resume compares before it reuses the handle; it must follow every fresh open.
void TPhysicalFile::NoteOpening() {
  FOpeningProcess = OSGetProcessID();
  FOpeningSystem = &OSSystem();
}

// False tells Close to close the system handle instead. FParked is set only once the system has
// suspended the handle.
bool TPhysicalFile::Park() {
  if (!FParkable || FTemporary || FReadOnly || FPhysicalHandle == 0) return false;
  if (!OSFileSuspend(FPhysicalHandle)) return false;
  FParked = true;
  return true;
}

// On false the parked handle is still held; Open then drops it with CloseSystemHandle before
// opening afresh.
bool TPhysicalFile::Resume() {
  if (!FParked || FExclusive || FReadOnly || FTemporary) return false;
  // A handle opened through another system layer (a test's simulated disk) is not taken up.
  if (FOpeningProcess != OSGetProcessID() || FOpeningSystem != &OSSystem() ||
      !OSFileResume(FPhysicalHandle, FFileName)) {
    return false;
  }
  FParked = false;
  FMarkedReadOnly = false;
  return true;
}

void TPhysicalFile::Unpark() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  // The file may have been opened again meanwhile, and a handle in use must stay.
  if (GetUseCount() == 0) CloseSystemHandle();
}

void TPhysicalFile::KeepState(std::shared_ptr<const TKeptFileState> state) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  // With no system handle the state is dropped, since nothing would later clear it.
  if (FPhysicalHandle != 0) FKeptState = std::move(state);
}

// The caller gets its own shared reference, so the state outlives a close of the handle.
std::shared_ptr<const TKeptFileState> TPhysicalFile::KeptState() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  return FKeptState;
}

// The first successful call fixes the length: after 4096, a request for 512 gets the same view and
// one for 8192 gets null.
const uint8_t* TPhysicalFile::MapHead(int32_t length) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  if (FHeadView) return length <= FHeadLength ? FHeadView : nullptr;
  if (FPhysicalHandle == 0 || FHeadRefused || length <= 0) return nullptr;
  FHeadView = OSFileMapShared(FPhysicalHandle, length);
  FHeadRefused = !FHeadView;
  FHeadLength = FHeadView ? length : 0;
  return FHeadView;
}

const uint8_t* TPhysicalFile::MadeHeadView(int32_t& length) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  length = FHeadLength;
  return FHeadView;
}

// Counts up to the threshold and stops, so it cannot overflow. With a threshold of 3 the first two
// calls give false, the third and later ones true.
bool TPhysicalFile::CountHeadLook(int32_t threshold) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  if (FHeadLooks < threshold) ++FHeadLooks;
  return FHeadLooks >= threshold;
}

int64_t TPhysicalFile::GetFileSize() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  if (FPhysicalHandle == 0) return 0;
  // This moves the shared system position, which is harmless because Read and Write seek before
  // each transfer.
  return OSFileSeek(FPhysicalHandle, 0, OS_SEEK_END);
}

int32_t TPhysicalFile::CreateNew() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  CloseSystemHandle();
  const int32_t handle = FMustBeNew || FTemporary ? OSFileCreateNew(FFileName, FTemporary, FHidden)
                                                  : OSFileCreate(FFileName, FTemporary, FHidden);
  if (handle == OS_INVALID_HANDLE) return Failure();
  FPhysicalHandle = handle;
  NoteOpening();
  FReadOnly = false;
  FMarkedReadOnly = false;
  return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Open() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  // Only the first engine handle needs a system handle; later ones just add a record through
  // AddHandle.
  if (GetUseCount() == 0 && !Resume()) {
    CloseSystemHandle();
    // A local copy goes to the open call, so a failed open leaves FReadOnly as it was.
    bool readOnly = FReadOnly;
    const int32_t handle = OSFileOpenExisting(FFileName, readOnly, FExclusive, FMarkedReadOnly);
    if (handle == OS_INVALID_HANDLE) return Failure();
    FReadOnly = readOnly;
    FPhysicalHandle = handle;
    NoteOpening();
  }
  return AddHandle();
}

void TPhysicalFile::Close(int32_t handle) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  // The base must drop the engine handle first, or the use count below would not reach 0.
  TBaseFile::Close(handle);
  if (GetUseCount() == 0 && !Park()) CloseSystemHandle();
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  // The disk goes first: when the system refuses, the base keeps the old name.
  if (!OSFileRename(FFileName, newName)) return Failure();
  return TBaseFile::Rename(newName);
}

int32_t TPhysicalFile::Delete() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  if (!OSFileDelete(FFileName)) return Failure();
  return TBaseFile::Delete();
}

int32_t TPhysicalFile::Read(int32_t handle, void* buffer, int32_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  TFileHandleRecord* record = FindHandle(handle);
  if (!record || record->FilePos < 0 || count <= 0) return 0;
  if (OSFileSeek(FPhysicalHandle, record->FilePos, OS_SEEK_BEGINNING) < 0) return -1;
  const int32_t bytes = OSFileRead(FPhysicalHandle, buffer, count);
  if (bytes < 0) return -1;
  // Advances by the bytes really read, which may be fewer than asked for.
  record->FilePos += bytes;
  return bytes;
}

void TPhysicalFile::ReadBatch(int32_t handle, TOSReadRequest* requests, size_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  const bool known = FindHandle(handle) != nullptr;
  // If the whole batch fails, each request is marked: -1 for a system failure, 0 for an unknown
  // engine handle, as Read returns. The handle's position is not moved.
  if (!known || !OSFileReadBatch(FPhysicalHandle, requests, count)) {
    for (size_t i = 0; i < count; ++i) {
      requests[i].Result = known ? -1 : 0;
      requests[i].Error = 0;
    }
  }
}

int32_t TPhysicalFile::Write(int32_t handle, const void* buffer, int32_t count) {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  TFileHandleRecord* record = FindHandle(handle);
  if (!record || record->FilePos < 0 || count < 0) return 0;
  if (OSFileSeek(FPhysicalHandle, record->FilePos, OS_SEEK_BEGINNING) < 0) return -1;
  // Sets the end of the file at the position just sought, so a write of no bytes cuts or extends
  // the file there.
  if (count == 0) return OSSetEndOfFile(FPhysicalHandle) ? 0 : -1;
  const int32_t bytes = OSFileWrite(FPhysicalHandle, buffer, count);
  if (bytes < 0) return -1;
  record->FilePos += bytes;
  return bytes;
}

bool TPhysicalFile::Flush() {
  std::lock_guard<TCriticalSection> guard(FFileSection);
  return FPhysicalHandle != 0 && OSFileFlush(FPhysicalHandle);
}

// The arguments are length then offset here, but offset then length in the system call; the other
// range calls swap them too.
bool TPhysicalFile::Lock(int64_t length, int64_t offset) {
  return FPhysicalHandle != 0 && OSFileLock(FPhysicalHandle, offset, length);
}

bool TPhysicalFile::LockRun(int64_t length, int64_t offset, int64_t count) {
  return FPhysicalHandle != 0 && OSFileLockRun(FPhysicalHandle, offset, length, count);
}

bool TPhysicalFile::Unlock(int64_t length, int64_t offset) {
  return FPhysicalHandle != 0 && OSFileUnlock(FPhysicalHandle, offset, length);
}

bool TPhysicalFile::UnlockRanges(const TOSLockSpan* spans, size_t count) {
  return FPhysicalHandle != 0 && OSFileUnlockRanges(FPhysicalHandle, spans, count);
}

bool TPhysicalFile::IsLocked(int64_t length, int64_t offset) {
  return FPhysicalHandle != 0 && OSFileRangeLocked(FPhysicalHandle, offset, length);
}

}  // namespace norvik
