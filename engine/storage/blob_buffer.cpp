/*
 * Resizes and unpacks a BLOB value held in memory; setting the size it already has leaves its
 * dirty flag alone.
 */
#include "engine/storage/blob_buffer.h"

#include <cstdint>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

void TBlobBuffer::SetSize(int32_t size) {
  if (size == GetSize()) return;
  FIsDirty = true;
  ResizeBuffer(size, FBuffer, true);
}

void TBlobBuffer::Decompress() {
  if (!Compresses() || FBuffer.empty()) return;
  FBuffer = DataEngine().Decompress(FBuffer.data(), GetSize(), INT32_MAX);
}

}  // namespace norvik
