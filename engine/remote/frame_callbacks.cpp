/*
 * Separates callback kinds that need no answer from the rest, and starts callback bodies.
 */
#include "engine/remote/frame_callbacks.h"

namespace norvik {

bool IsOneWayCallback(uint16_t kind) {
  return kind == ckProgress || kind == ckSteppedProgress || kind == ckLog;
}

void BeginCallbackFrame(TFrameWriter& writer, uint16_t kind) {
  writer.Begin();
  writer.PackUInt16(kind);
}

}  // namespace norvik
