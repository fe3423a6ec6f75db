#include "engine/remote/engine_server.h"

#include <exception>
#include <memory>

#include "engine/storage/data_engine.h"

namespace norvik {
namespace {

// Reads the configuration, or makes an empty one when there is no file at all (a damaged or
// unreadable file stays as it is and its error is raised).
void EnsureConfiguration(const TServerSettings& settings) {
  TConfiguration configuration(settings.ConfigFileName, settings.ConfigPassword, {},
                               settings.PasswordIterations);
  try {
    configuration.ReadFromFile();
  } catch (const EConfigurationError&) {
    const std::exception_ptr reading = std::current_exception();
    try {
      configuration.CreateFile(TConfigurationData{});
    } catch (const EConfigurationError&) {
      std::rethrow_exception(reading);  // the file is there: the reading's failure stands
    }
  }
}

}  // namespace

void StartEngineServer(TDataEngine& engine, const TServerSettings& settings) {
  engine.FServer.reset();
  EnsureConfiguration(settings);
  // The engine holds its server before the ports open, so that the start's event handlers may
  // already ask it.
  engine.FServer = std::make_shared<TDataServer>(settings, TLogSink{});
  // A scheduled event's work is the engine's scheduled-event handler's.
  engine.FServer->SetScheduledEventHandler([&engine](const std::string& eventName) {
    bool completed = false;
    engine.ServerScheduledEvent(eventName, completed);
    return completed;
  });
  try {
    engine.FServer->StartAdminServer();
    engine.FServer->StartMainServer();
  } catch (...) {
    engine.FServer.reset();
    throw;
  }
}

}  // namespace norvik
