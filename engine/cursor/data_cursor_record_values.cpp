// The values a record gets before it is written: the defaults of a new record, the required,
// minimum and maximum checks, autoincrement values, record IDs and the record hash.
//
// Default, minimum and maximum texts are the engine's ANSI forms (ansi_text.h) whatever the
// process's format settings, so a table reads the same everywhere.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/ansi_text.h"
#include "engine/library/ascii_text.h"
#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/date_time.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/library/number_rounding.h"
#include "engine/library/number_text.h"
#include "engine/library/os_info.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/md5.h"
#include "engine/storage/md5_lanes.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

// The largest native value of a non-string field (BCD).
constexpr size_t MAX_NATIVE_VALUE_SIZE = 34;
using TNativeValue = std::array<uint8_t, MAX_NATIVE_VALUE_SIZE>;

bool IsKeyword(std::string_view text, std::string_view keyword) {
  return AsciiEqualsIgnoreCase(text, keyword);
}

int32_t ReadDay(std::string_view text) {
  int32_t day = 0;
  if (!TryStrToAnsiDate(text, day)) ConvertErrorFmt("'%s' is not a valid date", {text});
  return day;
}

int32_t ReadTimeOfDay(std::string_view text) {
  int32_t msecs = 0;
  if (!TryStrToAnsiTime(text, msecs)) ConvertErrorFmt("'%s' is not a valid time", {text});
  return msecs;
}

TTimeStamp ReadTimeStamp(std::string_view text) {
  TTimeStamp stamp;
  if (!TryStrToAnsiDateTime(text, stamp)) {
    ConvertErrorFmt("'%s' is not a valid date and time", {text});
  }
  return stamp;
}

int64_t ReadLargeInt(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) ConvertErrorFmt("'%s' is not a valid integer value", {text});
  return value;
}

// The native value of a default or bound text for a field of a type with a fixed form (not
// strings, bytes or BLOBs); the current date and time keywords only when Keywords. False for a
// type without such a form. Raises EConvertError for a text that does not convert.
bool TextToNative(const TFieldDefinition& field, std::string_view text, bool keywords,
                  TNativeValue& value) {
  // InitRecord passes one buffer for field after field, so the bytes of the last default must not
  // stay behind a shorter value.
  value.fill(0);
  uint8_t* p = value.data();
  switch (field.DataType) {
    case TYPE_DATE:
      if (keywords && IsKeyword(text, "CURRENT_DATE")) {
        PutInt32(p, DateTimeToTimeStamp(CurrentDate()).Date);
      } else {
        PutInt32(p, ReadDay(text));
      }
      return true;
    case TYPE_TIME:
      if (keywords && IsKeyword(text, "CURRENT_TIME")) {
        PutInt32(p, DateTimeToTimeStamp(CurrentDateTime()).Time);
      } else {
        PutInt32(p, ReadTimeOfDay(text));
      }
      return true;
    case TYPE_TIMESTAMP: {
      TTimeStamp stamp;
      if (keywords && IsKeyword(text, "CURRENT_TIMESTAMP")) {
        stamp = DateTimeToTimeStamp(CurrentDateTime());
      } else if (keywords && IsKeyword(text, "CURRENT_DATE")) {
        // TTimeStamp holds the time first and the date second: this is today at midnight, and the
        // CURRENT_TIME branch below is the time now with day 0.
        stamp = {0, DateTimeToTimeStamp(CurrentDate()).Date};
      } else if (keywords && IsKeyword(text, "CURRENT_TIME")) {
        stamp = {DateTimeToTimeStamp(CurrentDateTime()).Time, 0};
      } else {
        stamp = ReadTimeStamp(text);
      }
      // The native timestamp is one double counting milliseconds: the day number times the
      // milliseconds of a day, plus the time of day. 01:02 adds 3720000 to its day.
      PutFloat64(p, TimeStampToNativeTimeStamp(stamp));
      return true;
    }
    case TYPE_BOOL:
      PutUInt16(p, StrToAnsiBoolean(text) ? 1 : 0);
      return true;
    case TYPE_INT16:
      // A -7 is stored as its 16-bit pattern, 65529. Readers have to cast it back to int16_t to
      // get the sign.
      PutUInt16(p, static_cast<uint16_t>(static_cast<int16_t>(StrToInteger(text))));
      return true;
    case TYPE_INT32:
      PutInt32(p, StrToInteger(text));
      return true;
    case TYPE_UINT16:
      PutUInt16(p, static_cast<uint16_t>(StrToInteger(text)));
      return true;
    case TYPE_INT64:
      PutUInt64(p, static_cast<uint64_t>(ReadLargeInt(text)));
      return true;
    case TYPE_FLOAT:
      PutFloat64(p, StrToAnsiFloat(text));
      return true;
    case TYPE_BCD:
      // The text passes through a currency value in ten-thousandths, so "12.25" is 122500 before
      // it becomes a BCD with the field's decimals. CheckField compares BCD bounds as currency and
      // does not come this way.
      StoreBCD(CurrToTBCD(StrToAnsiCurr(text), field.DataDecimals), p);
      return true;
    default:
      return false;
  }
}

// Gives -1, 0 or 1 using nothing but "less than". Both arguments must have the same type, which is
// why the 16-bit and 64-bit callers cast both sides.
template <typename T>
int Order(T first, T second) {
  return first < second ? -1 : (second < first ? 1 : 0);
}

}  // namespace

// A field is a flag byte, 1 when it has a value, followed by the value bytes. Zeroing the buffer
// therefore makes the fields null and their value bytes zero, which CheckRecordValidity relies on
// for null strings.
void TDataCursor::ClearRecord(uint8_t* recordBuffer) const {
  std::memset(recordBuffer, 0, FRecordSize);
}

// Clears the record first, so a field that gets no default below stays null whatever the buffer
// held before. A default text that does not convert raises EConvertError and leaves the record
// partly filled. The current date, time and GUID keywords are worked out anew on each call.
void TDataCursor::InitRecord(uint8_t* recordBuffer) {
  ClearRecord(recordBuffer);
  if (!FHasDefaultValues) return;
  const uint16_t fieldCount = GetPhysicalFieldCount();
  TNativeValue value;
  for (uint16_t position = 1; position <= fieldCount; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    // An empty text means the field has no default, so a string field cannot be given the empty
    // string this way; it stays null.
    if (field.Default.empty() || field.DataType == TYPE_BLOB) continue;
    switch (field.DataType) {
      case TYPE_ZSTRING: {
        // Each field with this keyword draws its own GUID, so two of them in one record differ.
        const std::string text =
            IsKeyword(field.Default, "CURRENT_GUID") ? OSCreateGUIDString() : field.Default;
        // The text is handed over whole and is cut on storing: "a very long default" ends up as "a
        // very lon" in a field of 10.
        PutPhysicalField(field.FieldNum, recordBuffer,
                         reinterpret_cast<const uint8_t*>(text.c_str()));
        break;
      }
      case TYPE_BYTES:
      case TYPE_VARBYTES: {
        // The default text's bytes, cut to the field and padded with zeros.
        std::vector<uint8_t> bytes(field.DataSize, 0);
        std::memcpy(bytes.data(), field.Default.data(),
                    std::min<size_t>(field.Default.size(), bytes.size()));
        // No length goes with the pointer, so the buffer has the field's full size even when the
        // default is shorter.
        PutPhysicalField(field.FieldNum, recordBuffer, bytes.data());
        break;
      }
      default:
        if (TextToNative(field, field.Default, true, value)) {
          PutPhysicalField(field.FieldNum, recordBuffer, value.data());
        }
        break;
    }
  }
}

// Goes through the fields by position and raises at the first failure, so one error is reported
// even if several fields are wrong. Within a field the required check comes first, then the
// minimum, then the maximum. The record itself is not changed.
void TDataCursor::CheckRecordValidity(const uint8_t* recordBuffer) {
  const uint16_t fieldCount = GetPhysicalFieldCount();
  for (uint16_t position = 1; position <= fieldCount; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
    const uint8_t* value = recordBuffer + field.Offset + 1;
    // Any flag other than 1 counts as null, here and in SetAutoIncFields.
    const bool isBlank = recordBuffer[field.Offset] != 1;
    if (field.Required && isBlank) RaiseFieldError(NORVIK_REQDERR, field.FieldName);
    // A null string is checked as the empty string (its value bytes are zero).
    if (isBlank && field.DataType != TYPE_ZSTRING) continue;
    if (!field.Minimum.empty() && !CheckField(field.Minimum, feMinimum, value, field)) {
      RaiseFieldError(NORVIK_MINVALERR, field.FieldName);
    }
    if (!field.Maximum.empty() && !CheckField(field.Maximum, feMaximum, value, field)) {
      RaiseFieldError(NORVIK_MAXVALERR, field.FieldName);
    }
  }
}

// Works out how the value stands to the bound, then accepts equality at either end: a maximum of
// 5000000000 lets 5000000000 through and stops 5000000001. The bound is converted from its text on
// each call, and one that does not convert raises EConvertError rather than failing the check.
bool TDataCursor::CheckField(const std::string& fieldExpression,
                             TFieldExpressionType fieldExpressionType, const uint8_t* fieldBuffer,
                             const TFieldDefinition& field) const {
  int order = 0;  // the value against the bound
  if (field.DataType == TYPE_ZSTRING) {
    const auto* text = reinterpret_cast<const char*>(fieldBuffer);
    // The length stops at DataSize, so a value that fills the field is not read past its end when
    // no zero byte comes first.
    const std::string_view valueText(text, strnlen(text, field.DataSize));
    // Strings are ranked by the cursor's collation, not by their bytes.
    order = FCollation->Compare(valueText, fieldExpression, 0, false);
  } else if (field.DataType == TYPE_BCD) {
    // The bound keeps its own places: a field's decimals must not round it.
    order = Order(TBCDToCurr(LoadBCD(fieldBuffer)), StrToAnsiCurr(fieldExpression));
  } else {
    TNativeValue bound;
    // Keywords are off, so CURRENT_DATE as a bound is read as ordinary date text. Types without a
    // fixed form, such as bytes and BLOBs, have no bound to compare and pass.
    if (!TextToNative(field, fieldExpression, false, bound)) return true;
    const uint8_t* b = bound.data();
    switch (field.DataType) {
      case TYPE_DATE:
      case TYPE_TIME:
      case TYPE_INT32:
        order = Order(GetInt32(fieldBuffer), GetInt32(b));
        break;
      case TYPE_TIMESTAMP:
      case TYPE_FLOAT:
        order = Order(GetFloat64(fieldBuffer), GetFloat64(b));
        break;
      // The arguments are swapped to turn the order round: TRUE against a bound of FALSE becomes
      // Order(false, true), which is -1.
      case TYPE_BOOL:
        // TRUE ranks below FALSE here: a minimum of FALSE rejects TRUE.
        order = Order(GetUInt16(b) != 0, GetUInt16(fieldBuffer) != 0);
        break;
      case TYPE_INT16:
        // Without the casts a stored -7 would be compared as 65529 and rank above every positive
        // int16 value.
        order =
            Order(static_cast<int16_t>(GetUInt16(fieldBuffer)), static_cast<int16_t>(GetUInt16(b)));
        break;
      case TYPE_UINT16:
        order = Order(GetUInt16(fieldBuffer), GetUInt16(b));
        break;
      case TYPE_INT64:
        order =
            Order(static_cast<int64_t>(GetUInt64(fieldBuffer)), static_cast<int64_t>(GetUInt64(b)));
        break;
      // The types TextToNative accepts have a case above, except BCD, which was handled earlier. A
      // type added there needs a case here too, or its bounds will pass unchecked.
      default:
        return true;
    }
  }
  return fieldExpressionType == feMinimum ? order >= 0 : order <= 0;
}

// Works in two steps on the same record. With increment false, null autoincrement fields get the
// value after the table's last one, and the table's counter stays as it is. With increment true,
// the counter is raised to the value the record now holds. Explicit values are kept by the first
// step and counted by the second.
void TDataCursor::SetAutoIncFields(uint8_t* recordBuffer, bool increment) {
  const uint16_t fieldCount = GetPhysicalFieldCount();
  for (uint16_t position = 1; position <= fieldCount; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (field.DataType != TYPE_INT32 || field.SubType != SUBTYPE_AUTOINC) continue;
    uint8_t* value = recordBuffer + field.Offset + 1;
    const bool isBlank = recordBuffer[field.Offset] != 1;
    if (!increment) {
      if (!isBlank) continue;
      uint8_t next[4];
      // After INT32_MAX the next value is 1. The counter belongs to the table, so two null
      // autoincrement fields in one record would get the same number.
      PutInt32(next, WrapIncInteger(GetLastAutoIncID()));
      PutPhysicalField(field.FieldNum, recordBuffer, next);
    } else if (!isBlank) {
      const int32_t id = GetInt32(value);
      // The counter moves only upwards here: after 500, an explicit 7 leaves it at 500, and the
      // session value below is then 500 as well.
      if (id > GetLastAutoIncID()) SetLastAutoIncID(id);
      GetDataSession().SetSessionLastAutoInc(GetLastAutoIncID());
    }
  }
}

// Must be asked before SetRecordID is called with increment true: that call raises the last ID to
// this record's ID, after which the answer is false. An ID that has wrapped round to 1 is not
// above the last one either.
bool TDataCursor::AutoPrimaryKeyIsNew(const uint8_t* recordBuffer) const {
  return IsAutoPrimaryIndex(GetIndexDefinition(0)) && GetRecordID(recordBuffer) > GetLastRecordID();
}

// Follows the two steps of SetAutoIncFields. Suppressing record IDs affects only the first: the ID
// already in the buffer, say 77, is kept, and the second step still raises a last ID of 10 to 77.
void TDataCursor::SetRecordID(uint8_t* recordBuffer, bool increment) {
  if (!increment) {
    if (!FSuppressRecordIDs) PutRecordID(recordBuffer, WrapIncInteger(GetLastRecordID()));
    return;
  }
  const int32_t id = GetRecordID(recordBuffer);
  if (id > GetLastRecordID()) SetLastRecordID(id);
}

// Hashes the physical record after its header, either straight from the given buffer or from a
// copy holding just the fields that count. The second way overwrites the cursor's FHashRecord
// buffer, so nothing else may be kept there across a call.
void TDataCursor::CalcRecordHash(const uint8_t* recordBuffer, TMD5Digest& result) {
  const int32_t physicalSize = GetPhysicalRecordSize();
  if (RecordHashIsOfBytes()) {
    result = MD5Buffer(recordBuffer + RECORD_HEADER_SIZE, physicalSize - RECORD_HEADER_SIZE);
    return;
  }
  // BLOB handles and hidden fields never count: only the other fields are copied over, at
  // their places. Expression values are worked out, never stored: their places and sizes are
  // no part of the record (a damaged definition that a repair reads may give any).
  uint8_t* hashBuffer = FHashRecord->GetBuffer();
  // Skipped fields must read as zeros, not as what an earlier record left in this shared buffer,
  // or equal records could hash differently.
  std::memset(hashBuffer, 0, physicalSize);
  const uint16_t fieldCount = GetPhysicalFieldCount();
  for (uint16_t position = 1; position <= fieldCount; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (field.DataType == TYPE_BLOB || field.Hidden || field.ExpressionField) continue;
    // The extra byte is the null flag, so a null integer and a stored 0 give different hashes.
    std::memcpy(hashBuffer + field.Offset, recordBuffer + field.Offset, field.DataSize + 1);
  }
  result = MD5Buffer(hashBuffer + RECORD_HEADER_SIZE, physicalSize - RECORD_HEADER_SIZE);
}

// Tells whether a new record's bytes can be hashed before the rest of the insert work.
// Autoincrement fields and triggers may still change field values, which would make an early hash
// stale, and HashRecordBytes can only hash plain bytes.
bool TDataCursor::CanHashNewRecordsAhead() const {
  return !GetIsRemote() && RecordHashIsOfBytes() && !FHasAutoIncFields &&
         (FSuppressTriggers || !DataEngine().HasTrigger());
}

// Gives the same digests as CalcRecordHash only where RecordHashIsOfBytes holds, as no field is
// left out here. Digests needs room for count entries, filled in the order of the records; a count
// of 0 does nothing.
void TDataCursor::HashRecordBytes(const uint8_t* const* records, size_t count,
                                  TMD5Digest* digests) const {
  const auto length = static_cast<size_t>(GetPhysicalRecordSize() - RECORD_HEADER_SIZE);
  std::array<const uint8_t*, MD5_LANES> fields{};
  for (size_t done = 0; done < count;) {
    // The last batch may be short: with 4 lanes, 10 records would go as 4, 4 and 2.
    const size_t lanes = std::min(count - done, MD5_LANES);
    for (size_t i = 0; i < lanes; ++i) fields[i] = records[done + i] + RECORD_HEADER_SIZE;
    MD5Buffers(fields.data(), lanes, length, digests + done);
    done += lanes;
  }
}

// Stores the hash in each record, so the field values must be final before the call. Batches are
// cut to MD5_LANES here as well, because the local digest array holds no more than that.
void TDataCursor::HashNewRecords(uint8_t* const* recordBuffers, size_t count) {
  std::array<TMD5Digest, MD5_LANES> digests;
  for (size_t done = 0; done < count;) {
    const size_t lanes = std::min(count - done, MD5_LANES);
    HashRecordBytes(recordBuffers + done, lanes, digests.data());
    for (size_t i = 0; i < lanes; ++i) PutRecordHash(recordBuffers[done + i], digests[i]);
    done += lanes;
  }
}

}  // namespace norvik
