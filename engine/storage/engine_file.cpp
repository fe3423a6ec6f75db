/*
 * Binds one file name to two helpers: the engine object from DataEngine(), which opens, creates,
 * renames, deletes and copies, and the shared TBaseFile it hands back, which reads, writes, seeks
 * and locks. A successful open or create sets FBaseFile, FHandle and FIsOpen together, and
 * CloseFile resets them. In between, methods that need an open file test FBaseFile and raise an
 * error or return a neutral value when it is null. Negative results from the engine pass through
 * CheckResult, which raises them with the file's name. The cached head view belongs to one open,
 * so opening, creating and closing drop it first.
 */
#include "engine/storage/engine_file.h"

#include <algorithm>

#include "engine/library/engine_errors.h"
#include "engine/library/os_system.h"
#include "engine/storage/base_file.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

TEngineFile::~TEngineFile() {
  // Goes straight to the engine, because a derived class's CloseFile can no longer be reached from
  // this destructor.
  if (FBaseFile) DataEngine().CloseFile(FBaseFile, FInMemory, FHandle);
}

std::string TEngineFile::GetProperFileName() const {
  return FFileName;
}

void TEngineFile::CheckResult(int32_t result) const {
  // The engine returns error codes negated, so -11010 raises 11010, while a handle such as 1
  // passes.
  if (result < 0) RaiseError(static_cast<TErrorCode>(-result), {.TableName = GetProperFileName()});
}

void TEngineFile::OpenFile() {
  // No file of the name (a folder of the name is none either): the error names the file alone.
  if (!OpenFileIfExists()) RaiseError(NORVIK_OSENOENT, {.TableName = GetProperFileName()});
}

bool TEngineFile::OpenFileIfExists() {
  ForgetHeadView();
  FMarkedReadOnly = false;
  // Receives the object in a local, so that a failed open leaves FBaseFile and FHandle untouched.
  TBaseFile* baseFile = nullptr;
  const int32_t handle = DataEngine().OpenFile(FFileName, FInMemory, FHidden, FTemporary,
                                               FExclusive, FReadOnly, FMarkedReadOnly, baseFile);
  if (handle == -static_cast<int32_t>(NORVIK_OSENOENT)) {
    // A missing file is an answer here, not an error, so its OS code must not linger for a later
    // error to pick up.
    TEngineErrors::SetPendingOSError(0);
    return false;
  }
  CheckResult(handle);
  FBaseFile = baseFile;
  FHandle = handle;
  FIsOpen = true;
  // The view that a kept file still has serves this open from its first look.
  FHeadView = FBaseFile->MadeHeadView(FHeadViewLength);
  return true;
}

void TEngineFile::CreateFile() {
  ForgetHeadView();
  TBaseFile* baseFile = nullptr;
  const int32_t handle =
      DataEngine().CreateFile(FFileName, FInMemory, FHidden, FTemporary, FMustBeNew, baseFile);
  CheckResult(handle);
  FBaseFile = baseFile;
  FHandle = handle;
  // A new file is writable, so what an earlier read-only open left in the flags is cleared.
  FReadOnly = false;
  FMarkedReadOnly = false;
  FIsOpen = true;
}

// On a closed file the engine is not called, so a second close does no harm.
void TEngineFile::CloseFile() {
  ForgetHeadView();
  if (FBaseFile) {
    DataEngine().CloseFile(FBaseFile, FInMemory, FHandle);
    FBaseFile = nullptr;
    FHandle = 0;
  }
  FIsOpen = false;
}

void TEngineFile::DeleteFile() {
  CheckResult(DataEngine().DeleteFile(FFileName, FInMemory));
}

void TEngineFile::RenameFile(const std::string& newName) {
  CheckResult(DataEngine().RenameFile(FFileName, FInMemory, newName));
  // Changed only after the engine has renamed the file: when the rename is refused, the object
  // still names the file that exists.
  FFileName = newName;
}

void TEngineFile::CopyToFile(const std::string& newName, uint8_t compression, int32_t progressStep,
                             const TCopyProgressCallback& callback) {
  if (!FBaseFile) RaiseError(NORVIK_READERR, {.TableName = GetProperFileName()});
  CheckResult(DataEngine().CopyToFile(*FBaseFile, FHandle, progressStep, callback, compression,
                                      newName, FInMemory));
}

void TEngineFile::CopyFromFile(const std::string& fromName, int32_t progressStep,
                               const TCopyProgressCallback& callback) {
  if (!FBaseFile) RaiseError(NORVIK_WRITEERR, {.TableName = GetProperFileName()});
  CheckResult(
      DataEngine().CopyFromFile(*FBaseFile, FHandle, progressStep, callback, fromName, FInMemory));
}

void TEngineFile::CopyTo(TEngineFile& target, uint8_t compression, int32_t progressStep,
                         const TCopyProgressCallback& callback) {
  if (!FBaseFile) RaiseError(NORVIK_READERR, {.TableName = GetProperFileName()});
  // Each side's error names its own file: a closed source is a read error, a closed target a write
  // error.
  if (!target.FBaseFile) RaiseError(NORVIK_WRITEERR, {.TableName = target.GetProperFileName()});
  CheckResult(DataEngine().CopyToHandle(*FBaseFile, FHandle, progressStep, callback, compression,
                                        *target.FBaseFile, target.FHandle));
}

void TEngineFile::CopyFrom(TEngineFile& source, int32_t progressStep,
                           const TCopyProgressCallback& callback, int64_t totalBytes) {
  if (!source.FBaseFile) RaiseError(NORVIK_READERR, {.TableName = source.GetProperFileName()});
  if (!FBaseFile) RaiseError(NORVIK_WRITEERR, {.TableName = GetProperFileName()});
  CheckResult(DataEngine().CopyFromHandle(*FBaseFile, FHandle, progressStep, callback, totalBytes,
                                          *source.FBaseFile, source.FHandle));
}

void TEngineFile::SkipFrom(TEngineFile& source, int64_t totalBytes) {
  if (!source.FBaseFile) RaiseError(NORVIK_READERR, {.TableName = source.GetProperFileName()});
  // This file itself may be closed: only its name is used, should the engine report an error.
  CheckResult(DataEngine().SkipFromHandle(*source.FBaseFile, source.FHandle, totalBytes));
}

int32_t TEngineFile::Read(void* buffer, int32_t count, bool ignoreLessBytes) {
  if (!FBaseFile) RaiseError(NORVIK_READERR, {.TableName = GetProperFileName()});
  const int32_t bytes = FBaseFile->Read(FHandle, buffer, count);
  if (bytes < 0) {
    // Only a negative result is a system failure with a native error to record; a short read
    // raises without one.
    TEngineErrors::OSError();
    RaiseError(NORVIK_READERR, {.TableName = GetProperFileName()});
  }
  if (bytes < count && !ignoreLessBytes) {
    RaiseError(NORVIK_READERR, {.TableName = GetProperFileName()});
  }
  return bytes;
}

void TEngineFile::ReadBatch(TOSReadRequest* requests, size_t count) {
  if (FBaseFile) {
    FBaseFile->ReadBatch(FHandle, requests, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) requests[i].Result = -1;
}

void TEngineFile::ReadString(std::string& text, bool ignoreLessBytes) {
  uint8_t length = 0;
  text.clear();
  if (Read(&length, 1, ignoreLessBytes) < 1) return;
  text.resize(length);
  // Sized to the announced length first so that Read can fill it in place, then cut to what came:
  // a length of 10 with 4 characters left gives 4 when short reads are ignored.
  text.resize(static_cast<size_t>(std::max(Read(text.data(), length, ignoreLessBytes), 0)));
}

void TEngineFile::Write(const void* buffer, int32_t count) {
  if (!FBaseFile) RaiseError(NORVIK_WRITEERR, {.TableName = GetProperFileName()});
  const int32_t bytes = FBaseFile->Write(FHandle, buffer, count);
  if (bytes < 0) TEngineErrors::OSError();
  if (bytes < count || bytes < 0) RaiseError(NORVIK_WRITEERR, {.TableName = GetProperFileName()});
}

void TEngineFile::WriteString(const std::string& text) {
  const uint8_t length = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
  Write(&length, 1);
  // An empty text must stop at its length byte, since a Write of 0 bytes would set the end of the
  // file here.
  if (length > 0) Write(text.data(), length);
}

void TEngineFile::Flush() {
  if (FBaseFile && !FBaseFile->Flush()) {
    RaiseError(TEngineErrors::OSError(), {.TableName = GetProperFileName()});
  }
}

int64_t TEngineFile::Seek(int32_t origin, int64_t offset) {
  return FBaseFile ? FBaseFile->Seek(FHandle, origin, offset) : 0;
}

int64_t TEngineFile::GetPos() {
  return Seek(1, 0);
}

int64_t TEngineFile::GetSize() {
  return FBaseFile ? FBaseFile->GetFileSize() : 0;
}

bool TEngineFile::LockRegion(bool lock, int64_t length, int64_t offset) {
  if (!FBaseFile) return false;
  return lock ? FBaseFile->Lock(length, offset) : FBaseFile->Unlock(length, offset);
}

bool TEngineFile::LockRegionRun(int64_t length, int64_t offset, int64_t count) {
  return FBaseFile && FBaseFile->LockRun(length, offset, count);
}

bool TEngineFile::UnlockRegions(const TOSLockSpan* spans, size_t count) {
  return FBaseFile && FBaseFile->UnlockRanges(spans, count);
}

bool TEngineFile::RegionIsLocked(int64_t length, int64_t offset) {
  return FBaseFile && FBaseFile->IsLocked(length, offset);
}

const uint8_t* TEngineFile::MapHead(int32_t length) const {
  if (!FIsOpen || !FBaseFile) return nullptr;
  if (FHeadView && length <= FHeadViewLength) return FHeadView;
  const uint8_t* view = FBaseFile->MapHead(length);
  // A longer view replaces the cached one only when it is obtained; if the call fails, the shorter
  // view stays for shorter requests.
  if (view) {
    FHeadView = view;
    FHeadViewLength = length;
  }
  return view;
}

const uint8_t* TEngineFile::HeadView(int32_t length) const {
  if (const uint8_t* view = MappedHead(length)) return view;
  // The look is counted on the shared file, and only when no cached view has answered, so looks
  // served from the cache add nothing.
  if (!FIsOpen || !FBaseFile || !FBaseFile->CountHeadLook(HEAD_VIEW_ASKS)) return nullptr;
  return MapHead(length);
}

void TEngineFile::ForgetHeadView() {
  FHeadView = nullptr;
  FHeadViewLength = 0;
}

void TEngineFile::LockFile() {
  if (FBaseFile) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
  if (FBaseFile) FBaseFile->UnlockFileSection();
}

bool TEngineFile::Exists() const {
  return DataEngine().FileExists(FFileName, FInMemory, FHidden);
}

// Keeps the shared file's pointer, so the destructor leaves the very section that was entered. The
// file must stay open for the whole scope, since its last close can free that object.
TEngineFileLock::TEngineFileLock(TEngineFile& file) : FBaseFile(file.GetBaseFile()) {
  if (FBaseFile) FBaseFile->LockFileSection();
}

TEngineFileLock::~TEngineFileLock() {
  if (FBaseFile) FBaseFile->UnlockFileSection();
}

}  // namespace norvik
