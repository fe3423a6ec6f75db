// The internal statement kinds of the SQL processor: the numbers that a parsed query's
// FQueryType and a statement's FStatementType hold and remote replies carry, their names, and
// the database right each kind needs on a server.
//
// Parsing yields kinds 1 to 20; BACKUP and RESTORE have a name and a right but no syntax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/storage/database_rights.h"

namespace norvik {

using TStatementKind = uint8_t;

inline constexpr TStatementKind NO_STATEMENT = 0;
inline constexpr TStatementKind SELECT_STATEMENT = 1;
inline constexpr TStatementKind INSERT_STATEMENT = 2;
inline constexpr TStatementKind UPDATE_STATEMENT = 3;
inline constexpr TStatementKind DELETE_STATEMENT = 4;
inline constexpr TStatementKind CREATE_TABLE_STATEMENT = 5;
inline constexpr TStatementKind ALTER_TABLE_STATEMENT = 6;
inline constexpr TStatementKind EMPTY_TABLE_STATEMENT = 7;
inline constexpr TStatementKind OPTIMIZE_TABLE_STATEMENT = 8;
inline constexpr TStatementKind EXPORT_TABLE_STATEMENT = 9;
inline constexpr TStatementKind IMPORT_TABLE_STATEMENT = 10;
inline constexpr TStatementKind VERIFY_TABLE_STATEMENT = 11;
inline constexpr TStatementKind REPAIR_TABLE_STATEMENT = 12;
inline constexpr TStatementKind UPGRADE_TABLE_STATEMENT = 13;
inline constexpr TStatementKind DROP_TABLE_STATEMENT = 14;
inline constexpr TStatementKind RENAME_TABLE_STATEMENT = 15;
inline constexpr TStatementKind CREATE_INDEX_STATEMENT = 16;
inline constexpr TStatementKind DROP_INDEX_STATEMENT = 17;
inline constexpr TStatementKind START_TRANSACTION_STATEMENT = 18;
inline constexpr TStatementKind ROLLBACK_TRANSACTION_STATEMENT = 19;
inline constexpr TStatementKind COMMIT_TRANSACTION_STATEMENT = 20;
inline constexpr TStatementKind BACKUP_STATEMENT = 21;
inline constexpr TStatementKind RESTORE_STATEMENT = 22;

// "SELECT", "CREATE TABLE", ...; "UNKNOWN" for 0 and for numbers outside the table.
std::string InternalStatementTypeToString(TStatementKind StatementType);

// The database right a statement of this kind needs on a server; none for the transaction
// statements and unknown kinds.
std::optional<TDatabaseRight> GetStatementRight(TStatementKind StatementType);

}  // namespace norvik
