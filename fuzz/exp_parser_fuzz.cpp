// fuzz-libs: norvik_library
// Parses arbitrary texts as expressions under arbitrary options: every text either gives a
// tree or raises the parser's engine error. A tree is always of sound shape, within the depth
// limit, prints, copies, and packs into a block that unpacks into a tree packing the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/exp_literal.h"
#include "engine/library/exp_pack.h"
#include "engine/library/exp_parser.h"
#include "engine/library/exp_shape.h"

using namespace norvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the options; sub-selects need an SQL owner, which there is none of.
  const TParseOptions options = TParseOptions::FromBits(data[0] & 0x3F);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TExpressionParser parser(nullptr);
  parser.FErrorCode = NORVIK_INVALIDFILTER;
  parser.FErrorContext = "filter expression";
  TExpTree tree;
  try {
    parser.SetExpression(text, 1, 1);
    parser.NextToken();
    tree = parser.ParseExpression1(options);
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_INVALIDFILTER) std::abort();
    return 0;
  }
  if (!tree || CheckExpressionShape(tree.get()) ||
      FindTokenBeyondDepth(tree.get(), MAX_EXPRESSION_DEPTH))
    std::abort();
  (void)BuildExpressionLiteral(tree.get());
  TExpTree copy(CopyExpressionTokens(tree.get()));
  if (!CompareExpressionTokens(copy.get(), tree.get())) std::abort();
  std::vector<uint8_t> packed;
  PackExpressionTokens(tree.get(), packed);
  // Source aliases do not travel, so the trip is judged by the bytes it packs into again.
  TExpTree back;
  UnpackExpressionTokens(packed.data(), static_cast<int32_t>(packed.size()), back);
  std::vector<uint8_t> again;
  PackExpressionTokens(back.get(), again);
  if (again != packed) std::abort();
  return 0;
}
