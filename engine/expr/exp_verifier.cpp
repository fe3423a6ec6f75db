/*
 * Checks a parsed expression tree and gives its nodes their result type, subtype, data size and
 * decimals. VerifyExpression walks the tree depth first: children are verified before their
 * parent, because the checks and result rules read the types already stored in the operands. On
 * the way down each node gets its FUpperExpToken link, which the boolean rewriting later reads to
 * see where a node stands. String constants that meet a date, time or timestamp are converted in
 * place before the types are compared. The walk changes the tree as it goes, and the first failed
 * check raises an error carrying the line, column and context of the expression.
 */
#include "engine/expr/exp_verifier.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/exp_value.h"
#include "engine/library/engine_errors.h"
#include "engine/library/format_conversion.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

// Type sets of the checks.
constexpr TDataTypeSet kN = {TYPE_INT16, TYPE_INT32, TYPE_FLOAT, TYPE_BCD, TYPE_UINT16, TYPE_INT64};
// Numbers plus BOOLEAN: what may stand opposite an integer in an equality test, and what a cast to
// a number or BOOLEAN accepts besides text and byte runs.
constexpr TDataTypeSet kNB = kN + TDataTypeSet{TYPE_BOOL};
constexpr TDataTypeSet kI = {TYPE_INT16, TYPE_INT32, TYPE_UINT16, TYPE_INT64};
constexpr TDataTypeSet kIB = kI + TDataTypeSet{TYPE_BOOL};
constexpr TDataTypeSet kS = {TYPE_ZSTRING};
constexpr TDataTypeSet kStringOrBlob = {TYPE_ZSTRING, TYPE_BLOB};
constexpr TDataTypeSet kDT = {TYPE_DATE, TYPE_TIMESTAMP};
constexpr TDataTypeSet kT = {TYPE_TIME};
constexpr TDataTypeSet kBY = {TYPE_BYTES, TYPE_VARBYTES};
constexpr TDataTypeSet kDateTimes = {TYPE_DATE, TYPE_TIME, TYPE_TIMESTAMP};
constexpr TDataTypeSet kBoolean = {TYPE_BOOL};
constexpr TDataTypeSet kBlob = {TYPE_BLOB};
// TYPE_UNKNOWN is left out on purpose. An untyped node can pass a check against this set only
// through the AllowUnknownTypes shortcut in CheckTypes.
constexpr TDataTypeSet kAllTypes = TDataTypeSet::AllBut(TYPE_UNKNOWN);
// The types a CAST may name as its target; CheckCastTypes tests the cast node itself against this
// set.
constexpr TDataTypeSet kNativeTypes = {
    TYPE_ZSTRING, TYPE_DATE,  TYPE_BLOB, TYPE_BOOL,      TYPE_INT16,  TYPE_INT32,    TYPE_FLOAT,
    TYPE_BCD,     TYPE_BYTES, TYPE_TIME, TYPE_TIMESTAMP, TYPE_UINT16, TYPE_VARBYTES, TYPE_INT64};

constexpr TSubTypeSet kSubNone = {SUBTYPE_UNKNOWN};
// Subtype sets are tested separately from type sets, so a check needs both: the type in one set
// and the subtype in the other. A MONEY float passes kN with kSubN, but fails kSubI.
constexpr TSubTypeSet kSubN = {SUBTYPE_UNKNOWN, SUBTYPE_MONEY, SUBTYPE_AUTOINC};
constexpr TSubTypeSet kSubI = {SUBTYPE_UNKNOWN, SUBTYPE_AUTOINC};
constexpr TSubTypeSet kSubS = {SUBTYPE_UNKNOWN, SUBTYPE_FIXED, SUBTYPE_GUID};
constexpr TSubTypeSet kSubSM = {SUBTYPE_UNKNOWN, SUBTYPE_MEMO, SUBTYPE_FIXED, SUBTYPE_GUID};
constexpr TSubTypeSet kSubMemo = {SUBTYPE_MEMO};
constexpr TSubTypeSet kSubComparable = {SUBTYPE_UNKNOWN, SUBTYPE_MONEY,   SUBTYPE_MEMO,
                                        SUBTYPE_GRAPHIC, SUBTYPE_AUTOINC, SUBTYPE_FIXED,
                                        SUBTYPE_GUID};
// A graphic BLOB may be tested for equality but has no order, so the subtype set for <, >, <= and
// >= drops it.
constexpr TSubTypeSet kSubOrdered = kSubComparable - TSubTypeSet{SUBTYPE_GRAPHIC};
constexpr TSubTypeSet kSubAdd = kSubComparable - TSubTypeSet{SUBTYPE_GRAPHIC};

constexpr char kNestedTooDeeply[] = "Expression nested too deeply";
constexpr char kMalformed[] = "Internal error: malformed expression";
constexpr char kLengthError[] = "Length argument must be greater than 0 and less than or equal to ";
constexpr char kScaleError[] =
    "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";
constexpr char kRepeatTooLong[] = "Repeat count argument is too large";
// The limit for an explicit CAST length, in bytes. For strings it does not count the terminating
// zero, so a data size of 513 is possible.
constexpr int32_t kMaxLength = 512;

// A range test on the enumeration: the six comparison operators must stay contiguous, with eoEQ
// first and eoLE last, and no other operator may be placed between them.
bool IsComparison(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

// Sets the four result properties together, so that a node doesn't keep decimals from an earlier
// type: a caller that gives no scale resets it to 0.
void SetResult(TExpToken* node, uint8_t type, uint8_t subType, int32_t size, uint8_t scale = 0) {
  node->FDataType = type;
  node->FSubType = subType;
  node->SetDataSize(size);
  node->FDataDecimals = scale;
}

// Type, subtype, size and scale of another node.
void CopyResult(TExpToken* node, const TExpToken* from) {
  SetResult(node, from->FDataType, from->FSubType, from->GetDataSize(), from->FDataDecimals);
}

// A memo BLOB when the argument is a BLOB, else the argument's type; its size, scale 0.
void LikeResult(TExpToken* node, const TExpToken* from) {
  // The argument's size is a starting point for the text result. PrepareTextValue can enlarge the
  // value when a longer text is stored.
  if (from->FDataType == TYPE_BLOB)
    SetResult(node, TYPE_BLOB, SUBTYPE_MEMO, from->GetDataSize());
  else
    SetResult(node, from->FDataType, from->FSubType, from->GetDataSize());
}

// SUM, RUNSUM and AVG.
void SumResult(TExpToken* node, const TExpToken* from) {
  // Small integer types are widened so that a total has more room than a single value: SMALLINT
  // and WORD give INTEGER, INTEGER gives LARGEINT. The other types keep their own type, size and
  // decimals, which is also how AVG of a DATE stays a DATE. An untyped argument is taken as FLOAT.
  switch (from->FDataType) {
    case TYPE_UNKNOWN:
      SetResult(node, TYPE_FLOAT, 0, 8);
      break;
    case TYPE_INT16:
    case TYPE_UINT16:
      SetResult(node, TYPE_INT32, 0, 4);
      break;
    case TYPE_INT32:
      SetResult(node, TYPE_INT64, 0, 8);
      break;
    default:
      CopyResult(node, from);
      break;
  }
}

// The result type of an arithmetic operator for one order of its operand types; 0 when the
// table has no such pair.
uint8_t LookupBinaryResult(TExpOperator op, uint8_t a, uint8_t b) {
  // True when either operand has the type. The numeric rules below use it to choose the wider type
  // without caring about operand order.
  auto any = [&](uint8_t type) { return a == type || b == type; };
  const bool numbers = kN.Contains(a) && kN.Contains(b);
  switch (op) {
    case eoADD:
      if (a == TYPE_ZSTRING && b == TYPE_ZSTRING) return TYPE_ZSTRING;
      if (IsTextType(a) && IsTextType(b)) return TYPE_BLOB;
      // Only the order date-then-integer is listed here. GetBinaryResultDataType tries the
      // operands swapped as well, which is how integer + DATE also becomes DATE.
      if (kDateTimes.Contains(a) && kI.Contains(b)) return a;
      break;
    case eoSUB:
      if (kDateTimes.Contains(a) && kI.Contains(b)) return a;
      // The difference of two dates or two times is a whole number, while a TIMESTAMP minus any
      // date or time type is a FLOAT. These cases must come before the numeric rules at the end,
      // which refuse non-numbers.
      if ((a == TYPE_DATE && b == TYPE_DATE) || (a == TYPE_TIME && b == TYPE_TIME))
        return TYPE_INT32;
      if (a == TYPE_TIMESTAMP && kDateTimes.Contains(b)) return TYPE_FLOAT;
      break;
    case eoMUL:
      break;
    case eoDIV:
      if (!numbers) return TYPE_UNKNOWN;
      // Division of two integers yields FLOAT, so INTEGER / INTEGER can keep a fraction. BCD is
      // kept only when neither side is FLOAT: BCD / INTEGER is BCD, BCD / FLOAT is FLOAT.
      return !any(TYPE_FLOAT) && any(TYPE_BCD) ? TYPE_BCD : TYPE_FLOAT;
    case eoMOD:
      if (!kI.Contains(a) || !kI.Contains(b)) return TYPE_UNKNOWN;
      return any(TYPE_INT64) ? TYPE_INT64 : TYPE_INT32;
    default:
      return TYPE_UNKNOWN;
  }
  // The common numeric rule for +, - and *: FLOAT wins over BCD, BCD over LARGEINT, and everything
  // smaller becomes INTEGER. SMALLINT + WORD is therefore INTEGER, and INTEGER * LARGEINT is
  // LARGEINT.
  if (!numbers) return TYPE_UNKNOWN;
  if (any(TYPE_FLOAT)) return TYPE_FLOAT;
  if (any(TYPE_BCD)) return TYPE_BCD;
  return any(TYPE_INT64) ? TYPE_INT64 : TYPE_INT32;
}

// Reads a STRING node's text as a DATE, TIME or TIMESTAMP and, when it reads, replaces the
// value with the native one.
bool ConvertConstantText(TExpToken* node, uint8_t type) {
  // Reads no further than both the data size and the actual buffer allow, since either may be the
  // smaller. A negative data size counts as 0, and a missing buffer gives an empty text.
  const size_t held =
      std::min<size_t>(std::max(node->GetDataSize(), 0), node->GetValueBufferSize());
  const uint8_t* value = node->GetValue();
  const size_t length = value ? strnlen(reinterpret_cast<const char*>(value), held) : 0;
  // The conversion works in place, so it runs on a copy: if the text does not read as the wanted
  // type, the node is still unchanged. The copy has one extra byte for the terminating zero and at
  // least 16 bytes, enough for the 8-byte native result even when the text is very short.
  std::vector<uint8_t> scratch(std::max<size_t>(length + 1, 16), 0);
  if (length > 0) std::memcpy(scratch.data(), value, length);
  if (!ConvertStringToDateTime(scratch.data(), type)) return false;
  // A TIMESTAMP takes 8 bytes, a DATE or TIME 4. The data size is set before the value is copied
  // in, and the type last, once the native value is in place.
  const int32_t size = type == TYPE_TIMESTAMP ? 8 : 4;
  node->SetDataSize(size);
  std::memcpy(node->GetValue(), scratch.data(), static_cast<size_t>(size));
  node->FDataType = type;
  node->FDataDecimals = 0;
  return true;
}

}  // namespace

// ---- Errors ---------------------------------------------------------------------------------

void TExpressionVerifier::RaiseAt(int32_t Line, int32_t Column, const std::string& Message) const {
  // The common end of the error methods: it adds the expression's context to the message and
  // passes on the error code, database and table held by the verifier.
  RaiseError(FErrorCode, {.DatabaseName = FErrorDBName,
                          .TableName = FErrorTableName,
                          .Message = Message + " in " + FErrorContext,
                          .Line = Line,
                          .Column = Column});
}

void TExpressionVerifier::ExpectedTypesError(const TExpToken* ExpToken,
                                             const TDataTypeSet& DataTypes,
                                             const TSubTypeSet& SubTypes) const {
  ExpectedExpressionError(ExpToken, GetTypeLiterals(DataTypes, SubTypes));
}

void TExpressionVerifier::ExpectedTokenTypesError(const TExpToken* ExpToken,
                                                  const TExpTokenTypeSet& TokenTypes) const {
  ExpectedExpressionError(ExpToken, GetTokenTypeLiterals(TokenTypes));
}

void TExpressionVerifier::ExpectedExpressionError(const TExpToken* ExpToken,
                                                  std::string_view Description) const {
  // The error is placed at the node itself and quotes its own literal, unlike GeneralError, which
  // looks for the leftmost token.
  RaiseAt(ExpToken->FLine, ExpToken->FColumn,
          "Expected " + std::string(Description) + " but instead found " + ExpToken->FTokenLiteral);
}

void TExpressionVerifier::GeneralError(const TExpToken* ExpToken,
                                       const std::string& Message) const {
  // For an operator node the position is taken from the leftmost token below it, so the message
  // points to the start of the expression concerned. The const_cast is there for the signature of
  // GetLeftMostToken; the token found is only read.
  const TExpToken* at = GetLeftMostToken(const_cast<TExpToken*>(ExpToken));
  RaiseAt(at->FLine, at->FColumn, Message);
}

void TExpressionVerifier::GeneralError(int32_t Line, int32_t Column,
                                       const std::string& Message) const {
  RaiseAt(Line, Column, Message);
}

std::string TExpressionVerifier::GetTypeLiterals(const TDataTypeSet& DataTypes,
                                                 const TSubTypeSet& SubTypes) {
  std::vector<std::string_view> names;
  auto add = [&](bool present, std::string_view name) {
    if (present) names.push_back(name);
  };
  // For types whose subtypes have names of their own, a name is listed only if both the type and
  // that subtype were allowed. A check with kN and kSubI would therefore name Float but not
  // Currency.
  auto typed = [&](uint8_t type, uint8_t subType) {
    return DataTypes.Contains(type) && SubTypes.Contains(subType);
  };
  add(typed(TYPE_ZSTRING, SUBTYPE_FIXED), "FixedChar");
  add(typed(TYPE_ZSTRING, SUBTYPE_GUID), "GUID");
  add(typed(TYPE_ZSTRING, SUBTYPE_UNKNOWN), "String");
  add(DataTypes.Contains(TYPE_BYTES), "Bytes");
  add(DataTypes.Contains(TYPE_VARBYTES), "VarBytes");
  add(DataTypes.Contains(TYPE_BOOL), "Boolean");
  add(DataTypes.Contains(TYPE_INT16), "SmallInt");
  add(DataTypes.Contains(TYPE_UINT16), "Word");
  add(typed(TYPE_INT32, SUBTYPE_AUTOINC), "AutoInc");
  add(typed(TYPE_INT32, SUBTYPE_UNKNOWN), "Integer");
  add(DataTypes.Contains(TYPE_INT64), "LargeInt");
  add(typed(TYPE_FLOAT, SUBTYPE_MONEY), "Currency");
  add(typed(TYPE_FLOAT, SUBTYPE_UNKNOWN), "Float");
  add(DataTypes.Contains(TYPE_BCD), "BCD");
  add(DataTypes.Contains(TYPE_DATE), "Date");
  add(DataTypes.Contains(TYPE_TIME), "Time");
  add(DataTypes.Contains(TYPE_TIMESTAMP), "Timestamp");
  add(typed(TYPE_BLOB, SUBTYPE_MEMO), "Memo");
  add(typed(TYPE_BLOB, SUBTYPE_GRAPHIC), "Graphic");
  add(typed(TYPE_BLOB, SUBTYPE_UNKNOWN), "BLOB");
  std::string text = "NULL";
  for (std::string_view name : names) (text += ", ") += name;
  // Turns the last separator into "or". With Date and Time allowed, "NULL, Date, Time" becomes
  // "NULL, Date, or Time". This relies on no type name containing a space, because the last space
  // in the text must be the one before the last name. With no names at all the text is just "NULL
  // expression".
  if (names.size() > 1) text.replace(text.rfind(' '), 1, " or ");
  return text + " expression";
}

std::string TExpressionVerifier::GetTokenTypeLiterals(const TExpTokenTypeSet& TokenTypes) {
  static constexpr std::pair<uint8_t, std::string_view> kNames[] = {
      {etUNARY, "unary operator"},     {etBINARY, "binary operator"},
      {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
      {etFIELD, "column name"},        {etCONST, "constant value"},
      {etFUNC, "function name"}};
  std::vector<std::string_view> names;
  for (const auto& [kind, name] : kNames)
    if (TokenTypes.Contains(kind)) names.push_back(name);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with ", or ", also when there are only two: a field or constant
    // check reads "column name, or constant value". The order is that of kNames, not that of the
    // caller's set.
    if (i > 0) text += (i + 1 == names.size()) ? ", or " : ", ";
    text += names[i];
  }
  return text;
}

// ---- Checks ---------------------------------------------------------------------------------

void TExpressionVerifier::CheckTypes(const TExpToken* ExpToken, const TDataTypeSet& ValidDataTypes,
                                     bool AllowUnknownTypes,
                                     const TSubTypeSet& ValidSubTypes) const {
  // An untyped node, such as a bare NULL constant, passes before either set is looked at. When
  // unknown types are not allowed it falls through and fails, unless the caller's set names
  // TYPE_UNKNOWN.
  if (AllowUnknownTypes && ExpToken->FDataType == TYPE_UNKNOWN) return;
  if (ValidDataTypes.Contains(ExpToken->FDataType) && ValidSubTypes.Contains(ExpToken->FSubType))
    return;
  ExpectedTypesError(ExpToken, ValidDataTypes, ValidSubTypes);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator Operator, const TExpToken* LeftExpToken,
                                          bool AllowUnknownTypes) const {
  // Any other unary operator is accepted without a check. NOT takes only BOOLEAN here; an integer
  // operand gets through only when the boolean rewriting has already turned it into a comparison
  // with TRUE.
  if (Operator == eoNOT)
    CheckTypes(LeftExpToken, kBoolean, AllowUnknownTypes, kSubNone);
  else if (Operator == eoMINUS || Operator == eoPLUS)
    CheckTypes(LeftExpToken, kN, AllowUnknownTypes, kSubN);
}

void TExpressionVerifier::CheckBinaryTypes(TExpOperator Operator, const TExpToken* LeftExpToken,
                                           bool AllowUnknownTypes,
                                           const TExpToken* RightExpToken) const {
  // Works in two steps: the left operand is checked against what the operator accepts at all, then
  // the right operand against what fits the left operand's type. Errors are therefore reported for
  // the left side first. The second step can rely on the first, for example that a BOOLEAN never
  // reaches it under an ordering operator.
  const TExpOperator op = Operator;
  switch (op) {
    case eoEQ:
    case eoNE:
      CheckTypes(LeftExpToken, kAllTypes, AllowUnknownTypes, kSubComparable);
      break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      // BOOLEAN values can be tested for equality but not ordered, so the type is taken out here
      // along with graphic BLOBs.
      CheckTypes(LeftExpToken, kAllTypes - kBoolean, AllowUnknownTypes, kSubOrdered);
      break;
    case eoAND:
    case eoOR:
      CheckTypes(LeftExpToken, kBoolean, AllowUnknownTypes, kSubNone);
      break;
    case eoADD:
      CheckTypes(LeftExpToken, kN + kDateTimes + kStringOrBlob, AllowUnknownTypes, kSubAdd);
      break;
    case eoSUB:
      CheckTypes(LeftExpToken, kN + kDateTimes, AllowUnknownTypes, kSubN);
      break;
    case eoMUL:
    case eoDIV:
      CheckTypes(LeftExpToken, kN, AllowUnknownTypes, kSubN);
      break;
    case eoMOD:
      CheckTypes(LeftExpToken, kI, AllowUnknownTypes, kSubI);
      break;
    default:
      return;
  }
  const uint8_t left = LeftExpToken->FDataType;
  // An untyped left operand gets this far only when unknown types are allowed. It gives nothing to
  // compare with, so the right operand is left unchecked.
  if (left == TYPE_UNKNOWN) return;
  if (op == eoAND || op == eoOR) {
    CheckTypes(RightExpToken, kBoolean, AllowUnknownTypes, kSubNone);
    return;
  }
  const bool comparison = IsComparison(op);
  // The set the right operand must be in; no check when the left type leaves it open.
  auto check = [&](const TDataTypeSet& types, const TSubTypeSet& subTypes) {
    CheckTypes(RightExpToken, types, AllowUnknownTypes, subTypes);
  };
  switch (left) {
    case TYPE_ZSTRING:
    case TYPE_BLOB:
      if (!comparison && op != eoADD) return;
      if (left == TYPE_BLOB && LeftExpToken->FSubType != SUBTYPE_MEMO) {
        // Empty sets refuse any typed right operand: a BLOB that is not a memo can be neither
        // compared nor concatenated. Only an untyped right operand passes, when that is allowed.
        check({}, {});
      } else if (RightExpToken->FDataType == TYPE_ZSTRING) {
        check(kS, kSubS);
      } else {
        check(kStringOrBlob, kSubSM);
      }
      return;
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_TIMESTAMP:
      if (comparison) {
        // DATE and TIMESTAMP may be compared with each other, TIME only with TIME. A string
        // constant on either side has already been converted by VerifyDateTimeLiteral when the
        // caller is VerifyBinary or VerifyExtendedBinary.
        check(left == TYPE_TIME ? kT : kDT, kSubNone);
      } else if (op == eoADD) {
        check(kI, kSubI);
      } else if (op == eoSUB) {
        // What may be subtracted besides an integer: DATE - DATE and TIME - TIME are allowed, DATE
        // - TIME is not, and a TIMESTAMP takes any of the three. These are the pairs that have a
        // result in LookupBinaryResult, so the two places must change together.
        const TDataTypeSet subtrahends = left == TYPE_DATE   ? TDataTypeSet{TYPE_DATE}
                                         : left == TYPE_TIME ? TDataTypeSet{TYPE_TIME}
                                                             : kDateTimes;
        check(kI + subtrahends, kSubI);
      }
      return;
    case TYPE_BOOL:
      // A BOOLEAN may be tested for equality against an integer type too, but not against FLOAT or
      // BCD.
      if (op == eoEQ || op == eoNE) check(kIB, kSubI);
      return;
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_UINT16:
    case TYPE_INT64:
      // An integer on the left accepts more than a FLOAT does: a BOOLEAN for = and <>, and a date,
      // time or timestamp for +, since integer + DATE is the mirrored form of DATE + integer.
      // Integer - DATE is refused here.
      if (op == eoEQ || op == eoNE)
        check(kNB, kSubN);
      else if (op == eoADD)
        check(kN + kDateTimes, kSubN);
      else if (op == eoMOD)
        check(kI, kSubI);
      else
        check(kN, kSubN);
      return;
    case TYPE_FLOAT:
    case TYPE_BCD:
      if (op != eoMOD) check(kN, kSubN);
      return;
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      if (op == eoEQ || op == eoNE) check(kBY, kSubNone);
      return;
    default:
      return;
  }
}

void TExpressionVerifier::CheckArgumentTypes(const TExpToken* LeftExpToken,
                                             const TExpToken* RightExpToken,
                                             bool AllowUnknownTypes) const {
  CheckTypes(LeftExpToken, kAllTypes, AllowUnknownTypes, kSubComparable);
  const uint8_t left = LeftExpToken->FDataType;
  const bool rightIsString = RightExpToken->FDataType == TYPE_ZSTRING;
  auto check = [&](const TDataTypeSet& types, const TSubTypeSet& subTypes) {
    CheckTypes(RightExpToken, types, AllowUnknownTypes, subTypes);
  };
  switch (left) {
    case TYPE_UNKNOWN:
      return;
    case TYPE_ZSTRING:
      // A string on the right is checked against the string sets alone, so its error lists string
      // types only. Anything else is checked against strings and BLOBs, so the message also names
      // Memo.
      rightIsString ? check(kS, kSubS) : check(kStringOrBlob, kSubSM);
      return;
    case TYPE_BLOB:
      if (LeftExpToken->FSubType == SUBTYPE_MEMO)
        rightIsString ? check(kS, kSubS) : check(kBlob, kSubMemo);
      else
        check(kBlob, {SUBTYPE_UNKNOWN, SUBTYPE_MEMO, SUBTYPE_GRAPHIC});
      return;
    case TYPE_DATE:
    case TYPE_TIMESTAMP:
      check(kDT, kSubNone);
      return;
    case TYPE_TIME:
      check(kT, kSubNone);
      return;
    case TYPE_BOOL:
      check(kIB, kSubI);
      return;
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_UINT16:
    case TYPE_INT64:
      check(kNB, kSubN);
      return;
    case TYPE_FLOAT:
    case TYPE_BCD:
      check(kN, kSubN);
      return;
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      check(kBY, kSubNone);
      return;
    default:
      return;
  }
}

void TExpressionVerifier::CheckStringTypes(const TExpToken* ExpToken,
                                           bool AllowUnknownTypes) const {
  if (ExpToken->FDataType == TYPE_ZSTRING) {
    CheckTypes(ExpToken, kS, AllowUnknownTypes, kSubS);
  } else if (ExpToken->FDataType == TYPE_BLOB) {
    CheckTypes(ExpToken, kBlob, AllowUnknownTypes, kSubMemo);
  } else if (!AllowUnknownTypes || ExpToken->FDataType != TYPE_UNKNOWN) {
    // Neither a string nor a BLOB: every text type is named.
    ExpectedExpressionError(ExpToken, "NULL, FixedChar, GUID, String, or Memo expression");
  }
}

void TExpressionVerifier::CheckBlobTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const {
  CheckTypes(ExpToken, kBlob, AllowUnknownTypes, {SUBTYPE_UNKNOWN, SUBTYPE_MEMO, SUBTYPE_GRAPHIC});
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(const TExpToken* ExpToken,
                                                          bool AllowUnknownTypes) const {
  CheckTypes(ExpToken, kS + kN + kDateTimes, AllowUnknownTypes,
             {SUBTYPE_UNKNOWN, SUBTYPE_MONEY, SUBTYPE_AUTOINC, SUBTYPE_FIXED, SUBTYPE_GUID});
}

void TExpressionVerifier::CheckBooleanTypes(const TExpToken* ExpToken,
                                            bool AllowUnknownTypes) const {
  // Conditions may be integers as well as BOOLEANs, as in TokenTruth, where an integer other than
  // 0 counts as true.
  CheckTypes(ExpToken, kIB, AllowUnknownTypes, kSubI);
}

void TExpressionVerifier::CheckNumericTypes(const TExpToken* ExpToken,
                                            bool AllowUnknownTypes) const {
  CheckTypes(ExpToken, kN, AllowUnknownTypes, kSubN);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(const TExpToken* ExpToken,
                                                    bool AllowUnknownTypes) const {
  CheckTypes(ExpToken, kN + kDateTimes, AllowUnknownTypes, kSubN);
}

void TExpressionVerifier::CheckIntegerTypes(const TExpToken* ExpToken,
                                            bool AllowUnknownTypes) const {
  CheckTypes(ExpToken, kI, AllowUnknownTypes, kSubI);
}

void TExpressionVerifier::CheckDateTimeTypes(const TExpToken* ExpToken,
                                             bool AllowUnknownTypes) const {
  CheckTypes(ExpToken, kDateTimes, AllowUnknownTypes, kSubNone);
}

void TExpressionVerifier::CheckCastTypes(const TExpToken* SourceToken, const TExpToken* DestToken,
                                         bool AllowUnknownTypes) const {
  // DestToken is the CAST node itself, whose type is the target type, and it is checked first. The
  // source is then checked according to that target: a DATE can be cast to TIMESTAMP but not to
  // TIME, and a TIME not to DATE, while a TIMESTAMP can be cast to any of the three.
  CheckTypes(DestToken, kNativeTypes, AllowUnknownTypes, kSubComparable);
  constexpr TSubTypeSet kTextSubTypes = {SUBTYPE_UNKNOWN, SUBTYPE_FIXED};
  constexpr TDataTypeSet kRawTypes = {TYPE_ZSTRING, TYPE_BYTES, TYPE_VARBYTES};
  switch (DestToken->FDataType) {
    case TYPE_BOOL:
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_FLOAT:
    case TYPE_BCD:
    case TYPE_UINT16:
    case TYPE_INT64:
      CheckTypes(SourceToken, kRawTypes + kNB, AllowUnknownTypes,
                 {SUBTYPE_UNKNOWN, SUBTYPE_MONEY, SUBTYPE_AUTOINC, SUBTYPE_FIXED});
      break;
    case TYPE_DATE:
      CheckTypes(SourceToken, kRawTypes + kDT, AllowUnknownTypes, kTextSubTypes);
      break;
    case TYPE_TIME:
      CheckTypes(SourceToken, kRawTypes + TDataTypeSet{TYPE_TIME, TYPE_TIMESTAMP},
                 AllowUnknownTypes, kTextSubTypes);
      break;
    case TYPE_TIMESTAMP:
      CheckTypes(SourceToken, kRawTypes + kDateTimes, AllowUnknownTypes, kTextSubTypes);
      break;
    default:
      break;  // strings, BLOBs and byte runs take any source
  }
}

void TExpressionVerifier::CheckFieldTokenType(const TExpToken* ExpToken) const {
  if (ExpToken->FTokenType != etFIELD) ExpectedTokenTypesError(ExpToken, {etFIELD});
}

void TExpressionVerifier::CheckConstantTokenType(const TExpToken* ExpToken) const {
  if (ExpToken->FTokenType != etCONST) ExpectedTokenTypesError(ExpToken, {etCONST});
}

void TExpressionVerifier::CheckFieldConstantTokenType(const TExpToken* ExpToken) const {
  if (ExpToken->FTokenType != etFIELD && ExpToken->FTokenType != etCONST)
    ExpectedTokenTypesError(ExpToken, {etFIELD, etCONST});
}

// ---- Result types ---------------------------------------------------------------------------

uint8_t TExpressionVerifier::GetUnaryResultDataType(TExpOperator Operator, uint8_t DataType) {
  return Operator == eoNOT ? TYPE_BOOL : DataType;
}

uint8_t TExpressionVerifier::GetUnaryResultSubType(TExpOperator Operator, uint8_t SubType) {
  return Operator == eoNOT ? SUBTYPE_UNKNOWN : SubType;
}

uint8_t TExpressionVerifier::GetBinaryResultDataType(TExpOperator Operator, uint8_t LeftDataType,
                                                     uint8_t RightDataType) {
  // Comparisons and AND/OR are BOOLEAN whatever their operands, even untyped ones. That is why
  // this test comes before the one for unknown types.
  if (IsComparison(Operator) || Operator == eoAND || Operator == eoOR) return TYPE_BOOL;
  if (LeftDataType == TYPE_UNKNOWN || RightDataType == TYPE_UNKNOWN) return TYPE_UNKNOWN;
  // Tries the operands in the given order, then swapped. For subtraction the swapped lookup would
  // also give a result for integer - DATE, so call CheckBinaryTypes first, as VerifyBinary does;
  // it refuses that order.
  const uint8_t result = LookupBinaryResult(Operator, LeftDataType, RightDataType);
  return result != TYPE_UNKNOWN ? result
                                : LookupBinaryResult(Operator, RightDataType, LeftDataType);
}

uint8_t TExpressionVerifier::GetBinaryResultSubType(TExpOperator Operator, uint8_t LeftDataType,
                                                    uint8_t LeftSubType, uint8_t RightDataType,
                                                    uint8_t RightSubType) {
  if (Operator == eoADD && (LeftDataType == TYPE_BLOB || RightDataType == TYPE_BLOB))
    return SUBTYPE_MEMO;
  const bool arithmetic =
      Operator == eoADD || Operator == eoSUB || Operator == eoMUL || Operator == eoDIV;
  // MONEY on either side marks the result of +, -, * and / as MONEY. Both operands must be
  // numeric, and the remainder operator is left out because it takes no MONEY operand.
  if (arithmetic && kN.Contains(LeftDataType) && kN.Contains(RightDataType) &&
      (LeftSubType == SUBTYPE_MONEY || RightSubType == SUBTYPE_MONEY))
    return SUBTYPE_MONEY;
  return SUBTYPE_UNKNOWN;
}

bool TExpressionVerifier::IsCaseInsensitiveToken(const TExpToken* Token) {
  return Token && Token->FTokenType == etFUNC &&
         (Token->FTokenOperator == eoUPPER || Token->FTokenOperator == eoLOWER);
}

bool TExpressionVerifier::IsCaseInsensitiveField(const TExpToken* Token) {
  // True for UPPER or LOWER applied directly to a column. A nested expression such as
  // UPPER(LOWER(column)) does not count, since the argument must be the field node itself.
  return IsCaseInsensitiveToken(Token) && Token->GetArgumentCount() == 1 &&
         Token->GetArgumentExpToken(0) && Token->GetArgumentExpToken(0)->FTokenType == etFIELD;
}

bool TExpressionVerifier::IsTextSearchFunc(const TExpToken* Token) {
  return Token && Token->FTokenType == etFUNC && Token->FTokenOperator == eoTEXTSEARCH;
}

// ---- Walk -----------------------------------------------------------------------------------

void TExpressionVerifier::VerifyExpression(TExpToken* Expression, bool TransformBooleans,
                                           bool AllowUnknownTypes) {
  Verify(Expression, nullptr, TransformBooleans, AllowUnknownTypes, 1);
}

void TExpressionVerifier::Verify(TExpToken* Node, TExpToken* Parent, bool TransformBooleans,
                                 bool AllowUnknownTypes, int32_t Depth) {
  if (!Node) return;
  // The root has depth 1, so a tree may have exactly MAX_EXPRESSION_DEPTH levels. Testing before
  // going down keeps the recursion bounded, however deep the tree is.
  if (Depth > MAX_EXPRESSION_DEPTH) GeneralError(Node, kNestedTooDeeply);
  // Has to come before the children are visited: VerifyUnary, VerifyBinary and the function cases
  // use their operand pointers without testing them for null.
  if (!HasSoundShape(*Node)) GeneralError(Node, kMalformed);
  // Set before the children and the boolean rewriting are handled. TransformBooleanExpression
  // decides by this link, and the null parent of the root marks the top of a condition.
  Node->FUpperExpToken = Parent;
  switch (Node->FTokenType) {
    case etUNARY:
      Verify(Node->FLeftExpToken, Node, TransformBooleans, AllowUnknownTypes, Depth + 1);
      VerifyUnary(Node, AllowUnknownTypes);
      break;
    case etBINARY:
      Verify(Node->FLeftExpToken, Node, TransformBooleans, AllowUnknownTypes, Depth + 1);
      Verify(Node->FRightExpToken, Node, TransformBooleans, AllowUnknownTypes, Depth + 1);
      VerifyBinary(Node, AllowUnknownTypes);
      break;
    case etEXTBINARY:
      VerifyExtendedBinary(Node, TransformBooleans, AllowUnknownTypes, Depth);
      break;
    case etFIELD:
      // The "*" column, or any column when no callback is installed, keeps the type it came with
      // and is not rewritten as a boolean.
      if (Node->FFieldName == "*" || !FFieldCallback) break;
      // The callback reports whether the column is acceptable; false becomes an "Expected column
      // name" error at the node. It runs before the boolean rewriting, which depends on the node's
      // data type.
      if (!FFieldCallback(FFieldClientData, Node)) ExpectedTokenTypesError(Node, {etFIELD});
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    case etCONST:
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    case etFUNC:
      VerifyFunction(Node, TransformBooleans, AllowUnknownTypes, Depth);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::VerifyArgument(TExpToken* Node, int32_t Index, bool TransformBooleans,
                                         bool AllowUnknownTypes, int32_t Depth) {
  Verify(Node->GetArgumentExpToken(Index), Node, TransformBooleans, AllowUnknownTypes, Depth + 1);
}

void TExpressionVerifier::VerifyUnary(TExpToken* Node, bool AllowUnknownTypes) {
  const TExpToken* operand = Node->FLeftExpToken;
  CheckUnaryTypes(Node->FTokenOperator, operand, AllowUnknownTypes);
  // A sign keeps the operand's type, subtype, size and decimals, so minus a BCD with 2 decimals
  // still has 2. NOT changes the type to BOOLEAN with no subtype.
  SetResult(Node, GetUnaryResultDataType(Node->FTokenOperator, operand->FDataType),
            GetUnaryResultSubType(Node->FTokenOperator, operand->FSubType), operand->GetDataSize(),
            operand->FDataDecimals);
}

void TExpressionVerifier::VerifyBinary(TExpToken* Node, bool AllowUnknownTypes) {
  TExpToken* left = Node->FLeftExpToken;
  TExpToken* right = Node->FRightExpToken;
  const TExpOperator op = Node->FTokenOperator;
  // Run in both directions because the literal may stand on either side. It has to happen before
  // CheckBinaryTypes, which would refuse a DATE compared with a STRING.
  VerifyDateTimeLiteral(left, right);
  VerifyDateTimeLiteral(right, left);
  CheckBinaryTypes(op, left, AllowUnknownTypes, right);
  const uint8_t type = GetBinaryResultDataType(op, left->FDataType, right->FDataType);
  Node->FDataType = type;
  Node->FSubType = GetBinaryResultSubType(op, left->FDataType, left->FSubType, right->FDataType,
                                          right->FSubType);
  Node->FDataDecimals = 0;
  if (op == eoADD && IsTextType(left->FDataType) && IsTextType(right->FDataType)) {
    // Both sizes include a terminating zero but the joined text needs only one: sizes 6 and 4 hold
    // 5 and 3 characters, and 6 + 4 - 1 = 9 holds 8 characters and the zero.
    Node->SetDataSize(left->GetDataSize() + right->GetDataSize() - 1);
  } else if (type == TYPE_ZSTRING) {
    Node->SetDataSize(std::max(left->GetDataSize() & 0xFFFF, right->GetDataSize() & 0xFFFF));
  } else if (NativeFixedSize(type) > 0) {
    Node->SetDataSize(NativeFixedSize(type));
    // A BCD result keeps the larger number of decimals of its operands: 2 and 4 decimals give 4.
    // For the other types it stays at the 0 set above.
    if (type == TYPE_BCD) Node->FDataDecimals = std::max(left->FDataDecimals, right->FDataDecimals);
  }
}

void TExpressionVerifier::VerifyExtendedBinary(TExpToken* Node, bool TransformBooleans,
                                               bool AllowUnknownTypes, int32_t Depth) {
  auto verify = [&](int32_t index) {
    VerifyArgument(Node, index, TransformBooleans, AllowUnknownTypes, Depth);
    return Node->GetArgumentExpToken(index);
  };
  const int32_t count = Node->GetArgumentCount();
  switch (Node->FTokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
      // Up to three arguments are verified and must all be text; a form with only two is handled
      // by the count.
      for (int32_t i = 0; i < std::min(count, 3); ++i)
        CheckStringTypes(verify(i), AllowUnknownTypes);
      break;
    case eoIN:
    case eoNOTIN:
    case eoBETWEEN:
    case eoNOTBETWEEN:
    case eoSUBIN:
    case eoNOTSUBIN: {
      // Argument 0 is the tested value and is checked against each of the others as if by "=".
      // Literals are converted in both directions, so in '2020-01-01' BETWEEN two DATE columns the
      // tested constant itself becomes a DATE at the first bound and is compared as one with the
      // second.
      TExpToken* tested = verify(0);
      for (int32_t i = 1; i < count; ++i) {
        TExpToken* other = verify(i);
        VerifyDateTimeLiteral(tested, other);
        VerifyDateTimeLiteral(other, tested);
        CheckBinaryTypes(eoEQ, tested, AllowUnknownTypes, other);
      }
      break;
    }
    default:
      // Operators without a rule of their own have their arguments verified but put no demand on
      // the types.
      for (int32_t i = 0; i < count; ++i) verify(i);
      break;
  }
  // Whatever the operator, the result is a BOOLEAN, stored as a 16-bit word, hence the 2 bytes.
  SetResult(Node, TYPE_BOOL, 0, 2);
}

void TExpressionVerifier::VerifyFunction(TExpToken* Node, bool TransformBooleans,
                                         bool AllowUnknownTypes, int32_t Depth) {
  const bool au = AllowUnknownTypes;
  auto verify = [&](int32_t index) {
    VerifyArgument(Node, index, TransformBooleans, AllowUnknownTypes, Depth);
    // The node is fetched after verification. The boolean rewriting changes a node in place, so
    // the pointer stays the same but its type and operator may be new.
    return Node->GetArgumentExpToken(index);
  };
  auto verifyAll = [&] {
    for (int32_t i = 0; i < Node->GetArgumentCount(); ++i) verify(i);
  };
  auto verifyStrings = [&](int32_t count) {
    for (int32_t i = 0; i < count; ++i) CheckStringTypes(verify(i), au);
  };
  const TExpOperator op = Node->FTokenOperator;
  // This range and the next rely on the order of the enumeration: a new operator placed between
  // the end points would be treated as one of these functions.
  if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
    TExpToken* date = verify(0);
    if (date->FDataType == TYPE_ZSTRING) VerifyExtractArgument(date);
    CheckDateTimeTypes(date, au);
    SetResult(Node, TYPE_INT32, 0, 4);
    return;
  }
  if (op >= eoMSECSYEARS && op <= eoMSECSMSECS) {
    CheckNumericTypes(verify(0), au);
    SetResult(Node, TYPE_INT32, 0, 4);
    return;
  }
  switch (op) {
    case eoSUM:
    case eoRUNSUM: {
      TExpToken* value = verify(0);
      CheckNumericTypes(value, au);
      SumResult(Node, value);
      break;
    }
    case eoAVG: {
      TExpToken* value = verify(0);
      CheckNumericDateTimeTypes(value, au);
      SumResult(Node, value);
      break;
    }
    case eoCOUNT:
      verify(0);
      SetResult(Node, TYPE_INT32, 0, 4);
      break;
    case eoMIN:
    case eoMAX: {
      TExpToken* value = verify(0);
      CheckStringNumericDateTimeTypes(value, au);
      // MIN or MAX of an untyped argument is given the type FLOAT, so that the node does not stay
      // without a type.
      if (value->FDataType == TYPE_UNKNOWN) {
        SetResult(Node, TYPE_FLOAT, 0, 8);
      } else {
        CopyResult(Node, value);
        // The smallest or largest value of an autoincrement column is an ordinary integer, so the
        // subtype is not passed on.
        if (Node->FSubType == SUBTYPE_AUTOINC) Node->FSubType = SUBTYPE_UNKNOWN;
      }
      break;
    }
    case eoSTDDEV:
      CheckNumericTypes(verify(0), au);
      SetResult(Node, TYPE_FLOAT, 0, 8);
      break;
    case eoLIST:
      verifyStrings(Node->GetArgumentCount());
      Node->FDataType = TYPE_BLOB;
      Node->FSubType = SUBTYPE_MEMO;
      break;
    case eoUPPER:
    case eoLOWER:
      verifyStrings(1);
      LikeResult(Node, Node->GetArgumentExpToken(0));
      break;
    case eoSUBSTRING:
    case eoLEFT:
    case eoRIGHT:
      verifyStrings(1);
      for (int32_t i = 1; i < Node->GetArgumentCount(); ++i) CheckIntegerTypes(verify(i), au);
      LikeResult(Node, Node->GetArgumentExpToken(0));
      break;
    case eoREPEAT: {
      verifyStrings(1);
      const TExpToken* text = Node->GetArgumentExpToken(0);
      const TExpToken* count = verify(1);
      CheckIntegerTypes(count, au);
      LikeResult(Node, text);
      // Only a constant count is known now. For any other count the node keeps the size of the
      // text, as set by LikeResult.
      if (count->FTokenType == etCONST) {
        // Computed wide, so that no count can wrap the size; a count below 1 gives "".
        const int64_t times = std::max(ConvertToInteger(count->FDataType, count->GetValue()), 0);
        // The terminating zero is taken off once, the characters are multiplied, and one zero is
        // added back: a text of size 4 repeated 5 times gives 3 * 5 + 1 = 16. A count of 0 gives
        // 1, the size of an empty string.
        const int64_t size = int64_t{std::max(text->GetDataSize() - 1, 0)} * times + 1;
        if (size > int64_t{MAX_STRING_RESULT_LENGTH} + 1) GeneralError(count, kRepeatTooLong);
        Node->SetDataSize(static_cast<int32_t>(size));
      }
      break;
    }
    case eoREPLACE:
      verifyStrings(3);
      // The result follows argument 2 here and argument 1 in the TRIM functions, unlike most text
      // functions, which follow argument 0.
      LikeResult(Node, Node->GetArgumentExpToken(2));
      break;
    case eoPOS:
    case eoOCCURS:
      verifyStrings(2);
      SetResult(Node, TYPE_INT32, 0, 4);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      verifyStrings(2);
      LikeResult(Node, Node->GetArgumentExpToken(1));
      break;
    case eoLENGTH:
      verifyStrings(1);
      SetResult(Node, TYPE_INT32, 0, 4);
      break;
    case eoCONCAT: {
      verifyStrings(2);
      const TExpToken* first = Node->GetArgumentExpToken(0);
      const TExpToken* second = Node->GetArgumentExpToken(1);
      // Concatenation by function uses the rules of the + operator, so two strings give a STRING
      // and a string with a memo gives a memo BLOB. The size again counts a single terminating
      // zero.
      SetResult(Node, GetBinaryResultDataType(eoADD, first->FDataType, second->FDataType),
                GetBinaryResultSubType(eoADD, first->FDataType, first->FSubType, second->FDataType,
                                       second->FSubType),
                first->GetDataSize() + second->GetDataSize() - 1);
      break;
    }
    case eoCAST: {
      const TExpToken* source = verify(0);
      // An untyped NULL constant may be cast to any type. It skips the source check, which would
      // refuse TYPE_UNKNOWN whenever unknown types are not allowed.
      const bool nullConstant =
          source->FTokenType == etCONST && source->FIsNull && source->FDataType == TYPE_UNKNOWN;
      if (!nullConstant) CheckCastTypes(source, Node, au);
      // Needs the source to be verified already, because a target without a length takes the
      // source's data size.
      VerifyDataTypeToken(Node);
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    }
    case eoABS:
      CheckNumericTypes(verify(0), au);
      CopyResult(Node, Node->GetArgumentExpToken(0));
      break;
    case eoROUND:
    case eoTRUNCATE:
      CheckNumericTypes(verify(0), au);
      if (Node->GetArgumentCount() > 1) CheckIntegerTypes(verify(1), au);
      CopyResult(Node, Node->GetArgumentExpToken(0));
      break;
    case eoMOD: {
      const TExpToken* dividend = verify(0);
      CheckIntegerTypes(dividend, au);
      const TExpToken* divisor = verify(1);
      CheckIntegerTypes(divisor, au);
      Node->FDataType = GetBinaryResultDataType(eoMOD, dividend->FDataType, divisor->FDataType);
      Node->FSubType = GetBinaryResultSubType(eoMOD, dividend->FDataType, dividend->FSubType,
                                              divisor->FDataType, divisor->FSubType);
      if (NativeFixedSize(Node->FDataType) > 0) Node->SetDataSize(NativeFixedSize(Node->FDataType));
      break;
    }
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
      CheckNumericTypes(verify(0), au);
      SetResult(Node, TYPE_FLOAT, 0, 8);
      break;
    case eoATAN2:
    case eoPOWER:
      CheckNumericTypes(verify(0), au);
      CheckNumericTypes(verify(1), au);
      SetResult(Node, TYPE_FLOAT, 0, 8);
      break;
    case eoCEILING:
    case eoFLOOR:
      CheckNumericTypes(verify(0), au);
      SetResult(Node, TYPE_INT64, 0, 8);
      break;
    case eoPI:
      SetResult(Node, TYPE_FLOAT, 0, 8);
      break;
    case eoRAND:
      if (Node->GetArgumentCount() > 0) CheckIntegerTypes(verify(0), au);
      SetResult(Node, TYPE_FLOAT, 0, 8);
      break;
    case eoSIGN:
      CheckNumericTypes(verify(0), au);
      SetResult(Node, TYPE_INT32, 0, 4);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      verifyStrings(2);
      // The searched argument must be a column itself, not an expression that yields text.
      CheckFieldTokenType(Node->GetArgumentExpToken(1));
      if (op == eoTEXTOCCURS) {
        SetResult(Node, TYPE_INT32, 0, 4);
      } else {
        // The type is set first because TransformBooleanExpression acts only on BOOLEAN and
        // integer nodes. TEXTOCCURS returns a count and is not rewritten.
        SetResult(Node, TYPE_BOOL, 0, 2);
        TransformBooleanExpression(Node, TransformBooleans);
      }
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      verifyStrings(1);
      CheckConstantTokenType(Node->GetArgumentExpToken(0));
      SetResult(Node, TYPE_INT32, 0, 4);
      // Follows the check that the table name is a constant, since the name is read from the
      // node's value here and now.
      VerifyTableSource(Node);
      break;
    case eoCUSTOMFUNC:
      VerifyCustomFunction(Node, TransformBooleans, AllowUnknownTypes, Depth);
      break;
    case eoIF:
      // An integer condition stays as it is: the boolean rewriting leaves nodes under an IF alone,
      // and CheckBooleanTypes accepts integers.
      CheckBooleanTypes(verify(0), au);
      verify(1);
      verify(2);
      // Starts at argument 1 because the condition has nothing to do with the type of the result;
      // only the two branches must agree.
      VerifyMultipleExpressions("IF", 1, Node, TransformBooleans, AllowUnknownTypes);
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    case eoIFNULL:
      verifyAll();
      VerifyMultipleExpressions("IFNULL", 1, Node, TransformBooleans, AllowUnknownTypes);
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    case eoCOALESCE:
      verifyAll();
      VerifyMultipleExpressions("COALESCE", 0, Node, TransformBooleans, AllowUnknownTypes);
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    case eoNULLIF: {
      verify(0);
      verify(1);
      VerifyMultipleExpressions("NULLIF", 0, Node, TransformBooleans, AllowUnknownTypes);
      // Working space for the evaluator's comparison of the two values.
      TExpToken* previous = Node->GetArgumentExpToken(2);
      // Whatever was in slot 2 is freed before the new working node takes its place, so the old
      // one is not lost.
      FreeExpressionTokens(previous);
      auto* work = new TExpToken;
      Node->SetArgumentExpToken(2, work);
      SetResult(work, TYPE_BOOL, 0, 2);
      work->FUpperExpToken = Node;
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    }
    case eoCASE:
      verify(0);
      // The node takes its type, size and decimals from argument 1, once that argument has been
      // verified.
      CopyResult(Node, verify(1));
      break;
    case eoCASEOPTION:
      for (int32_t i = 0; i < Node->GetArgumentCount(); ++i) CheckBooleanTypes(verify(i), au);
      break;
    case eoCASERESULT:
      verifyAll();
      VerifyMultipleExpressions("CASE..THEN", 0, Node, TransformBooleans, AllowUnknownTypes);
      TransformBooleanExpression(Node, TransformBooleans);
      break;
    default:  // the current date, time, timestamp and GUID keep the parser's type
      verifyAll();
      break;
  }
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken* Node, bool TransformBooleans,
                                               bool AllowUnknownTypes, int32_t Depth) {
  // When there is no function list or the name is not in it, the arguments are still verified but
  // not checked against parameter types, and the call is not rewritten as a boolean.
  const TFunctionDefinition* definition =
      FCustomFunctions ? FCustomFunctions->GetFunctionDefinitionByName(Node->FTokenLiteral)
                       : nullptr;
  // Capped at MAX_NUM_FUNCPARAMS so that a larger declared count cannot lead past the parameter
  // definitions. Arguments beyond the declared parameters are verified only.
  const int32_t parameters =
      definition ? std::min<int32_t>(definition->ParamCount, MAX_NUM_FUNCPARAMS) : 0;
  for (int32_t i = 0; i < Node->GetArgumentCount(); ++i) {
    VerifyArgument(Node, i, TransformBooleans, AllowUnknownTypes, Depth);
    if (i >= parameters) continue;
    // A stand-in for the parameter, placed where the argument is written.
    TExpToken parameter;
    parameter.FDataType = definition->ParamDefinitions[static_cast<size_t>(i)].DataType;
    parameter.FSubType = definition->ParamDefinitions[static_cast<size_t>(i)].SubType;
    const TExpToken* argument = Node->GetArgumentExpToken(i);
    parameter.FLine = argument->FLine;
    parameter.FColumn = argument->FColumn;
    CheckArgumentTypes(&parameter, argument, AllowUnknownTypes);
  }
  if (definition) TransformBooleanExpression(Node, TransformBooleans);
}

void TExpressionVerifier::VerifyExtractArgument(TExpToken* Argument) {
  // The first type that reads the text decides. A failed attempt leaves the node as it was, so the
  // next type starts from the original text.
  for (uint8_t type : {TYPE_DATE, TYPE_TIME, TYPE_TIMESTAMP})
    if (ConvertConstantText(Argument, type)) return;
  ExpectedTypesError(Argument, kDateTimes, kSubNone);
}

void TExpressionVerifier::VerifyTableSource(TExpToken* Node) {
  // A node that already has its source is left alone, so the table is not requested again. Without
  // a field context there is nowhere to add a table.
  if (Node->FDataSource || !FFieldClientData) return;
  const TExpToken* name = Node->GetArgumentExpToken(0);
  // The name is taken up to its terminating zero but never past the data size or the buffer; a
  // missing buffer gives an empty name.
  const size_t held =
      std::min<size_t>(std::max(name->GetDataSize(), 0), name->GetValueBufferSize());
  const auto* text = reinterpret_cast<const char*>(name->GetValue());
  const std::string tableName(text, text ? strnlen(text, held) : 0);
  if (TExpContext* table = FFieldClientData->AddExtraSourceTable(tableName))
    Node->FDataSource = table;
}

void TExpressionVerifier::VerifyMultipleExpressions(std::string_view Name, int32_t Index,
                                                    TExpToken* ExpToken, bool TransformBooleans,
                                                    bool AllowUnknownTypes) {
  // Arguments from Index on must agree on a type, and the node takes its result from them. IF and
  // IFNULL pass 1, which keeps argument 0 out of both the check and the result; the other callers
  // pass 0.
  const int32_t count = ExpToken->GetArgumentCount();
  bool anyValue = false;
  // If all the arguments are NULL there is no value to take a type from, so the call is refused at
  // the first argument considered.
  for (int32_t i = Index; i < count; ++i) anyValue |= !ExpToken->GetArgumentExpToken(i)->FIsNull;
  if (!anyValue)
    GeneralError(ExpToken->GetArgumentExpToken(Index), "At least one of the " + std::string(Name) +
                                                           " expression " +
                                                           "arguments must be a non-NULL value");
  for (int32_t k = Index; k + 1 < count; ++k) {
    TExpToken* first = ExpToken->GetArgumentExpToken(k);
    TExpToken* second = ExpToken->GetArgumentExpToken(k + 1);
    // Literals are converted pair by pair before the check, so COALESCE of a DATE column and a
    // date string compares two DATEs. Unknown types are always allowed in this check, so a NULL
    // beside a typed value is accepted whatever the caller's setting.
    VerifyDateTimeLiteral(first, second);
    VerifyDateTimeLiteral(second, first);
    CheckArgumentTypes(first, second, true);
  }
  CopyResult(ExpToken, ExpToken->GetArgumentExpToken(Index));
  // The argument with the larger size or more decimals replaces the result so far: a SMALLINT of 2
  // bytes followed by an INTEGER of 4 gives INTEGER, and strings of sizes 11 and 21 give 21.
  for (int32_t i = Index; i < count; ++i) {
    const TExpToken* argument = ExpToken->GetArgumentExpToken(i);
    if (argument->GetDataSize() > ExpToken->GetDataSize() ||
        argument->FDataDecimals > ExpToken->FDataDecimals)
      CopyResult(ExpToken, argument);
  }
}

void TExpressionVerifier::TransformBooleanExpression(TExpToken* ExpToken, bool TransformBooleans) {
  if (!TransformBooleans) return;
  switch (ExpToken->FDataType) {
    case TYPE_BOOL:
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_UINT16:
    case TYPE_INT64:
      break;
    default:
      return;
  }
  const TExpToken* parent = ExpToken->FUpperExpToken;
  // Rewrites only where a truth value is wanted: at the root or directly under NOT, AND or OR. In
  // "flag AND n = 1" the column flag becomes "flag = TRUE", while n stands under "=" and is left
  // alone. The moved node also ends up under "=", so verifying the tree again does not wrap it a
  // second time.
  if (parent && parent->FTokenOperator != eoNOT && parent->FTokenOperator != eoAND &&
      parent->FTokenOperator != eoOR)
    return;
  // The node keeps its place in the tree and becomes "<the node> = TRUE"; what it was moves
  // into a new node with its operands and arguments.
  auto* moved = new TExpToken;
  moved->Copy(*ExpToken);
  moved->FLine = ExpToken->FLine;
  moved->FColumn = ExpToken->FColumn;
  // Carried over here because the original node loses its definition below; a custom function call
  // still needs it after moving.
  moved->FFunctionDefinition = ExpToken->FFunctionDefinition;
  moved->FUpperExpToken = ExpToken;
  // The operands and arguments now hang below the moved node, so their parent links must follow
  // it.
  for (TExpToken* child : {moved->FLeftExpToken, moved->FRightExpToken})
    if (child) child->FUpperExpToken = moved;
  for (TExpToken* argument : moved->FArgumentExpTokens)
    if (argument) argument->FUpperExpToken = moved;

  auto* truth = new TExpToken;
  truth->FTokenType = etCONST;
  truth->FTokenLiteral = "TRUE";
  truth->FLine = ExpToken->FLine;
  truth->FColumn = ExpToken->FColumn;
  truth->FSourceObject = ExpToken->FSourceObject;
  truth->FUpperExpToken = ExpToken;
  SetResult(truth, TYPE_BOOL, 0, 2);
  truth->GetValue()[0] = 1;

  // The old node is turned into the comparison rather than replaced. Its parent's pointer, and
  // pointers that callers obtained before the rewriting, therefore remain valid.
  ExpToken->FTokenType = etBINARY;
  ExpToken->FTokenOperator = eoEQ;
  ExpToken->FTokenLiteral = "=";
  ExpToken->FFieldName.clear();
  ExpToken->FFieldNumber = 0;
  ExpToken->FSourceAlias.clear();
  ExpToken->FDataSource = nullptr;
  ExpToken->FFunctionDefinition = nullptr;
  ExpToken->FIsNull = false;
  // Empties the list without freeing the arguments, which belong to the moved node now.
  ExpToken->FArgumentExpTokens.clear();
  ExpToken->FLeftExpToken = moved;
  ExpToken->FRightExpToken = truth;
  SetResult(ExpToken, TYPE_BOOL, 0, 2);
}

void TExpressionVerifier::VerifyDateTimeLiteral(TExpToken* LeftToken, TExpToken* RightToken) {
  // Does nothing unless the left token is a date, time or timestamp and the right one a string
  // constant. Text from a column is never converted here.
  if (!kDateTimes.Contains(LeftToken->FDataType) || RightToken->FTokenType != etCONST ||
      RightToken->FDataType != TYPE_ZSTRING)
    return;
  // The text must read as the left token's own type. On failure the message names all three date
  // and time types.
  if (!ConvertConstantText(RightToken, LeftToken->FDataType))
    ExpectedTypesError(RightToken, kDateTimes, kSubNone);
  RightToken->SetDataSize(LeftToken->GetDataSize());
  RightToken->FDataDecimals = LeftToken->FDataDecimals;
}

int32_t TExpressionVerifier::IntegerArgument(const TExpToken* Argument) const {
  // Unknown types are refused here, so a length or scale given as an untyped NULL is an error
  // rather than a 0.
  CheckIntegerTypes(Argument, false);
  return ConvertToInteger(Argument->FDataType, Argument->GetValue());
}

void TExpressionVerifier::VerifyDataTypeToken(TExpToken* ExpToken) {
  const TExpToken* source = ExpToken->GetArgumentExpToken(0);
  const TExpToken* length = ExpToken->GetArgumentExpToken(1);
  const TExpToken* scale = ExpToken->GetArgumentExpToken(2);
  const std::string lengthError = kLengthError + std::to_string(kMaxLength);
  const uint8_t type = ExpToken->FDataType;
  // Decimals have a meaning only for BCD. Other known types drop whatever the node carried before.
  if (type != TYPE_BCD && type != TYPE_UNKNOWN) ExpToken->FDataDecimals = 0;
  switch (type) {
    case TYPE_ZSTRING:
      // A GUID has a fixed size, so a length given with it is ignored.
      if (ExpToken->FSubType == SUBTYPE_GUID) {
        ExpToken->SetDataSize(TYPE_GUID_SIZE);
      } else if (length) {
        const int64_t characters = IntegerArgument(length);
        // The limit is on bytes, and a character of SUBTYPE_UNICODE counts as two: 256 characters
        // make 512 and pass, 257 make 514 and are refused. The 64-bit product cannot overflow.
        const int64_t bytes = ExpToken->FSubType == SUBTYPE_UNICODE ? characters * 2 : characters;
        if (bytes < 1 || bytes > kMaxLength) GeneralError(ExpToken, lengthError);
        // One byte more than the length, for the terminating zero: a length of 20 gives a data
        // size of 21.
        ExpToken->SetDataSize(static_cast<int32_t>(characters) + 1);
      } else {
        // Without a length the string is as large as its source, or 10 bytes when there is no
        // source either.
        ExpToken->SetDataSize(source ? source->GetDataSize() : 10);
      }
      break;
    case TYPE_BCD:
      ExpToken->SetDataSize(TYPE_BCD_SIZE);
      if (length && scale) {
        const auto decimals = static_cast<uint8_t>(IntegerArgument(scale));
        if (decimals > MAX_NUM_DECIMALS) GeneralError(scale, kScaleError);
        ExpToken->FDataDecimals = decimals;
      }
      break;
    case TYPE_BLOB:
      if (source) ExpToken->SetDataSize(source->GetDataSize());
      break;
    case TYPE_BYTES:
    case TYPE_VARBYTES: {
      // An explicit length comes first, then the source's size, then 10. The limit applies to all
      // of them, so casting a source larger than 512 bytes without a length is an error. Byte runs
      // have no terminating zero, so nothing is added.
      const int32_t bytes = length ? IntegerArgument(length) : source ? source->GetDataSize() : 10;
      if (bytes < 1 || bytes > kMaxLength) GeneralError(ExpToken, lengthError);
      ExpToken->SetDataSize(bytes);
      break;
    }
    default:
      if (NativeFixedSize(type) > 0) ExpToken->SetDataSize(NativeFixedSize(type));
      break;
  }
}

}  // namespace norvik
