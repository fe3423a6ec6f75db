// Reading a node's value as a number, for the verifier (lengths, scales, repeat counts of
// constants) and the evaluator.
#pragma once

#include <cstdint>

#include "engine/library/native_types.h"

namespace norvik {

// SMALLINT, WORD and INTEGER as their value, LARGEINT as its low 32 bits; any other type 0.
int32_t ConvertToInteger(TNativeType DataType, const void* Buffer);

}  // namespace norvik
