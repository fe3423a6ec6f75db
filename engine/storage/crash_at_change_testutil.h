// OS layers that end the process at a chosen change to the files, for tests that fork a writer
// (TPeerProcess), let it die part-way and then open what it left in a fresh process.
//
// The process ends with exit status kCrashed, so that the parent can tell the planned stop
// from a failure of the child.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "engine/library/os_fault_system.h"

namespace norvik::testing {

constexpr int kCrashed = 42;
// A cut number no operation reaches: the run only counts its changes.
constexpr int64_t kNoCut = INT64_MAX;

// Counts the changes made to files and ends the process before the one numbered Cut (from 0).
// Writes and cuts always count; deletes and renames count when WithNames (operations that swap
// whole files).
class TCrashAtChange : public TFaultOSSystem {
 public:
  explicit TCrashAtChange(int64_t cut, bool withNames = false) : FCut(cut), FWithNames(withNames) {}
  int64_t Changes() const { return FChanges.load(); }

  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Change();
    return TFaultOSSystem::PWrite(fd, buffer, count, offset);
  }
  int FTruncate(int fd, off_t length) override {
    Change();
    return TFaultOSSystem::FTruncate(fd, length);
  }
  int Unlink(const char* path) override {
    if (FWithNames) Change();
    return TFaultOSSystem::Unlink(path);
  }
  int Rename(const char* oldPath, const char* newPath, unsigned flags) override {
    if (FWithNames) Change();
    return TFaultOSSystem::Rename(oldPath, newPath, flags);
  }

 private:
  void Change() {
    if (FChanges++ == FCut) ::_exit(kCrashed);
  }
  int64_t FCut;
  bool FWithNames;
  std::atomic<int64_t> FChanges{0};
};

// Passes the first Writes writes through and ends the process at the next one, after writing
// its first half when Torn: what the files hold when the machine stops there.
class TCrashAfterWrites : public TFaultOSSystem {
 public:
  explicit TCrashAfterWrites(int64_t writes, bool torn = false) : FWrites(writes), FTorn(torn) {}
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (Count(TOSCall::Write) == FWrites) {
      if (FTorn) TFaultOSSystem::PWrite(fd, buffer, count / 2, offset);
      ::_exit(kCrashed);
    }
    return TFaultOSSystem::PWrite(fd, buffer, count, offset);
  }

 private:
  int64_t FWrites;
  bool FTorn;
};

}  // namespace norvik::testing
