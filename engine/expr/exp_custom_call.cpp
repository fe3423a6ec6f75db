/*
 * Evaluates a call to a host-defined function and stores what it returns in the call's token. The
 * arguments are evaluated first, then laid out as field definitions over one packed record, in
 * which each value follows a byte that says whether it is present. The host gets the upper-cased
 * function name, the definitions and the record. A missing definition, too few arguments, a record
 * that is too large, an exception or an empty result all end as NULL, not as an error.
 */
#include "engine/expr/exp_custom_call.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_value.h"
#include "engine/library/ascii_text.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

// A field argument is named table_field_n and anything else Param_n, with n counted from 1, so a
// constant in second place is Param_2. The source alias is used only while the function has no
// data source.
std::string ParameterName(const TExpToken& function, const TExpToken& argument, int32_t n) {
  std::string name;
  if (argument.FTokenType == etFIELD) {
    const std::string table = function.FDataSource && argument.FDataSource
                                  ? argument.FDataSource->GetTableName()
                              : function.FDataSource ? std::string()
                                                     : argument.FSourceAlias;
    name = table + "_" + argument.FFieldName + "_" + std::to_string(n);
  } else {
    name = "Param_" + std::to_string(n);
  }
  if (name.size() > MAX_FIELDNAME_SIZE) name.resize(MAX_FIELDNAME_SIZE);
  return name;
}

// Writes one parameter's has-value byte and value at Offset of the record.
void WriteParameter(const TExpToken& argument, uint8_t* slot) {
  // The value goes into the slot before the blanks are examined, because the trimming below edits
  // the copy there and leaves the token alone.
  argument.GetParamData(slot + 1);
  bool hasValue = !argument.FIsNull;
  const bool trimmed = argument.FDataType == TYPE_ZSTRING && argument.FSubType != SUBTYPE_FIXED;
  if (hasValue && trimmed) {
    std::string_view text = TokenText(argument);
    // "ab" with two trailing blanks keeps 2 characters; a text of blanks keeps 0 and is passed as
    // having no value.
    const size_t kept = text.find_last_not_of(' ') + 1;  // npos + 1 is 0
    hasValue = kept > 0;
    // A short string is copied into the record: cut its blanks there.
    if (argument.GetParamDataType() == TYPE_ZSTRING && kept < text.size())
      std::memset(slot + 1 + kept, 0, text.size() - kept);
  }
  slot[0] = hasValue ? 1 : 0;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

void StoreResult(TExpToken& token, const std::vector<uint8_t>& result) {
  if (result.empty()) {
    SetNullValue(token);
    return;
  }
  // The cap leaves room for size + 1 within a signed 32-bit integer.
  const auto size = static_cast<int32_t>(std::min<size_t>(result.size(), INT32_MAX - 1));
  token.SetDataSize(size);
  // Zeros after the bytes: a short fixed-size value reads as zero-extended, a text ends.
  const size_t room = std::max<size_t>(static_cast<size_t>(size) + 1, TYPE_BCD_SIZE);
  // Room must be reserved before GetValue is used for writing. It covers at least TYPE_BCD_SIZE
  // bytes, so reading a fixed-size type from a shorter result stays inside the buffer.
  ReserveValue(token, room);
  std::memset(token.GetValue(), 0, room);
  std::memcpy(token.GetValue(), result.data(), static_cast<size_t>(size));
  token.FIsNull = false;
}

}  // namespace

void EvaluateCustomFunction(TExpToken& ResultToken, const TExpEvaluation& Evaluation) {
  TCustomFunctionHost* host = Evaluation.CustomFunctions;
  // The definition found is kept in the token, so later evaluations skip the lookup; it has to
  // stay valid as long as the token is evaluated.
  if (!ResultToken.FFunctionDefinition && host)
    ResultToken.FFunctionDefinition = host->GetFunctionDefinitionByName(ResultToken.FTokenLiteral);
  const TFunctionDefinition* definition = ResultToken.FFunctionDefinition;
  // Arguments beyond the declared count are neither evaluated nor passed.
  const int32_t count =
      definition ? std::min<int32_t>(definition->ParamCount, MAX_NUM_FUNCPARAMS) : 0;
  if (!host || !definition || ResultToken.GetArgumentCount() < count) {
    SetNullValue(ResultToken);
    return;
  }
  // All arguments are evaluated before the layout loop asks for their sizes.
  for (int32_t i = 0; i < count; ++i) {
    if (!ResultToken.GetArgumentExpToken(i)) {
      SetNullValue(ResultToken);
      return;
    }
    Evaluation.Evaluate(ResultToken.GetArgumentExpToken(i));
  }

  std::vector<TFieldDefinition> parameters(static_cast<size_t>(count));
  int32_t recordSize = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TExpToken& argument = *ResultToken.GetArgumentExpToken(i);
    const int32_t size = argument.GetParamDataSize();
    // Sizes and offsets of the definitions are 16-bit.
    if (size < 0 || size > UINT16_MAX - recordSize - 1) {
      SetNullValue(ResultToken);
      return;
    }
    TFieldDefinition& parameter = parameters[static_cast<size_t>(i)];
    parameter.FieldNum = static_cast<uint16_t>(i + 1);
    parameter.FieldName = ParameterName(ResultToken, argument, i + 1);
    parameter.DataType = argument.GetParamDataType();
    parameter.SubType = argument.GetParamSubType();
    parameter.DataSize = static_cast<uint16_t>(size);
    parameter.DataDecimals = argument.FDataDecimals;
    // The offset points at the has-value byte, and the value starts one byte later: sizes 4 and 2
    // give offsets 0 and 5 and a record of 8 bytes.
    parameter.Offset = static_cast<uint16_t>(recordSize);
    recordSize += size + 1;
  }
  // Allocated once the total is known, with zeros wherever no value is written.
  std::vector<uint8_t> record(static_cast<size_t>(recordSize), 0);
  for (int32_t i = 0; i < count; ++i) {
    const TFieldDefinition& parameter = parameters[static_cast<size_t>(i)];
    WriteParameter(*ResultToken.GetArgumentExpToken(i), record.data() + parameter.Offset);
  }

  // The call gets copies, so the token keeps its own type whatever happens to them.
  uint8_t resultType = ResultToken.FDataType;
  uint8_t resultSubType = ResultToken.FSubType;
  std::optional<std::vector<uint8_t>> result;
  try {
    result = host->CustomFunction(Upper(ResultToken.FTokenLiteral), static_cast<uint16_t>(count),
                                  parameters.data(), record.data(), resultType, resultSubType);
  } catch (...) {
    result.reset();  // a failing function gives NULL; the evaluation goes on
  }
  if (result)
    StoreResult(ResultToken, *result);
  else
    SetNullValue(ResultToken);
}

}  // namespace norvik
