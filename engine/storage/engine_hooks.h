// The replaceable hooks of the engine object: encryption, compression, text-index filters and
// custom functions.
//
// Each hook is a handler installed on the engine object by its setter (the handler captures
// whatever client data it needs); an empty handler restores the built-in behaviour (Blowfish,
// zlib, no custom functions). Hooks run on the thread of the operation that calls them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/custom_functions.h"
#include "engine/storage/blowfish.h"

namespace norvik {

// The cipher state of one key, made by the engine's CryptoInit and handed back to every block
// and reset call. Handlers that replace CryptoInit derive their own state from it.
class TCryptoState {
 public:
  virtual ~TCryptoState() = default;
};

// The built-in state: a Blowfish key schedule chained from a zero IV.
class TBlowfishState final : public TCryptoState {
 public:
  TBlowfishData Data{};
};

// Makes the state for a key.
using TCryptoInitCallback =
    std::function<std::unique_ptr<TCryptoState>(const void* key, int32_t keyLength)>;
// Encrypts or decrypts one 8-byte block in place, chained.
using TCryptoBlockCallback = std::function<void(TCryptoState& state, uint8_t* block)>;
// Restarts the chain of a state.
using TCryptoResetCallback = std::function<void(TCryptoState& state)>;
// Compresses a buffer at level 0 to 9 into a new buffer.
using TCompressCallback =
    std::function<std::vector<uint8_t>(const void* inBuffer, int32_t inSize, uint8_t level)>;
// Decompresses a buffer into a new buffer.
using TDecompressCallback =
    std::function<std::vector<uint8_t>(const void* inBuffer, int32_t inSize)>;
// Rewrites the text of a field before it is cut into words (it may change text freely).
using TTextIndexFilterCallback = std::function<void(
    const std::string& tableName, const std::string& fieldName, std::string& text)>;
// Decides whether one word of a field goes into the word list.
using TTextIndexTokenFilterCallback = std::function<bool(
    const std::string& tableName, const std::string& fieldName, const std::string& token)>;
// Evaluates a custom function (see TCustomFunctionHost::CustomFunction).
using TCustomFunctionCallback = std::function<std::optional<std::vector<uint8_t>>(
    std::string_view functionName, uint16_t paramCount, const TFieldDefinition* paramDefinitions,
    const uint8_t* paramValues, uint8_t& resultType, uint8_t& resultSubType)>;
// Fills the custom function definitions (at most maxCount of them).
using TGetCustomFunctionsCallback =
    std::function<void(std::vector<TFunctionDefinition>& definitions, uint16_t maxCount)>;

}  // namespace norvik
