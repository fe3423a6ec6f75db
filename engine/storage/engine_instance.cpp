/*
 * The shared engine is a function-local static, so the first call constructs it, once, even when
 * threads race.
 */
#include "engine/storage/engine_instance.h"

namespace norvik {

TSharedEngine& SharedEngine() {
  static TSharedEngine engine;
  return engine;
}

TDataEngine& DataEngine() {
  return SharedEngine().Handle();
}

TBufferPool& RecordBufferPool() {
  return SharedEngine().RecordBuffers();
}

}  // namespace norvik
