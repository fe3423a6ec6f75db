// TEngineFile: one engine handle on a shared file, as a table file, a lock file, a backup or
// the server configuration holds it.
//
// It names the file, carries the open flags and its own handle (with its own position) on the
// process's shared file object, and raises the engine's errors with the file's name
// (GetProperFileName: the file name here, the table name in the table files): 11010 for a
// missing file, 11013 for one in use, 9217 and 9218 for short reads and writes, and the OS
// codes 11010..11047 of other failures.
//
// A seek and the transfer that follows it are one step only while the shared file's section
// is held: callers that need both hold TEngineFileLock (or LockFile/UnlockFile) across them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/compressed_copy.h"

namespace norvik {

struct TOSLockSpan;
struct TOSReadRequest;

class TBaseFile;

// The ask of TEngineFile::HeadView at which an open's head view is made.
inline constexpr int32_t HEAD_VIEW_ASKS = 8;

class TEngineFile {
 public:
  TEngineFile() = default;
  // Closes the file when open.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name used in error messages.
  virtual std::string GetProperFileName() const;

  // Opens the existing file with the flags below (11010 when it does not exist). A disk file
  // that can't be opened for writing is opened read-only, and FReadOnly tells so.
  virtual void OpenFile();
  // OpenFile for a file that may be missing: false, and nothing raised, when it is.
  bool OpenFileIfExists();
  // Creates the file (always held exclusively until it is closed).
  virtual void CreateFile();
  virtual void CloseFile();
  virtual void DeleteFile();
  virtual void RenameFile(const std::string& newName);

  // Copies of the whole file (see compressed_copy.h); compression 0 copies plainly.
  virtual void CopyToFile(const std::string& newName, uint8_t compression, int32_t progressStep,
                          const TCopyProgressCallback& callback);
  virtual void CopyFromFile(const std::string& fromName, int32_t progressStep,
                            const TCopyProgressCallback& callback);
  // Copies this whole file into Target at its position.
  virtual void CopyTo(TEngineFile& target, uint8_t compression, int32_t progressStep,
                      const TCopyProgressCallback& callback);
  // Reads TotalBytes of decoded data from Source's position into this file from its start.
  virtual void CopyFrom(TEngineFile& source, int32_t progressStep,
                        const TCopyProgressCallback& callback, int64_t totalBytes);
  // Reads and discards TotalBytes of decoded data at Source's position.
  virtual void SkipFrom(TEngineFile& source, int64_t totalBytes);

  // Reads Count bytes at the position; fewer raise 9217 unless IgnoreLessBytes. Returns the
  // bytes read.
  virtual int32_t Read(void* buffer, int32_t count, bool ignoreLessBytes = false);
  // Reads each request (Count bytes at Offset) in one batch where the file allows, filling in
  // each one's Result (-1 or fewer bytes than asked: the request was not read whole); raises
  // nothing. The position is left undefined.
  void ReadBatch(TOSReadRequest* requests, size_t count);
  // A short string: a length byte, then that many characters.
  virtual void ReadString(std::string& text, bool ignoreLessBytes = false);
  // Writes Count bytes at the position; fewer raise 9218. A count of 0 sets the end of the
  // file at the position.
  virtual void Write(const void* buffer, int32_t count);
  // Writes the length (at most 255) as one byte and that many characters.
  void WriteString(const std::string& text);
  // Forces the contents to the device; a failure raises its OS error.
  virtual void Flush();

  // Origin 0 from the start, 1 from the position, 2 from the end; the new position (0 while
  // closed).
  int64_t Seek(int32_t origin, int64_t offset);
  int64_t GetPos();
  int64_t GetSize();

  // Locks (Lock true) or unlocks a byte range without waiting; false on a conflict or while
  // closed.
  bool LockRegion(bool lock, int64_t length, int64_t offset);
  // Locks Count ranges of Length bytes, one after another from Offset, in one go (all or
  // none); each is unlocked on its own or in runs with LockRegion.
  bool LockRegionRun(int64_t length, int64_t offset, int64_t count);
  // Unlocks Count ranges, each locked with LockRegion or LockRegionRun (or a run of such that
  // adjoin), in ascending order without overlap, in as few calls as the system allows; false
  // when any stays locked or while closed.
  bool UnlockRegions(const TOSLockSpan* spans, size_t count);
  // Whether anybody (this handle, another one, another process) holds a lock on a byte of the
  // range; takes nothing. False while closed.
  bool RegionIsLocked(int64_t length, int64_t offset);

  // Enter and leave the shared file's section (see above).
  void LockFile();
  void UnlockFile();

  bool Exists() const;

  TBaseFile* GetBaseFile() const { return FBaseFile; }
  // The shared file's view of its first Length bytes (TBaseFile::MapHead); null while closed
  // or when there is none. The view lives while this handle keeps the file open, so it is
  // asked for once per open.
  const uint8_t* MapHead(int32_t length) const;
  // MapHead for a reader that can do without the view (it reads the header instead): the first
  // HEAD_VIEW_ASKS - 1 asks of the shared file's system handle get null, and the view is made
  // at the next. A view costs a mapping, its first page fault and the unmapping when the handle
  // closes, which only a file looked at again and again wins back (a table locked for call
  // after call, or a closed table's kept file opened statement after statement: the view stays
  // with the handle, and a later open sees it from its first look); a single statement that
  // opens a table, writes a row and closes it is cheaper with a read at each look.
  const uint8_t* HeadView(int32_t length) const;
  // The view that MapHead has already got for at least Length bytes, or null: never maps.
  const uint8_t* MappedHead(int32_t length) const {
    return FHeadView && length <= FHeadViewLength ? FHeadView : nullptr;
  }
  int32_t GetHandle() const { return FHandle; }
  bool GetIsOpen() const { return FIsOpen; }

  bool FInMemory = false;
  std::string FFileName;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  // Creation must make a new file and never replace one (the database lock file).
  bool FMustBeNew = false;

 protected:
  // Raises the engine error of a negated code returned by the engine object, naming the file.
  void CheckResult(int32_t result) const;

  TBaseFile* FBaseFile = nullptr;
  int32_t FHandle = 0;
  bool FIsOpen = false;

 private:
  void ForgetHeadView();

  // The head view that MapHead last got while open, of FHeadViewLength bytes.
  mutable const uint8_t* FHeadView = nullptr;
  mutable int32_t FHeadViewLength = 0;
};

// Holds an engine file's section (seek and transfer as one step) for a scope.
class TEngineFileLock {
 public:
  explicit TEngineFileLock(TEngineFile& file);
  ~TEngineFileLock();
  TEngineFileLock(const TEngineFileLock&) = delete;
  TEngineFileLock& operator=(const TEngineFileLock&) = delete;

 private:
  TBaseFile* FBaseFile;
};

}  // namespace norvik
