// File-name and directory-name routines, and the test for the in-memory database.
//
// Paths use "/"; names that arrive from callers (table names, SQL "dir\table", database
// names) may use "\" as well, so both count as separators everywhere here and ConvertSlashes
// turns every "\" into "/". Extensions compare as file names, ignoring case
// (OSCompareFileNames). Where a routine says it trims, blanks around the name are removed
// first.
#pragma once

#include <string>
#include <string_view>

namespace norvik {

inline constexpr char PATH_SEPARATOR = '/';

constexpr bool IsPathSeparator(char c) {
  return c == '/' || c == '\\';
}

// Name without its extension: the text before the last "." when that dot comes after the last
// separator. With a non-empty Ext (with its dot) the extension is cut only when it equals Ext.
std::string ExtractFileRoot(std::string_view name, std::string_view ext);

// Name trimmed; when its extension equals OldExt it is replaced by NewExt, otherwise NewExt
// is appended (a table named with its data file's extension still gives the right names).
std::string EnsureFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt);

// The name after its last separator, and the directory before it (with that separator; empty
// when there is none). ExtractFilePath(name) + ExtractFileName(name) is the name.
std::string_view ExtractFileName(std::string_view name);
std::string_view ExtractFilePath(std::string_view name);

// ExtractFileRoot of the name without its directory.
std::string StripFilePathAndExtension(std::string_view name, std::string_view ext);

// Trims, then appends "/" unless the result is empty or already ends in a separator.
std::string AddBS(std::string_view dir);
// Trims, then removes one trailing / one leading separator.
std::string RemoveBS(std::string_view dir);
std::string RemoveLeadingBS(std::string_view dir);
// Remove all leading, all trailing, or both.
std::string RemoveAllLeadingBS(std::string_view dir);
std::string RemoveAllTrailingBS(std::string_view dir);
std::string RemoveAllBS(std::string_view dir);

// Every "\" turned into "/".
std::string ConvertSlashes(std::string_view s);

// True when the name contains a separator.
bool ContainsDirectory(std::string_view name);

// True when the name, stripped of all leading and trailing separators, is "Memory" in any
// case: the in-memory database.
bool MemoryDirectory(std::string_view dir);

}  // namespace norvik
