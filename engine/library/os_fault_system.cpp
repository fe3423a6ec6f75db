/*
 * Wraps the real system calls so that tests can make them fail, shorten, delay or cut them, and
 * can simulate a loss of power. An override asks Inject or InjectTransfer first, which number the
 * call and decide its fate, and otherwise goes on to the TOSSystem version. Faults are set per
 * kind of call and counted from the calls already made. TPowerLossOSSystem builds on this: it
 * copies a file before its first unsynced change, drops the copy after a successful sync, and
 * writes the remaining copies back in PowerLoss.
 */
#include "engine/library/os_fault_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/library/os_info.h"

namespace norvik {

// Sets a window of failing call numbers, counted from 0 and open at its end. With 5 calls made,
// successes 2 and failures 1, the window is 7 to 8: calls 5 and 6 pass, 7 fails and 8 passes
// again.
void TFaultOSSystem::FailAfter(TOSCall call, int64_t successes, int error, int64_t failures) {
  TFault& fault = FFaults[static_cast<size_t>(call)];
  const int64_t first = fault.Calls.load() + successes;
  fault.Error.store(error);
  // The end is capped at INT64_MAX, since a very large failure count added to first would
  // overflow.
  fault.LastFailure.store(failures > INT64_MAX - first ? INT64_MAX : first + failures);
  // The start is stored last, so a thread that sees the new start also finds the new error and end
  // in place.
  fault.FirstFailure.store(first);
}

// Call counts go on and sockets already cut stay cut. A start of INT64_MAX closes the failure
// window by itself, so LastFailure and Error may keep old values.
void TFaultOSSystem::ClearFaults() {
  for (TFault& fault : FFaults) {
    fault.FirstFailure.store(INT64_MAX);
    fault.Cut.store(INT64_MAX);
    fault.TransferLimit.store(0);
    fault.Delay.store(0);
  }
}

void TFaultOSSystem::CutAfter(TOSCall call, int64_t successes) {
  TFault& fault = FFaults[static_cast<size_t>(call)];
  fault.Cut.store(fault.Calls.load() + successes);
}

void TFaultOSSystem::LimitTransfers(TOSCall call, size_t bytes) {
  FFaults[static_cast<size_t>(call)].TransferLimit.store(bytes);
}

void TFaultOSSystem::DelayCalls(TOSCall call, uint32_t milliseconds) {
  FFaults[static_cast<size_t>(call)].Delay.store(milliseconds);
}

int64_t TFaultOSSystem::Count(TOSCall call) const {
  return FFaults[static_cast<size_t>(call)].Calls.load();
}

// Thread 0 stands for all threads. With another value, calls from other threads neither advance
// the counters nor meet a fault.
bool TFaultOSSystem::Counted() const {
  const uint32_t thread = FThread.load();
  return thread == 0 || thread == OSGetThreadID();
}

bool TFaultOSSystem::Inject(TOSCall call) {
  if (!Counted()) return false;
  TFault& fault = FFaults[static_cast<size_t>(call)];
  // The atomic add returns the number before the call, so concurrent calls get different numbers
  // and exactly one of them has a given place in the window.
  const int64_t number = fault.Calls.fetch_add(1);
  if (number < fault.FirstFailure.load() || number >= fault.LastFailure.load()) return false;
  errno = fault.Error.load();
  return true;
}

// Returns true when the transfer must fail with errno set. Otherwise it may cut the link or reduce
// count, and the caller goes on with the real call. After CutAfter(Send, 1) on a fresh counter,
// send 0 passes and send 1 finds its socket shut down.
bool TFaultOSSystem::InjectTransfer(TOSCall call, int fd, size_t& count) {
  if (!Counted()) return false;
  TFault& fault = FFaults[static_cast<size_t>(call)];
  // The qualified call keeps this delay out of the Sleep count and the slept time.
  if (const uint32_t delay = fault.Delay.load()) TOSSystem::Sleep(delay);
  const int64_t number = fault.Calls.load();
  // An injected failure returns before the cut is looked at, so a call that fails this way does
  // not cut the link.
  if (Inject(call)) return true;
  if (number == fault.Cut.load()) {
    TOSSystem::Shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(FCutLock);
    FCutSockets.insert(fd);
  }
  const size_t limit = fault.TransferLimit.load();
  // count is the caller's own variable, so the real call moves fewer bytes, as a short transfer
  // does: a limit of 10 turns 64 into 10. A limit of 0 means none.
  if (limit != 0 && count > limit) count = limit;
  return false;
}

int TFaultOSSystem::Open(const char* path, int flags, mode_t mode) {
  return Inject(TOSCall::Open) ? -1 : TOSSystem::Open(path, flags, mode);
}

int TFaultOSSystem::Close(int fd) {
  {
    // The mark goes before the descriptor is released, because the system may give the same number
    // to a new socket at once, which must not count as cut.
    std::lock_guard<std::mutex> guard(FCutLock);
    FCutSockets.erase(fd);
  }
  if (Inject(TOSCall::Close)) {
    TOSSystem::Close(fd);  // a failed close still releases the descriptor, as on Linux
    return -1;
  }
  return TOSSystem::Close(fd);
}

ssize_t TFaultOSSystem::PRead(int fd, void* buffer, size_t count, off_t offset) {
  return Inject(TOSCall::Read) ? -1 : TOSSystem::PRead(fd, buffer, count, offset);
}

void TFaultOSSystem::PReadBatch(int fd, TOSReadRequest* requests, size_t count) {
  PReadEach(fd, requests, count);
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
  // The time asked for is added even when no real sleep follows. Widening first matters: 5,000,000
  // ms is 5,000,000,000 microseconds, too much for 32 bits.
  FSleptMicroseconds += int64_t{milliseconds} * 1000;
  // Inject stands first so that instant sleeps are still counted. A sleep has no result to fail
  // with, so an injected fault just ends it early.
  if (Inject(TOSCall::Sleep) || FInstantSleeps.load()) return;
  TOSSystem::Sleep(milliseconds);
}

void TFaultOSSystem::SleepMicroseconds(uint32_t microseconds) {
  FSleptMicroseconds += microseconds;
  if (Inject(TOSCall::Sleep) || FInstantSleeps.load()) return;
  TOSSystem::SleepMicroseconds(microseconds);
}

int TFaultOSSystem::Connect(int fd, const sockaddr* address, socklen_t length) {
  return Inject(TOSCall::Connect) ? -1 : TOSSystem::Connect(fd, address, length);
}

int TFaultOSSystem::Accept(int fd, sockaddr* address, socklen_t* length, int flags) {
  return Inject(TOSCall::Accept) ? -1 : TOSSystem::Accept(fd, address, length, flags);
}

bool TFaultOSSystem::WasCut(int fd) {
  std::lock_guard<std::mutex> guard(FCutLock);
  return FCutSockets.contains(fd);
}

ssize_t TFaultOSSystem::Send(int fd, const void* buffer, size_t count, int flags) {
  return InjectTransfer(TOSCall::Send, fd, count) ? -1 : TOSSystem::Send(fd, buffer, count, flags);
}

ssize_t TFaultOSSystem::Receive(int fd, void* buffer, size_t count, int flags) {
  // This must come before WasCut, since this very call may be the one that cuts the link. The 0
  // returned then looks to the caller like the other side closing.
  if (InjectTransfer(TOSCall::Receive, fd, count)) return -1;
  // A shut-down socket still hands out the bytes that reach it: a cut link loses them.
  if (WasCut(fd)) return 0;
  return TOSSystem::Receive(fd, buffer, count, flags);
}

// --- Power loss ---------------------------------------------------------------------------------

int TPowerLossOSSystem::Open(const char* path, int flags, mode_t mode) {
  const int fd = TFaultOSSystem::Open(path, flags, mode);
  if (fd >= 0) {
    std::lock_guard<std::mutex> guard(FMutex);
    FPaths[fd] = path;
  }
  return fd;
}

int TPowerLossOSSystem::Close(int fd) {
  {
    std::lock_guard<std::mutex> guard(FMutex);
    // Only the link from descriptor to path goes. The copy in FSynced stays, so closing a file
    // does not make its unsynced changes survive a power loss.
    FPaths.erase(fd);
  }
  return TFaultOSSystem::Close(fd);
}

// Takes the copy that PowerLoss restores, and so must run before the change. If a synced "AB" is
// overwritten twice, the first write saves "AB", the second finds it present and returns, and a
// power loss brings "AB" back.
void TPowerLossOSSystem::KeepSynced(int fd) {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto path = FPaths.find(fd);
  if (path == FPaths.end() || FSynced.count(path->second) > 0) return;
  struct stat info {};
  // The TOSSystem calls here bypass the fault layer, so taking a copy neither uses up call numbers
  // nor meets a planned failure.
  if (TOSSystem::FStat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::vector<uint8_t> contents(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t read = TOSSystem::PRead(fd, contents.data() + done, contents.size() - done,
                                          static_cast<off_t>(done));
    if (read <= 0) break;
    done += static_cast<size_t>(read);
  }
  // If reading stopped early, the copy is cut to the bytes really read instead of ending in zeros.
  contents.resize(done);
  FSynced.emplace(path->second, std::move(contents));
}

ssize_t TPowerLossOSSystem::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
  KeepSynced(fd);
  return TFaultOSSystem::PWrite(fd, buffer, count, offset);
}

int TPowerLossOSSystem::FTruncate(int fd, off_t length) {
  KeepSynced(fd);
  return TFaultOSSystem::FTruncate(fd, length);
}

int TPowerLossOSSystem::FSync(int fd) {
  const int result = TFaultOSSystem::FSync(fd);
  // A failed sync, injected or real, keeps the copy, so a later power loss undoes the writes
  // before it. After a success the next change takes a new copy.
  if (result == 0) {
    std::lock_guard<std::mutex> guard(FMutex);
    const auto path = FPaths.find(fd);
    if (path != FPaths.end()) FSynced.erase(path->second);
  }
  return result;
}

int TPowerLossOSSystem::PowerLoss() {
  std::lock_guard<std::mutex> guard(FMutex);
  int restored = 0;
  for (const auto& [path, contents] : FSynced) {
    // Without O_CREAT a file that has since been removed is not made again; it is skipped and not
    // counted.
    const int fd = TOSSystem::Open(path.c_str(), O_WRONLY, 0);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < contents.size()) {
      const ssize_t written = TOSSystem::PWrite(fd, contents.data() + done, contents.size() - done,
                                                static_cast<off_t>(done));
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    // Writing the copy back does not shorten a file that has grown, so the bytes past the synced
    // length are cut off here. A file whose copy is empty becomes empty.
    TOSSystem::FTruncate(fd, static_cast<off_t>(contents.size()));
    TOSSystem::Close(fd);
    ++restored;
  }
  // The restored contents are the new starting point, so the next change to a file takes a fresh
  // copy.
  FSynced.clear();
  return restored;
}

}  // namespace norvik
