/*
 * Resolves and tests paths. The first two functions ask the file system, while OSPathIsInside
 * compares text only, hence its need for canonical paths.
 */
#include "engine/library/os_paths.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace norvik {

std::string OSRealPath(const std::string& fileName) {
  // A zero byte would cut the name short at c_str().
  if (fileName.empty() || fileName.find('\0') != std::string::npos) return {};
  // realpath allocates the result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool OSNameExists(const std::string& fileName) {
  struct stat info;
  return !fileName.empty() && ::lstat(fileName.c_str(), &info) == 0;
}

bool OSPathIsInside(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return false;
  // The root already ends in the separator that the test below looks for.
  if (root == "/") return path.front() == '/';
  // The separator check keeps "/database" out of "/data".
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace norvik
