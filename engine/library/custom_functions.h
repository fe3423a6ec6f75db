// Custom SQL and filter functions: the definitions that the application declares, and the
// service through which the expression parser and evaluator find and call them.
//
// The engine object (engine/storage/data_engine.h) loads the definitions when it initialises
// and implements TCustomFunctionHost; expression code, which sits below it, is handed that
// interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

struct TFieldDefinition;

inline constexpr int MAX_NUM_FUNCS = 1024;     // definitions 1 .. MAX_NUM_FUNCS - 1
inline constexpr int MAX_FUNCNAME_SIZE = 128;  // characters of a function name
inline constexpr int MAX_NUM_FUNCPARAMS = 64;  // parameters of one function

// The native type and subtype of one parameter.
struct TParamDefinition {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};

// One declared function: its name, result type and parameter types (native type codes).
struct TFunctionDefinition {
  std::string FunctionName;  // at most MAX_FUNCNAME_SIZE characters
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;  // at most MAX_NUM_FUNCPARAMS
  std::array<TParamDefinition, MAX_NUM_FUNCPARAMS> ParamDefinitions{};
};

// What expression code needs of the engine's custom functions.
class TCustomFunctionHost {
 public:
  // The first definition, in position order, whose name equals name ignoring case; null when
  // none. The definition stays valid until the engine is reset.
  virtual const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const = 0;

  // Evaluates one call: paramCount parameters described by paramDefinitions (field records)
  // with their values in paramValues. resultType and resultSubType come in as declared and
  // may be changed. The result value's bytes, or nothing for a NULL result.
  virtual std::optional<std::vector<uint8_t>> CustomFunction(
      std::string_view functionName, uint16_t paramCount, const TFieldDefinition* paramDefinitions,
      const uint8_t* paramValues, uint8_t& resultType, uint8_t& resultSubType) = 0;

 protected:
  ~TCustomFunctionHost() = default;
};

}  // namespace norvik
