/*
 * Answers two questions about a statement kind, its printable name and the right it needs, from
 * one table that both functions index with the kind's number.
 */
#include "engine/sql/statement_kinds.h"

#include <array>
#include <string_view>

namespace norvik {
namespace {

struct TKindInfo {
  std::string_view Name;
  std::optional<TDatabaseRight> Right;
};

// A row's position is its kind number, so the rows keep the order of the constants: index 7 is
// EMPTY TABLE, which needs DELETE_RIGHT.
constexpr std::array<TKindInfo, RESTORE_STATEMENT + 1> kKinds = {{
    {"UNKNOWN", std::nullopt},
    {"SELECT", READ_RIGHT},
    {"INSERT", INSERT_RIGHT},
    {"UPDATE", UPDATE_RIGHT},
    {"DELETE", DELETE_RIGHT},
    {"CREATE TABLE", CREATE_RIGHT},
    {"ALTER TABLE", ALTER_RIGHT},
    {"EMPTY TABLE", DELETE_RIGHT},
    {"OPTIMIZE TABLE", MAINTAIN_RIGHT},
    {"EXPORT TABLE", READ_RIGHT},
    {"IMPORT TABLE", INSERT_RIGHT},
    {"VERIFY TABLE", MAINTAIN_RIGHT},
    {"REPAIR TABLE", MAINTAIN_RIGHT},
    {"UPGRADE TABLE", MAINTAIN_RIGHT},
    {"DROP TABLE", DROP_RIGHT},
    {"RENAME TABLE", RENAME_RIGHT},
    {"CREATE INDEX", CREATE_RIGHT},
    {"DROP INDEX", DROP_RIGHT},
    {"START TRANSACTION", std::nullopt},
    {"ROLLBACK", std::nullopt},
    {"COMMIT", std::nullopt},
    {"BACKUP", BACKUP_RIGHT},
    {"RESTORE", RESTORE_RIGHT},
}};

}  // namespace

std::string InternalStatementTypeToString(TStatementKind StatementType) {
  // The bounds check covers the numbers from 23 up, which a uint8_t can hold but the table has no
  // row for.
  return std::string(StatementType < kKinds.size() ? kKinds[StatementType].Name : "UNKNOWN");
}

std::optional<TDatabaseRight> GetStatementRight(TStatementKind StatementType) {
  return StatementType < kKinds.size() ? kKinds[StatementType].Right : std::nullopt;
}

}  // namespace norvik
