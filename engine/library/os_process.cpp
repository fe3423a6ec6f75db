/*
 * Takes stop signals synchronously, reads the environment and secret input, and runs child
 * processes. StopSignalSet is shared: TOSStopSignals blocks and awaits these signals, and Start
 * resets them to their defaults in the child. A TOSChildProcess holds its child's identifier from
 * a successful Start until Wait reaps the child; Signal, Wait and the destructor act only while it
 * is held.
 */
#include "engine/library/os_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"

extern char** environ;

namespace norvik {
namespace {

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Pauses between two looks at a child that has not ended yet.
constexpr uint32_t kChildPollMilliseconds = 10;

}  // namespace

TOSStopSignals::TOSStopSignals() {
  const sigset_t set = StopSignalSet();
  // Blocked signals stay pending, which is what lets Wait collect them later. The old mask is kept
  // for the destructor.
  pthread_sigmask(SIG_BLOCK, &set, &FPrevious);
}

TOSStopSignals::~TOSStopSignals() {
  pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
}

int TOSStopSignals::Wait(uint32_t milliseconds) {
  const sigset_t set = StopSignalSet();
  for (;;) {
    int taken = -1;
    if (milliseconds == OS_INFINITE) {
      if (sigwait(&set, &taken) != 0) taken = -1;
    } else {
      // 1500 milliseconds become 1 second and 500000000 nanoseconds.
      const timespec wait{static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
      taken = sigtimedwait(&set, nullptr, &wait);
      // EAGAIN means that the time ran out with no stop signal pending.
      if (taken < 0 && errno == EAGAIN) return 0;
    }
    if (taken > 0) return taken;
    // Interrupted by another signal: wait again (a short wait simply ends early).
    if (milliseconds != OS_INFINITE) return 0;
  }
}

std::optional<std::string> OSGetEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool OSStdInIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> OSReadSecretLine(const std::string& prompt) {
  termios saved{};
  // tcgetattr fails on anything but a terminal, so it serves as the test as well as saving the
  // settings to restore.
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::cerr << prompt << std::flush;
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The user's Enter was not echoed either, so the cursor is moved on here.
    std::cerr << '\n';
  }
  // An empty line is a valid answer; only the end of the input gives nothing.
  if (!read && line.empty()) return std::nullopt;
  // Input with CR LF line ends leaves the CR behind, since getline removes only the LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// --- Child processes ----------------------------------------------------------------------------

TOSChildProcess::~TOSChildProcess() {
  // The kill comes before the waitpid, which would otherwise block until the child ended by
  // itself.
  if (FChild <= 0) return;
  ::kill(FChild, SIGKILL);
  ::waitpid(FChild, nullptr, 0);
}

bool TOSChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& outputFile,
                            const std::vector<std::string>& environment) {
  // A second start would overwrite the identifier of a child that is not yet reaped.
  if (FChild > 0) return false;
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and must outlive the spawn. The same holds for envp below.
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts;
  for (char** entry = environ; *entry; ++entry) environmentTexts.emplace_back(*entry);
  environmentTexts.insert(environmentTexts.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order added: standard output is already the file when standard error
    // becomes its copy, so both share one write position.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // The child starts with no signal blocked and the stop signals at their defaults, whatever
  // the caller had.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  const sigset_t stops = StopSignalSet();
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  // Without these flags posix_spawn ignores the mask and the default set given above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  // posix_spawn takes the program as a path, without a search through PATH, and returns its error
  // instead of setting errno.
  const int failure =
      posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    errno = failure;
    return false;
  }
  FChild = child;
  return true;
}

bool TOSChildProcess::Signal(int signal) {
  return FChild > 0 && ::kill(FChild, signal) == 0;
}

// Polls, since waitpid has no time limit of its own. The child is looked at before the clock, so
// one that has already ended is found even when the time is up.
bool TOSChildProcess::Wait(uint32_t milliseconds, int& exitStatus) {
  if (FChild <= 0) return false;
  const int64_t deadline = OSDeadlineAfter(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(FChild, &status, WNOHANG);
    if (ended == FChild) {
      // Once reaped, the number may be given to another process, so it must not be signalled or
      // waited for again.
      FChild = -1;
      // "exit 3" gives 3; a child ended by SIGTERM (15) gives 143.
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (ended < 0 && errno != EINTR) return false;
    if (OSNowMilliseconds() >= deadline) return false;
    OSSleep(kChildPollMilliseconds);
  }
}

}  // namespace norvik
