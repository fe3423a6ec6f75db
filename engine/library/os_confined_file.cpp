/*
 * Opens a file or folder below a root by walking the relative name one part at a time, holding a
 * descriptor of the folder reached so far. Both walks refuse an empty part, "." and "..", and pass
 * O_NOFOLLOW on every open. An early return leaves FDescriptor at -1, which is the closed state,
 * and TFolder closes the folder the walk had reached.
 */
#include "engine/library/os_confined_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace norvik {
namespace {

// A descriptor closed when it goes.
class TFolder {
 public:
  explicit TFolder(int descriptor) : FDescriptor(descriptor) {}
  ~TFolder() {
    if (FDescriptor >= 0) ::close(FDescriptor);
  }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
  int Get() const { return FDescriptor; }
  // Gives up ownership without closing, so the destructor then finds -1 and leaves the descriptor
  // to the caller.
  int Release() {
    const int descriptor = FDescriptor;
    FDescriptor = -1;
    return descriptor;
  }
  void Reset(int descriptor) {
    if (FDescriptor >= 0) ::close(FDescriptor);
    FDescriptor = descriptor;
  }

 private:
  int FDescriptor;
};

// O_NOFOLLOW guards only the last component of a path, which is why the walks open a single part
// per call.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

TOSConfinedFile::TOSConfinedFile(const std::string& root, const std::string& relativeName,
                                 bool create) {
  if (root.empty() || root.front() != '/') return;
  TFolder folder(::open(root.c_str(), kFolderFlags));
  if (folder.Get() < 0) return;
  size_t start = 0;
  for (;;) {
    const size_t end = relativeName.find('/', start);
    const std::string part = relativeName.substr(start, end - start);
    // A NUL inside a part would cut the name short at c_str(), so the name opened would differ
    // from the one tested here.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
      return;
    }
    if (end == std::string::npos) {
      // No blocking open of a FIFO or a device: only a regular file is kept.
      const int flags =
          (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
      // Without O_TRUNC an existing file keeps its contents when create is set.
      const int descriptor = ::openat(folder.Get(), part.c_str(), flags, 0666);
      if (descriptor < 0) return;
      struct stat info {};
      if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return;
      }
      FDescriptor = descriptor;
      return;
    }
    // The argument is evaluated first, so openat still uses the old folder before Reset closes it.
    folder.Reset(::openat(folder.Get(), part.c_str(), kFolderFlags));
    if (folder.Get() < 0) return;
    start = end + 1;
  }
}

std::unique_ptr<TOSConfinedFile> TOSConfinedFile::OpenFolder(const std::string& root,
                                                             const std::string& relativeName) {
  std::unique_ptr<TOSConfinedFile> opened(new TOSConfinedFile());
  if (root.empty() || root.front() != '/') return opened;
  TFolder folder(::open(root.c_str(), kFolderFlags));
  for (size_t start = 0; folder.Get() >= 0 && start < relativeName.size();) {
    // Clamping npos to the size makes start pass the end after the last part; npos + 1 would wrap
    // to 0 and restart the walk.
    const size_t end = std::min(relativeName.find('/', start), relativeName.size());
    const std::string part = relativeName.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
      return opened;
    }
    folder.Reset(::openat(folder.Get(), part.c_str(), kFolderFlags));
    start = end + 1;
  }
  // A failed open ends the loop with -1 in folder, and that -1 is handed over as the closed state.
  opened->FDescriptor = folder.Release();
  return opened;
}

TOSConfinedFile::~TOSConfinedFile() {
  if (FDescriptor >= 0) ::close(FDescriptor);
}

std::string TOSConfinedFile::GetPath() const {
  return GetOpen() ? "/proc/self/fd/" + std::to_string(FDescriptor) : std::string();
}

}  // namespace norvik
