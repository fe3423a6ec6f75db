// A TCP proxy on the loopback for the server's tests and the soak program: it listens on
// 127.0.0.1 (a port the system picks), forwards each connection it accepts to a port of
// 127.0.0.1, and can drop every connection it carries at once, the way a broken network link
// drops them. It keeps a copy of the bytes that passed (both directions, as they passed) when
// asked, so that a test can look at what went over the wire.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvik::testing {

class TTcpProxy {
 public:
  // Forwards to TargetPort of 127.0.0.1; keeps at most CopyLimit bytes of the traffic (0: no
  // copy).
  explicit TTcpProxy(int32_t targetPort, size_t copyLimit = 0);
  ~TTcpProxy();
  TTcpProxy(const TTcpProxy&) = delete;
  TTcpProxy& operator=(const TTcpProxy&) = delete;

  int32_t GetPort() const { return FPort; }
  // Cuts every connection open now (both of its sides); new connections are taken as before.
  void DropConnections();
  // Connections accepted and connections dropped so far.
  int64_t GetAccepted() const { return FAccepted; }
  int64_t GetDropped() const { return FDropped; }
  // The bytes that passed so far (up to the copy's limit).
  std::vector<uint8_t> GetCopy() const;

 private:
  struct TLink;
  void Listen();
  void Pump(TLink& link, bool toServer);
  void Keep(const uint8_t* bytes, size_t count);

  const int32_t FTargetPort;
  const size_t FCopyLimit;
  int32_t FListener = -1;
  int32_t FPort = 0;
  std::atomic<bool> FStopping{false};
  std::atomic<int64_t> FAccepted{0};
  std::atomic<int64_t> FDropped{0};
  mutable std::mutex FLock;
  std::list<std::unique_ptr<TLink>> FLinks;
  std::vector<uint8_t> FCopy;
  std::thread FListenThread;
};

}  // namespace norvik::testing
