#include "engine/library/os_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "engine/library/code_page.h"
#include "engine/library/os_errors.h"
#include "engine/library/os_info.h"
#include "engine/library/os_system.h"
#include "engine/library/path_helpers.h"
#include "engine/library/wildcard_match.h"

namespace norvik {
namespace {

// The byte ranges one handle holds locked. Locks of one length that follow each other without
// a gap (the record locks of a transaction that appends) are kept as one run, so that a million
// of them cost one entry, not a million; each lock of a run is still taken and given back on
// its own.
class THeldRanges {
 public:
  // Whether any byte of [First, Last] is held.
  bool Overlaps(int64_t first, int64_t last) const {
    const auto next = FRuns.upper_bound(first);
    if (next != FRuns.end() && next->first <= last) return true;
    return next != FRuns.begin() && End(*std::prev(next)) >= first;
  }

  // Adds Count locks of Length bytes each, one after another from First (nothing of them
  // held).
  void Add(int64_t first, int64_t length, int64_t count = 1) {
    const int64_t end = first + length * count;
    auto next = FRuns.upper_bound(first);
    if (next != FRuns.begin()) {
      const auto previous = std::prev(next);
      if (previous->second.Length == length && End(*previous) == first - 1) {
        previous->second.Count += count;
        // The run now reaches the next one: they become one.
        if (next != FRuns.end() && next->second.Length == length && next->first == end) {
          previous->second.Count += next->second.Count;
          FRuns.erase(next);
        }
        return;
      }
    }
    if (next != FRuns.end() && next->second.Length == length && next->first == end) {
      const TRun run{length, next->second.Count + count};
      FRuns.erase(next);
      FRuns.emplace(first, run);
      return;
    }
    FRuns.emplace_hint(next, first, TRun{length, count});
  }

  // Whether [First, First + Length) is exactly held locks, one after another without a gap
  // (one lock, or several given back in one call).
  bool HoldsRun(int64_t first, int64_t length) const {
    const int64_t last = first + (length - 1);
    for (int64_t at = first; at <= last;) {
      const auto run = RunAt(at);
      if (run == FRuns.end() || (at - run->first) % run->second.Length != 0) return false;
      const int64_t end = End(*run);
      if (end >= last) return (last - run->first + 1) % run->second.Length == 0;
      at = end + 1;
    }
    return true;
  }

  // Removes the locks HoldsRun finds.
  void RemoveRun(int64_t first, int64_t length) {
    const int64_t last = first + (length - 1);
    for (int64_t at = first; at <= last;) {
      const auto run = RunAt(at);
      const int64_t lockLength = run->second.Length;
      const int64_t stop = std::min(End(*run), last);
      const int64_t before = (at - run->first) / lockLength;
      const int64_t after = run->second.Count - before - (stop - at + 1) / lockLength;
      if (before > 0) {
        run->second.Count = before;
      } else {
        FRuns.erase(run);
      }
      if (after > 0) FRuns.emplace(stop + 1, TRun{lockLength, after});
      at = stop + 1;
    }
  }

 private:
  struct TRun {
    int64_t Length;  // of each lock
    int64_t Count;   // locks, one after another
  };
  using TRuns = std::map<int64_t, TRun>;  // first byte -> run

  static int64_t End(const TRuns::value_type& run) {
    return run.first + run.second.Length * run.second.Count - 1;
  }
  // The run with a lock covering First, or the end.
  TRuns::const_iterator RunAt(int64_t first) const {
    auto next = FRuns.upper_bound(first);
    if (next == FRuns.begin()) return FRuns.end();
    const auto run = std::prev(next);
    return End(*run) >= first ? run : FRuns.end();
  }
  TRuns::iterator RunAt(int64_t first) {
    auto next = FRuns.upper_bound(first);
    if (next == FRuns.begin()) return FRuns.end();
    const auto run = std::prev(next);
    return End(*run) >= first ? run : FRuns.end();
  }

  TRuns FRuns;
};

// One open file description behind a handle.
struct TOpenFile {
  int Descriptor = -1;
  bool Writable = false;
  // The file's identity, taken when it was opened (a descriptor's file never changes); zero
  // when not known.
  dev_t Device = 0;
  ino_t Inode = 0;
  std::atomic<int64_t> Position{0};
  std::mutex LockListSection;
  THeldRanges HeldRanges;  // under LockListSection
};

// The handles of the process. A handle is the 1-based slot of its file; freed slots are
// reused. Lookups share the table's lock and take a reference, so a handle that another
// thread closes stays valid until the call that uses it returns.
class THandleTable {
 public:
  int32_t Add(std::shared_ptr<TOpenFile> file) {
    std::unique_lock<std::shared_mutex> guard(FSection);
    if (FFree.empty()) {
      FFiles.push_back(std::move(file));
      return static_cast<int32_t>(FFiles.size());
    }
    const int32_t handle = FFree.back();
    FFree.pop_back();
    FFiles[handle - 1] = std::move(file);
    return handle;
  }

  std::shared_ptr<TOpenFile> Find(int32_t handle) {
    std::shared_lock<std::shared_mutex> guard(FSection);
    if (handle < 1 || static_cast<size_t>(handle) > FFiles.size()) return nullptr;
    return FFiles[handle - 1];
  }

  std::shared_ptr<TOpenFile> Remove(int32_t handle) {
    std::unique_lock<std::shared_mutex> guard(FSection);
    if (handle < 1 || static_cast<size_t>(handle) > FFiles.size()) return nullptr;
    std::shared_ptr<TOpenFile> file = std::move(FFiles[handle - 1]);
    if (file) FFree.push_back(handle);
    return file;
  }

 private:
  std::shared_mutex FSection;
  std::vector<std::shared_ptr<TOpenFile>> FFiles;
  std::vector<int32_t> FFree;
};

// Never destroyed: a file that the engine object keeps open may be closed by that object's
// destructor at exit, after the function statics made later are gone.
THandleTable& Handles() {
  static THandleTable& table = *new THandleTable;
  return table;
}

// Records a native error for the calling thread and returns `result`.
template <typename T>
T Fail(int nativeError, T result) {
  OSSetLastError(nativeError);
  return result;
}

std::shared_ptr<TOpenFile> FindFile(int32_t handle) {
  std::shared_ptr<TOpenFile> file = Handles().Find(handle);
  if (!file) OSSetLastError(EBADF);
  return file;
}

// The file system's name for an engine file name; false for a name it cannot take whole.
bool NativePath(const std::string& name, std::string& path) {
  if (name.empty()) return Fail(ENOENT, false);
  if (name.find('\0') != std::string::npos) return Fail(EINVAL, false);
  path = ProcessCodePage().ToUTF8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() >= PATH_MAX) return Fail(ENAMETOOLONG, false);
  return true;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True when two UTF-8 names differ only in case. Up to the first character beyond ASCII in
// either name they fold as ASCII letters do, so a difference there ends the comparison (the
// names of a folder mostly differ from a wanted one within a few letters); the rest, where a
// character beyond ASCII may fold to ASCII letters (a Kelvin sign to a K, a sharp s to two of
// them), is folded fully. Not the C library's tolower: the process's locale must not change the
// folding.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  size_t at = 0;
  for (; at < a.size() && at < b.size(); ++at) {
    const auto x = static_cast<unsigned char>(a[at]);
    const auto y = static_cast<unsigned char>(b[at]);
    if (x >= 0x80 || y >= 0x80) break;
    if (lower(x) != lower(y)) return false;
  }
  // The ASCII parts before At fold alike; a character starts at At in both names.
  a.remove_prefix(at);
  b.remove_prefix(at);
  if (IsAscii(a) && IsAscii(b)) return a.empty() && b.empty();
  const std::u16string x = UTF8ToUTF16(a), y = UTF8ToUTF16(b);
  UErrorCode status = U_ZERO_ERROR;
  return u_strCaseCompare(reinterpret_cast<const UChar*>(x.data()), static_cast<int32_t>(x.size()),
                          reinterpret_cast<const UChar*>(y.data()), static_cast<int32_t>(y.size()),
                          U_FOLD_CASE_DEFAULT, &status) == 0 &&
         U_SUCCESS(status);
}

// The path of the file whose name differs from the last name of `path` only in case (the
// first in byte order when several do), or `path` itself when none does. Directories must
// match exactly.
// Where the last name of `path` starts, and the folder that holds it as ReadDirectory takes it.
struct TPathParts {
  std::string Folder;
  size_t NameAt;
};

// Where the last name of a path starts.
size_t NameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

TPathParts SplitPath(const std::string& path) {
  const size_t nameAt = NameStart(path);
  if (nameAt == 0) return {".", 0};
  return {path.substr(0, nameAt == 1 ? 1 : nameAt - 1), nameAt};
}

std::string FindIgnoringCase(const std::string& path) {
  const TPathParts parts = SplitPath(path);
  const std::string_view name = std::string_view(path).substr(parts.NameAt);
  std::vector<TDirectoryEntry> entries;
  if (name.empty() || OSSystem().ReadDirectory(parts.Folder.c_str(), entries) != 0) return path;
  const std::string* match = nullptr;
  for (const TDirectoryEntry& entry : entries) {
    if (SameNameIgnoringCase(entry.Name, name) && (!match || entry.Name < *match)) {
      match = &entry.Name;
    }
  }
  if (!match) return path;
  return path.substr(0, parts.NameAt) + *match;
}

// File names ignore case, as the engine's callers expect: when no file has exactly the name
// of `path`, the path of a file whose name differs from it only in case (FindIgnoringCase);
// otherwise `path` itself.
std::string ResolveCase(const std::string& path) {
  struct stat info;
  if (OSSystem().Stat(path.c_str(), &info) == 0 || errno != ENOENT) return path;
  return FindIgnoringCase(path);
}

// The file system's path of an engine file name, found ignoring case (ResolveCase); false for
// a name it cannot take whole.
bool ResolvedPath(const std::string& name, std::string& path) {
  if (!NativePath(name, path)) return false;
  path = ResolveCase(path);
  return true;
}

// Stats the file of an engine file name, found as ResolvedPath finds it (with one Stat when
// the name is exact); `path` gets its path.
bool StatResolved(const std::string& name, std::string& path, struct stat& info) {
  if (!NativePath(name, path)) return false;
  if (OSSystem().Stat(path.c_str(), &info) == 0) return true;
  if (errno != ENOENT) return Fail(errno, false);
  std::string found = FindIgnoringCase(path);
  if (found == path) return Fail(ENOENT, false);
  path = std::move(found);
  return OSSystem().Stat(path.c_str(), &info) == 0 || Fail(errno, false);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return OSSystem().Stat(a.c_str(), &x) == 0 && OSSystem().Stat(b.c_str(), &y) == 0 &&
         x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool SetByteLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (OSSystem().LockControl(fd, F_OFD_SETLK, &lock) == 0) return true;
  return Fail(errno == EAGAIN || errno == EACCES ? EBUSY : errno, false);
}

// True when another open file description holds any lock on the byte (or the test fails).
bool OthersHoldByte(int fd, int64_t offset) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  if (OSSystem().LockControl(fd, F_OFD_GETLK, &lock) != 0) return Fail(errno, true);
  if (lock.l_type != F_UNLCK) return Fail(EBUSY, true);
  return false;
}

// Takes the share mode of an open (table in os_files.h). On failure the caller closes the
// descriptor, which drops whatever was taken.
bool TakeShareMode(int fd, bool writable, bool exclusive) {
  if (exclusive && writable) return SetByteLock(fd, F_WRLCK, OS_SHARE_MODE_BYTE, 1);
  if (!SetByteLock(fd, F_RDLCK, OS_SHARE_MODE_BYTE, 1)) return false;
  if (!exclusive) return !OthersHoldByte(fd, OS_EXCLUSIVE_READ_BYTE);
  return SetByteLock(fd, F_RDLCK, OS_EXCLUSIVE_READ_BYTE, 1) &&
         !OthersHoldByte(fd, OS_SHARE_MODE_BYTE);
}

// A descriptor that closes itself unless released.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : FFd(fd) {}
  ~TDescriptor() {
    if (FFd >= 0) OSSystem().Close(FFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int fd) {
    if (FFd >= 0) OSSystem().Close(FFd);
    FFd = fd;
  }

 private:
  int FFd;
};

bool CheckRegular(int fd, struct stat& info) {
  if (OSSystem().FStat(fd, &info) != 0) return Fail(errno, false);
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR, false);
  if (!S_ISREG(info.st_mode)) return Fail(EACCES, false);
  return true;
}

int32_t Register(TDescriptor& fd, bool writable, bool exclusive) {
  struct stat info;
  if (!CheckRegular(fd.Get(), info) || !TakeShareMode(fd.Get(), writable, exclusive)) {
    return OS_INVALID_HANDLE;
  }
  auto file = std::make_shared<TOpenFile>();
  file->Descriptor = fd.Release();
  file->Writable = writable;
  file->Device = info.st_dev;
  file->Inode = info.st_ino;
  return Handles().Add(std::move(file));
}

// Opens the file at a resolved path and registers it.
int32_t OpenAtPath(const std::string& path, bool readOnly, bool exclusive) {
  TDescriptor fd(OSSystem().Open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0));
  if (fd.Get() < 0) return Fail(errno, OS_INVALID_HANDLE);
  return Register(fd, !readOnly, exclusive);
}

// Opens the file at a path exclusively, for the time that it is deleted or renamed. A file
// that this process may not write is claimed through a read-only descriptor.
bool ClaimExclusively(const std::string& path, TDescriptor& claim) {
  bool writable = true;
  int fd = OSSystem().Open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    writable = false;
    fd = OSSystem().Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  }
  if (fd < 0) return Fail(errno, false);
  claim.Reset(fd);
  struct stat claimed, named;
  if (!CheckRegular(fd, claimed) || !TakeShareMode(fd, writable, true)) return false;
  // The name must still lead to the file that was claimed.
  if (OSSystem().Stat(path.c_str(), &named) != 0) return Fail(errno, false);
  if (claimed.st_dev != named.st_dev || claimed.st_ino != named.st_ino) return Fail(EBUSY, false);
  return true;
}

bool RenameWithoutOverwrite(const std::string& from, const std::string& to) {
  TOSSystem& system = OSSystem();
  if (system.Rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return Fail(errno, false);
  // The file system knows no RENAME_NOREPLACE: a hard link fails as well when `to` exists.
  if (system.Link(from.c_str(), to.c_str()) != 0) return Fail(errno, false);
  if (system.Unlink(from.c_str()) != 0) {
    const int error = errno;
    system.Unlink(to.c_str());
    return Fail(error, false);
  }
  return true;
}

int32_t DosDateTime(time_t seconds) {
  struct tm local;
  if (!localtime_r(&seconds, &local)) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  const uint32_t date = ((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
  const uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
  return static_cast<int32_t>((date << 16) | time);
}

}  // namespace

int32_t OSFileOpen(const std::string& fileName, bool readOnly, bool exclusive, bool temporary,
                   bool hidden) {
  std::string path;
  if (!ResolvedPath(fileName, path)) return OS_INVALID_HANDLE;
  return OpenAtPath(path, readOnly, exclusive);
}

int32_t OSFileOpenExisting(const std::string& fileName, bool& readOnly, bool exclusive,
                           bool& markedReadOnly) {
  markedReadOnly = false;
  std::string path;
  struct stat info;
  if (!StatResolved(fileName, path, info)) return OS_INVALID_HANDLE;
  if (!S_ISREG(info.st_mode)) return Fail(ENOENT, OS_INVALID_HANDLE);
  if ((info.st_mode & 0222) == 0) markedReadOnly = readOnly = true;
  if (!readOnly) {
    TDescriptor fd(OSSystem().Open(path.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (fd.Get() >= 0) {
      const int32_t handle = Register(fd, true, exclusive);
      if (handle != OS_INVALID_HANDLE) return handle;
    } else if (errno == EACCES || errno == EROFS) {
      markedReadOnly = true;
    }
    // A file that can't be had for writing may still be had for reading.
    readOnly = true;
  }
  return OpenAtPath(path, true, exclusive);
}

int32_t OSFileCreate(const std::string& fileName, bool temporary, bool hidden) {
  // A file of the name in another case is re-created; a new one keeps the name as given.
  std::string path;
  if (!ResolvedPath(fileName, path)) return OS_INVALID_HANDLE;
  TDescriptor fd(OSSystem().Open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (fd.Get() < 0) {
    return Fail(errno, OS_INVALID_HANDLE);
  }
  // Truncate only once nobody else has the file open.
  struct stat info;
  if (!CheckRegular(fd.Get(), info) || !TakeShareMode(fd.Get(), true, true)) {
    return OS_INVALID_HANDLE;
  }
  if (OSSystem().FTruncate(fd.Get(), 0) != 0) {
    return Fail(errno, OS_INVALID_HANDLE);
  }
  auto file = std::make_shared<TOpenFile>();
  file->Descriptor = fd.Release();
  file->Writable = true;
  file->Device = info.st_dev;
  file->Inode = info.st_ino;
  return Handles().Add(std::move(file));
}

int32_t OSFileCreateNew(const std::string& fileName, bool privateFile, bool hidden) {
  std::string path;
  if (!NativePath(fileName, path)) return OS_INVALID_HANDLE;
  TDescriptor fd(OSSystem().Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 privateFile ? 0600 : 0666));
  if (fd.Get() < 0) return Fail(errno, OS_INVALID_HANDLE);
  return Register(fd, true, true);
}

bool OSFileClose(int32_t handle) {
  std::shared_ptr<TOpenFile> file = Handles().Remove(handle);
  if (!file) return Fail(EBADF, false);
  return OSSystem().Close(file->Descriptor) == 0 || Fail(errno, false);
}

bool OSFileSuspend(int32_t handle) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  std::lock_guard<std::mutex> guard(file->LockListSection);
  if (!file->Writable || file->HeldRanges.Overlaps(INT64_MIN, INT64_MAX)) {
    return Fail(EBUSY, false);
  }
  // Both bytes in one call: the handle holds no other lock, so none lies between them.
  return SetByteLock(file->Descriptor, F_UNLCK, OS_EXCLUSIVE_READ_BYTE,
                     OS_SHARE_MODE_BYTE - OS_EXCLUSIVE_READ_BYTE + 1);
}

bool OSFileResume(int32_t handle, const std::string& fileName) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  // The name must lead to the handle's own file (by the identity noted at its open).
  std::string path;
  struct stat named;
  if (!StatResolved(fileName, path, named)) return false;
  if (file->Inode == 0 || named.st_dev != file->Device || named.st_ino != file->Inode ||
      !S_ISREG(named.st_mode) || (named.st_mode & 0222) == 0 || !file->Writable) {
    return Fail(ESTALE, false);
  }
  std::lock_guard<std::mutex> guard(file->LockListSection);
  return TakeShareMode(file->Descriptor, true, false);
}

bool OSFileDelete(const std::string& fileName) {
  std::string path;
  if (!ResolvedPath(fileName, path)) return false;
  TDescriptor claim(-1);
  if (!ClaimExclusively(path, claim)) return false;
  return OSSystem().Unlink(path.c_str()) == 0 || Fail(errno, false);
}

bool OSFileRename(const std::string& oldName, const std::string& newName) {
  std::string from, to;
  if (!NativePath(oldName, from) || !NativePath(newName, to)) return false;
  from = ResolveCase(from);
  // A name that differs from an existing file's only in case is taken, unless that file is
  // the one being renamed (a change of case).
  const std::string existing = ResolveCase(to);
  if (existing != to && !SameFile(existing, from)) return Fail(EEXIST, false);
  struct stat info;
  if (OSSystem().Stat(from.c_str(), &info) != 0) return Fail(errno, false);
  if (S_ISDIR(info.st_mode)) return RenameWithoutOverwrite(from, to);
  TDescriptor claim(-1);
  return ClaimExclusively(from, claim) && RenameWithoutOverwrite(from, to);
}

bool OSFileReplace(const std::string& oldName, const std::string& newName) {
  std::string from, to;
  if (!NativePath(oldName, from) || !NativePath(newName, to)) return false;
  if (OSSystem().Rename(from.c_str(), to.c_str(), 0) != 0) return Fail(errno, false);
  return true;
}

int64_t OSFileSeek(int32_t handle, int64_t offset, int32_t origin) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return -1;
  int64_t base = 0;
  if (origin == OS_SEEK_CURRENT) {
    base = file->Position.load(std::memory_order_relaxed);
  } else if (origin == OS_SEEK_END) {
    struct stat info;
    if (OSSystem().FStat(file->Descriptor, &info) != 0) return Fail(errno, -1);
    base = info.st_size;
  } else if (origin != OS_SEEK_BEGINNING) {
    return Fail(EINVAL, -1);
  }
  int64_t position;
  if (__builtin_add_overflow(base, offset, &position) || position < 0) {
    return Fail(EINVAL, -1);
  }
  file->Position.store(position, std::memory_order_relaxed);
  return position;
}

int32_t OSFileRead(int32_t handle, void* buffer, int32_t count) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return -1;
  if (count < 0) return Fail(EINVAL, -1);
  const int64_t start = file->Position.load(std::memory_order_relaxed);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = OSSystem().PRead(file->Descriptor, static_cast<char*>(buffer) + done,
                                       count - done, start + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno, -1);
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  file->Position.store(start + done, std::memory_order_relaxed);
  return done;
}

bool OSFileReadBatch(int32_t handle, TOSReadRequest* requests, size_t count) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return Fail(EBADF, false);
  OSSystem().PReadBatch(file->Descriptor, requests, count);
  return true;
}

int32_t OSFileWrite(int32_t handle, const void* buffer, int32_t count) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return -1;
  if (count < 0) return Fail(EINVAL, -1);
  const int64_t start = file->Position.load(std::memory_order_relaxed);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = OSSystem().PWrite(file->Descriptor, static_cast<const char*>(buffer) + done,
                                        count - done, start + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      file->Position.store(start + done, std::memory_order_relaxed);
      return Fail(error, -1);
    }
    done += static_cast<int32_t>(n);
  }
  file->Position.store(start + done, std::memory_order_relaxed);
  return done;
}

bool OSSetEndOfFile(int32_t handle) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  const int64_t position = file->Position.load(std::memory_order_relaxed);
  return OSSystem().FTruncate(file->Descriptor, position) == 0 || Fail(errno, false);
}

bool OSFileFlush(int32_t handle) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  return OSSystem().FSync(file->Descriptor) == 0 || Fail(errno, false);
}

const uint8_t* OSFileMapShared(int32_t handle, int64_t length) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return nullptr;
  if (length <= 0) return Fail(EINVAL, nullptr);
  struct stat info;
  if (OSSystem().FStat(file->Descriptor, &info) != 0) return Fail(errno, nullptr);
  if (info.st_size < length) return Fail(ERANGE, nullptr);
  void* view = OSSystem().MapShared(file->Descriptor, static_cast<size_t>(length));
  if (view == MAP_FAILED) return Fail(errno, nullptr);
  return static_cast<const uint8_t*>(view);
}

bool OSFileUnmap(const uint8_t* view, int64_t length) {
  if (!view || length <= 0) return Fail(EINVAL, false);
  return OSSystem().Unmap(const_cast<uint8_t*>(view), static_cast<size_t>(length)) == 0 ||
         Fail(errno, false);
}

bool OSSyncDirectory(const std::string& directory) {
  const int fd = OSSystem().Open(directory.empty() ? "." : directory.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return Fail(errno, false);
  const bool synced = OSSystem().FSync(fd) == 0 || Fail(errno, false);
  OSSystem().Close(fd);
  return synced;
}

bool OSFileLock(int32_t handle, int64_t offset, int64_t length) {
  return OSFileLockRun(handle, offset, length, 1);
}

bool OSFileLockRun(int32_t handle, int64_t offset, int64_t length, int64_t count) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  // The last byte, offset + length * count - 1, must not pass INT64_MAX.
  if (offset < 0 || length <= 0 || count <= 0 || length - 1 > INT64_MAX - offset ||
      count - 1 > (INT64_MAX - offset - (length - 1)) / length) {
    return Fail(EINVAL, false);
  }
  const int64_t total = length * count;
  const int64_t last = offset + (total - 1);
  auto covers = [&](int64_t byte) { return offset <= byte && byte <= last; };
  if (covers(OS_SHARE_MODE_BYTE) || covers(OS_EXCLUSIVE_READ_BYTE)) return Fail(EINVAL, false);
  std::lock_guard<std::mutex> guard(file->LockListSection);
  if (file->HeldRanges.Overlaps(offset, last)) return Fail(EBUSY, false);
  if (!SetByteLock(file->Descriptor, file->Writable ? F_WRLCK : F_RDLCK, offset, total)) {
    return false;
  }
  file->HeldRanges.Add(offset, length, count);
  return true;
}

bool OSFileRangeLocked(int32_t handle, int64_t offset, int64_t length) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  if (offset < 0 || length <= 0 || length - 1 > INT64_MAX - offset) return Fail(EINVAL, false);
  {
    std::lock_guard<std::mutex> guard(file->LockListSection);
    if (file->HeldRanges.Overlaps(offset, offset + (length - 1))) return true;
  }
  // A write lock conflicts with every lock of another open file description.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (OSSystem().LockControl(file->Descriptor, F_OFD_GETLK, &lock) != 0) return Fail(errno, false);
  return lock.l_type != F_UNLCK;
}

bool OSFileUnlock(int32_t handle, int64_t offset, int64_t length) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  std::lock_guard<std::mutex> guard(file->LockListSection);
  if (length <= 0 || length - 1 > INT64_MAX - offset ||
      !file->HeldRanges.HoldsRun(offset, length)) {
    return Fail(ENOLCK, false);
  }
  if (!SetByteLock(file->Descriptor, F_UNLCK, offset, length)) return false;
  file->HeldRanges.RemoveRun(offset, length);
  return true;
}

bool OSFileUnlockRanges(int32_t handle, const TOSLockSpan* spans, size_t count) {
  std::shared_ptr<TOpenFile> file = FindFile(handle);
  if (!file) return false;
  std::lock_guard<std::mutex> guard(file->LockListSection);
  for (size_t i = 0; i < count; ++i) {
    const TOSLockSpan& span = spans[i];
    if (span.Offset < 0 || span.Length <= 0 || span.Length - 1 > INT64_MAX - span.Offset ||
        (i > 0 && span.Offset <= spans[i - 1].Offset + (spans[i - 1].Length - 1)) ||
        !file->HeldRanges.HoldsRun(span.Offset, span.Length)) {
      return Fail(ENOLCK, false);
    }
  }
  bool unlocked = true;
  for (size_t begin = 0; begin < count;) {
    // The group ends before a range that a lock of this handle keeps apart from the previous.
    size_t end = begin + 1;
    while (end < count) {
      const int64_t gapFirst = spans[end - 1].Offset + spans[end - 1].Length;
      const int64_t gapLast = spans[end].Offset - 1;
      if (gapFirst <= gapLast && file->HeldRanges.Overlaps(gapFirst, gapLast)) break;
      ++end;
    }
    const int64_t first = spans[begin].Offset;
    const int64_t length = spans[end - 1].Offset + spans[end - 1].Length - first;
    if (SetByteLock(file->Descriptor, F_UNLCK, first, length)) {
      for (size_t i = begin; i < end; ++i)
        file->HeldRanges.RemoveRun(spans[i].Offset, spans[i].Length);
    } else {
      for (size_t i = begin; i < end; ++i) {
        if (SetByteLock(file->Descriptor, F_UNLCK, spans[i].Offset, spans[i].Length)) {
          file->HeldRanges.RemoveRun(spans[i].Offset, spans[i].Length);
        } else {
          unlocked = false;
        }
      }
    }
    begin = end;
  }
  return unlocked;
}

int32_t OSFileAttr(const std::string& fileName) {
  std::string path;
  struct stat info;
  if (!StatResolved(fileName, path, info)) return -1;
  if ((info.st_mode & 0222) == 0) return 1;
  if (OSSystem().Access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) return 1;
  return 0;
}

int32_t OSFileAge(const std::string& fileName) {
  std::string path;
  struct stat info;
  if (!StatResolved(fileName, path, info)) return -1;
  if (!S_ISREG(info.st_mode)) return Fail(EISDIR, -1);
  return DosDateTime(info.st_mtime);
}

bool OSFileExists(const std::string& fileName) {
  std::string path;
  struct stat info;
  if (!StatResolved(fileName, path, info)) return false;
  return S_ISREG(info.st_mode) || Fail(EISDIR, false);
}

bool OSAnyFileExists(const std::vector<std::string>& fileNames) {
  std::vector<std::string> paths;
  paths.reserve(fileNames.size());
  for (const std::string& fileName : fileNames) {
    std::string path;
    if (NativePath(fileName, path)) paths.push_back(std::move(path));
  }
  // Each folder is looked through once for all of its names, exact or differing only in case
  // (FindIgnoringCase looks through it for one); only a name found there is stat'ed, to tell a
  // file from a folder. A folder that can't be listed is asked for its exact names.
  const auto isFile = [](const std::string& path) {
    struct stat info;
    return OSSystem().Stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  };
  std::vector<bool> asked(paths.size(), false);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (asked[i]) continue;
    const TPathParts parts = SplitPath(paths[i]);
    const std::string_view prefix = std::string_view(paths[i]).substr(0, parts.NameAt);
    std::vector<size_t> members;
    for (size_t j = i; j < paths.size(); ++j) {
      if (asked[j] || NameStart(paths[j]) != prefix.size() ||
          paths[j].compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      asked[j] = true;
      members.push_back(j);
    }
    std::vector<TDirectoryEntry> entries;
    if (OSSystem().ReadDirectory(parts.Folder.c_str(), entries) != 0) {
      for (const size_t member : members) {
        if (isFile(paths[member])) return true;
      }
      continue;
    }
    struct TWanted {
      std::string_view Name;
      bool Ascii;
    };
    std::vector<TWanted> wanted;
    wanted.reserve(members.size());
    for (const size_t member : members) {
      const std::string_view name = std::string_view(paths[member]).substr(prefix.size());
      if (!name.empty()) wanted.push_back({name, IsAscii(name)});
    }
    for (const TDirectoryEntry& entry : entries) {
      const bool asciiEntry = IsAscii(entry.Name);
      for (const TWanted& item : wanted) {
        const std::string_view name = item.Name;
        // Names of ASCII characters alone that differ only in case are as long as each other.
        if (asciiEntry && item.Ascii && name.size() != entry.Name.size()) continue;
        if (SameNameIgnoringCase(entry.Name, name) && isFile(std::string(prefix) + entry.Name)) {
          return true;
        }
      }
    }
  }
  return false;
}

void OSListFiles(std::vector<std::string>& list, const std::string& mask, bool includeExtensions) {
  list.clear();
  const size_t slash = mask.find_last_of("/\\");
  const std::string directory = slash == std::string::npos ? "." : mask.substr(0, slash + 1);
  std::string_view pattern(mask);
  if (slash != std::string::npos) pattern.remove_prefix(slash + 1);
  if (pattern == "*.*") pattern = "*";
  std::string path;
  if (!NativePath(directory, path)) return;
  std::vector<TDirectoryEntry> entries;
  if (OSSystem().ReadDirectory(path.c_str(), entries) != 0) {
    OSSetLastError(errno);
    return;
  }
  const TCodePage& page = ProcessCodePage();
  for (const TDirectoryEntry& entry : entries) {
    if (!entry.IsRegular || entry.Name[0] == '.') continue;
    std::string name = page.FromUTF8(entry.Name);
    if (!MatchString(name, pattern, false, "", false)) continue;
    list.push_back(includeExtensions ? std::move(name) : ExtractFileRoot(name, ""));
  }
}

bool OSCreatePrivateDirectory(const std::string& directory) {
  std::string path;
  if (!NativePath(directory, path)) return false;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  TOSSystem& system = OSSystem();
  if (system.MakeDirectory(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno, false);
  struct stat info;
  if (system.LStat(path.c_str(), &info) != 0) return Fail(errno, false);
  if (!S_ISDIR(info.st_mode)) return Fail(EEXIST, false);
  if (info.st_uid != system.EffectiveUserID() || (info.st_mode & 077) != 0) {
    return Fail(EPERM, false);
  }
  return true;
}

bool OSForceDirectories(const std::string& directory) {
  std::string path;
  if (!NativePath(directory, path)) return false;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  TOSSystem& system = OSSystem();
  struct stat info;
  if (system.Stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) || Fail(ENOTDIR, false);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !OSForceDirectories(path.substr(0, slash))) {
    return false;
  }
  if (system.MakeDirectory(path.c_str(), 0777) != 0 && errno != EEXIST) return Fail(errno, false);
  return true;
}

std::string OSGetPrivateTempDirectory() {
  const std::string directory =
      OSGetTempDirectory() + "norvik-" + std::to_string(OSSystem().EffectiveUserID()) + "/";
  return OSCreatePrivateDirectory(directory) ? directory : std::string();
}

int32_t OSCompareFileNames(std::string_view name1, std::string_view name2) {
  const TCodePage& page = ProcessCodePage();
  const size_t common = std::min(name1.size(), name2.size());
  // Names compared mostly share their folder byte for byte: that part is passed eight bytes at
  // a time, and only differing bytes are folded.
  size_t i = 0;
  for (uint64_t x, y; i + sizeof(x) <= common; i += sizeof(x)) {
    std::memcpy(&x, name1.data() + i, sizeof(x));
    std::memcpy(&y, name2.data() + i, sizeof(y));
    if (x != y) break;
  }
  for (; i < common; ++i) {
    if (name1[i] == name2[i]) continue;
    const uint8_t a = page.Upper(static_cast<uint8_t>(name1[i]));
    const uint8_t b = page.Upper(static_cast<uint8_t>(name2[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (name1.size() == name2.size()) return 0;
  return name1.size() < name2.size() ? -1 : 1;
}

}  // namespace norvik
