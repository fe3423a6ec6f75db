// The system-call seam under the operating-system layer.
//
// Every call that the OS layer (os_files.h, os_info.h, os_sockets.h) makes into Linux goes through
// the one active TOSSystem. The base class performs the real calls; a test installs a subclass that
// overrides some of them to count calls or inject faults (see os_fault_system.h for a ready
// one), and every engine layer above sees those faults exactly as real ones:
//
//   TFaultOSSystem faults;                       // counts every call
//   faults.FailAfter(TOSCall::Write, 3, ENOSPC); // the fourth and later writes fail
//   TScopedOSSystem use(faults);                 // active until `use` leaves scope
//
// Each method behaves like the libc call it names: it returns -1 (or a negative value) and
// sets errno on failure. The OS layer reads errno right after the call, so an override that
// fails must set errno before it returns.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct flock;

namespace norvik {

// One entry of a directory listing.
struct TDirectoryEntry {
  std::string Name;        // file name in the file-system encoding, without its directory
  bool IsRegular = false;  // a regular file (symbolic links are followed)
};

// One read of a batch (TOSSystem::PReadBatch): Count bytes at Offset into Buffer. Result is
// what pread would return (the bytes read, or -1), Error the errno of a failure.
struct TOSReadRequest {
  void* Buffer = nullptr;
  size_t Count = 0;
  off_t Offset = 0;
  ssize_t Result = 0;
  int Error = 0;
};

class TOSSystem {
 public:
  virtual ~TOSSystem() = default;

  // Files.
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual ssize_t PRead(int fd, void* buffer, size_t count, off_t offset);
  virtual ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset);
  // Every request read from Fd, as a PRead each would read it, in one submission to the
  // kernel where it takes one (os_read_ring.h); the rest through PRead.
  virtual void PReadBatch(int fd, TOSReadRequest* requests, size_t count);
  virtual int FTruncate(int fd, off_t length);
  virtual int FSync(int fd);
  virtual int FStat(int fd, struct stat* info);
  // fcntl with F_OFD_SETLK or F_OFD_GETLK.
  virtual int LockControl(int fd, int command, struct flock* lock);
  // mmap of Length bytes from offset 0, read-only and shared; MAP_FAILED on failure.
  virtual void* MapShared(int fd, size_t length);
  virtual int Unmap(void* address, size_t length);

  // Names.
  virtual int Stat(const char* path, struct stat* info);
  // stat without following a final symbolic link.
  virtual int LStat(const char* path, struct stat* info);
  virtual int MakeDirectory(const char* path, mode_t mode);
  virtual int Access(const char* path, int mode);
  virtual int Unlink(const char* path);
  // renameat2 relative to the current directory; flags as renameat2 takes them.
  virtual int Rename(const char* oldPath, const char* newPath, unsigned flags);
  virtual int Link(const char* oldPath, const char* newPath);
  // Fills entries with the directory's entries except "." and ".."; -1 on failure.
  virtual int ReadDirectory(const char* path, std::vector<TDirectoryEntry>& entries);
  virtual int GetCurrentDirectory(std::string& path);

  // Machine and clocks.
  virtual int GetHostName(std::string& name);
  // Milliseconds of a monotonic clock that does not stop while the system is suspended.
  virtual int64_t MonotonicMilliseconds();
  // Wall-clock time in UTC: seconds and nanoseconds since 1970-01-01.
  virtual void RealTime(int64_t& seconds, int64_t& nanoseconds);
  // Suspends the calling thread (the waits between lock attempts).
  virtual void Sleep(uint32_t milliseconds);
  // The same in microseconds: the short first pauses of a lock wait.
  virtual void SleepMicroseconds(uint32_t microseconds);
  // The effective user of the process (owner of its private directory).
  virtual uid_t EffectiveUserID();

  // Sockets (os_sockets.h). Close above closes a socket too.
  virtual int Socket(int domain, int type, int protocol);
  virtual int Connect(int fd, const sockaddr* address, socklen_t length);
  virtual int Bind(int fd, const sockaddr* address, socklen_t length);
  virtual int Listen(int fd, int backlog);
  virtual int Accept(int fd, sockaddr* address, socklen_t* length, int flags);
  virtual ssize_t Send(int fd, const void* buffer, size_t count, int flags);
  virtual ssize_t Receive(int fd, void* buffer, size_t count, int flags);
  virtual int Poll(pollfd* fds, nfds_t count, int timeoutMilliseconds);
  virtual int Shutdown(int fd, int how);
  virtual int SetSocketOption(int fd, int level, int name, const void* value, socklen_t length);
  virtual int GetSocketOption(int fd, int level, int name, void* value, socklen_t* length);
  virtual int GetSocketName(int fd, sockaddr* address, socklen_t* length);
  // The addresses of Host (a name or a numeric address; all addresses of the machine when
  // empty and Passive) for a TCP port, as getaddrinfo gives them. -1 with errno set
  // (EHOSTUNREACH for a name that does not resolve) on failure.
  virtual int ResolveAddress(const std::string& host, int32_t port, bool passive,
                             std::vector<sockaddr_storage>& addresses);

 protected:
  // The requests read one PRead each (a subclass that counts or fails reads reads batches so).
  void PReadEach(int fd, TOSReadRequest* requests, size_t count);
};

// The active system; the real one unless a test installed another.
TOSSystem& OSSystem();

// Makes `system` the active one and returns the previous one. nullptr restores the real
// system. The caller keeps `system` alive while it is active.
TOSSystem* SetOSSystem(TOSSystem* system);

// Installs a system for the lifetime of the guard and restores the previous one after.
class TScopedOSSystem {
 public:
  explicit TScopedOSSystem(TOSSystem& system) : FPrevious(SetOSSystem(&system)) {}
  ~TScopedOSSystem() { SetOSSystem(FPrevious); }
  TScopedOSSystem(const TScopedOSSystem&) = delete;
  TScopedOSSystem& operator=(const TScopedOSSystem&) = delete;

 private:
  TOSSystem* FPrevious;
};

}  // namespace norvik
