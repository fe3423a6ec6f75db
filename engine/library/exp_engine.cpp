/*
 * Keeps one process-wide pointer to the engine's services, without owning it, and answers lookups
 * through it.
 */
#include "engine/library/exp_engine.h"

#include <atomic>

namespace norvik {
namespace {

std::atomic<TExpEngineServices*> gExpressionServices{nullptr};

}  // namespace

TExpEngineServices* ExpressionServices() { return gExpressionServices.load(); }

void SetExpressionServices(TExpEngineServices* Services) { gExpressionServices.store(Services); }

const TFunctionDefinition* FindFunctionDefinition(std::string_view Name) {
  // Loaded once, so the null test and the call use the same pointer even if another thread changes
  // the registration in between.
  TExpEngineServices* services = ExpressionServices();
  return services ? services->GetFunctionDefinitionByName(Name) : nullptr;
}

std::string GetExpressionDataFileExtension() {
  TExpEngineServices* services = ExpressionServices();
  return services ? services->GetDataFileExtension() : ".dat";
}

}  // namespace norvik
