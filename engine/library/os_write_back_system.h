// A model of a disk with a write-back cache, for power-loss tests: it records every change made
// to the files of some directories (writes, cuts, syncs, and the names made, renamed and removed)
// while the calls go through to the real files, and afterwards builds what the device could
// hold had the power been lost after any of those changes.
//
//   TWriteBackOSSystem disk({databasePath, privatePath});   // before anything is opened
//   {
//     TScopedOSSystem use(disk);
//     const int64_t start = disk.Changes();
//     ... run the engine ...
//   }
//   disk.Image(cut, TPowerLossKind::KeepSomeWrites, seed, {{databasePath, imagePath}});
//
// The device after a power loss at a cut (the number of changes recorded before it):
//   - a file's contents as of its last sync (FSync of it) stand; what was written or cut after
//     that is lost (LoseAll), or a random subset of those writes and cuts stands, each applied
//     in its order (KeepSomeWrites: a write-back cache writes in any order), or each 512-byte
//     sector of those writes (at the file's sector boundaries) and each cut stands or not at
//     random (TearSectors);
//   - names (files made, renamed, linked and removed) are the directory's: those before its
//     last sync (FSync of the directory) stand, and of those after it a prefix (none with
//     LoseAll, one of random length otherwise): a file system journals its names in order.
// Files outside the directories are not modelled. Contents are kept in memory (for small tables)
// unless a spill directory is given (for large ones): then each file's contents when first met
// are copied into it, the bytes of every write go into one spill file there, and an image is
// built in files there, so that memory holds only a few numbers per change. Safe to use from
// several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/library/os_fault_system.h"

namespace norvik {

// KeepAll is no power loss but a stopped process: everything written stands.
enum class TPowerLossKind : uint8_t { LoseAll, KeepSomeWrites, TearSectors, KeepAll };

class TWriteBackOSSystem : public TFaultOSSystem {
 public:
  static constexpr int64_t kSectorSize = 512;

  // Watches the regular files of these directories (not their subdirectories); their contents
  // now are the synced state. Spill, when given, is an existing directory outside them for the
  // model's own files (removed again with the model).
  explicit TWriteBackOSSystem(const std::vector<std::string>& directories,
                              const std::string& spill = {});
  ~TWriteBackOSSystem() override;
  TWriteBackOSSystem(const TWriteBackOSSystem&) = delete;
  TWriteBackOSSystem& operator=(const TWriteBackOSSystem&) = delete;

  // Changes recorded so far: a cut lies between two of them.
  int64_t Changes() const;
  // Syncs recorded so far (of files and of directories).
  int64_t Syncs() const;

  // Writes into each target directory (Targets: a watched directory -> an empty directory)
  // the files that the watched one holds after a power loss at Cut. Seed chooses the subsets.
  void Image(int64_t cut, TPowerLossKind kind, uint64_t seed,
             const std::map<std::string, std::string>& targets) const;

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override;
  int FTruncate(int fd, off_t length) override;
  int FSync(int fd) override;
  int Unlink(const char* path) override;
  int Rename(const char* oldPath, const char* newPath, unsigned flags) override;
  int Link(const char* oldPath, const char* newPath) override;

 private:
  enum class TKind : uint8_t {
    Write,
    Truncate,
    Sync,
    Create,
    Remove,
    Rename,
    Exchange,
    Link,
    SyncDirectory
  };
  struct TChange {
    TKind Kind = TKind::Write;
    int32_t File = -1;
    int64_t Offset = 0;          // a write's offset; a cut's length
    int64_t Count = 0;           // a write's bytes
    std::vector<uint8_t> Bytes;  // a write's bytes in memory
    int64_t SpillAt = -1;        // where a write's bytes lie in the spill file instead
    std::string Path;            // the name made, removed or renamed; a directory synced
    std::string NewPath;         // a rename's or link's new name
  };
  struct TOpenFile {
    int32_t File = -1;      // -1 for a directory
    std::string Directory;  // a watched directory opened to be synced
  };

  // The path made absolute and normal; empty when it lies in no watched directory.
  std::string Watched(const char* path) const;
  static std::string Parent(const std::string& path);
  // Absolute, normal, without a trailing slash.
  static std::string Normal(const std::string& path);
  bool IsWatchedDirectory(const std::string& path) const;
  // The file of a name, registered (with its contents now as its synced ones) when first met.
  int32_t FileOf(const std::string& path, bool create);
  void Record(TChange change);
  // Keeps a file's contents when first met (File is its number).
  void KeepFirstContents(int32_t file, const std::string& path);
  // A write's bytes: its own, or read from the spill file into Scratch.
  const uint8_t* BytesOf(const TChange& change, std::vector<uint8_t>& scratch) const;

  mutable std::mutex FMutex;
  std::vector<std::string> FDirectories;
  // Each file's contents when first met (in memory; empty with a spill directory, which holds
  // them as files named "first-" and the file's number).
  std::vector<std::vector<uint8_t>> FFirstContents;
  std::string FSpill;
  int FSpillFile = -1;
  int64_t FSpillEnd = 0;
  // The names when the watch began (or a file was first met), and as they are now.
  std::map<std::string, int32_t> FFirstNames;
  std::map<std::string, int32_t> FNames;
  std::map<int, TOpenFile> FOpen;
  std::vector<TChange> FChanges;
  int64_t FSyncs = 0;
};

}  // namespace norvik
