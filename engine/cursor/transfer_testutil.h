// Helpers of the stream, delimited-text and cached-update tests: a table with a field of every
// type (a memo among them, in the full-text index), rows of it, whole-table dumps to compare,
// and the engine error a call raises with its message, line and column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"

namespace norvik::testing {

// Field numbers of the every-type table.
inline constexpr uint16_t kName = 1;    // string 20, unique index "ByName"
inline constexpr uint16_t kBorn = 2;    // DATE
inline constexpr uint16_t kNotes = 3;   // memo, full-text indexed
inline constexpr uint16_t kFlag = 4;    // BOOLEAN
inline constexpr uint16_t kSmall = 5;   // SMALLINT
inline constexpr uint16_t kCount = 6;   // INTEGER
inline constexpr uint16_t kRatio = 7;   // FLOAT
inline constexpr uint16_t kMoney = 8;   // BCD, 2 decimals
inline constexpr uint16_t kRaw = 9;     // BYTES 4
inline constexpr uint16_t kAt = 10;     // TIME
inline constexpr uint16_t kStamp = 11;  // TIMESTAMP
inline constexpr uint16_t kWord = 12;   // WORD
inline constexpr uint16_t kVar = 13;    // VARBYTES 6
inline constexpr uint16_t kBig = 14;    // LARGEINT

TTableStructure EveryTypeStructure();

// A row of the every-type table: the name, the count and the memo given, the other fields
// derived from the count (Seed 0 leaves them null). The memo stays open in the cursor until
// the row is appended and FreeAllBlobs runs.
std::vector<uint8_t> EveryTypeRow(TDataCursor& cursor, const std::string& name, int32_t seed,
                                  const std::string& notes);
void AppendEveryTypeRow(TDataCursor& cursor, const std::string& name, int32_t seed,
                        const std::string& notes);

// Puts a value's native bytes into a field (null bytes: null).
void PutBytes(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
              const void* bytes);
// A BLOB field's whole value, opened and freed.
std::string ReadBlob(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum);

// Every record of the cursor's set in its order, one line each: per field "<null>", the
// BLOB's bytes or the value's stored bytes in hex.
std::vector<std::string> Dump(TDataCursor& cursor);

// The engine error of a call (code 0 when none) with its message text, line and column.
struct TRaised {
  TErrorCode Code = 0;
  std::string Message;
  std::string Field;
  int32_t Line = 0;
  int32_t Column = 0;
};
TRaised Raised(const std::function<void()>& call);

}  // namespace norvik::testing
