/*
 * Answers questions about the machine, the process and the clock, partly straight from the kernel
 * and partly through OSSystem(), which a test can replace. Host name and current directory set the
 * last error and come back empty on failure, and texts from the system pass through the process
 * code page on their way out. The only state kept between calls is the cached process identifier.
 * GUIDs are built on OSFillRandom.
 */
#include "engine/library/os_info.h"

#include <pthread.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/library/code_page.h"
#include "engine/library/os_errors.h"
#include "engine/library/os_system.h"

namespace norvik {
namespace {

constexpr size_t kMaxComputerNameLength = 15;
constexpr double kUnixEpochDateTime = 25569.0;  // 1970-01-01 as a date-time value
constexpr double kSecondsPerDay = 86400.0;

// The process's identifier, asked of the system once (0 until then); a forked child forgets
// the parent's in its first moment, before anything of it runs.
std::atomic<uint32_t> gProcessID{0};

// Runs in the child right after a fork, so it does no more than one atomic store.
void ForgetProcessID() {
  gProcessID.store(0, std::memory_order_relaxed);
}

}  // namespace

void OSFillRandom(void* buffer, size_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each round
    // asks only for the rest, starting behind what is already there.
    const ssize_t n = ::getrandom(bytes + done, count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      break;
    }
  }
  if (done < count) {  // no entropy source: fall back to the C++ library's
    std::random_device device;
    // Each call of the device yields a wider number, of which only the low eight bits are used.
    for (; done < count; ++done) bytes[done] = static_cast<uint8_t>(device());
  }
}

std::string OSGetCurrentDirectory() {
  std::string path;
  if (OSSystem().GetCurrentDirectory(path) != 0) {
    OSSetLastError(errno);
    return {};
  }
  return ProcessCodePage().FromUTF8(path);
}

std::string OSGetTempDirectory() {
  const char* variable = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so path is never empty and back() below is valid.
  std::string path = (variable && *variable) ? variable : "/tmp";
  if (path.back() != '/') path += '/';
  return ProcessCodePage().FromUTF8(path);
}

std::string OSGetComputerName() {
  std::string name;
  if (OSSystem().GetHostName(name) != 0) {
    OSSetLastError(errno);
    return {};
  }
  // Without a dot, find gives npos, the largest size_t, which min then passes over.
  // "pc1.example.org" has its dot at 3 and becomes "pc1".
  name.resize(std::min({name.find('.'), name.size(), kMaxComputerNameLength}));
  return ProcessCodePage().FromUTF8(name);
}

uint32_t OSGetProcessID() {
  uint32_t id = gProcessID.load(std::memory_order_relaxed);
  if (id != 0) return id;
  // Kept only once a fork is known to clear it.
  static const bool forgottenAtFork = ::pthread_atfork(nullptr, nullptr, ForgetProcessID) == 0;
  id = static_cast<uint32_t>(::getpid());
  // Threads that get here together store the same number, so relaxed order is enough. Without the
  // fork handler nothing is cached, and each call asks the system.
  if (forgottenAtFork) gProcessID.store(id, std::memory_order_relaxed);
  return id;
}

uint32_t OSGetThreadID() {
  return static_cast<uint32_t>(::gettid());
}

uint32_t OSGetTickCount() {
  return static_cast<uint32_t>(OSSystem().MonotonicMilliseconds());
}

double OSUTCDateTime() {
  int64_t seconds = 0, nanoseconds = 0;
  OSSystem().RealTime(seconds, nanoseconds);
  // Noon on 1970-01-02 is 129600 seconds, or 1.5 days, which gives 25570.5.
  return kUnixEpochDateTime + (seconds + nanoseconds / 1e9) / kSecondsPerDay;
}

std::string OSCreateGUIDString() {
  uint8_t b[16];
  OSFillRandom(b, sizeof b);
  // The high four bits become the version and the low four stay random: 0xAB turns into 0x4B.
  b[6] = (b[6] & 0x0F) | 0x40;  // version 4: random
  b[8] = (b[8] & 0x3F) | 0x80;  // the standard variant
  // 38 characters and the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

int64_t OSGetVersion() {
  utsname names;
  if (::uname(&names) != 0) return 0;
  unsigned major = 0, minor = 0;
  // The release text may go on after the two numbers; only a text that does not begin with them
  // gives 0.
  if (std::sscanf(names.release, "%u.%u", &major, &minor) != 2) return 0;
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u", major, minor);
  // Rounded, because a decimal such as 6.1 has no exact binary form and truncation could lose a
  // unit.
  return std::llround(std::strtod(text, nullptr) * 10000);
}

}  // namespace norvik
