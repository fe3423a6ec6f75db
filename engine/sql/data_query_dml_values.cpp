// The values of INSERT and UPDATE: each computed over the current source rows and captured,
// then stored in its target column: converted to the column's type when the types differ (an
// integer out of the column's range is refused, never wrapped), a BLOB written whole, a null
// stored as null (and a BLOB emptied by UPDATE).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_token.h"
#include "engine/library/native_types.h"
#include "engine/library/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/storage/blob_buffer.h"

namespace norvik {

namespace {

// The most bytes of a value that a non-BLOB column takes.
constexpr int32_t kMaxValueBytes = 513;
// The buffer a value is converted in without an allocation.
constexpr size_t kLocalValueBytes = 1024;

bool IsNarrowInteger(uint8_t Type) {
  return Type == TYPE_INT16 || Type == TYPE_INT32 || Type == TYPE_UINT16;
}

bool IsNumberSource(uint8_t Type) {
  return Type == TYPE_INT16 || Type == TYPE_INT32 || Type == TYPE_UINT16 || Type == TYPE_INT64 ||
         Type == TYPE_FLOAT || Type == TYPE_BCD || Type == TYPE_ZSTRING;
}

// Whether a value converted to an integer column keeps its value (conversion alone keeps the
// low bits of a number too large for the column).
bool FitsIntegerColumn(const TDmlValue& Value, int32_t Size, uint8_t ColumnType) {
  if (!IsNarrowInteger(ColumnType) && ColumnType != TYPE_INT64) return true;
  if (!IsNumberSource(Value.DataType)) return true;
  if (Value.DataType == TYPE_FLOAT) {
    double number = 0;
    std::memcpy(&number, Value.Bytes.data(), sizeof(number));
    if (!std::isfinite(number)) return false;
    // Integers truncate toward zero.
    number = std::trunc(number);
    if (ColumnType == TYPE_INT64)
      return number >= -9.2233720368547758e18 && number < 9.2233720368547758e18;
  }
  if (ColumnType == TYPE_INT64) return true;
  std::vector<uint8_t> wide(std::max<size_t>(Value.Bytes.size(), 16) + 1, 0);
  std::memcpy(wide.data(), Value.Bytes.data(), Value.Bytes.size());
  if (!ConvertExpression(Value.DataType, Size, Value.DataDecimals, TYPE_INT64, 8, 0, wide.data()))
    return false;
  int64_t number = 0;
  std::memcpy(&number, wide.data(), sizeof(number));
  switch (ColumnType) {
    case TYPE_INT16:
      return number >= std::numeric_limits<int16_t>::min() &&
             number <= std::numeric_limits<int16_t>::max();
    case TYPE_UINT16:
      return number >= 0 && number <= std::numeric_limits<uint16_t>::max();
    default:
      return number >= std::numeric_limits<int32_t>::min() &&
             number <= std::numeric_limits<int32_t>::max();
  }
}

}  // namespace

void TDataQuery::EvaluateUpdateValues(std::vector<TDmlValue>& Values) {
  for (const std::unique_ptr<TUpdateValue>& pointer : FUpdateValues) {
    TExpToken* token = pointer->FExpressionTokens.get();
    EvaluateExpressionToken(token, nullptr, this, EvaluateExpressionFieldData, FLocaleID,
                            CustomFunctions());
    TDmlValue value;
    value.IsNull = token->FIsNull;
    value.DataType = token->FDataType;
    value.SubType = token->FSubType;
    value.DataDecimals = token->FDataDecimals;
    if (!value.IsNull) {
      const size_t held =
          std::min<size_t>(std::max(token->GetDataSize(), 0), token->GetValueBufferSize());
      value.Bytes.assign(token->GetValue(), token->GetValue() + held);
    }
    Values.push_back(std::move(value));
  }
}

void TDataQuery::WriteUpdateValues(TDataCursor& Target, uint8_t* RecordBuffer,
                                   const TDmlValue* Values, size_t Count, bool Update) {
  for (size_t i = 0; i < FUpdateFields.size() && i < Count; ++i) {
    WriteUpdateValue(Target, RecordBuffer, *FUpdateFields[i], Values[i], *FUpdateValues[i], Update);
  }
}

void TDataQuery::WriteUpdateValue(TDataCursor& Target, uint8_t* RecordBuffer,
                                  const TUpdateField& Column, const TDmlValue& Value,
                                  const TUpdateValue& Source, bool Update) {
  const uint16_t field = Column.FFieldNum;
  if (Column.FDataType == TYPE_BLOB) {
    if (Value.IsNull && !Update) return Target.PutField(field, RecordBuffer, nullptr);
    int32_t size = 0;
    Target.OpenBlob(field, RecordBuffer, BLOB_OPENREADWRITE, true, false, size);
    if (Update) Target.TruncateBlob(field, RecordBuffer, 0, true);
    if (Value.IsNull) return;
    size_t length = Value.Bytes.size();
    // Text goes without its closing zero.
    if (Value.DataType == TYPE_ZSTRING || Value.SubType == SUBTYPE_MEMO)
      length = strnlen(reinterpret_cast<const char*>(Value.Bytes.data()), length);
    if (length > 0) {
      Target.PutBlob(field, RecordBuffer, 0, Value.Bytes.data(), static_cast<int32_t>(length),
                     true);
    }
    return;
  }
  if (Value.IsNull) return Target.PutField(field, RecordBuffer, nullptr);
  const int32_t size = std::min<int32_t>(static_cast<int32_t>(Value.Bytes.size()), kMaxValueBytes);
  // The value converted in place: on the stack unless the column is wider.
  const auto needed = static_cast<size_t>(std::max<int32_t>({size, Column.FDataSize, 16})) + 1;
  std::array<uint8_t, kLocalValueBytes> local;
  std::vector<uint8_t> wide;
  uint8_t* buffer = local.data();
  if (needed > local.size()) {
    wide.resize(needed);
    buffer = wide.data();
  }
  std::memcpy(buffer, Value.Bytes.data(), static_cast<size_t>(size));
  std::memset(buffer + size, 0, needed - static_cast<size_t>(size));
  if (Value.DataType != Column.FDataType) {
    const bool fits = FitsIntegerColumn(Value, size, Column.FDataType);
    if (!fits || !ConvertExpression(Value.DataType, size, Value.DataDecimals, Column.FDataType,
                                    Column.FDataSize, Column.FDataDecimals, buffer)) {
      // Named by the expression written for it, at that expression's place.
      const TExpToken* at = Source.FExpressionTokens.get();
      while (at && at->FTokenType == etBINARY && at->FLeftExpToken) at = at->FLeftExpToken;
      std::string message =
          "The value of " + Source.FExpressionLiteral +
          (fits ? " does not convert to the type of column " : " is out of the range of column ") +
          Column.FFieldName + (Update ? " in UPDATE statement" : " in INSERT statement");
      if (at && at->FLine > 0) {
        message +=
            " at line " + std::to_string(at->FLine) + ", column " + std::to_string(at->FColumn);
      }
      ExecuteError(message);
    }
  }
  Target.PutField(field, RecordBuffer, buffer);
}

}  // namespace norvik
