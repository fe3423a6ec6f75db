// TExpressionVerifier: type-checks a parsed expression tree before it is evaluated.
//
// It resolves every field through a callback of its client, checks the types of operands and
// arguments against fixed sets, gives every node its result type, subtype, size and scale,
// converts string constants compared with dates and times, sizes CAST targets, and, when
// asked, turns a lone boolean or integer condition into a comparison with TRUE. The tree is
// changed in place and is verified once.
//
// Cursor filters verify with FErrorCode 10051 and FErrorContext "filter expression" and the
// cursor's physical-field lookup as callback; the SQL processor with 11949 and its own
// callbacks. Every error is raised through RaiseError with FErrorCode, the message (ending in
// " in " and FErrorContext), a line and column, FErrorTableName and FErrorDBName; the first
// error ends verification.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/library/custom_functions.h"
#include "engine/library/error_codes.h"

namespace norvik {

class TExpContext;

// A set of byte values: data type codes, subtype codes, or node kinds.
class TByteSet {
 public:
  constexpr TByteSet() = default;
  constexpr TByteSet(std::initializer_list<uint8_t> Members) {
    for (uint8_t m : Members) FWords[m >> 6] |= uint64_t{1} << (m & 63);
  }
  static constexpr TByteSet AllBut(uint8_t Excluded) {
    TByteSet all;
    for (uint64_t& word : all.FWords) word = ~uint64_t{0};
    all.FWords[Excluded >> 6] &= ~(uint64_t{1} << (Excluded & 63));
    return all;
  }
  constexpr bool Contains(uint8_t Member) const {
    return (FWords[Member >> 6] >> (Member & 63)) & 1;
  }
  constexpr TByteSet operator+(const TByteSet& Other) const {
    TByteSet sum;
    for (int i = 0; i < 4; ++i) sum.FWords[i] = FWords[i] | Other.FWords[i];
    return sum;
  }
  constexpr TByteSet operator-(const TByteSet& Other) const {
    TByteSet difference;
    for (int i = 0; i < 4; ++i) difference.FWords[i] = FWords[i] & ~Other.FWords[i];
    return difference;
  }
  constexpr bool operator==(const TByteSet&) const = default;

 private:
  uint64_t FWords[4] = {};
};

using TDataTypeSet = TByteSet;
using TSubTypeSet = TByteSet;
using TExpTokenTypeSet = TByteSet;

// The field callback: resolves a field node (FFieldNumber, types, size through SetDataSize,
// decimals; it may set or clear FSourceAlias and FDataSource) and returns true, or returns
// false when there is no such field.
using TVerifyFieldCallback = bool (*)(TExpContext* ClientData, TExpToken* ExpToken);

class TExpressionVerifier {
 public:
  explicit TExpressionVerifier(TExpContext* Owner) : FOwner(Owner) {}

  void SetFieldCallback(TExpContext* ClientData, TVerifyFieldCallback FieldCallback) {
    FFieldClientData = ClientData;
    FFieldCallback = FieldCallback;
  }

  // Verifies the whole tree; raises on the first error.
  void VerifyExpression(TExpToken* Expression, bool TransformBooleans, bool AllowUnknownTypes);
  // Gives a type node (CAST, a column definition) its data size and scale from its type and
  // its length, precision and scale arguments (1 and 2).
  void VerifyDataTypeToken(TExpToken* ExpToken);
  // When LeftToken is a DATE, TIME or TIMESTAMP and RightToken a STRING constant, converts the
  // constant in place into LeftToken's type, size and scale.
  void VerifyDateTimeLiteral(TExpToken* LeftToken, TExpToken* RightToken);

  void CheckTypes(const TExpToken* ExpToken, const TDataTypeSet& ValidDataTypes,
                  bool AllowUnknownTypes, const TSubTypeSet& ValidSubTypes) const;
  void CheckUnaryTypes(TExpOperator Operator, const TExpToken* LeftExpToken,
                       bool AllowUnknownTypes) const;
  void CheckBinaryTypes(TExpOperator Operator, const TExpToken* LeftExpToken,
                        bool AllowUnknownTypes, const TExpToken* RightExpToken) const;
  void CheckArgumentTypes(const TExpToken* LeftExpToken, const TExpToken* RightExpToken,
                          bool AllowUnknownTypes) const;
  void CheckStringTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckBlobTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckStringNumericDateTimeTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckBooleanTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckNumericTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckNumericDateTimeTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckIntegerTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckDateTimeTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
  void CheckCastTypes(const TExpToken* SourceToken, const TExpToken* DestToken,
                      bool AllowUnknownTypes) const;
  void CheckFieldTokenType(const TExpToken* ExpToken) const;
  void CheckConstantTokenType(const TExpToken* ExpToken) const;
  void CheckFieldConstantTokenType(const TExpToken* ExpToken) const;

  // "Expected <types> but instead found <literal>" at the node.
  [[noreturn]] void ExpectedTypesError(const TExpToken* ExpToken, const TDataTypeSet& DataTypes,
                                       const TSubTypeSet& SubTypes) const;
  // "Expected <kinds> but instead found <literal>" at the node.
  [[noreturn]] void ExpectedTokenTypesError(const TExpToken* ExpToken,
                                            const TExpTokenTypeSet& TokenTypes) const;
  // "Expected <description> but instead found <literal>" at the node.
  [[noreturn]] void ExpectedExpressionError(const TExpToken* ExpToken,
                                            std::string_view Description) const;
  // Message + " in " + context, at the position of GetLeftMostToken of the node, or at the
  // given line and column.
  [[noreturn]] void GeneralError(const TExpToken* ExpToken, const std::string& Message) const;
  [[noreturn]] void GeneralError(int32_t Line, int32_t Column, const std::string& Message) const;

  // "NULL, Date, Time, or Timestamp expression" and the like.
  static std::string GetTypeLiterals(const TDataTypeSet& DataTypes, const TSubTypeSet& SubTypes);
  // "column name, or constant value" and the like.
  static std::string GetTokenTypeLiterals(const TExpTokenTypeSet& TokenTypes);

  static uint8_t GetUnaryResultDataType(TExpOperator Operator, uint8_t DataType);
  static uint8_t GetUnaryResultSubType(TExpOperator Operator, uint8_t SubType);
  static uint8_t GetBinaryResultDataType(TExpOperator Operator, uint8_t LeftDataType,
                                         uint8_t RightDataType);
  static uint8_t GetBinaryResultSubType(TExpOperator Operator, uint8_t LeftDataType,
                                        uint8_t LeftSubType, uint8_t RightDataType,
                                        uint8_t RightSubType);

  // An UPPER or LOWER call.
  static bool IsCaseInsensitiveToken(const TExpToken* Token);
  // An UPPER or LOWER call of exactly one field.
  static bool IsCaseInsensitiveField(const TExpToken* Token);
  static bool IsTextSearchFunc(const TExpToken* Token);

  TExpContext* FOwner = nullptr;
  TErrorCode FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  TExpContext* FFieldClientData = nullptr;
  TVerifyFieldCallback FFieldCallback = nullptr;
  // The engine's custom functions (the engine object); none when nullptr.
  TCustomFunctionHost* FCustomFunctions = nullptr;

 private:
  void Verify(TExpToken* Node, TExpToken* Parent, bool TransformBooleans, bool AllowUnknownTypes,
              int32_t Depth);
  void VerifyArgument(TExpToken* Node, int32_t Index, bool TransformBooleans,
                      bool AllowUnknownTypes, int32_t Depth);
  void VerifyUnary(TExpToken* Node, bool AllowUnknownTypes);
  void VerifyBinary(TExpToken* Node, bool AllowUnknownTypes);
  void VerifyExtendedBinary(TExpToken* Node, bool TransformBooleans, bool AllowUnknownTypes,
                            int32_t Depth);
  void VerifyFunction(TExpToken* Node, bool TransformBooleans, bool AllowUnknownTypes,
                      int32_t Depth);
  void VerifyCustomFunction(TExpToken* Node, bool TransformBooleans, bool AllowUnknownTypes,
                            int32_t Depth);
  void VerifyExtractArgument(TExpToken* Argument);
  void VerifyTableSource(TExpToken* Node);
  void VerifyMultipleExpressions(std::string_view Name, int32_t Index, TExpToken* ExpToken,
                                 bool TransformBooleans, bool AllowUnknownTypes);
  void TransformBooleanExpression(TExpToken* ExpToken, bool TransformBooleans);
  // The value of a length, precision or scale argument that must be an integer constant.
  int32_t IntegerArgument(const TExpToken* Argument) const;
  [[noreturn]] void RaiseAt(int32_t Line, int32_t Column, const std::string& Message) const;
};

}  // namespace norvik
