// Path resolution of the OS layer: the canonical form of a path, with every symbolic link,
// "." and ".." resolved, so that a caller can check that a name stays inside a directory.
#pragma once

#include <string>

namespace norvik {

// The absolute path that FileName leads to (it must exist), without a trailing separator;
// empty when it does not exist or cannot be resolved.
std::string OSRealPath(const std::string& fileName);

// True when something (a file, a folder, a symbolic link, also a dangling one) has this name.
bool OSNameExists(const std::string& fileName);

// True when Path (canonical) is Root (canonical) or lies below it.
bool OSPathIsInside(const std::string& path, const std::string& root);

}  // namespace norvik
