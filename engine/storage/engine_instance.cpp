#include "engine/storage/engine_instance.h"

namespace norvik {

TNORVIKEngineInstance& EngineInstance() {
  static TNORVIKEngineInstance instance;
  return instance;
}

TDataEngine& DataEngine() {
  return EngineInstance().Handle();
}

}  // namespace norvik
