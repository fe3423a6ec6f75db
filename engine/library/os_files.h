// Files, byte-range locks and directory listings of the operating-system layer.
//
// File names are 8-bit strings in the process code page; "\" and "/" both separate
// directories. Each call converts the name to the file system's UTF-8 and fails (ENAMETOOLONG,
// or EINVAL for a name holding a zero byte) instead of cutting a name that the system cannot
// take, so a name is never silently turned into another one. File names ignore case, as the
// engine expects: when no file has exactly the given name, a file of the same directory whose
// name differs only in case is used (directory names must match exactly). A new file keeps
// the name as given.
//
// A handle is a small positive number (OS_INVALID_HANDLE, -1, on failure) that names one open
// file description with its own file position. Reads and writes run at that position through
// pread and pwrite, so threads that share a handle serialise each seek-and-transfer pair
// themselves. Nothing here raises: failures return false, -1 or OS_INVALID_HANDLE and leave
// the native error for OSLastError / OSLastNativeError (os_errors.h).
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): they belong to the handle,
// never block, and conflict between handles of one process just as between processes. A
// handle keeps the list of ranges it holds and refuses a second lock that overlaps one of
// them, as a handle's locks do not nest. A read-only handle takes read locks (the system
// allows nothing else), which still exclude every writable handle but not one another.
//
// Share modes: an exclusive open excludes every other open of the file and a shared open
// excludes exclusive ones. They are kept with OFD locks on two reserved bytes that no engine
// lock range touches (the engine's ranges end at 0x7FFFFFFFFFFFFFFE and start far above
// OS_EXCLUSIVE_READ_BYTE):
//
//   | Open                 | OS_SHARE_MODE_BYTE | OS_EXCLUSIVE_READ_BYTE | then fails when       |
//   |----------------------|--------------------|------------------------|-----------------------|
//   | shared               | read lock          | -                      | anyone holds the 2nd  |
//   | exclusive, writable  | write lock         | -                      | -                     |
//   | exclusive, read-only | read lock          | read lock              | another holds the 1st |
//
// (A read-only descriptor cannot take a write lock, hence the second byte. Each side takes
// its locks before it checks the other's, so of two racing opens at least one fails.)
//
// Deleting, renaming or re-creating (truncating) a file takes the exclusive form first, so it
// fails with EBUSY (engine code 11013) while another holder has the file open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

struct TOSReadRequest;

inline constexpr int32_t OS_INVALID_HANDLE = -1;

// Reserved share-mode bytes (see above).
inline constexpr int64_t OS_SHARE_MODE_BYTE = INT64_MAX;
inline constexpr int64_t OS_EXCLUSIVE_READ_BYTE = 0x7FFFFFFF00000000;

// Seek origins.
inline constexpr int32_t OS_SEEK_BEGINNING = 0;
inline constexpr int32_t OS_SEEK_CURRENT = 1;
inline constexpr int32_t OS_SEEK_END = 2;

// Opens an existing regular file, read-only or for reading and writing, shared or exclusive.
// Temporary and Hidden are hints without effect here (a temporary file's removal is the
// caller's, and the file system has no hidden attribute).
int32_t OSFileOpen(const std::string& fileName, bool readOnly, bool exclusive, bool temporary,
                   bool hidden);

// Opens an existing regular file as an engine file is opened: for reading and writing unless
// ReadOnly asks otherwise or the file is marked read-only (no write permission bit, or one this
// process may not write: MarkedReadOnly comes back true), and read-only when it can't be opened
// for writing (ReadOnly comes back true). What OSFileExists, OSFileAttr and OSFileOpen would say
// together, in one Stat, one Open and one FStat for a writable file whose name is exact. Fails
// with ENOENT when no regular file has the name.
int32_t OSFileOpenExisting(const std::string& fileName, bool& readOnly, bool exclusive,
                           bool& markedReadOnly);

// Creates the file, or truncates an existing one that nobody else has open, and opens it
// exclusively for reading and writing.
int32_t OSFileCreate(const std::string& fileName, bool temporary, bool hidden);

// Creates a new file atomically and opens it exclusively for reading and writing: fails with
// EEXIST when any file or link of the name exists (a symbolic link is never followed), so a
// file that another process has just made is never truncated. A private file is readable and
// writable by its owner only; any other gets the usual permissions less the umask.
int32_t OSFileCreateNew(const std::string& fileName, bool privateFile, bool hidden);

bool OSFileClose(int32_t handle);

// Keeping a closed file's handle for a later open of the same file. Suspend gives back the
// handle's share mode, so that for every other open the file is as closed; it fails (and
// changes nothing) for a handle that still holds a byte-range lock or is not writable. Resume
// takes a shared, writable open's share mode again, but only while the name still leads to
// the very file of the handle (device and inode) and that file is still marked writable;
// otherwise, or when an exclusive holder is in the way, it fails and the caller closes the
// handle and opens the name afresh.
bool OSFileSuspend(int32_t handle);
bool OSFileResume(int32_t handle, const std::string& fileName);

// Deletes a file that nobody has open.
bool OSFileDelete(const std::string& fileName);

// Renames (or moves within the file system) a file that nobody has open; fails when NewName
// exists.
bool OSFileRename(const std::string& oldName, const std::string& newName);

// Renames a file over NewName in one step: an existing NewName is replaced atomically, so a
// reader finds the old file or the new one, never neither (a file written in full under a
// new name and then put in place).
bool OSFileReplace(const std::string& oldName, const std::string& newName);

// Moves the handle's position; returns the new position, or -1 (position unchanged) for an
// invalid handle or a position before the start.
int64_t OSFileSeek(int32_t handle, int64_t offset, int32_t origin);

// Reads up to Count bytes at the position and advances it; returns the bytes read (fewer at
// the end of the file) or -1.
int32_t OSFileRead(int32_t handle, void* buffer, int32_t count);

// Reads each request (Count bytes at Offset; see TOSReadRequest in os_system.h) in one batch,
// leaving the position as it is; each request's Result and Error tell how its read went.
// False, with nothing read, for an unknown handle.
bool OSFileReadBatch(int32_t handle, TOSReadRequest* requests, size_t count);

// Writes Count bytes at the position and advances it; returns Count, or -1 on failure.
int32_t OSFileWrite(int32_t handle, const void* buffer, int32_t count);

// Truncates or extends the file to the handle's position.
bool OSSetEndOfFile(int32_t handle);

// Forces the file's data and metadata to the device.
bool OSFileFlush(int32_t handle);

// Forces a directory's entries to the device (a file made in it survives a power loss).
bool OSSyncDirectory(const std::string& directory);

// Locks Length bytes from Offset for this handle without waiting; false when any of them is
// locked by another handle or already by this one. The range may lie beyond the file's end;
// its last byte must not pass INT64_MAX.
bool OSFileLock(int32_t handle, int64_t offset, int64_t length);

// Locks Count ranges of Length bytes each, one after another from Offset, for this handle in
// one call: afterwards they are held as Count separate locks, each given back on its own (or
// in runs), as if each had been locked by OSFileLock. All or nothing: false when any byte is
// locked by another handle or already by this one.
bool OSFileLockRun(int32_t handle, int64_t offset, int64_t length, int64_t count);

// Whether any lock covers a byte of the range, this handle's or another handle's or process's.
// Takes nothing. False when the handle is unknown or the system cannot tell.
bool OSFileRangeLocked(int32_t handle, int64_t offset, int64_t length);

// Unlocks exactly a range that this handle locked, or a run of such ranges that adjoin one
// another (one call for many neighbouring record locks).
bool OSFileUnlock(int32_t handle, int64_t offset, int64_t length);

// One range of OSFileUnlockRanges.
struct TOSLockSpan {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Unlocks Count ranges, each as OSFileUnlock would, given in ascending order without overlap.
// Ranges that no lock of this handle separates go with one system call: the bytes between
// them are not this handle's, so giving them back changes nothing for anyone. Nothing is
// unlocked (false, ENOLCK) when any range is not held as OSFileUnlock requires; when a call
// fails, each of its ranges is tried on its own, and the result is false when any stays held.
bool OSFileUnlockRanges(int32_t handle, const TOSLockSpan* spans, size_t count);

// A read-only view of the first Length bytes of the file, shared with every other handle and
// process: what anyone writes to those bytes shows in the view at once, without a call. Null
// (with the native error) when the file is shorter than Length bytes or the system refuses.
// The view outlives the handle until OSFileUnmap. Reading the view of a file that was cut to
// nothing meanwhile faults (SIGBUS); the engine never cuts a table file below its header.
const uint8_t* OSFileMapShared(int32_t handle, int64_t length);
bool OSFileUnmap(const uint8_t* view, int64_t length);

// 1 when the file is read-only for this process, 0 when not, -1 when it can't be found.
int32_t OSFileAttr(const std::string& fileName);

// The last-write time of a regular file in local time as a DOS date-time (date in the high 16
// bits, time in the low 16), or -1 for a missing file, a directory or a time before 1980 or
// after 2107.
int32_t OSFileAge(const std::string& fileName);

// True when the name is a regular file (a directory is not a file).
bool OSFileExists(const std::string& fileName);
// True when any of the names is a regular file: OSFileExists of each, but a folder is looked
// through (for names that differ only in case) once for all of its names.
bool OSAnyFileExists(const std::vector<std::string>& fileNames);

// Clears the list and adds the name (without its directory) of every regular, not hidden
// (dot) file that matches the mask's file part ("dir/*.dat") as MatchString matches names:
// "*" any run, case ignored; "*.*" matches every name. Names come in directory order.
// Without IncludeExtensions the last extension of each name is cut off.
void OSListFiles(std::vector<std::string>& list, const std::string& mask, bool includeExtensions);

// Makes sure a directory exists that only this user can enter: creates it with mode 0700, or
// accepts an existing one only when it is a real directory (not a symbolic link) owned by the
// effective user with no access for group or others. False (with the native error: EEXIST
// for something else of the name, EPERM for a directory that is not private) otherwise.
bool OSCreatePrivateDirectory(const std::string& directory);

// Makes a directory together with every missing parent (the usual permissions less the umask);
// true when the directory exists afterwards. False (with the native error: ENOTDIR or EEXIST
// when something else stands in the way) otherwise.
bool OSForceDirectories(const std::string& directory);

// The process user's private directory for temporary files, "<temp>/norvik-<uid>/" under the
// temporary directory (OSGetTempDirectory), created when missing; empty when it cannot be
// made private.
std::string OSGetPrivateTempDirectory();

// Compares two file names ignoring case (through the process code page): -1, 0 or 1.
int32_t OSCompareFileNames(std::string_view name1, std::string_view name2);

}  // namespace norvik
