/*
 * Fills rows of one fixed table layout with values computed from a seed, and turns stored rows
 * back into strings that tests can compare. The row builder depends on the layout's field order,
 * while the dump reads field sizes and types from the cursor and so works on other tables too.
 * Blobs are opened on the cursor and have to be freed again: after the append for a new row, after
 * the read for a dump.
 */
#include "engine/cursor/transfer_testutil.h"

#include <cstdio>
#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/library/value_conversion.h"
#include "engine/storage/table_limits.h"

namespace norvik::testing {

// Fields are numbered from 1 in the order of this list, so it has to agree with the k constants: a
// field inserted in the middle shifts the numbers of those behind it.
TTableStructure EveryTypeStructure() {
  TTableStructure structure = Structure({
      Field("Name", TYPE_ZSTRING, 20),
      Field("Born", TYPE_DATE),
      Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO),
      Field("Flag", TYPE_BOOL),
      Field("Small", TYPE_INT16),
      Field("Count", TYPE_INT32),
      Field("Ratio", TYPE_FLOAT),
      Field("Money", TYPE_BCD),
      Field("Raw", TYPE_BYTES, 4),
      Field("At", TYPE_TIME),
      Field("Stamp", TYPE_TIMESTAMP),
      Field("Word", TYPE_UINT16),
      Field("Var", TYPE_VARBYTES, 6),
      Field("Big", TYPE_INT64),
  });
  // Field numbers start at 1 and the array at 0, so field 8 is element 7.
  structure.FieldDefinitions[kMoney - 1].Decimals = 2;
  AddIndex(structure, "ByName", {kName}, true);
  structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = kNotes;
  return structure;
}

void PutBytes(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
              const void* bytes) {
  cursor.PutField(fieldNum, record.data(), static_cast<const uint8_t*>(bytes));
}

std::vector<uint8_t> EveryTypeRow(TDataCursor& cursor, const std::string& name, int32_t seed,
                                  const std::string& notes) {
  std::vector<uint8_t> record(cursor.FRecordSize, 0);
  cursor.InitRecord(record.data());
  PutText(cursor, record, kName, name);
  // With empty notes no blob is opened, and the memo stays as InitRecord left it.
  if (!notes.empty()) {
    int32_t size = 0;
    cursor.OpenBlob(kNotes, record.data(), BLOB_OPENREADWRITE, false, false, size);
    cursor.PutBlob(kNotes, record.data(), 0, notes.data(), static_cast<int32_t>(notes.size()),
                   false);
  }
  if (seed == 0) return record;
  uint8_t v[40] = {};
  PutInt32(v, 730000 + seed);
  PutBytes(cursor, record, kBorn, v);
  PutUInt16(v, seed % 2);
  PutBytes(cursor, record, kFlag, v);
  // The wrap to 16 bits keeps the sign for a SMALLINT reader: seed 3 stores 65533, which reads as
  // -3.
  PutUInt16(v, static_cast<uint16_t>(-seed));
  PutBytes(cursor, record, kSmall, v);
  PutInteger(cursor, record, kCount, seed);
  // Eighths are exact in binary, so seed 3 gives 0.375 without rounding.
  PutFloat64(v, seed / 8.0);
  PutBytes(cursor, record, kRatio, v);
  std::memset(v, 0, sizeof v);
  std::snprintf(reinterpret_cast<char*>(v), sizeof v, "%d.25", seed);
  // Text and result share the buffer: seed 3 writes "3.25", which its BCD form with two decimals
  // then replaces.
  EXPECT_TRUE(ConvertExpression(TYPE_ZSTRING, 35, 0, TYPE_BCD, TYPE_BCD_SIZE, 2, v));
  PutBytes(cursor, record, kMoney, v);
  const uint8_t raw[4] = {0, static_cast<uint8_t>(seed), ',', '"'};
  PutBytes(cursor, record, kRaw, raw);
  PutInt32(v, seed * 1000);
  PutBytes(cursor, record, kAt, v);
  // Milliseconds: seed 3 gives 3 ms past the midnight of day 730003, the day stored in Born.
  PutFloat64(v, (730000.0 + seed) * 86400000.0 + seed);
  PutBytes(cursor, record, kStamp, v);
  PutUInt16(v, static_cast<uint16_t>(seed * 7));
  PutBytes(cursor, record, kWord, v);
  const uint8_t var[6] = {static_cast<uint8_t>(seed), 1, 2, 3, 4, 5};
  PutBytes(cursor, record, kVar, var);
  // Puts the seed above the low 32 bits, so a reader that keeps only those gets 0.
  PutUInt64(v, static_cast<uint64_t>(seed) << 40);
  PutBytes(cursor, record, kBig, v);
  return record;
}

void AppendEveryTypeRow(TDataCursor& cursor, const std::string& name, int32_t seed,
                        const std::string& notes) {
  std::vector<uint8_t> record = EveryTypeRow(cursor, name, seed, notes);
  cursor.AppendRecord(record.data(), true);
  // The memo has to stay open until the record is appended, so the blobs are freed last.
  cursor.FreeAllBlobs(true);
}

std::string ReadBlob(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum) {
  int32_t size = 0;
  cursor.OpenBlob(fieldNum, record.data(), BLOB_OPENREADONLY, false, false, size);
  std::string value(static_cast<size_t>(size), '\0');
  int32_t actual = 0;
  // An empty blob skips the read, leaves actual at 0 and gives an empty string.
  if (size > 0) cursor.GetBlob(fieldNum, record.data(), 0, value.data(), size, actual, false);
  cursor.FreeBlob(fieldNum, record.data(), false, false);
  value.resize(static_cast<size_t>(actual));
  return value;
}

// Moves the cursor: it starts at the first record and stops at the first nonzero result, so the
// caller's position is lost.
std::vector<std::string> Dump(TDataCursor& cursor) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(cursor.FRecordSize, 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (uint16_t pos = 1; pos <= cursor.FFieldCount; ++pos) {
      const TFieldDefinition& field = cursor.GetFieldDefinitionByPos(pos);
      std::vector<uint8_t> value(field.DataSize + 8, 0);
      bool blank = false;
      cursor.GetField(pos, record.data(), value.data(), blank);
      row += field.FieldName + "=";
      if (blank) {
        row += "<null>";
      } else if (field.DataType == TYPE_BLOB) {
        row += ReadBlob(cursor, record, pos);
      } else {
        char hex[3];
        for (uint16_t i = 0; i < field.DataSize; ++i) {
          // Bytes appear in stored order, two digits each, and the third char of the buffer holds
          // the terminator.
          std::snprintf(hex, sizeof hex, "%02x", value[i]);
          row += hex;
        }
      }
      row += ";";
    }
    rows.push_back(row);
  }
  return rows;
}

TRaised Raised(const std::function<void()>& call) {
  TRaised raised;
  // Only engine errors are turned into a result; another exception passes through to the test.
  try {
    call();
  } catch (const ENORVIKEngineError& e) {
    raised.Code = e.ErrorCode();
    raised.Message = e.ErrorMessage();
    raised.Field = e.ErrorFieldName();
    raised.Line = e.ErrorLine();
    raised.Column = e.ErrorColumn();
  }
  return raised;
}

}  // namespace norvik::testing
