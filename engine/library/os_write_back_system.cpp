/*
 * Passes file calls through to the parent class and, when one succeeds on a watched file or
 * directory, appends a change to one ordered log, from which a disk image after a power loss is
 * later built. Files are known by number rather than by name: the open descriptors, the name maps
 * and the log all refer to that number, so a rename moves a name and leaves the contents where
 * they are. Building an image replays the log up to a cut, holds writes and names back until a
 * sync makes them durable, then lets chance decide about what is still held back. One mutex guards
 * the log and the maps. The model's own reads and writes call the base system directly, so they
 * are neither recorded nor subject to injected faults.
 */
#include "engine/library/os_write_back_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>

namespace norvik {
namespace {

// The real system's calls, whatever system is active.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  TOSSystem real;
  std::vector<uint8_t> contents;
  const int fd = real.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  // A file that cannot be opened counts as empty, and a failed read further down ends the contents
  // at what was read so far.
  if (fd < 0) return contents;
  uint8_t buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t read = real.PRead(fd, buffer, sizeof buffer, at);
    if (read <= 0) break;
    contents.insert(contents.end(), buffer, buffer + read);
    at += read;
  }
  real.Close(fd);
  return contents;
}

// Does to a byte vector what pwrite or ftruncate does to a file. For a cut, offset is the new
// length, and bytes may be null.
void Apply(std::vector<uint8_t>& contents, bool write, int64_t offset, const uint8_t* bytes,
           size_t count) {
  const auto at = static_cast<size_t>(offset);
  if (!write) {
    contents.resize(at);
    return;
  }
  // A write past the end fills the gap with zeros, as a file hole reads: with 10 bytes held, 4
  // bytes at offset 20 give a size of 24, and bytes 10 to 19 are zero. A write inside the contents
  // never shortens them.
  if (contents.size() < at + count) contents.resize(at + count);
  std::copy(bytes, bytes + count, contents.begin() + static_cast<std::ptrdiff_t>(at));
}

bool WriteAt(int fd, const uint8_t* bytes, size_t count, int64_t offset) {
  TOSSystem real;
  // pwrite may take fewer bytes than asked, so the rest is sent again from where it stopped. A
  // count of zero succeeds without a call.
  for (size_t done = 0; done < count;) {
    const ssize_t written =
        real.PWrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& contents) {
  TOSSystem real;
  const int fd = real.Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  WriteAt(fd, contents.data(), contents.size(), 0);
  real.Close(fd);
}

std::string SpillName(const std::string& spill, const char* kind, size_t file) {
  return spill + "/" + kind + std::to_string(file);
}

// The files' contents while an image is built: in memory, or in files of the spill directory
// (each begun as a copy of the file's first contents there).
class TImageFiles {
 public:
  // In spill mode the vectors in first are empty and only their number matters: it says how many
  // files to set up, and the position in FFiles is the file's number.
  TImageFiles(const std::vector<std::vector<uint8_t>>& first, const std::string& spill)
      : FSpill(spill) {
    if (FSpill.empty()) {
      FMemory = first;
      return;
    }
    TOSSystem real;
    for (size_t file = 0; file < first.size(); ++file) {
      const std::string name = SpillName(FSpill, "image-", file);
      std::error_code error;
      std::filesystem::copy_file(SpillName(FSpill, "first-", file), name,
                                 std::filesystem::copy_options::overwrite_existing, error);
      // The copy fails for a file that has no "first-" copy, such as one created during the watch.
      // It then starts as an empty image. After a good copy O_TRUNC must stay out, or the copied
      // contents would be lost.
      const int flags = O_RDWR | O_CLOEXEC | (error ? O_CREAT | O_TRUNC : 0);
      FFiles.push_back(real.Open(name.c_str(), flags, 0666));
      if (FFiles.back() < 0) throw std::runtime_error("cannot make " + name);
    }
  }
  // The working images go away with this object, so whatever is wanted from them has to be saved
  // before.
  ~TImageFiles() {
    TOSSystem real;
    for (size_t file = 0; file < FFiles.size(); ++file) {
      real.Close(FFiles[file]);
      real.Unlink(SpillName(FSpill, "image-", file).c_str());
    }
  }
  TImageFiles(const TImageFiles&) = delete;
  TImageFiles& operator=(const TImageFiles&) = delete;

  void Write(size_t file, int64_t offset, const uint8_t* bytes, size_t count) {
    if (FSpill.empty()) {
      Apply(FMemory[file], true, offset, bytes, count);
    } else if (!WriteAt(FFiles[file], bytes, count, offset)) {
      throw std::runtime_error("cannot write an image");
    }
  }
  void Cut(size_t file, int64_t length) {
    if (FSpill.empty()) {
      Apply(FMemory[file], false, length, nullptr, 0);
    } else if (TOSSystem().FTruncate(FFiles[file], static_cast<off_t>(length)) != 0) {
      throw std::runtime_error("cannot cut an image");
    }
  }
  void Save(size_t file, const std::string& path) {
    if (FSpill.empty()) {
      WriteWhole(path, FMemory[file]);
      return;
    }
    // Copies by name what was written through the descriptor. No sync is needed between the two,
    // as both see the same file in the kernel.
    std::filesystem::copy_file(SpillName(FSpill, "image-", file), path,
                               std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::string FSpill;
  std::vector<std::vector<uint8_t>> FMemory;
  std::vector<int> FFiles;
};

}  // namespace

TWriteBackOSSystem::TWriteBackOSSystem(const std::vector<std::string>& directories,
                                       const std::string& spill) {
  if (!spill.empty()) {
    FSpill = Normal(spill);
    const std::string writes = FSpill + "/writes";
    // The qualified call skips this class's own Open and the fault layer, so the spill file is not
    // counted, failed or recorded.
    FSpillFile = TOSSystem::Open(writes.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FSpillFile < 0) throw std::runtime_error("cannot make " + writes);
  }
  for (const std::string& directory : directories) FDirectories.push_back(Normal(directory));
  // Runs after the directories are all in FDirectories. A directory that cannot be listed yields
  // no entries instead of an exception.
  for (const std::string& directory : FDirectories) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      if (!entry.is_regular_file()) continue;
      // With create false the file goes in as already durable: its name and contents are there
      // even in an image with a cut of 0.
      FileOf(entry.path().string(), false);
    }
  }
}

TWriteBackOSSystem::~TWriteBackOSSystem() {
  if (FSpill.empty()) return;
  TOSSystem::Close(FSpillFile);
  TOSSystem::Unlink((FSpill + "/writes").c_str());
  // The size of FFirstContents is the number of files in both modes. Some numbers have no "first-"
  // file; unlinking those fails and the result is ignored.
  for (size_t file = 0; file < FFirstContents.size(); ++file) {
    TOSSystem::Unlink(SpillName(FSpill, "first-", file).c_str());
  }
}

// File must equal the current size of FFirstContents, because the new entry is appended and later
// found by that index.
void TWriteBackOSSystem::KeepFirstContents(int32_t file, const std::string& path) {
  if (FSpill.empty()) {
    FFirstContents.push_back(ReadWhole(path));
    return;
  }
  // An empty entry keeps the numbering in step although the bytes go to the spill directory.
  FFirstContents.emplace_back();
  std::error_code error;
  std::filesystem::copy_file(path, SpillName(FSpill, "first-", static_cast<size_t>(file)),
                             std::filesystem::copy_options::overwrite_existing, error);
}

// The pointer leads either into the change itself or into scratch, so it holds only until the next
// call with the same scratch. The caller must hold FMutex, which keeps the change in place.
const uint8_t* TWriteBackOSSystem::BytesOf(const TChange& change,
                                           std::vector<uint8_t>& scratch) const {
  if (change.SpillAt < 0) return change.Bytes.data();
  scratch.resize(static_cast<size_t>(change.Count));
  for (size_t done = 0; done < scratch.size();) {
    const ssize_t read = TOSSystem().PRead(FSpillFile, scratch.data() + done, scratch.size() - done,
                                           static_cast<off_t>(change.SpillAt + done));
    // Reading zero bytes also counts as failure: the recorded range must be there in full.
    if (read <= 0) throw std::runtime_error("cannot read the spill file");
    done += static_cast<size_t>(read);
  }
  return scratch.data();
}

std::string TWriteBackOSSystem::Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/a/b" gives "/a", while "/a" gives "/", so the root is its own parent.
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string TWriteBackOSSystem::Normal(const std::string& path) {
  std::filesystem::path full(path);
  if (full.is_relative()) full = std::filesystem::current_path() / full;
  // Purely textual: "/a/b/../c/" becomes "/a/c/", then "/a/c" once the slash is dropped. Symbolic
  // links are not resolved, so a path through a link is not matched to the directory it leads to.
  std::string normal = full.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string TWriteBackOSSystem::Watched(const char* path) const {
  std::string normal = Normal(path);
  // The directory itself counts as watched, so that a descriptor opened on it can be recognised
  // when it is synced.
  if (IsWatchedDirectory(normal)) return normal;
  const std::string parent = Parent(normal);
  for (const std::string& directory : FDirectories) {
    // Only the direct parent counts: with "/db" watched, "/db/t" matches and "/db/sub/t" does not.
    if (directory == parent) return normal;
  }
  return {};
}

bool TWriteBackOSSystem::IsWatchedDirectory(const std::string& path) const {
  return std::find(FDirectories.begin(), FDirectories.end(), path) != FDirectories.end();
}

// The caller holds FMutex, except in the constructor, where no other thread has the object yet. A
// known name returns its number whatever create says.
int32_t TWriteBackOSSystem::FileOf(const std::string& path, bool create) {
  const auto known = FNames.find(path);
  if (known != FNames.end()) return known->second;
  // Numbers are positions in FFirstContents, which only grows. A number is not given out again
  // after its name is removed, so older changes and open descriptors keep their meaning.
  const auto id = static_cast<int32_t>(FFirstContents.size());
  if (create) {
    // A created file starts empty, and its name goes into the log instead of FFirstNames: it may
    // vanish in an image until its directory is synced.
    FFirstContents.emplace_back();
    TChange change;
    change.Kind = TKind::Create;
    change.File = id;
    change.Path = path;
    FChanges.push_back(std::move(change));
  } else {
    KeepFirstContents(id, path);
    FFirstNames[path] = id;
  }
  FNames[path] = id;
  return id;
}

// The caller holds FMutex. The position in FChanges is the order that cuts count in, and appending
// may move the elements, so pointers to them last only while the lock is held.
void TWriteBackOSSystem::Record(TChange change) {
  FChanges.push_back(std::move(change));
}

int64_t TWriteBackOSSystem::Changes() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return static_cast<int64_t>(FChanges.size());
}

int64_t TWriteBackOSSystem::Syncs() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FSyncs;
}

int TWriteBackOSSystem::Open(const char* path, int flags, mode_t mode) {
  // Needs no lock, as FDirectories does not change after construction.
  const std::string watched = Watched(path);
  std::lock_guard<std::mutex> guard(FMutex);
  bool existed = false;
  if (!watched.empty()) {
    struct stat info {};
    // Has to be asked before the open, since O_CREAT would make the file exist. The lock is held
    // across both calls, so no other open through this object comes between them.
    existed = TOSSystem::Stat(watched.c_str(), &info) == 0;
  }
  const int fd = TFaultOSSystem::Open(path, flags, mode);
  if (fd < 0 || watched.empty()) return fd;
  TOpenFile open;
  if (IsWatchedDirectory(watched)) {
    open.Directory = watched;
  } else {
    struct stat info {};
    // Descriptors that are not regular files stay out of FOpen, so later writes and syncs on them
    // pass through unrecorded.
    if (TOSSystem::FStat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fd;
    // A name the system had that the model does not know was made by someone else: it is
    // taken as it is.
    open.File = FileOf(watched, !existed && FNames.count(watched) == 0);
    // Offset keeps its default of 0, which makes this a cut to length zero. Like other cuts it is
    // lost unless the file is synced.
    if ((flags & O_TRUNC) != 0) {
      TChange change;
      change.Kind = TKind::Truncate;
      change.File = open.File;
      Record(std::move(change));
    }
  }
  FOpen[fd] = open;
  return fd;
}

int TWriteBackOSSystem::Close(int fd) {
  {
    std::lock_guard<std::mutex> guard(FMutex);
    // Forgotten before the real close: afterwards the kernel may hand the same number to another
    // thread's open, and erasing then would drop that new entry.
    FOpen.erase(fd);
  }
  return TFaultOSSystem::Close(fd);
}

ssize_t TWriteBackOSSystem::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
  const ssize_t written = TFaultOSSystem::PWrite(fd, buffer, count, offset);
  // A failed write changes nothing in the model. After a short one, only the bytes that were
  // written are recorded.
  if (written <= 0) return written;
  std::lock_guard<std::mutex> guard(FMutex);
  const auto open = FOpen.find(fd);
  if (open == FOpen.end() || open->second.File < 0) return written;
  TChange change;
  change.Kind = TKind::Write;
  change.File = open->second.File;
  change.Offset = offset;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  change.Count = written;
  if (FSpill.empty()) {
    change.Bytes.assign(bytes, bytes + written);
  } else {
    // The lock gives each write its own stretch of the spill file. FSpillEnd moves on only after
    // the bytes are stored, so SpillAt never points at a gap.
    if (!WriteAt(FSpillFile, bytes, static_cast<size_t>(written), FSpillEnd)) {
      throw std::runtime_error("cannot write the spill file");
    }
    change.SpillAt = FSpillEnd;
    FSpillEnd += written;
  }
  Record(std::move(change));
  return written;
}

int TWriteBackOSSystem::FTruncate(int fd, off_t length) {
  const int result = TFaultOSSystem::FTruncate(fd, length);
  if (result != 0) return result;
  std::lock_guard<std::mutex> guard(FMutex);
  const auto open = FOpen.find(fd);
  if (open == FOpen.end() || open->second.File < 0) return result;
  TChange change;
  change.Kind = TKind::Truncate;
  change.File = open->second.File;
  change.Offset = length;
  Record(std::move(change));
  return result;
}

int TWriteBackOSSystem::FSync(int fd) {
  const int result = TFaultOSSystem::FSync(fd);
  // A sync that fails, by a real or an injected fault, makes nothing durable in the model: earlier
  // writes stay pending.
  if (result != 0) return result;
  std::lock_guard<std::mutex> guard(FMutex);
  const auto open = FOpen.find(fd);
  if (open == FOpen.end()) return result;
  TChange change;
  if (open->second.File >= 0) {
    change.Kind = TKind::Sync;
    change.File = open->second.File;
  } else {
    change.Kind = TKind::SyncDirectory;
    change.Path = open->second.Directory;
  }
  Record(std::move(change));
  ++FSyncs;
  return result;
}

int TWriteBackOSSystem::Unlink(const char* path) {
  const std::string watched = Watched(path);
  const int result = TFaultOSSystem::Unlink(path);
  if (result != 0 || watched.empty()) return result;
  std::lock_guard<std::mutex> guard(FMutex);
  // Only the name goes. The file keeps its number and contents, because an image may still show it
  // if the removal is not durable, and open descriptors may go on writing to it.
  if (FNames.erase(watched) == 0) return result;
  TChange change;
  change.Kind = TKind::Remove;
  change.Path = watched;
  Record(std::move(change));
  return result;
}

int TWriteBackOSSystem::Rename(const char* oldPath, const char* newPath, unsigned flags) {
  const std::string from = Watched(oldPath);
  const std::string to = Watched(newPath);
  std::lock_guard<std::mutex> guard(FMutex);
  // A file that comes in from outside the directories is known from here on as it is.
  if (from.empty() && !to.empty()) {
    const int result = TFaultOSSystem::Rename(oldPath, newPath, flags);
    if (result == 0) {
      // The name now stands for another file, so it gets a new number. The old file stays in
      // FFirstContents for images in which this rename was lost.
      FNames.erase(to);
      const auto id = static_cast<int32_t>(FFirstContents.size());
      KeepFirstContents(id, to);
      TChange change;
      // Recorded as a creation, so the name needs a directory sync to stand, while the contents it
      // came with count as synced.
      change.Kind = TKind::Create;
      change.File = id;
      change.Path = to;
      Record(std::move(change));
      FNames[to] = id;
    }
    return result;
  }
  // Must come before the rename: afterwards the old path no longer leads to this file and its
  // contents could not be read there.
  if (!from.empty() && FNames.count(from) == 0) FileOf(from, false);
  const int result = TFaultOSSystem::Rename(oldPath, newPath, flags);
  if (result != 0 || from.empty()) return result;
  TChange change;
  change.Path = from;
  change.NewPath = to;
  const int32_t moved = FNames[from];
  if ((flags & RENAME_EXCHANGE) != 0 && !to.empty()) {
    change.Kind = TKind::Exchange;
    const int32_t other = FileOf(to, false);
    FNames[from] = other;
    FNames[to] = moved;
  } else {
    // A file moved out of the watched directories is simply gone from them. Otherwise the moved
    // number takes over the new name: with a as 1 and b as 2, renaming a to b leaves only b as 1.
    change.Kind = to.empty() ? TKind::Remove : TKind::Rename;
    FNames.erase(from);
    if (!to.empty()) FNames[to] = moved;
  }
  Record(std::move(change));
  return result;
}

int TWriteBackOSSystem::Link(const char* oldPath, const char* newPath) {
  const std::string from = Watched(oldPath);
  const std::string to = Watched(newPath);
  std::lock_guard<std::mutex> guard(FMutex);
  if (!from.empty() && FNames.count(from) == 0) FileOf(from, false);
  const int result = TFaultOSSystem::Link(oldPath, newPath);
  if (result != 0 || from.empty() || to.empty()) return result;
  // Both names share one number, so a write or sync through either counts for both.
  FNames[to] = FNames[from];
  TChange change;
  change.Kind = TKind::Link;
  change.Path = from;
  change.NewPath = to;
  Record(std::move(change));
  return result;
}

// Changes nothing in the model and can be called again with other cuts. The same log, cut, kind
// and seed give the same choices. The lock is held throughout, as the pending lists point into
// FChanges.
void TWriteBackOSSystem::Image(int64_t cut, TPowerLossKind kind, uint64_t seed,
                               const std::map<std::string, std::string>& targets) const {
  std::lock_guard<std::mutex> guard(FMutex);
  std::mt19937_64 random(seed);
  const auto coin = [&] { return (random() & 1) != 0; };
  TImageFiles durable(FFirstContents, FSpill);
  // Contents wait per file, but names wait in one list for all directories, which keeps their
  // recorded order.
  std::vector<std::vector<const TChange*>> pending(FFirstContents.size());
  std::vector<uint8_t> scratch;
  std::map<std::string, int32_t> names = FFirstNames;
  std::vector<const TChange*> pendingNames;
  const auto applyName = [&](const TChange& change) {
    switch (change.Kind) {
      case TKind::Create:
        names[change.Path] = change.File;
        break;
      case TKind::Remove:
        names.erase(change.Path);
        break;
      case TKind::Rename: {
        const auto from = names.find(change.Path);
        // The old name may be missing here, since syncing one directory can apply names ahead of
        // earlier ones of another. The change then has no effect.
        if (from == names.end()) break;
        const int32_t file = from->second;
        names.erase(from);
        names[change.NewPath] = file;
        break;
      }
      case TKind::Exchange: {
        const auto from = names.find(change.Path);
        const auto to = names.find(change.NewPath);
        if (from != names.end() && to != names.end()) std::swap(from->second, to->second);
        break;
      }
      case TKind::Link: {
        const auto from = names.find(change.Path);
        if (from != names.end()) names[change.NewPath] = from->second;
        break;
      }
      default:
        break;
    }
  };
  // Only writes and cuts enter the pending lists, so whatever is not a write is a cut with the new
  // length in Offset.
  const auto applyContents = [&](size_t file, const TChange& change) {
    if (change.Kind == TKind::Write) {
      durable.Write(file, change.Offset, BytesOf(change, scratch),
                    static_cast<size_t>(change.Count));
    } else {
      durable.Cut(file, change.Offset);
    }
  };
  // Cut counts changes: 3 replays those at 0, 1 and 2. A cut past the end takes the whole log.
  const int64_t end = std::min<int64_t>(cut, static_cast<int64_t>(FChanges.size()));
  for (int64_t i = 0; i < end; ++i) {
    const TChange& change = FChanges[static_cast<size_t>(i)];
    switch (change.Kind) {
      case TKind::Write:
      case TKind::Truncate:
        pending[static_cast<size_t>(change.File)].push_back(&change);
        break;
      // Makes the contents durable but not the name. After create, write and file sync, LoseAll
      // still shows no file, as the directory was not synced.
      case TKind::Sync: {
        auto& list = pending[static_cast<size_t>(change.File)];
        for (const TChange* done : list) applyContents(static_cast<size_t>(change.File), *done);
        list.clear();
        break;
      }
      case TKind::SyncDirectory: {
        std::vector<const TChange*> kept;
        for (const TChange* name : pendingNames) {
          // A rename or link between two directories becomes durable with the sync of either one.
          // Names of other directories go on waiting in their order.
          const bool inDirectory = Parent(name->Path) == change.Path ||
                                   (!name->NewPath.empty() && Parent(name->NewPath) == change.Path);
          if (inDirectory) {
            applyName(*name);
          } else {
            kept.push_back(name);
          }
        }
        pendingNames.swap(kept);
        break;
      }
      default:
        pendingNames.push_back(&change);
        break;
    }
  }
  if (kind != TPowerLossKind::LoseAll) {
    for (size_t file = 0; file < pending.size(); ++file) {
      // Goes in recorded order, so where two kept writes overlap the later one wins.
      for (const TChange* change : pending[file]) {
        if (kind == TPowerLossKind::KeepAll) {
          applyContents(file, *change);
          continue;
        }
        // A cut has no sectors to tear, so it stands or falls whole in both random kinds.
        if (kind == TPowerLossKind::KeepSomeWrites || change->Kind == TKind::Truncate) {
          if (coin()) applyContents(file, *change);
          continue;
        }
        // Sector by sector, at the file's sector boundaries.
        const uint8_t* bytes = BytesOf(*change, scratch);
        const int64_t end = change->Offset + change->Count;
        for (int64_t at = change->Offset; at < end;) {
          // Steps to the next multiple of 512 in the file, not in the buffer: 1000 bytes at offset
          // 300 split into 300 to 512, 512 to 1024 and 1024 to 1300, that is 212, 512 and 276
          // bytes, with one coin for each piece.
          const int64_t next = std::min<int64_t>((at / kSectorSize + 1) * kSectorSize, end);
          if (coin()) {
            durable.Write(file, at, bytes + (at - change->Offset), static_cast<size_t>(next - at));
          }
          at = next;
        }
      }
    }
    // The remainder is taken by the count plus one so that keeping none and keeping all are both
    // possible: 3 pending names keep 0, 1, 2 or 3 of them, counted from the oldest.
    const size_t keep = kind == TPowerLossKind::KeepAll ? pendingNames.size()
                        : pendingNames.empty()          ? 0
                                                        : random() % (pendingNames.size() + 1);
    for (size_t i = 0; i < keep; ++i) applyName(*pendingNames[i]);
  }
  // Works from the names that survived, so a file without one is not written, and a file with two
  // names is written twice as separate copies.
  for (const auto& [path, file] : names) {
    std::string into;
    for (const auto& [watched, target] : targets) {
      if (Normal(watched) == Parent(path)) into = target;
    }
    // Names in a watched directory that has no target are left out of the image.
    if (into.empty()) continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    durable.Save(static_cast<size_t>(file), into + "/" + name);
  }
}

}  // namespace norvik
