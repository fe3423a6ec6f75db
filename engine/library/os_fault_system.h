// A system for tests that counts the OS layer's calls and makes chosen ones fail.
//
// Install it with TScopedOSSystem (os_system.h). Every call passes through to the real
// system unless a fault was armed for its kind of call:
//
//   TFaultOSSystem faults;
//   faults.FailAfter(TOSCall::Write, 2, ENOSPC);     // writes 3, 4, ... fail with ENOSPC
//   faults.FailAfter(TOSCall::Flush, 0, EIO, 1);     // only the next flush fails
//   TScopedOSSystem use(faults);
//   ... run the engine ...
//   EXPECT_EQ(faults.Count(TOSCall::Write), 7);
//
// Counts include failed calls. A failed call does nothing and returns -1 with errno set (a
// failed Sleep returns at once).
// Safe to use from several threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/library/os_system.h"

namespace norvik {

enum class TOSCall : uint8_t {
  Open,
  Close,
  Read,
  Write,
  Truncate,
  Flush,
  Lock,
  Map,
  Unlink,
  Rename,
  ReadDirectory,
  Sleep,
  Count_
};

class TFaultOSSystem : public TOSSystem {
 public:
  // After `successes` more calls of the kind succeed, the next `failures` calls fail with
  // `error`; later calls succeed again.
  void FailAfter(TOSCall call, int64_t successes, int error, int64_t failures = INT64_MAX);
  void ClearFaults();

  // Calls of the kind made since construction, failed ones included.
  int64_t Count(TOSCall call) const;

  // With instant sleeps, Sleep is counted and returns at once, so that a test of a lock wait
  // that runs out of retries takes no time.
  void SetInstantSleeps(bool value) { FInstantSleeps.store(value); }

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override;
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override;
  int FTruncate(int fd, off_t length) override;
  int FSync(int fd) override;
  int LockControl(int fd, int command, struct flock* lock) override;
  void* MapShared(int fd, size_t length) override;
  int Unlink(const char* path) override;
  int Rename(const char* oldPath, const char* newPath, unsigned flags) override;
  int ReadDirectory(const char* path, std::vector<TDirectoryEntry>& entries) override;
  void Sleep(uint32_t milliseconds) override;

 private:
  struct TFault {
    std::atomic<int64_t> Calls{0};
    std::atomic<int64_t> FirstFailure{INT64_MAX};  // 0-based number of the first failing call
    std::atomic<int64_t> LastFailure{INT64_MAX};   // number after the last failing call
    std::atomic<int> Error{0};
  };

  // Counts the call; true (with errno set) when it is to fail.
  bool Inject(TOSCall call);

  std::array<TFault, static_cast<size_t>(TOSCall::Count_)> FFaults;
  std::atomic<bool> FInstantSleeps{false};
};

}  // namespace norvik
