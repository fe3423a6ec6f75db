// Texts of the query plan and SQL type names: the words with which the SQL processor reports
// how far indexes answer a condition, which joins and merges it runs, and which SQL type a
// native field type has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/native_types.h"

namespace norvik {

// How far indexes answer a condition.
enum TOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

enum TJoinType : uint8_t {
  jtNone = 0,  // cross product, no condition
  jtInner = 1,
  jtLeftOuter = 2,
  jtRightOuter = 3,
  jtFullOuter = 4,
};

enum TMergeType : uint8_t {
  mtNone = 0,
  mtUnion,
  mtUnionAll,
  mtIntersect,
  mtIntersectAll,
  mtExcept,
  mtExceptAll,
};

// "UN-OPTIMIZED", "PARTIALLY-OPTIMIZED", "OPTIMIZED".
std::string_view GetOptimizeLevelText(TOptimizeLevel level);
// "CARTESIAN JOIN", "INNER JOIN", "LEFT OUTER JOIN"; empty for the other types.
std::string_view GetJoinTypeText(TJoinType type);
// "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"; empty for none.
std::string_view GetMergeTypeText(TMergeType type);

// The SQL type name of a native type: VARCHAR(n) / CHAR(n) / WIDECHAR(n) / GUID for strings
// (n = Size - 1), DATE, BLOB / MEMO / GRAPHIC, BOOLEAN, SMALLINT, INTEGER / AUTOINC,
// FLOAT / MONEY, DECIMAL(0,scale), BYTES(n), TIME, TIMESTAMP, WORD, VARBYTES(n), LARGEINT;
// empty for any other type.
std::string NativeDataTypeToSQLString(TNativeType type, TNativeSubType subType, int32_t size,
                                      int32_t scale);

}  // namespace norvik
