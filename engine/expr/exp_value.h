// Reading and writing the value of an expression node (TExpToken): numbers for the verifier
// (lengths, scales, repeat counts of constants) and the evaluator, texts, and the writers
// through which the evaluator stores results without overrunning a value buffer.
//
// A node's value buffer normally holds at least MIN_VALUE_BUFFER_SIZE bytes, but nodes that
// arrive from a peer or are built by hand may have a smaller buffer or none. The readers here
// stay inside the buffer and read what is missing as zero; the writers grow the buffer first.
// Value forms are those of native_types.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/library/native_types.h"

namespace norvik {

// The longest string a function may produce (REPEAT, REPLACE, concatenation); the verifier
// refuses constant arguments that would need more.
inline constexpr size_t MAX_STRING_RESULT_LENGTH = 16 * 1024 * 1024;

// STRING or BLOB: the types whose value is read as text (TokenText).
inline bool IsTextType(uint8_t DataType) {
  return DataType == TYPE_ZSTRING || DataType == TYPE_BLOB;
}

// SMALLINT, WORD and INTEGER as their value, LARGEINT as its low 32 bits; any other type 0.
int32_t ConvertToInteger(TNativeType DataType, const void* Buffer);

// SMALLINT, INTEGER, WORD, LARGEINT and FLOAT as their value, BCD as its value (currency
// units / 10000); any other type 0.
double ConvertToExtended(TNativeType DataType, const void* Buffer);

// The first sizeof(T) bytes of the node's value; T{} when the buffer is shorter.
template <typename T>
T ReadValue(const TExpToken& Token) {
  if (Token.GetValueBufferSize() < static_cast<int32_t>(sizeof(T))) return T{};
  return LoadNative<T>(Token.GetValue());
}

// Grows the node's value buffer to at least Size bytes; never shrinks it and never changes
// the data size.
void ReserveValue(TExpToken& Token, size_t Size);

// Stores Value in the first bytes of the node's value buffer (grown when needed).
template <typename T>
void WriteValue(TExpToken& Token, T Value) {
  ReserveValue(Token, sizeof(T));
  StoreNative<T>(Token.GetValue(), Value);
}

// ConvertToInteger and ConvertToExtended of the node's value; 0 for NULL.
int32_t TokenInteger(const TExpToken& Token);
double TokenExtended(const TExpToken& Token);

// The characters of a STRING or memo value up to its terminating zero, within its data size
// and buffer; empty for NULL.
std::string_view TokenText(const TExpToken& Token);

// The truth of a BOOLEAN value (its 16-bit word) or of an integer used as a condition (not
// 0); false for NULL.
bool TokenTruth(const TExpToken& Token);

// Zero-fills the value (its data size, at least the largest fixed-size form).
void ClearValue(TExpToken& Token);
// NULL with a zero-filled value.
void SetNullValue(TExpToken& Token);
// A BOOLEAN 0 or 1, not NULL.
void SetBooleanValue(TExpToken& Token, bool Value);
// Makes room for a text of Length characters as the node's STRING or memo value, not NULL,
// and returns where to write it: a memo's data size becomes Length + 1; a STRING keeps its data
// size when the text fits and grows to Length + 1 when it does not. The value is zero-filled.
char* PrepareTextValue(TExpToken& Token, size_t Length);
// Text as the node's STRING or memo value (sized as by PrepareTextValue). Text must not lie in
// the node's own buffer.
void SetTextValue(TExpToken& Token, std::string_view Text);

// A numeric value as the evaluator computes with it: SMALLINT, INTEGER, WORD and LARGEINT as a
// 64-bit integer, FLOAT as a double, BCD as a currency value (x 10000).
struct TNumber {
  enum TKind : uint8_t { nkInteger, nkFloat, nkCurrency };
  TKind Kind = nkInteger;
  int64_t Integer = 0;  // nkInteger and nkCurrency
  double Float = 0;     // nkFloat
};

// The value of a SMALLINT, WORD, INTEGER or LARGEINT node; false for any other type.
bool ReadInteger(const TExpToken& Token, int64_t& Value);
// The node's value when its type is SMALLINT, INTEGER, WORD, LARGEINT, FLOAT or BCD (a BCD
// record that does not decode reads as 0); false for any other type.
bool ReadNumber(const TExpToken& Token, TNumber& Number);

// Stores Number in the node's own type, not NULL: integer types take the low bits, FLOAT and
// TIMESTAMP a double, BCD a record with four decimals, DATE and TIME the low 32 bits. False,
// with nothing stored, when the value has no form in that type: a FLOAT that is not finite, a
// value beyond the currency range for BCD, a FLOAT beyond the 64-bit range for an integer
// type, or a type that is not numeric, a date or a time.
bool WriteNumber(TExpToken& Token, const TNumber& Number);

// Whether Value is in the range of the integer type (SMALLINT, WORD, INTEGER, LARGEINT); true
// for any other type.
bool IntegerFits(uint8_t DataType, int64_t Value);

// Raises the error of integer arithmetic whose result does not fit its type (NORVIK_SQLEXEC
// "Integer overflow", at the node's line and column when it has one).
[[noreturn]] void RaiseIntegerOverflow(const TExpToken& Token);

}  // namespace norvik
