// A second process for tests of locks between processes.
//
// The constructor forks; the child runs the body and ends with exit status 0 (1 when the body
// threw). The two sides talk through pipes with Send and Receive of 32-bit values, which also
// orders their steps. Fork before opening any file that the test locks: a child shares the
// open file descriptions of its parent, and with them their locks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace norvik::testing {

class TPeerProcess {
 public:
  explicit TPeerProcess(const std::function<void(TPeerProcess&)>& body);
  // Waits for the child when Wait was not called.
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // To the other side, and from it (blocking; -1 when the other side is gone).
  void Send(int32_t value);
  int32_t Receive();
  // The child's exit status (128 when it did not exit, e.g. killed).
  int Wait();
  // Ends the child at once with SIGKILL, as a crash would.
  void Kill();

 private:
  pid_t FChild = -1;
  int FToChild[2] = {-1, -1};
  int FToParent[2] = {-1, -1};
  bool FIsChild = false;
};

}  // namespace norvik::testing
