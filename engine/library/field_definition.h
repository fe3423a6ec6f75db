// TFieldDefinition: the description of one field of a table, as kept in the data file after
// its header, in cursors, in query results and in remote messages, and the routines that keep
// its sizes up to date.
//
// Stored form (768 bytes, little-endian; string[n] is a length byte and n characters, the
// bytes after the text are zero):
//
//   offset  width        field                meaning
//   ------  -----------  -------------------  ---------------------------------------------
//        0  uint16       FieldNum             field number, the 1-based position
//        2  string[60]   FieldName            name, first character a letter
//       63  string[100]  Description          field description
//      164  uint8        DataType             native type code (native_types.h)
//      165  uint8        SubType              native subtype
//      166  uint16       Length               characters of strings, bytes of byte fields;
//                                             0 for every other type
//      168  uint8        Decimals             declared decimals (BCD only)
//      169  uint16       DataSize             bytes of the value in a record (UpdateFieldSize)
//      171  uint8        DataDecimals         copy of Decimals
//      172  uint16       Offset               position of the has-value byte in the record
//      174  bool         Required             a value is required
//      175  uint8        CharCase             NO_CHANGE, LOWER_CASE or UPPER_CASE
//      176  string[100]  Minimum              minimum value as text, empty = none
//      277  string[100]  Maximum              maximum value as text, empty = none
//      378  string[100]  Default              default value as text, empty = none
//      479  uint8        Compression          zlib level 0-9 of a BLOB field
//      480  bool         ExpressionField      computed column of a live query result
//      481  4 bytes      ExpressionTokens     zeros (the column's expression lives in memory)
//      485  bool         Hidden               hidden column of a query result
//      486  string[100]  FieldOrigin          "table.field" origin of a result column
//      587  uint16       OriginFieldNum       field number in the origin table
//      589  uint16       FieldPos             position, rewritten by field look-ups
//      591  string[100]  FieldDatabaseOrigin  database of the origin table
//      692  76 bytes     EmptySpace           zeros
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

class TExpToken;

inline constexpr int FIELD_DEFINITION_SIZE = 768;
inline constexpr int MAX_NUM_FIELDS = 1024;
inline constexpr int MAX_FIELDNAME_SIZE = 60;
// Characters of the description, limit, default and origin texts.
inline constexpr int MAX_FIELDTEXT_SIZE = 100;

// CharCase values.
inline constexpr uint8_t NO_CHANGE = 0;
inline constexpr uint8_t LOWER_CASE = 1;
inline constexpr uint8_t UPPER_CASE = 2;

// Field numbers of the two pseudo-fields that every table has (-1 and -2 as 16-bit values).
inline constexpr uint16_t RECORDID_FIELD_NUM = 65535;
inline constexpr uint16_t RECORDHASH_FIELD_NUM = 65534;

struct TFieldDefinition {
  uint16_t FieldNum = 0;
  std::string FieldName;
  std::string Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  uint16_t Offset = 0;
  bool Required = false;
  uint8_t CharCase = NO_CHANGE;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
  uint8_t Compression = 0;
  bool ExpressionField = false;
  // The computed column's expression, owned by the query that made the column; never stored.
  TExpToken* ExpressionTokens = nullptr;
  bool Hidden = false;
  std::string FieldOrigin;
  uint16_t OriginFieldNum = 0;
  uint16_t FieldPos = 0;
  std::string FieldDatabaseOrigin;
};

// Writes the 768 stored bytes of a definition. Texts longer than their fields are cut.
void EncodeFieldDefinition(const TFieldDefinition& definition, uint8_t* dest);

// How much of a damaged stored definition a decode accepts.
enum class TDefinitionDecoding : uint8_t {
  // A text whose length byte is larger than its field fails the decode.
  Strict,
  // For header repair, which reports and mends what it finds: a name keeps a stored length
  // beyond its field (the bytes after the field are read as they lie), so the repair can log
  // it as too long and cut it; the other texts are cut at their fields.
  Repair,
};

// Reads 768 stored bytes. False when a text's length byte is larger than its field (a damaged
// definition; never with TDefinitionDecoding::Repair); the caller raises its corruption error.
bool DecodeFieldDefinition(const uint8_t* source, TFieldDefinition& definition,
                           TDefinitionDecoding decoding = TDefinitionDecoding::Strict);

// DataSize from the type and Length: strings Length + 1 (wide strings 2 x Length + 1); DATE,
// INTEGER and TIME 4; BLOB, FLOAT, TIMESTAMP and LARGEINT 8; BOOLEAN, SMALLINT and WORD 2;
// BCD 34; every other type Length.
void UpdateFieldSize(TFieldDefinition& definition);
// DataDecimals := Decimals.
void UpdateFieldDecimals(TFieldDefinition& definition);

// Whether a default, minimum or maximum text suits a native type: always for strings and
// byte fields and for an empty text; never for a non-empty BLOB value; "CURRENT_DATE",
// "CURRENT_TIME" and "CURRENT_TIMESTAMP" where the type allows them; otherwise the type's
// text test (validity_tests.h). Types without a test accept every text.
bool VerifyBasicExpression(std::string_view text, uint8_t dataType);

// Whether two field or index names are the same, ignoring case (through the process code
// page, as locale 0 compares).
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace norvik
