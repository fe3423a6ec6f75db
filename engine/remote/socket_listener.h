// A listening TCP socket with its own accepting thread: every connection it accepts is handed,
// as a TTcpStream, to the accept handler on that thread, which passes it on to whoever serves
// it. Stop ends the accepting (connections already handed over are not touched).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/remote/socket_stream.h"

namespace norvik {

class TSocketListener {
 public:
  using TAcceptHandler = std::function<void(std::unique_ptr<TTcpStream> connection)>;

  TSocketListener() = default;
  ~TSocketListener() { Stop(); }
  TSocketListener(const TSocketListener&) = delete;
  TSocketListener& operator=(const TSocketListener&) = delete;

  // Listens on Port (0: a free port) of Address (empty: every address). False when the
  // socket cannot be had, its error left for OSLastError.
  bool Start(const std::string& address, int32_t port, TAcceptHandler handler);
  // Stops listening and waits for the accepting thread to end.
  void Stop();

  bool GetActive() const { return FSocket >= 0; }
  // The port listened on (the one the system chose for port 0).
  int32_t GetPort() const { return FPort; }

 private:
  void AcceptLoop();

  int32_t FSocket = -1;
  int32_t FPort = 0;
  TAcceptHandler FHandler;
  std::atomic<bool> FStopping{false};
  std::thread FThread;
};

}  // namespace norvik
