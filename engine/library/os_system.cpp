/*
 * Carries out the layer's system calls and holds the pointer to the object they go through.
 * OSSystem returns the active TOSSystem, which is the real one until SetOSSystem swaps in another.
 * Most methods pass straight to one kernel call and leave its result and errno to the caller,
 * including EINTR. Open, the batch reads, ReadDirectory and the sleeps do more: they repeat
 * interrupted calls themselves. Batch reads try the thread's ring first and finish with single
 * reads.
 */
#include "engine/library/os_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/library/os_read_ring.h"

namespace norvik {
namespace {

TOSSystem gRealSystem;
std::atomic<TOSSystem*> gActiveSystem{&gRealSystem};

// Some file systems report DT_UNKNOWN, and a link says nothing of its target, so both cost an
// fstatat. Its flags of 0 follow links: a link to a regular file counts, a dangling one does not.
bool IsRegularEntry(int directoryFd, const char* name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type != DT_UNKNOWN && type != DT_LNK) return false;
  struct stat info;
  return fstatat(directoryFd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int TOSSystem::Open(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit a
// number another thread has just been given.
int TOSSystem::Close(int fd) {
  return ::close(fd);
}

ssize_t TOSSystem::PRead(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}

void TOSSystem::PReadBatch(int fd, TOSReadRequest* requests, size_t count) {
  // A batch of one (the opening read of a table's head) costs the ring more than a pread.
  const size_t done = count > 1 ? RingReadBatch(fd, requests, count) : 0;
  // Picks up where the ring stopped: if it read 6 of 10 requests, the last 4 are read here. With
  // rings refused done is 0 and all of them are.
  PReadEach(fd, requests + done, count - done);
}

// A failed request does not stop the ones after it; each carries its own outcome. A short read is
// left as it is, with Result below Count and Error 0.
void TOSSystem::PReadEach(int fd, TOSReadRequest* requests, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    TOSReadRequest& request = requests[i];
    do {
      request.Result = PRead(fd, request.Buffer, request.Count, request.Offset);
    } while (request.Result < 0 && errno == EINTR);
    request.Error = request.Result < 0 ? errno : 0;
  }
}

ssize_t TOSSystem::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}

int TOSSystem::FTruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}

int TOSSystem::FSync(int fd) {
  return ::fsync(fd);
}

int TOSSystem::FStat(int fd, struct stat* info) {
  return ::fstat(fd, info);
}

int TOSSystem::LockControl(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}

// Failure is MAP_FAILED, not null.
void* TOSSystem::MapShared(int fd, size_t length) {
  return ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
}

int TOSSystem::Unmap(void* address, size_t length) {
  return ::munmap(address, length);
}

int TOSSystem::Stat(const char* path, struct stat* info) {
  return ::stat(path, info);
}

int TOSSystem::LStat(const char* path, struct stat* info) {
  return ::lstat(path, info);
}

int TOSSystem::MakeDirectory(const char* path, mode_t mode) {
  return ::mkdir(path, mode);
}

int TOSSystem::Access(const char* path, int mode) {
  // AT_EACCESS checks with the effective user and group, where plain access() would use the real
  // ones.
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}

int TOSSystem::Unlink(const char* path) {
  return ::unlink(path);
}

int TOSSystem::Rename(const char* oldPath, const char* newPath, unsigned flags) {
  return ::renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, flags);
}

int TOSSystem::Link(const char* oldPath, const char* newPath) {
  return ::link(oldPath, newPath);
}

// On failure entries may still hold the names read before the error.
int TOSSystem::ReadDirectory(const char* path, std::vector<TDirectoryEntry>& entries) {
  entries.clear();
  // Read by the descriptor itself: the directory stream's open would ask for the folder's
  // status once more.
  int directoryFd;
  do {
    directoryFd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (directoryFd < 0 && errno == EINTR);
  if (directoryFd < 0) return -1;
  // The kernel packs records of varying length into the buffer, and the cast below needs it
  // aligned for them.
  alignas(dirent64) char buffer[32768];
  int error = 0;
  for (;;) {
    const ssize_t length = ::getdents64(directoryFd, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    // 0 is the end of the directory; only a negative length is an error.
    if (length <= 0) {
      if (length < 0) error = errno;
      break;
    }
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // A zero length would loop forever and one past the data would read outside it. For example,
      // with 40 bytes left a record claiming 48 ends the listing with EIO.
      if (entry->d_reclen == 0 || entry->d_reclen > length - at) {
        error = EIO;
        break;
      }
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") {
        entries.push_back(
            {std::string(name), IsRegularEntry(directoryFd, entry->d_name, entry->d_type)});
      }
    }
    if (error != 0) break;
  }
  ::close(directoryFd);
  // Set after the close, which may have changed errno. On success it becomes 0.
  errno = error;
  return error ? -1 : 0;
}

int TOSSystem::GetCurrentDirectory(std::string& path) {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return -1;
  path = buffer;
  return 0;
}

int TOSSystem::GetHostName(std::string& name) {
  // The zeroed buffer, with one byte held back from the call, keeps the name terminated even if it
  // was cut to fit.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return -1;
  name = buffer;
  return 0;
}

int64_t TOSSystem::MonotonicMilliseconds() {
  timespec now;
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  // 12 s and 345678901 ns give 12345. CLOCK_BOOTTIME also counts time the machine spends
  // suspended, so deadlines pass during it.
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void TOSSystem::RealTime(int64_t& seconds, int64_t& nanoseconds) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  seconds = now.tv_sec;
  nanoseconds = now.tv_nsec;
}

TOSSystem& OSSystem() {
  return *gActiveSystem.load(std::memory_order_acquire);
}

// Returns the system that was active, so that the caller can put it back; null selects the real
// one. The caller keeps ownership, and the object must outlive its use by other threads.
TOSSystem* SetOSSystem(TOSSystem* system) {
  return gActiveSystem.exchange(system ? system : &gRealSystem, std::memory_order_acq_rel);
}

namespace {

// Sleeps shorter than this (in microseconds) are kept close to what they ask, with a timer
// slack of PRECISE_SLEEP_SLACK nanoseconds.
constexpr uint32_t PRECISE_SLEEP_LIMIT = 1000;
constexpr unsigned long PRECISE_SLEEP_SLACK = 1000;

}  // namespace

void TOSSystem::Sleep(uint32_t milliseconds) {
  // The nanosecond part must stay below one billion, hence the split: 1500 ms is 1 s and 500000000
  // ns.
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000L};
  // An interrupted nanosleep writes the time left back into wait, so the repeat sleeps only the
  // remainder.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void TOSSystem::SleepMicroseconds(uint32_t microseconds) {
  timespec wait{static_cast<time_t>(microseconds / 1'000'000),
                static_cast<long>(microseconds % 1'000'000) * 1000L};
  // The kernel lets a sleep run over by the thread's timer slack (50 us unless the application
  // set another), which would make the short first pauses of a lock wait several times longer
  // than asked (20 us slept as about 100 on a virtual machine): for them the slack is cut to
  // PRECISE_SLEEP_SLACK and given back afterwards.
  const int slack = microseconds < PRECISE_SLEEP_LIMIT ? ::prctl(PR_GET_TIMERSLACK) : -1;
  // Slack is -1 for sleeps of 1000 us or more and when the query fails, and then nothing is
  // changed. A slack of 50000 ns is cut to 1000; one already at or below 1000 is left alone.
  const bool cut = slack > static_cast<int>(PRECISE_SLEEP_SLACK);
  if (cut) ::prctl(PR_SET_TIMERSLACK, PRECISE_SLEEP_SLACK);
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  // The slack belongs to the thread and would otherwise stay cut for its later sleeps.
  if (cut) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack));
}

uid_t TOSSystem::EffectiveUserID() {
  return ::geteuid();
}

int TOSSystem::Socket(int domain, int type, int protocol) {
  return ::socket(domain, type, protocol);
}

int TOSSystem::Connect(int fd, const sockaddr* address, socklen_t length) {
  return ::connect(fd, address, length);
}

int TOSSystem::Bind(int fd, const sockaddr* address, socklen_t length) {
  return ::bind(fd, address, length);
}

int TOSSystem::Listen(int fd, int backlog) {
  return ::listen(fd, backlog);
}

int TOSSystem::Accept(int fd, sockaddr* address, socklen_t* length, int flags) {
  return ::accept4(fd, address, length, flags);
}

ssize_t TOSSystem::Send(int fd, const void* buffer, size_t count, int flags) {
  return ::send(fd, buffer, count, flags);
}

ssize_t TOSSystem::Receive(int fd, void* buffer, size_t count, int flags) {
  return ::recv(fd, buffer, count, flags);
}

int TOSSystem::Poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) {
  return ::poll(fds, count, timeoutMilliseconds);
}

int TOSSystem::Shutdown(int fd, int how) {
  return ::shutdown(fd, how);
}

int TOSSystem::SetSocketOption(int fd, int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(fd, level, name, value, length);
}

int TOSSystem::GetSocketOption(int fd, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(fd, level, name, value, length);
}

int TOSSystem::GetSocketName(int fd, sockaddr* address, socklen_t* length) {
  return ::getsockname(fd, address, length);
}

// Replaces the contents of addresses with the resolver's results, in its order. Success means at
// least one address; failure is -1 with errno set.
int TOSSystem::ResolveAddress(const std::string& host, int32_t port, bool passive,
                              std::vector<sockaddr_storage>& addresses) {
  addresses.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  const int result =
      ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (result != 0) {
    // The resolver has error codes of its own, and callers here read errno. Only EAI_SYSTEM leaves
    // a meaningful errno; a name that does not resolve becomes EHOSTUNREACH.
    errno = result == EAI_SYSTEM ? errno : (result == EAI_MEMORY ? ENOMEM : EHOSTUNREACH);
    return -1;
  }
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    // Copied by value, because the resolver's list is freed below.
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) {
    errno = EHOSTUNREACH;
    return -1;
  }
  return 0;
}

}  // namespace norvik
