// The replaceable hooks of the engine object: encryption, compression, text-index filters,
// custom functions, and the trigger and error hooks of record operations.
//
// Each hook is a handler installed on the engine object by its setter (the handler captures
// whatever client data it needs); an empty handler restores the built-in behaviour (Blowfish,
// zlib, no custom functions). Hooks run on the thread of the operation that calls them.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/custom_functions.h"
#include "engine/storage/blowfish.h"

namespace norvik {

class TDataCursor;
class TDataDirectory;
class TDataSession;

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

// When a record operation fires its triggers (the cursor passes the new record and the old
// one; see the cursor's record writes).
inline constexpr uint8_t TRIGGER_BEFOREINSERT = 0;
inline constexpr uint8_t TRIGGER_AFTERINSERT = 1;
inline constexpr uint8_t TRIGGER_BEFOREUPDATE = 2;
inline constexpr uint8_t TRIGGER_AFTERUPDATE = 3;
inline constexpr uint8_t TRIGGER_BEFOREDELETE = 4;
inline constexpr uint8_t TRIGGER_AFTERDELETE = 5;

// The record operation that failed, for the error hook.
inline constexpr uint8_t ERROR_EVENT_INSERT = 0;
inline constexpr uint8_t ERROR_EVENT_UPDATE = 1;
inline constexpr uint8_t ERROR_EVENT_DELETE = 3;

// The error hook's answer: raise the error, end silently, or run the whole operation again.
inline constexpr uint8_t ERROR_RESPONSE_FAIL = 0;
inline constexpr uint8_t ERROR_RESPONSE_ABORT = 1;
inline constexpr uint8_t ERROR_RESPONSE_RETRY = 2;
inline constexpr uint8_t ERROR_RESPONSE_SKIP = 3;

// Runs a trigger of a record operation: its type, where it happens, the record number and the
// new and old record buffers. The cursor is the cursor layer's object, passed through.
using TTriggerCallback = std::function<void(
    uint8_t triggerType, TDataSession* session, TDataDirectory* directory, TDataCursor* cursor,
    int32_t recordNumber, uint8_t* newRecord, uint8_t* oldRecord)>;
// Answers the failure of a record operation: sets Response to one of ERROR_RESPONSE_*.
using TErrorCallback =
    std::function<void(uint8_t errorType, TDataSession* session, TDataDirectory* directory,
                       TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
                       const std::exception& exception, uint8_t& response)>;

}  // namespace norvik
