// The process's shared engine instance and the accessor DataEngine().
//
// Exactly one engine object (TDataEngine) exists per process. The shared engine instance owns
// it; storage, cursor, SQL and server code reach it only through DataEngine(). The instance is
// created on first use, so the engine object exists before any table is opened, and it is
// destroyed at process exit (resetting the engine).
//
// The dataset components wrap this instance: their engine component keeps the copy of the
// settings, the session components and the events, pushes settings and hooks into Handle(),
// and turns the engine on (Initialize) and off (Reset).
#pragma once

#include <memory>

#include "engine/storage/data_engine.h"

namespace norvik {

class TNORVIKEngineInstance {
 public:
  TNORVIKEngineInstance() : FHandle(std::make_unique<TDataEngine>()) {}
  TNORVIKEngineInstance(const TNORVIKEngineInstance&) = delete;
  TNORVIKEngineInstance& operator=(const TNORVIKEngineInstance&) = delete;

  // The engine object.
  TDataEngine& Handle() const { return *FHandle; }

 private:
  std::unique_ptr<TDataEngine> FHandle;
};

// The process's shared engine instance.
TNORVIKEngineInstance& EngineInstance();

// The process's engine object: EngineInstance().Handle().
TDataEngine& DataEngine();

}  // namespace norvik
