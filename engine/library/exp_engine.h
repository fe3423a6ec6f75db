// What the expression language needs of the engine object: the custom-function definitions,
// the default value size of a native type and the data-file extension.
//
// The engine object lives in a higher layer; it implements TExpEngineServices and registers
// itself with SetExpressionServices when it is created (and removes itself when it is freed),
// so the parser, verifier and evaluator reach it without depending on that layer. Without a
// registered engine there are no custom functions and the data-file extension is ".dat".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

inline constexpr int MAX_FUNCNAME_SIZE = 128;
inline constexpr int MAX_NUM_FUNCPARAMS = 64;
inline constexpr int MAX_NUM_FUNCS = 1024;

struct TParamDefinition {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};

// A custom function as the application defines it; type codes are native data types.
struct TFunctionDefinition {
  std::string FunctionName;  // at most MAX_FUNCNAME_SIZE characters
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;  // parameters used: at most MAX_NUM_FUNCPARAMS
  std::array<TParamDefinition, MAX_NUM_FUNCPARAMS> ParamDefinitions{};

  int32_t GetParamCount() const { return ParamCount < MAX_NUM_FUNCPARAMS ? ParamCount : MAX_NUM_FUNCPARAMS; }
};

class TExpEngineServices {
 public:
  virtual ~TExpEngineServices() = default;

  // The first definition whose name equals Name ignoring case, or nullptr. The definition
  // stays valid until the engine is reset.
  virtual const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view Name) = 0;
  // The value size the engine gives a value of the type (custom-function results).
  virtual int32_t GetDefaultDataSize(uint8_t DataType, uint8_t SubType) = 0;
  // The extension of table data files, with its dot; qualifiers of field names lose it.
  virtual std::string GetDataFileExtension() = 0;
};

// The registered engine, or nullptr.
TExpEngineServices* ExpressionServices();
// Registers Services (nullptr removes the registration).
void SetExpressionServices(TExpEngineServices* Services);

// Registers an engine for the lifetime of the object and restores the previous one after.
class TScopedExpressionServices {
 public:
  explicit TScopedExpressionServices(TExpEngineServices* Services)
      : FPrevious(ExpressionServices()) {
    SetExpressionServices(Services);
  }
  ~TScopedExpressionServices() { SetExpressionServices(FPrevious); }
  TScopedExpressionServices(const TScopedExpressionServices&) = delete;
  TScopedExpressionServices& operator=(const TScopedExpressionServices&) = delete;

 private:
  TExpEngineServices* FPrevious;
};

// Lookups through the registered engine, with the answers given when none is registered.
const TFunctionDefinition* FindFunctionDefinition(std::string_view Name);
std::string GetExpressionDataFileExtension();

}  // namespace norvik
