// fuzz-libs: norvik_expr
// Unpacks arbitrary blocks as packed expressions, as the server does with the filters that
// clients send: every block either gives a sound tree or raises NORVIK_UNCOMPRESS. A tree
// packs back into a block that unpacks into the same tree, and prints and copies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/expr/exp_literal.h"
#include "engine/expr/exp_pack.h"
#include "engine/expr/exp_shape.h"
#include "engine/library/engine_errors.h"

using namespace norvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool older = data[0] & 1;  // the block comes from a peer of version 4.05 or older
  TExpTree tree;
  try {
    UnpackExpressionTokens(data + 1, static_cast<int32_t>(size - 1), tree, older);
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_UNCOMPRESS || tree) std::abort();
    return 0;
  }
  if (!tree || CheckExpressionShape(tree.get()) ||
      FindTokenBeyondDepth(tree.get(), MAX_EXPRESSION_DEPTH))
    std::abort();
  (void)BuildExpressionLiteral(tree.get());
  TExpTree copy(CopyExpressionTokens(tree.get()));
  std::vector<uint8_t> packed;
  PackExpressionTokens(copy.get(), packed, older);
  TExpTree back;
  UnpackExpressionTokens(packed.data(), static_cast<int32_t>(packed.size()), back, older);
  if (!CompareExpressionTokens(back.get(), tree.get())) std::abort();
  std::vector<uint8_t> again;
  PackExpressionTokens(back.get(), again, older);
  if (again != packed) std::abort();
  return 0;
}
