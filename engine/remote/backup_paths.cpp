#include "engine/remote/backup_paths.h"

#include <vector>

#include "engine/library/os_files.h"
#include "engine/library/os_paths.h"

namespace norvik {
namespace {

// A bare name: one path part, nothing that climbs or hides.
bool BareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// The parts of a relative name, or nothing when a part is refused.
bool SplitRelative(const std::string& name, std::vector<std::string>& parts) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos)
    return false;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "." || part == "..") return false;
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += name[i];
    }
  }
  return !parts.empty();
}

}  // namespace

std::string DatabaseBackupRoot(const std::string& backupRoot, const std::string& databaseName,
                               bool inMemory, const std::string& sessionPath) {
  if (backupRoot.empty()) return {};
  std::string root = backupRoot;
  if (root.back() != '/') root += '/';
  if (inMemory) return BareName(sessionPath) ? root + "Memory/" + sessionPath : std::string();
  return BareName(databaseName) ? root + databaseName : std::string();
}

std::string ResolveBackupPath(const std::string& root, const std::string& name) {
  std::vector<std::string> parts;
  if (root.empty() || !SplitRelative(name, parts)) return {};
  if (!OSForceDirectories(root)) return {};
  const std::string realRoot = OSRealPath(root);
  if (realRoot.empty()) return {};
  std::string folder = realRoot;
  for (size_t i = 0; i + 1 < parts.size(); ++i) folder += "/" + parts[i];
  const std::string realFolder = OSRealPath(folder);
  if (!OSPathIsInside(realFolder, realRoot)) return {};
  const std::string path = realFolder + "/" + parts.back();
  // An existing file (or link) must lead inside too; a dangling link is refused.
  const std::string realFile = OSRealPath(path);
  if (!realFile.empty()) {
    if (!OSPathIsInside(realFile, realRoot)) return {};
    // A link that stays inside stands for the file it leads to.
    return realFile;
  }
  if (OSNameExists(path)) {
    return {};
  }
  return path;
}

}  // namespace norvik
