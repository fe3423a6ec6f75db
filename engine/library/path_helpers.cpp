/*
 * Splits, trims and joins file and directory names purely as text, without touching the disk.
 * ExtensionDot decides what counts as an extension for both extension routines, and
 * ExtractFilePath decides where the directory ends for those that split it off. Some routines trim
 * blanks before they look at separators and others do not, so they are not interchangeable on
 * padded input.
 */
#include "engine/library/path_helpers.h"

#include "engine/library/os_files.h"

namespace norvik {
namespace {

// Removes spaces only; tabs and other white space stay.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Position of the extension's dot, or npos when the last path element has none.
size_t ExtensionDot(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  // A separator after the dot means the dot belongs to a directory: "data.d/customer" has no
  // extension.
  for (size_t i = dot + 1; i < name.size(); ++i) {
    if (IsPathSeparator(name[i])) return std::string_view::npos;
  }
  return dot;
}

std::string_view StripLeading(std::string_view s) {
  while (!s.empty() && IsPathSeparator(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view StripTrailing(std::string_view s) {
  while (!s.empty() && IsPathSeparator(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ExtractFileRoot(std::string_view name, std::string_view ext) {
  const size_t dot = ExtensionDot(name);
  if (dot == std::string_view::npos) return std::string(name);
  // The compared piece includes the dot, so ext must be given as ".dat", not "dat".
  if (!ext.empty() && OSCompareFileNames(name.substr(dot), ext) != 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string EnsureFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt) {
  name = TrimBlanks(name);
  const size_t dot = ExtensionDot(name);
  // Any other extension is kept and added to: "customer.old" with ".dat" and ".idx" gives
  // "customer.old.idx".
  if (dot != std::string_view::npos && OSCompareFileNames(name.substr(dot), oldExt) == 0) {
    name = name.substr(0, dot);
  }
  std::string out(name);
  out += newExt;
  return out;
}

std::string_view ExtractFilePath(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && !IsPathSeparator(name[end - 1])) --end;
  // The result is a view into the caller's text and is valid only as long as that text.
  // ExtractFileName returns such a view too.
  return name.substr(0, end);
}

std::string_view ExtractFileName(std::string_view name) {
  return name.substr(ExtractFilePath(name).size());
}

std::string StripFilePathAndExtension(std::string_view name, std::string_view ext) {
  return ExtractFileRoot(ExtractFileName(name), ext);
}

std::string AddBS(std::string_view dir) {
  dir = TrimBlanks(dir);
  std::string out(dir);
  // An empty name stays empty, since adding a separator would turn it into the root directory.
  if (!out.empty() && !IsPathSeparator(out.back())) out += PATH_SEPARATOR;
  return out;
}

std::string RemoveBS(std::string_view dir) {
  dir = TrimBlanks(dir);
  // Takes off one separator only: "/data//" becomes "/data/", and "/" becomes empty.
  if (!dir.empty() && IsPathSeparator(dir.back())) dir.remove_suffix(1);
  return std::string(dir);
}

std::string RemoveLeadingBS(std::string_view dir) {
  dir = TrimBlanks(dir);
  if (!dir.empty() && IsPathSeparator(dir.front())) dir.remove_prefix(1);
  return std::string(dir);
}

std::string RemoveAllLeadingBS(std::string_view dir) {
  // No blanks are trimmed here, so a leading space shields the separators behind it.
  return std::string(StripLeading(dir));
}

std::string RemoveAllTrailingBS(std::string_view dir) {
  return std::string(StripTrailing(dir));
}

std::string RemoveAllBS(std::string_view dir) {
  return std::string(StripTrailing(StripLeading(dir)));
}

std::string ConvertSlashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = PATH_SEPARATOR;
  }
  return out;
}

bool ContainsDirectory(std::string_view name) {
  for (char c : name) {
    if (IsPathSeparator(c)) return true;
  }
  return false;
}

bool MemoryDirectory(std::string_view dir) {
  // Only the ends are stripped, so "data/Memory" keeps its directory and does not match.
  return OSCompareFileNames(StripTrailing(StripLeading(dir)), "Memory") == 0;
}

}  // namespace norvik
