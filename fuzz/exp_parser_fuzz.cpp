// fuzz-libs: norvik_expr
// Parses arbitrary texts as expressions under arbitrary options and verifies what parses:
// every text either gives a tree or raises the parser's engine error, and every tree either
// verifies or raises the verifier's. Trees are always of sound shape and within the depth
// limit, print and copy, and pack into a block that unpacks into a tree packing the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/expr/exp_literal.h"
#include "engine/expr/exp_pack.h"
#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"

using namespace norvik;

namespace {

struct TFieldType {
  uint8_t DataType, SubType;
  int32_t DataSize;
  uint8_t Decimals;
};

constexpr TFieldType kFieldTypes[] = {
    {TYPE_INT32, 0, 4, 0}, {TYPE_ZSTRING, 0, 21, 0},  {TYPE_DATE, 0, 4, 0},
    {TYPE_TIME, 0, 4, 0},  {TYPE_TIMESTAMP, 0, 8, 0}, {TYPE_BLOB, SUBTYPE_MEMO, 8, 0},
    {TYPE_BLOB, 0, 8, 0},  {TYPE_BOOL, 0, 2, 0},      {TYPE_FLOAT, SUBTYPE_MONEY, 8, 0},
    {TYPE_BCD, 0, 34, 2},  {TYPE_INT16, 0, 2, 0},     {TYPE_UINT16, 0, 2, 0},
    {TYPE_INT64, 0, 8, 0}, {TYPE_BYTES, 0, 8, 0},     {TYPE_ZSTRING, SUBTYPE_UNICODE, 9, 0},
};

// Fields are typed by their name's first character; names starting with "z" do not exist.
bool FieldType(TExpContext*, TExpToken* token) {
  const std::string& name = token->FFieldName;
  if (name.empty() || name[0] == 'z') return false;
  const TFieldType& type = kFieldTypes[static_cast<uint8_t>(name[0]) % std::size(kFieldTypes)];
  token->FFieldNumber = 1;
  token->FDataType = type.DataType;
  token->FSubType = type.SubType;
  token->SetDataSize(type.DataSize);
  token->FDataDecimals = type.Decimals;
  return true;
}

void CheckTree(const TExpToken* tree) {
  if (!tree || CheckExpressionShape(tree) || FindTokenBeyondDepth(tree, MAX_EXPRESSION_DEPTH + 1))
    std::abort();
  (void)BuildExpressionLiteral(tree);
  TExpTree copy(CopyExpressionTokens(tree));
  if (!CompareExpressionTokens(copy.get(), tree)) std::abort();
  // Source aliases do not travel, so the trip is judged by the bytes it packs into again.
  std::vector<uint8_t> packed;
  PackExpressionTokens(tree, packed);
  TExpTree back;
  UnpackExpressionTokens(packed.data(), static_cast<int32_t>(packed.size()), back);
  std::vector<uint8_t> again;
  PackExpressionTokens(back.get(), again);
  if (again != packed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the options (sub-selects need an SQL owner, which there is none
  // of) and how the tree is verified.
  const TParseOptions options = TParseOptions::FromBits(data[0] & 0x3F);
  const bool transform = data[0] & 0x40;
  const bool allowUnknown = data[0] & 0x80;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TExpressionParser parser(nullptr);
  parser.FErrorCode = NORVIK_INVALIDFILTER;
  parser.FErrorContext = "filter expression";
  TExpTree tree;
  try {
    parser.SetExpression(text, 1, 1);
    parser.NextToken();
    tree = parser.ParseExpression(options);
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_INVALIDFILTER) std::abort();
    return 0;
  }
  CheckTree(tree.get());
  TExpressionVerifier verifier(nullptr);
  verifier.FErrorCode = NORVIK_INVALIDFILTER;
  verifier.FErrorContext = "filter expression";
  verifier.SetFieldCallback(nullptr, FieldType);
  try {
    verifier.VerifyExpression(tree.get(), transform, allowUnknown);
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_INVALIDFILTER) std::abort();
    return 0;
  }
  CheckTree(tree.get());
  return 0;
}
