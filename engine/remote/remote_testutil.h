// Helpers of the remote layer's tests: connected stream pairs on the loopback (ephemeral
// ports, so that tests may run in parallel).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/remote/socket_listener.h"
#include "engine/remote/socket_stream.h"
#include "engine/remote/tls_stream.h"

namespace norvik::testing {

// A listener on 127.0.0.1 that keeps what it accepts for the test to take.
class TLoopbackListener {
 public:
  TLoopbackListener();
  int32_t Port() const { return FListener.GetPort(); }
  // The next accepted connection (waits up to 10 s; nullptr when none came).
  std::unique_ptr<TTcpStream> Take();
  // A client connection to the listener.
  std::unique_ptr<TTcpStream> Connect();

 private:
  TSocketListener FListener;
  std::mutex FLock;
  std::condition_variable FArrived;
  std::deque<std::unique_ptr<TTcpStream>> FAccepted;
};

// A plain pair: Client and Server ends of one loopback connection.
struct TStreamPair {
  std::unique_ptr<TSocketStream> Client;
  std::unique_ptr<TSocketStream> Server;
};
TStreamPair PlainPair(TLoopbackListener& listener);
// A TLS pair whose ends derive their keys from the two passwords; an end whose handshake
// failed is nullptr and its reason is in ClientError (ServerError).
TStreamPair TlsPair(TLoopbackListener& listener, const TTlsContext& client,
                    const TTlsContext& server, std::string* clientError = nullptr,
                    std::string* serverError = nullptr);

// Contexts keyed by a test password, derived once per process and password.
const TTlsContext& TestTlsContext(TTlsContext::TRole role, const std::string& password);

}  // namespace norvik::testing
