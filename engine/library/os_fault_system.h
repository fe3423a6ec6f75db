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
//
// Sockets have three faults more, as a network shows them: a connection cut at a chosen call
// (CutAfter), transfers cut short (LimitTransfers) and slow calls (DelayCalls):
//
//   faults.CutAfter(TOSCall::Send, 3);               // the fourth send finds the peer gone
//   faults.LimitTransfers(TOSCall::Receive, 5);      // every receive gets at most 5 bytes
//   faults.DelayCalls(TOSCall::Send, 50);            // each send waits 50 ms first
// Safe to use from several threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
  Connect,
  Accept,
  Send,
  Receive,
  Count_
};

class TFaultOSSystem : public TOSSystem {
 public:
  // After `successes` more calls of the kind succeed, the next `failures` calls fail with
  // `error`; later calls succeed again.
  void FailAfter(TOSCall call, int64_t successes, int error, int64_t failures = INT64_MAX);
  // Clears every fault armed above and below.
  void ClearFaults();

  // After `successes` more calls of the kind (Send or Receive) succeed, the next one finds its
  // connection cut: the socket is shut down both ways before the call runs, so a send fails
  // (EPIPE) and every receive reads the end of the stream: bytes of the peer that had arrived
  // or arrive later are lost with the cut (the system would still hand them out).
  void CutAfter(TOSCall call, int64_t successes);
  // Every call of the kind (Send or Receive) moves at most Bytes bytes; 0 lifts the limit.
  void LimitTransfers(TOSCall call, size_t bytes);
  // Every call of the kind waits Milliseconds first (not counted as a Sleep); 0 for none.
  void DelayCalls(TOSCall call, uint32_t milliseconds);
  // From now on only the calls of the thread ThreadID (OSGetThreadID) are counted and may
  // fail; other threads (a server running in the same process) call the real system. 0 makes
  // every thread count again.
  void LimitToThread(uint32_t threadID) { FThread.store(threadID); }

  // Calls of the kind made since construction, failed ones included.
  int64_t Count(TOSCall call) const;

  // With instant sleeps, Sleep is counted and returns at once, so that a test of a lock wait
  // that runs out of retries takes no time.
  void SetInstantSleeps(bool value) { FInstantSleeps.store(value); }
  // The time that the sleeps asked for, instant ones included.
  int64_t SleptMicroseconds() const { return FSleptMicroseconds.load(); }

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override;
  // One counted (and perhaps failed) read per request.
  void PReadBatch(int fd, TOSReadRequest* requests, size_t count) override;
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override;
  int FTruncate(int fd, off_t length) override;
  int FSync(int fd) override;
  int LockControl(int fd, int command, struct flock* lock) override;
  void* MapShared(int fd, size_t length) override;
  int Unlink(const char* path) override;
  int Rename(const char* oldPath, const char* newPath, unsigned flags) override;
  int ReadDirectory(const char* path, std::vector<TDirectoryEntry>& entries) override;
  void Sleep(uint32_t milliseconds) override;
  void SleepMicroseconds(uint32_t microseconds) override;
  int Connect(int fd, const sockaddr* address, socklen_t length) override;
  int Accept(int fd, sockaddr* address, socklen_t* length, int flags) override;
  ssize_t Send(int fd, const void* buffer, size_t count, int flags) override;
  ssize_t Receive(int fd, void* buffer, size_t count, int flags) override;

 private:
  struct TFault {
    std::atomic<int64_t> Calls{0};
    std::atomic<int64_t> FirstFailure{INT64_MAX};  // 0-based number of the first failing call
    std::atomic<int64_t> LastFailure{INT64_MAX};   // number after the last failing call
    std::atomic<int> Error{0};
    std::atomic<int64_t> Cut{INT64_MAX};  // 0-based number of the call that finds its link cut
    std::atomic<size_t> TransferLimit{0};
    std::atomic<uint32_t> Delay{0};
  };

  // Counts the call; true (with errno set) when it is to fail.
  bool Inject(TOSCall call);
  // Inject for a socket transfer of Count bytes: waits out the delay, cuts the link of Fd
  // when its turn has come, and gives the bytes that the call may move.
  bool InjectTransfer(TOSCall call, int fd, size_t& count);
  // Whether Fd's link was cut (until Fd is closed).
  bool WasCut(int fd);
  // True when the calling thread is one whose calls count.
  bool Counted() const;

  std::array<TFault, static_cast<size_t>(TOSCall::Count_)> FFaults;
  std::atomic<uint32_t> FThread{0};
  std::atomic<bool> FInstantSleeps{false};
  std::atomic<int64_t> FSleptMicroseconds{0};
  std::mutex FCutLock;
  std::set<int> FCutSockets;
};

// A model of a machine that loses power: every write and cut of a file since its last sync
// (FSync) is lost. Before a file's first change after a sync, the file's synced contents are
// kept; PowerLoss puts every file back to them, as the device would hold them after the
// power came back. Files are told apart by their path as opened; a file made since its last
// sync is kept as it is (only its contents are modelled, not the directory).
class TPowerLossOSSystem : public TFaultOSSystem {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override;
  int FTruncate(int fd, off_t length) override;
  int FSync(int fd) override;

  // Every file back to its contents at its last sync. Returns the files put back.
  int PowerLoss();

 private:
  // Keeps the contents of the file of Fd before its first change since its last sync.
  void KeepSynced(int fd);

  std::mutex FMutex;
  std::map<int, std::string> FPaths;
  // Path -> the contents at the last sync.
  std::map<std::string, std::vector<uint8_t>> FSynced;
};

}  // namespace norvik
