// The rights of a server user on a database: one bit per right in a 32-bit set
// (rights_mask.h). A server session checks them through its check-rights callback before it
// reads, changes, backs up or restores a database on behalf of its client.
#pragma once

#include <cstdint>

namespace norvik {

using TDatabaseRight = uint8_t;

inline constexpr TDatabaseRight READ_RIGHT = 0;
inline constexpr TDatabaseRight INSERT_RIGHT = 1;
inline constexpr TDatabaseRight UPDATE_RIGHT = 2;
inline constexpr TDatabaseRight DELETE_RIGHT = 3;
inline constexpr TDatabaseRight CREATE_RIGHT = 4;
inline constexpr TDatabaseRight ALTER_RIGHT = 5;
inline constexpr TDatabaseRight DROP_RIGHT = 6;
inline constexpr TDatabaseRight RENAME_RIGHT = 7;
inline constexpr TDatabaseRight MAINTAIN_RIGHT = 8;
inline constexpr TDatabaseRight BACKUP_RIGHT = 9;
inline constexpr TDatabaseRight RESTORE_RIGHT = 10;

}  // namespace norvik
