// The engine's own database server: made when an engine of the server type starts, kept by
// the engine object (TDataEngine::FServer), ended when the engine stops (TDataEngine::Reset).
//
// A missing configuration file is made empty (no users, databases or allowed addresses: no one
// can connect until the application administers the server through the engine). Nothing is
// built in: without an encryption password the server takes no encrypted connection and its
// administration port stays closed, and without a configuration password the file's body is
// not enciphered (its passwords are kept only as salted hashes either way).
#pragma once

#include "engine/remote/data_server.h"

namespace norvik {

class TDataEngine;

// Makes Engine's server with Settings, then starts its administration and main ports. On a
// failure the engine keeps no server and the failure is raised.
void StartEngineServer(TDataEngine& engine, const TServerSettings& settings);

}  // namespace norvik
