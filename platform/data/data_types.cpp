/*
 * Gives field types their names for messages and tells which types keep their value in a BLOB.
 */
#include "platform/data/data_types.h"

#include <array>

namespace norvik {

std::string_view FieldTypeName(TFieldType type) {
  // Indexed by the enumeration value, so the order must follow TFieldType exactly: ftBlob is 15
  // and finds "Blob" at index 15.
  static constexpr std::array<std::string_view, FIELD_TYPE_COUNT> kNames = {
      "Unknown",      "String",      "SmallInt", "Integer",       "Word",
      "Boolean",      "Float",       "Currency", "BCD",           "Date",
      "Time",         "DateTime",    "Bytes",    "VarBytes",      "AutoInc",
      "Blob",         "Memo",        "Graphic",  "FmtMemo",       "ParadoxOle",
      "DBaseOle",     "TypedBinary", "Cursor",   "FixedChar",     "WideString",
      "LargeInt",     "ADT",         "Array",    "Reference",     "DataSet",
      "OraBlob",      "OraClob",     "Variant",  "Interface",     "IDispatch",
      "Guid",         "TimeStamp",   "FMTBcd",   "FixedWideChar", "WideMemo",
      "OraTimeStamp", "OraInterval", "LongWord", "ShortInt",      "Byte",
      "Extended",     "Connection",  "Params",   "Stream",        "TimeStampOffset",
      "Object",       "Single"};
  // A value of 52 or more, possible through a cast, gives "Unknown" instead of reading past the
  // table.
  return type < FIELD_TYPE_COUNT ? kNames[type] : "Unknown";
}

bool IsBlobType(TFieldType type) {
  // The range spans values 15 to 21 and relies on these types staying adjacent in the enumeration.
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob ||
         type == ftWideMemo;
}

}  // namespace norvik
