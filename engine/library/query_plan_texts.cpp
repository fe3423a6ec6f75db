/*
 * Maps plan enums and native column types to fixed display words through independent switches that
 * keep no state. The three enum functions return views of string literals, which stay valid for
 * the whole run, while the type name is built as a new string. Values without a word give an empty
 * result, which callers have to expect.
 */
#include "engine/library/query_plan_texts.h"

#include "engine/library/number_text.h"

namespace norvik {

std::string_view GetOptimizeLevelText(TOptimizeLevel level) {
  switch (level) {
    case olNone:
      return "UN-OPTIMIZED";
    case olPartial:
      return "PARTIALLY-OPTIMIZED";
    case olFull:
      return "OPTIMIZED";
  }
  // Reached only by a value outside the three enumerators, for example one cast from a number.
  return {};
}

std::string_view GetJoinTypeText(TJoinType type) {
  switch (type) {
    case jtNone:
      return "CARTESIAN JOIN";
    case jtInner:
      return "INNER JOIN";
    case jtLeftOuter:
      return "LEFT OUTER JOIN";
    // Right and full outer joins end up here and give an empty text.
    default:
      return {};
  }
}

std::string_view GetMergeTypeText(TMergeType type) {
  switch (type) {
    case mtUnion:
      return "UNION";
    case mtUnionAll:
      return "UNION ALL";
    case mtIntersect:
      return "INTERSECT";
    case mtIntersectAll:
      return "INTERSECT ALL";
    case mtExcept:
      return "EXCEPT";
    case mtExceptAll:
      return "EXCEPT ALL";
    default:
      return {};
  }
}

// The subtype refines only some types and is ignored for the rest; scale matters only for
// TYPE_BCD.
std::string NativeDataTypeToSQLString(TNativeType type, TNativeSubType subType, int32_t size,
                                      int32_t scale) {
  switch (type) {
    case TYPE_ZSTRING: {
      // Comes before the length forms because a GUID is named without a length.
      if (subType == SUBTYPE_GUID) return "GUID";
      const char* name = subType == SUBTYPE_FIXED     ? "CHAR("
                         : subType == SUBTYPE_UNICODE ? "WIDECHAR("
                                                      : "VARCHAR(";
      // The stated length is one less than size: a size of 21 with no special subtype gives
      // "VARCHAR(20)".
      return name + IntToString(size - 1) + ")";
    }
    case TYPE_DATE:
      return "DATE";
    case TYPE_BLOB:
      return subType == SUBTYPE_MEMO ? "MEMO" : subType == SUBTYPE_GRAPHIC ? "GRAPHIC" : "BLOB";
    case TYPE_BOOL:
      return "BOOLEAN";
    case TYPE_INT16:
      return "SMALLINT";
    case TYPE_INT32:
      return subType == SUBTYPE_AUTOINC ? "AUTOINC" : "INTEGER";
    case TYPE_FLOAT:
      return subType == SUBTYPE_MONEY ? "MONEY" : "FLOAT";
    case TYPE_BCD:
      // The first number is a constant 0 and only the scale varies: scale 2 gives "DECIMAL(0,2)".
      return "DECIMAL(0," + IntToString(scale) + ")";
    case TYPE_BYTES:
      // The full size is used here and for VARBYTES, without the subtraction made for strings:
      // size 16 gives "BYTES(16)".
      return "BYTES(" + IntToString(size) + ")";
    case TYPE_TIME:
      return "TIME";
    case TYPE_TIMESTAMP:
      return "TIMESTAMP";
    case TYPE_UINT16:
      return "WORD";
    case TYPE_VARBYTES:
      return "VARBYTES(" + IntToString(size) + ")";
    case TYPE_INT64:
      return "LARGEINT";
    default:
      return {};
  }
}

}  // namespace norvik
