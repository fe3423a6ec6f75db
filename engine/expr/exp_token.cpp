/*
 * Implements the expression node: its value buffer, copying, comparison and the form in which its
 * value reaches custom functions. The data size and the buffer length are separate: SetDataSize
 * normally moves both, while ResizeValueBuffer changes the buffer alone. Code that reads value
 * bytes therefore limits the count to what the buffer really holds. Copying and comparing treat
 * one node at a time; walking the children is left to the whole-tree functions.
 */
#include "engine/expr/exp_token.h"

#include <algorithm>
#include <cstring>

#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/library/os_files.h"

namespace norvik {

TExpToken::TExpToken() {
  // 513 falls in the small range, so a new node gets 1024 zero bytes while its data size stays 0.
  ResizeValueBuffer(NEW_TOKEN_VALUE_SIZE);
}

void TExpToken::ResizeValueBuffer(int32_t Value) {
  if (Value <= 0) {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(FValue);
  } else if (Value <= MIN_VALUE_BUFFER_SIZE) {
    // This also cuts a larger buffer down, keeping its first 1024 bytes. Pointers obtained from
    // GetValue may be invalid afterwards.
    FValue.resize(MIN_VALUE_BUFFER_SIZE);
    FValue.shrink_to_fit();
  } else if (static_cast<size_t>(Value) > FValue.size()) {
    FValue.resize(static_cast<size_t>(Value));
  }
}

void TExpToken::SetDataSize(int32_t Value) {
  // An unchanged size leaves the buffer alone, even one released earlier through
  // ResizeValueBuffer(0).
  if (Value != FDataSize) ResizeValueBuffer(Value);
  FDataSize = Value;
}

// Child pointers are shared afterwards, so one of the two nodes must have them cleared before
// either tree is freed, or the children are deleted twice.
void TExpToken::Copy(const TExpToken& Other) {
  FTokenLiteral = Other.FTokenLiteral;
  FTokenType = Other.FTokenType;
  FTokenOperator = Other.FTokenOperator;
  FOptimizeLevel = Other.FOptimizeLevel;
  FOptimizeCount = Other.FOptimizeCount;
  FOptimizeCost = Other.FOptimizeCost;
  FLevel = Other.FLevel;
  FFieldName = Other.FFieldName;
  FFieldNumber = Other.FFieldNumber;
  FSourceAlias = Other.FSourceAlias;
  FDataSource = Other.FDataSource;
  FSourceObject = Other.FSourceObject;
  FPartialLength = Other.FPartialLength;
  FCaseInsensitive = Other.FCaseInsensitive;
  FDescending = Other.FDescending;
  CopyValue(Other);
  FUpperExpToken = Other.FUpperExpToken;
  FLeftExpToken = Other.FLeftExpToken;
  FRightExpToken = Other.FRightExpToken;
  FArgumentExpTokens = Other.FArgumentExpTokens;
}

void TExpToken::CopyValue(const TExpToken& Other) {
  if (&Other == this) return;
  // The buffer takes the source's exact length, so the size below is assigned directly instead of
  // through SetDataSize.
  FValue = Other.FValue;
  FIsNull = Other.FIsNull;
  FInvalidValue = Other.FInvalidValue;
  FDataType = Other.FDataType;
  FSubType = Other.FSubType;
  FDataSize = Other.FDataSize;
  FDataDecimals = Other.FDataDecimals;
}

bool TExpToken::Compare(const TExpToken& Other) const {
  if (FTokenType != Other.FTokenType || FTokenOperator != Other.FTokenOperator) return false;
  if (OSCompareStrings(0, FFieldName, Other.FFieldName, 0, true) != 0) return false;
  if (OSCompareFileNames(FSourceAlias, Other.FSourceAlias) != 0) return false;
  if (FPartialLength != Other.FPartialLength || FCaseInsensitive != Other.FCaseInsensitive ||
      FDescending != Other.FDescending)
    return false;
  if (FDataType != Other.FDataType || FSubType != Other.FSubType || FDataSize != Other.FDataSize ||
      FDataDecimals != Other.FDataDecimals)
    return false;
  // Other kinds hold computed values that change during evaluation, so their bytes say nothing
  // about equality.
  if (FTokenType != etCONST) return true;
  if (FIsNull != Other.FIsNull) return false;
  // Both buffers normally hold FDataSize bytes; a buffer freed behind the size counts as
  // zero bytes, which only equal an equally short buffer.
  const size_t count = static_cast<size_t>(std::max(FDataSize, 0));
  const size_t mine = std::min(count, FValue.size());
  const size_t theirs = std::min(count, Other.FValue.size());
  if (mine != theirs) return false;
  return mine == 0 || std::memcmp(FValue.data(), Other.FValue.data(), mine) == 0;
}

TExpToken* TExpToken::GetArgumentExpToken(int32_t Index) const {
  if (Index < 0 || Index >= GetArgumentCount()) return nullptr;
  return FArgumentExpTokens[static_cast<size_t>(Index)];
}

void TExpToken::SetArgumentExpToken(int32_t Index, TExpToken* Value) {
  if (Index < 0) return;
  // Storing at index 3 in a list of one argument makes four slots, with 1 and 2 null.
  if (Index >= GetArgumentCount()) FArgumentExpTokens.resize(static_cast<size_t>(Index) + 1);
  FArgumentExpTokens[static_cast<size_t>(Index)] = Value;
}

bool TExpToken::IsLongParam() const {
  // The size counts the terminating zero: 513 bytes are 512 characters and stay a plain string,
  // 514 bytes are long.
  return FDataType == TYPE_ZSTRING && FDataSize - 1 > MAX_PARAM_STRING_LENGTH;
}

uint8_t TExpToken::GetParamDataType() const {
  return IsLongParam() ? TYPE_BLOB : FDataType;
}

uint8_t TExpToken::GetParamSubType() const {
  return IsLongParam() ? SUBTYPE_MEMO : FSubType;
}

int32_t TExpToken::GetParamDataSize() const {
  return (IsLongParam() || FDataType == TYPE_BLOB) ? PARAM_BLOB_SLOT_SIZE : FDataSize;
}

void TExpToken::GetParamData(uint8_t* Buffer) const {
  if (IsLongParam() || FDataType == TYPE_BLOB) {
    // A memo's size counts its terminating zero; an empty value has length 0.
    const int32_t length = std::max(FSubType == SUBTYPE_MEMO ? FDataSize - 1 : FDataSize, 0);
    // The caller receives a borrowed address, usable only until this node's buffer is resized or
    // the node is freed.
    const uint8_t* address = FValue.data();
    std::memcpy(Buffer, &length, PARAM_BLOB_LENGTH_SIZE);
    std::memcpy(Buffer + PARAM_BLOB_LENGTH_SIZE, &address, sizeof(address));
    return;
  }
  const size_t count = std::min(static_cast<size_t>(std::max(FDataSize, 0)), FValue.size());
  if (count > 0) std::memcpy(Buffer, FValue.data(), count);
}

}  // namespace norvik
