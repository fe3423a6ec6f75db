/*
 * Forks a child that runs the test's body and links it to the parent by two pipes, one for each
 * direction. Both sides use the same object type, and FIsChild picks the pipe ends. Each side
 * closes the ends it does not use, since a pipe reports its end only when no copy of the write end
 * is open.
 */
#include "engine/storage/peer_process_testutil.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace norvik::testing {

TPeerProcess::TPeerProcess(const std::function<void(TPeerProcess&)>& body) {
  if (::pipe(FToChild) != 0 || ::pipe(FToParent) != 0) std::abort();
  FChild = ::fork();
  if (FChild < 0) std::abort();
  if (FChild == 0) {
    FIsChild = true;
    ::close(FToChild[1]);
    ::close(FToParent[0]);
    int status = 0;
    try {
      body(*this);
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  ::close(FToChild[0]);
  ::close(FToParent[1]);
}

TPeerProcess::~TPeerProcess() {
  if (FChild > 0) Wait();
}

void TPeerProcess::Send(int32_t value) {
  const int fd = FIsChild ? FToParent[1] : FToChild[1];
  if (::write(fd, &value, sizeof value) != sizeof value) std::abort();
}

int32_t TPeerProcess::Receive() {
  const int fd = FIsChild ? FToChild[0] : FToParent[0];
  int32_t value = -1;
  size_t done = 0;
  // A pipe read may return fewer than four bytes, so the pieces are gathered.
  while (done < sizeof value) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&value) + done, sizeof value - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return value;
}

int TPeerProcess::Wait() {
  // Also returns here in the child, where FChild is 0, and on a second call. Closing the sending
  // end before waitpid lets a child blocked in Receive get -1 and finish.
  if (FChild <= 0) return -1;
  ::close(FToChild[1]);
  int status = 0;
  ::waitpid(FChild, &status, 0);
  ::close(FToParent[0]);
  FChild = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void TPeerProcess::Kill() {
  if (FChild > 0) ::kill(FChild, SIGKILL);
}

}  // namespace norvik::testing
