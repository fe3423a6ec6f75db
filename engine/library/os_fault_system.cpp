#include "engine/library/os_fault_system.h"

#include <sys/mman.h>

#include <cerrno>

namespace norvik {

void TFaultOSSystem::FailAfter(TOSCall call, int64_t successes, int error, int64_t failures) {
  TFault& fault = FFaults[static_cast<size_t>(call)];
  const int64_t first = fault.Calls.load() + successes;
  fault.Error.store(error);
  fault.LastFailure.store(failures > INT64_MAX - first ? INT64_MAX : first + failures);
  fault.FirstFailure.store(first);
}

void TFaultOSSystem::ClearFaults() {
  for (TFault& fault : FFaults) fault.FirstFailure.store(INT64_MAX);
}

int64_t TFaultOSSystem::Count(TOSCall call) const {
  return FFaults[static_cast<size_t>(call)].Calls.load();
}

bool TFaultOSSystem::Inject(TOSCall call) {
  TFault& fault = FFaults[static_cast<size_t>(call)];
  const int64_t number = fault.Calls.fetch_add(1);
  if (number < fault.FirstFailure.load() || number >= fault.LastFailure.load()) return false;
  errno = fault.Error.load();
  return true;
}

int TFaultOSSystem::Open(const char* path, int flags, mode_t mode) {
  return Inject(TOSCall::Open) ? -1 : TOSSystem::Open(path, flags, mode);
}

int TFaultOSSystem::Close(int fd) {
  if (Inject(TOSCall::Close)) {
    TOSSystem::Close(fd);  // a failed close still releases the descriptor, as on Linux
    return -1;
  }
  return TOSSystem::Close(fd);
}

ssize_t TFaultOSSystem::PRead(int fd, void* buffer, size_t count, off_t offset) {
  return Inject(TOSCall::Read) ? -1 : TOSSystem::PRead(fd, buffer, count, offset);
}

ssize_t TFaultOSSystem::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
  return Inject(TOSCall::Write) ? -1 : TOSSystem::PWrite(fd, buffer, count, offset);
}

int TFaultOSSystem::FTruncate(int fd, off_t length) {
  return Inject(TOSCall::Truncate) ? -1 : TOSSystem::FTruncate(fd, length);
}

int TFaultOSSystem::FSync(int fd) {
  return Inject(TOSCall::Flush) ? -1 : TOSSystem::FSync(fd);
}

void* TFaultOSSystem::MapShared(int fd, size_t length) {
  return Inject(TOSCall::Map) ? MAP_FAILED : TOSSystem::MapShared(fd, length);
}

int TFaultOSSystem::LockControl(int fd, int command, struct flock* lock) {
  return Inject(TOSCall::Lock) ? -1 : TOSSystem::LockControl(fd, command, lock);
}

int TFaultOSSystem::Unlink(const char* path) {
  return Inject(TOSCall::Unlink) ? -1 : TOSSystem::Unlink(path);
}

int TFaultOSSystem::Rename(const char* oldPath, const char* newPath, unsigned flags) {
  return Inject(TOSCall::Rename) ? -1 : TOSSystem::Rename(oldPath, newPath, flags);
}

int TFaultOSSystem::ReadDirectory(const char* path, std::vector<TDirectoryEntry>& entries) {
  return Inject(TOSCall::ReadDirectory) ? -1 : TOSSystem::ReadDirectory(path, entries);
}

void TFaultOSSystem::Sleep(uint32_t milliseconds) {
  if (Inject(TOSCall::Sleep) || FInstantSleeps.load()) return;
  TOSSystem::Sleep(milliseconds);
}

}  // namespace norvik
