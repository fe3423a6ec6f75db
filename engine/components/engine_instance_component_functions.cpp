// TNORVIKEngineInstance: custom function declarations and calls. A call's parameters reach
// the OnCustomFunction handler as a parameter list rebuilt from the evaluator's native
// records; its result goes back in the declared native type (a result that cannot be
// converted, or Null, gives NULL).
#include "engine/components/norvik_functions.h"
#include "engine/components/engine_instance_component.h"
#include "engine/components/query_params.h"
#include "engine/library/native_types.h"

namespace norvik {

namespace {

// The longest text a fixed result carries; longer texts go as a BLOB's.
constexpr size_t kFixedTextSize = 512;

}  // namespace

void TNORVIKEngineInstance::SetFunctions(const TNORVIKFunctions& value) {
  FFunctions->Assign(value);
}

void TNORVIKEngineInstance::SetOnCustomFunction(TCustomFunctionEvent value) {
  FOnCustomFunction = std::move(value);
  TCustomFunctionCallback hook;
  if (FOnCustomFunction) {
    hook = [this](std::string_view functionName, uint16_t paramCount,
                  const TFieldDefinition* paramDefinitions, const uint8_t* paramValues,
                  uint8_t& resultType, uint8_t& resultSubType) {
      return CustomFunctionCallback(functionName, paramCount, paramDefinitions, paramValues,
                                    resultType, resultSubType);
    };
  }
  Handle().SetCustomFunctionCallback(std::move(hook));
}

std::optional<std::vector<uint8_t>> TNORVIKEngineInstance::CustomFunctionCallback(
    std::string_view functionName, uint16_t paramCount, const TFieldDefinition* paramDefinitions,
    const uint8_t* paramValues, uint8_t resultType, uint8_t resultSubType) {
  if (!FOnCustomFunction) return std::nullopt;
  TNORVIKParams params;
  params.PutNativeBuffer(paramCount, paramDefinitions, paramValues);
  TVariant result = TVariant::Null();
  FOnCustomFunction(*this, std::string(functionName), params, result);
  if (result.IsClear() || result.IsArray()) return std::nullopt;

  const bool text = result.IsText();
  if (resultType == TYPE_BLOB ||
      (resultType == TYPE_ZSTRING && text && result.AsString().size() > kFixedTextSize)) {
    if (!text) return std::nullopt;
    const std::string bytes = result.AsString();
    std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
    if (resultType == TYPE_ZSTRING || resultSubType == SUBTYPE_MEMO) buffer.push_back(0);
    return buffer;
  }
  // The value converted to the declared type through a parameter of that type.
  TNORVIKParams holder;
  TNORVIKParam* param = holder.AddParam();
  param->SetNativeDataType(resultType, resultSubType);
  try {
    param->SetValue(result);
    const std::string bytes = param->GetData();
    if (bytes.empty()) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  } catch (...) {
    return std::nullopt;  // no conversion to the declared type: NULL
  }
}

}  // namespace norvik
