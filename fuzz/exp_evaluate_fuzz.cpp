// fuzz-libs: norvik_expr
// Evaluates arbitrary expressions over a fake record, as filters and SQL conditions do: texts
// are parsed and verified, packed blocks (as a remote client sends them) unpacked and, when
// the first byte says so, evaluated without verification, so that field numbers and types are
// the peer's. Every evaluation either gives a value or raises NORVIK_SQLPARSE for a field the
// record refuses; it never reads or writes outside a buffer. The filter-ready copy of a tree
// evaluates as well, and where the tree holds no FLOAT, BCD or TIMESTAMP value (whose
// comparisons across types go through doubles) and nothing that changes between evaluations
// (RAND, the current date, time and GUID), it selects exactly what the tree selects.
//
// Input: byte 0 flags (bit 0 packed block, bit 1 lone booleans become comparisons, bit 2
// unknown types allowed, bit 3 no verification of a packed block, bit 4 case-insensitive
// filter, bit 5 "*" is no wildcard), bytes 1-8 the seed of the record's values, then the text
// or the block. Fields are typed by the first letter of their name, A to P (see kFields).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/expr/exp_pack.h"
#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_value.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/bcd.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"

using namespace norvik;

namespace {

struct TFieldType {
  uint8_t DataType, SubType;
  int32_t DataSize;
  uint8_t Decimals;
};

constexpr TFieldType kFields[] = {
    {TYPE_INT32, 0, 4, 0},                 // A
    {TYPE_INT16, 0, 2, 0},                 // B
    {TYPE_UINT16, 0, 2, 0},                // C
    {TYPE_INT64, 0, 8, 0},                 // D
    {TYPE_FLOAT, 0, 8, 0},                 // E
    {TYPE_BCD, 0, 34, 2},                  // F
    {TYPE_ZSTRING, 0, 21, 0},              // G
    {TYPE_ZSTRING, 0, 601, 0},             // H
    {TYPE_BLOB, SUBTYPE_MEMO, 8, 0},       // I
    {TYPE_DATE, 0, 4, 0},                  // J
    {TYPE_TIME, 0, 4, 0},                  // K
    {TYPE_TIMESTAMP, 0, 8, 0},             // L
    {TYPE_BOOL, 0, 2, 0},                  // M
    {TYPE_BYTES, 0, 4, 0},                 // N
    {TYPE_ZSTRING, SUBTYPE_FIXED, 11, 0},  // O
    {TYPE_BLOB, SUBTYPE_GRAPHIC, 8, 0},    // P
};
constexpr size_t kFieldCount = std::size(kFields);

// The record: one value per field, made from a seed.
class TFuzzRecord : public TExpContext {
 public:
  void Fill(uint64_t seed) {
    FState = seed;
    for (size_t i = 0; i < kFieldCount; ++i) MakeValue(i);
  }

  static bool VerifyField(TExpContext* client, TExpToken* token) {
    const int index = FieldIndex(token->FFieldName);
    if (index < 0) return false;
    const TFieldType& type = kFields[index];
    token->FFieldNumber = static_cast<uint16_t>(index + 1);
    token->FDataType = type.DataType;
    token->FSubType = type.SubType;
    token->SetDataSize(type.DataSize);
    token->FDataDecimals = type.Decimals;
    token->FDataSource = client;
    return true;
  }

  static bool ReadField(TExpContext* client, const uint8_t*, TExpToken* token) {
    auto* record = static_cast<TFuzzRecord*>(client);
    const size_t number = token->FFieldNumber;
    if (number < 1 || number > kFieldCount) return false;
    const TFieldType& type = kFields[number - 1];
    if (token->FDataType != type.DataType || token->FSubType != type.SubType) return false;
    const std::vector<uint8_t>& value = record->FValues[number - 1];
    const auto size = type.DataType == TYPE_BLOB
                          ? static_cast<int32_t>(std::max<size_t>(value.size(), 1))
                          : type.DataSize;
    token->SetDataSize(size);
    std::memset(token->GetValue(), 0, static_cast<size_t>(size));
    if (!value.empty()) std::memcpy(token->GetValue(), value.data(), value.size());
    token->FIsNull = record->FNull[number - 1];
    return true;
  }

 private:
  static int FieldIndex(std::string_view name) {
    if (name.empty()) return -1;
    const int letter = std::toupper(static_cast<unsigned char>(name[0])) - 'A';
    return letter >= 0 && letter < static_cast<int>(kFieldCount) ? letter : -1;
  }

  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

  int64_t Integer() {
    static constexpr int64_t kEdges[] = {0,         1,         -1,        2,
                                         32767,     -32768,    65535,     INT32_MAX,
                                         INT32_MIN, INT64_MAX, INT64_MIN, 1099511627776};
    return Next() % 2 ? kEdges[Next() % std::size(kEdges)]
                      : static_cast<int64_t>(Next() % 200) - 100;
  }

  std::string Text(size_t longest) {
    static constexpr char kAlphabet[] = "ab%*_\\ AB\xE1";
    std::string text(Next() % (longest + 1), ' ');
    for (char& c : text) c = kAlphabet[Next() % (sizeof kAlphabet - 1)];
    return text;
  }

  template <typename T>
  void Store(size_t index, T value) {
    FValues[index].resize(sizeof(T));
    std::memcpy(FValues[index].data(), &value, sizeof(T));
  }

  void MakeValue(size_t index) {
    FNull[index] = Next() % 6 == 0;
    FValues[index].clear();
    const TFieldType& type = kFields[index];
    switch (type.DataType) {
      case TYPE_INT32:
      case TYPE_INT16:
      case TYPE_UINT16:
      case TYPE_INT64: {
        const int64_t value = Integer();
        FValues[index].resize(static_cast<size_t>(type.DataSize));
        std::memcpy(FValues[index].data(), &value, static_cast<size_t>(type.DataSize));
        break;
      }
      case TYPE_FLOAT: {
        static constexpr double kFloats[] = {
            0.0, -0.0, 1.5, -2.5, 1e300, 9007199254740993.0, __builtin_nan(""), __builtin_inf(),
            0.1};
        Store(index, Next() % 2 ? kFloats[Next() % std::size(kFloats)]
                                : static_cast<double>(Integer()) / 4);
        break;
      }
      case TYPE_BCD:
        FValues[index].resize(TYPE_BCD_SIZE);
        StoreBCD(CurrToTBCD(Integer(), 4), FValues[index].data());
        break;
      case TYPE_ZSTRING:
      case TYPE_BLOB: {
        const std::string text = Text(type.DataType == TYPE_BLOB ? 700 : type.DataSize - 1);
        FValues[index].assign(text.begin(), text.end());
        if (type.SubType != SUBTYPE_GRAPHIC) FValues[index].push_back(0);
        break;
      }
      case TYPE_DATE:
        Store<int32_t>(index, Next() % 4 ? static_cast<int32_t>(1 + Next() % 3652059)
                                         : static_cast<int32_t>(Integer()));
        break;
      case TYPE_TIME:
        Store<int32_t>(index, Next() % 4 ? static_cast<int32_t>(Next() % 86400000)
                                         : static_cast<int32_t>(Integer()));
        break;
      case TYPE_TIMESTAMP:
        Store<double>(index, static_cast<double>(1 + Next() % 3652059) * 86400000.0 +
                                 static_cast<double>(Next() % 86400000));
        break;
      case TYPE_BOOL:
        Store<uint16_t>(index, static_cast<uint16_t>(Next() % 3));
        break;
      default:
        Store<uint32_t>(index, static_cast<uint32_t>(Next()));
        break;
    }
  }

  uint64_t FState = 0;
  std::vector<uint8_t> FValues[kFieldCount];
  bool FNull[kFieldCount] = {};
};

// Whether the copy must select exactly what the tree selects (see the top of the file).
bool HasExactMeaning(const TExpToken* token) {
  if (!token) return true;
  if (token->FDataType == TYPE_FLOAT || token->FDataType == TYPE_BCD ||
      token->FDataType == TYPE_TIMESTAMP)
    return false;
  if (token->FTokenType == etFUNC) {
    switch (token->FTokenOperator) {
      case eoRAND:
      case eoCURDATE:
      case eoCURTIME:
      case eoCURTIMESTAMP:
      case eoCURGUID:
        return false;
      default:
        break;
    }
  }
  if (!HasExactMeaning(token->FLeftExpToken) || !HasExactMeaning(token->FRightExpToken))
    return false;
  for (const TExpToken* argument : token->FArgumentExpTokens)
    if (!HasExactMeaning(argument)) return false;
  return true;
}

// Evaluates a tree; false when the record refused a field or integer arithmetic overflowed.
bool Evaluate(TExpToken* tree, TFuzzRecord& record) {
  try {
    EvaluateExpressionToken(tree, nullptr, &record, TFuzzRecord::ReadField, 0, nullptr);
    return true;
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_SQLPARSE && e.ErrorCode() != NORVIK_SQLEXEC) std::abort();
    return false;
  }
}

// A large verified result (a REPEAT with a huge constant count) is not worth evaluating.
bool IsSmall(const TExpToken* token) {
  if (!token) return true;
  if (token->GetDataSize() > (1 << 20)) return false;
  if (!IsSmall(token->FLeftExpToken) || !IsSmall(token->FRightExpToken)) return false;
  for (const TExpToken* argument : token->FArgumentExpTokens)
    if (!IsSmall(argument)) return false;
  return true;
}

// Whether evaluating made a value of more than 1 MB anywhere in the tree (a REPEAT whose count
// comes from a field or from arithmetic reaches the 16 MB bound): one round of such a tree
// reaches what more rounds would, at a tenth of a second or more each under the sanitizers.
bool MadeLargeValue(const TExpToken* token) {
  if (!token) return false;
  if (token->GetValueBufferSize() > (1 << 20)) return true;
  if (MadeLargeValue(token->FLeftExpToken) || MadeLargeValue(token->FRightExpToken)) return true;
  for (const TExpToken* argument : token->FArgumentExpTokens)
    if (MadeLargeValue(argument)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t flags = data[0];
  uint64_t seed = 0;
  std::memcpy(&seed, data + 1, sizeof seed);
  const uint8_t* body = data + 9;
  const size_t bodySize = size - 9;

  TExpTree tree;
  bool verify = true;
  if (flags & 1) {
    try {
      UnpackExpressionTokens(body, static_cast<int32_t>(bodySize), tree);
    } catch (const ENORVIKEngineError&) {
      return 0;
    }
    verify = !(flags & 8);
  } else {
    TExpressionParser parser(nullptr);
    parser.FErrorCode = NORVIK_INVALIDFILTER;
    parser.FErrorContext = "filter expression";
    try {
      parser.SetExpression(std::string_view(reinterpret_cast<const char*>(body), bodySize), 1, 1);
      parser.NextToken();
      tree = parser.ParseExpression({pmAllowExtPredicates, pmAllowParameters});
    } catch (const ENORVIKEngineError&) {
      return 0;
    }
  }
  if (!tree) return 0;
  TFuzzRecord record;
  if (verify) {
    TExpressionVerifier verifier(nullptr);
    verifier.FErrorCode = NORVIK_INVALIDFILTER;
    verifier.FErrorContext = "filter expression";
    verifier.SetFieldCallback(&record, TFuzzRecord::VerifyField);
    try {
      verifier.VerifyExpression(tree.get(), flags & 2, flags & 4);
    } catch (const ENORVIKEngineError&) {
      return 0;
    }
  }
  if (!IsSmall(tree.get())) return 0;

  const bool caseInsensitive = flags & 16;
  const bool noPartialMatch = flags & 32;
  TExpTree prepared;
  try {
    prepared = BuildNextFilterExpression(tree.get(), &record, TFuzzRecord::ReadField, 0,
                                         caseInsensitive, noPartialMatch, nullptr);
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_SQLPARSE && e.ErrorCode() != NORVIK_SQLEXEC) std::abort();
    return 0;
  }
  const bool exact = verify && !caseInsensitive && noPartialMatch && tree->FDataType == TYPE_BOOL &&
                     HasExactMeaning(tree.get());
  for (int round = 0; round < 3; ++round) {
    record.Fill(seed + static_cast<uint64_t>(round));
    const bool evaluated = Evaluate(tree.get(), record);
    const bool preparedEvaluated = Evaluate(prepared.get(), record);
    if (exact && evaluated && preparedEvaluated && TokenTruth(*tree) != TokenTruth(*prepared))
      std::abort();
    if (MadeLargeValue(tree.get()) || MadeLargeValue(prepared.get())) break;
  }
  return 0;
}
