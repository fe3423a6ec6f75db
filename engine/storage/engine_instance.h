// The process's shared engine and the accessor DataEngine().
//
// Exactly one engine object (TDataEngine) exists per process. The shared engine owns it;
// storage, cursor, SQL and server code reach it only through DataEngine(). It is created on
// first use, so the engine object exists before any table is opened, and it is destroyed at
// process exit (resetting the engine). The shared engine also owns the pool of record buffers
// that dropped caches leave (buffer_pool.h); the pool outlives the engine object, whose reset
// at exit closes the last tables into it.
//
// The components' engine instance (engine/components/engine_instance_component.h) wraps it: it keeps the
// copy of the settings, the session components and the events, pushes settings and hooks into
// the engine object, and turns the engine on (Initialize) and off (Reset).
#pragma once

#include <memory>

#include "engine/storage/buffer_pool.h"
#include "engine/storage/data_engine.h"

namespace norvik {

class TSharedEngine {
 public:
  TSharedEngine()
      : FRecordBuffers(RECORD_BUFFER_POOL_BYTES), FHandle(std::make_unique<TDataEngine>()) {}
  TSharedEngine(const TSharedEngine&) = delete;
  TSharedEngine& operator=(const TSharedEngine&) = delete;

  // The engine object.
  TDataEngine& Handle() const { return *FHandle; }
  // The record buffers that dropped caches left.
  TBufferPool& RecordBuffers() { return FRecordBuffers; }

 private:
  // Declared first: destroyed after the engine object.
  TBufferPool FRecordBuffers;
  std::unique_ptr<TDataEngine> FHandle;
};

// The process's shared engine.
TSharedEngine& SharedEngine();

// The process's engine object: SharedEngine().Handle().
TDataEngine& DataEngine();

// The process's pool of record buffers: SharedEngine().RecordBuffers().
TBufferPool& RecordBufferPool();

}  // namespace norvik
