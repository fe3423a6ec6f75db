// Which file names EXPORT TABLE and IMPORT TABLE may use. A relative name is taken in the
// database directory (table_export.h). A statement run for a local session may name any
// file; one run by the server for a remote client may only name a file inside the database
// directory, so that a client cannot read or write the server's other files through it.
//
// The in-memory database has no directory: its relative names are taken in the process's
// current directory, so a remote session may name no file for it at all.
//
// The check is by name alone: "/" and "\" both separate; a name that begins with a separator
// or a drive ("C:") is absolute; "." steps stay, ".." steps go up one level, and a name whose
// steps ever rise above the directory leaves it ("a/../b" stays, "a/../../b" leaves).
#pragma once

#include <cstdint>
#include <string_view>

namespace norvik {

enum class TTransferFileName : uint8_t {
  tfInside,    // a relative name that stays inside the directory
  tfEmpty,     // no name at all
  tfAbsolute,  // an absolute name or a drive
  tfOutside,   // a relative name that rises above the directory through ".."
};

TTransferFileName ClassifyTransferFileName(std::string_view FileName);

// Whether a session may use the name: a remote session only a name inside the directory of a
// database on disk, a local one any name that is not empty.
bool TransferFileNameAllowed(std::string_view FileName, bool RemoteSession, bool InMemory);

}  // namespace norvik
