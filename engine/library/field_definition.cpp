/*
 * Converts a field definition between its memory form and its fixed 768-byte stored form, derives
 * its sizes, and checks limit and default texts against the field's type. Encoding and decoding
 * share one set of offsets, so a layout change has to reach both. Decoding takes the stored sizes
 * as they are; code that changes a type, length or decimals must call the two update routines
 * itself.
 */
#include "engine/library/field_definition.h"

#include <cstring>

#include "engine/library/ascii_text.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/library/validity_tests.h"

namespace norvik {

namespace {

// Offsets of the stored form (see the table in the header).
enum : int {
  // Each offset is the previous one plus that field's width, and a text takes one byte more than
  // its capacity. The name starts at 2 and takes 61 bytes, so the description starts at 63, and
  // with 101 bytes it ends where the data type begins, at 164.
  kFieldNum = 0,
  kFieldName = 2,
  kDescription = 63,
  kDataType = 164,
  kSubType = 165,
  kLength = 166,
  kDecimals = 168,
  kDataSize = 169,
  kDataDecimals = 171,
  kOffset = 172,
  kRequired = 174,
  kCharCase = 175,
  kMinimum = 176,
  kMaximum = 277,
  kDefault = 378,
  kCompression = 479,
  kExpressionField = 480,
  kExpressionTokens = 481,
  kHidden = 485,
  kFieldOrigin = 486,
  kOriginFieldNum = 587,
  kFieldPos = 589,
  kFieldDatabaseOrigin = 591,
  kEmptySpace = 692,
};
// Checks only the total, 692 + 76 = 768; two offsets swapped in the middle would still pass.
static_assert(kEmptySpace + 76 == FIELD_DEFINITION_SIZE);

}  // namespace

void EncodeFieldDefinition(const TFieldDefinition& d, uint8_t* dest) {
  PutUInt16(dest + kFieldNum, d.FieldNum);
  PutShortString(dest + kFieldName, MAX_FIELDNAME_SIZE, d.FieldName);
  PutShortString(dest + kDescription, MAX_FIELDTEXT_SIZE, d.Description);
  PutUInt8(dest + kDataType, d.DataType);
  PutUInt8(dest + kSubType, d.SubType);
  PutUInt16(dest + kLength, d.Length);
  PutUInt8(dest + kDecimals, d.Decimals);
  PutUInt16(dest + kDataSize, d.DataSize);
  PutUInt8(dest + kDataDecimals, d.DataDecimals);
  PutUInt16(dest + kOffset, d.Offset);
  PutBool(dest + kRequired, d.Required);
  PutUInt8(dest + kCharCase, d.CharCase);
  PutShortString(dest + kMinimum, MAX_FIELDTEXT_SIZE, d.Minimum);
  PutShortString(dest + kMaximum, MAX_FIELDTEXT_SIZE, d.Maximum);
  PutShortString(dest + kDefault, MAX_FIELDTEXT_SIZE, d.Default);
  PutUInt8(dest + kCompression, d.Compression);
  PutBool(dest + kExpressionField, d.ExpressionField);
  // A pointer means nothing outside this process, so zeros hold its place. Decoding does not read
  // these bytes.
  PutUInt32(dest + kExpressionTokens, 0);
  PutBool(dest + kHidden, d.Hidden);
  PutShortString(dest + kFieldOrigin, MAX_FIELDTEXT_SIZE, d.FieldOrigin);
  PutUInt16(dest + kOriginFieldNum, d.OriginFieldNum);
  PutUInt16(dest + kFieldPos, d.FieldPos);
  PutShortString(dest + kFieldDatabaseOrigin, MAX_FIELDTEXT_SIZE, d.FieldDatabaseOrigin);
  // Clears the last 76 bytes, so that nothing the buffer held before ends up in the stored form.
  std::memset(dest + kEmptySpace, 0, FIELD_DEFINITION_SIZE - kEmptySpace);
}

bool DecodeFieldDefinition(const uint8_t* source, TFieldDefinition& d,
                           TDefinitionDecoding decoding) {
  // Everything is read into a local first, so a decode that fails leaves the caller's definition
  // as it was.
  TFieldDefinition r;
  if (decoding == TDefinitionDecoding::Repair) {
    GetDamagedShortString(source + kFieldName, MAX_FIELDNAME_SIZE, true, r.FieldName);
    GetDamagedShortString(source + kDescription, MAX_FIELDTEXT_SIZE, false, r.Description);
    GetDamagedShortString(source + kMinimum, MAX_FIELDTEXT_SIZE, false, r.Minimum);
    GetDamagedShortString(source + kMaximum, MAX_FIELDTEXT_SIZE, false, r.Maximum);
    GetDamagedShortString(source + kDefault, MAX_FIELDTEXT_SIZE, false, r.Default);
    GetDamagedShortString(source + kFieldOrigin, MAX_FIELDTEXT_SIZE, false, r.FieldOrigin);
    GetDamagedShortString(source + kFieldDatabaseOrigin, MAX_FIELDTEXT_SIZE, false,
                          r.FieldDatabaseOrigin);
  } else if (!GetShortString(source + kFieldName, MAX_FIELDNAME_SIZE, r.FieldName) ||
             !GetShortString(source + kDescription, MAX_FIELDTEXT_SIZE, r.Description) ||
             !GetShortString(source + kMinimum, MAX_FIELDTEXT_SIZE, r.Minimum) ||
             !GetShortString(source + kMaximum, MAX_FIELDTEXT_SIZE, r.Maximum) ||
             !GetShortString(source + kDefault, MAX_FIELDTEXT_SIZE, r.Default) ||
             !GetShortString(source + kFieldOrigin, MAX_FIELDTEXT_SIZE, r.FieldOrigin) ||
             !GetShortString(source + kFieldDatabaseOrigin, MAX_FIELDTEXT_SIZE,
                             r.FieldDatabaseOrigin)) {
    return false;
  }
  // Numbers get no range check in either mode: a definition with an impossible type or length
  // still decodes with true, and the caller has to judge it.
  r.FieldNum = GetUInt16(source + kFieldNum);
  r.DataType = GetUInt8(source + kDataType);
  r.SubType = GetUInt8(source + kSubType);
  r.Length = GetUInt16(source + kLength);
  r.Decimals = GetUInt8(source + kDecimals);
  r.DataSize = GetUInt16(source + kDataSize);
  r.DataDecimals = GetUInt8(source + kDataDecimals);
  r.Offset = GetUInt16(source + kOffset);
  r.Required = GetBool(source + kRequired);
  r.CharCase = GetUInt8(source + kCharCase);
  r.Compression = GetUInt8(source + kCompression);
  r.ExpressionField = GetBool(source + kExpressionField);
  r.Hidden = GetBool(source + kHidden);
  r.OriginFieldNum = GetUInt16(source + kOriginFieldNum);
  r.FieldPos = GetUInt16(source + kFieldPos);
  // Replaces the whole definition, including ExpressionTokens, which becomes nullptr whatever it
  // pointed to before.
  d = std::move(r);
  return true;
}

void UpdateFieldSize(TFieldDefinition& d) {
  // Worked out as an int, so doubling cannot overflow before the final cut to 16 bits. A wide
  // string of Length 40000 gives 80001, stored as 14465. Types that neither branch below handles
  // keep Length itself.
  int size = d.Length;
  if (d.DataType == TYPE_ZSTRING) {
    // The extra 1 is added once, after the doubling: Length 10 gives 11 bytes, or 21 for a wide
    // string.
    size = (d.SubType == SUBTYPE_UNICODE ? 2 * d.Length : d.Length) + 1;
  } else if (const int32_t fixed = NativeFixedSize(d.DataType); fixed > 0) {
    size = fixed;
  }
  // A damaged Length wraps as the 16-bit field does; header checks report it.
  d.DataSize = static_cast<uint16_t>(size);
}

// UpdateFieldSize leaves DataDecimals alone, so a change of Decimals needs this call as well.
void UpdateFieldDecimals(TFieldDefinition& d) {
  d.DataDecimals = d.Decimals;
}

bool VerifyBasicExpression(std::string_view text, uint8_t dataType) {
  switch (dataType) {
    case TYPE_ZSTRING:
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return true;
    default:
      break;
  }
  // Must come before the switch below, where a BLOB refuses every text: an empty one means no
  // value is set and suits it too.
  if (text.empty()) return true;
  const auto is = [&](std::string_view word) { return AsciiEqualsIgnoreCase(text, word); };
  switch (dataType) {
    case TYPE_BLOB:
      return false;
    case TYPE_DATE:
      return is("CURRENT_DATE") || IsADate(text);
    case TYPE_TIME:
      return is("CURRENT_TIME") || IsATime(text);
    case TYPE_TIMESTAMP:
      // A timestamp also takes a date or a time alone, and all three keywords, while DATE and TIME
      // each take only their own.
      return is("CURRENT_TIMESTAMP") || is("CURRENT_DATE") || is("CURRENT_TIME") || IsADate(text) ||
             IsADateTime(text) || IsATime(text);
    case TYPE_BOOL:
      return IsABoolean(text);
    case TYPE_INT16:
      return IsASmallInt(text);
    case TYPE_INT32:
      return IsAnInteger(text);
    case TYPE_FLOAT:
      return IsAFloat(text);
    case TYPE_BCD:
      return IsABCD(text);
    case TYPE_UINT16:
      return IsAWord(text);
    case TYPE_INT64:
      return IsALargeInt(text);
    default:
      return true;
  }
}

bool SameFieldName(std::string_view a, std::string_view b) {
  // Lengths are compared first, so names of different length never match, even if the collation
  // would treat them as equal.
  return a.size() == b.size() && OSCompareStrings(0, a, b, 0, true) == 0;
}

}  // namespace norvik
