// Helpers of the remote layer's tests: connected stream pairs on the loopback (ephemeral
// ports, so that tests may run in parallel).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/frame_codec.h"
#include "engine/remote/socket_listener.h"
#include "engine/remote/socket_stream.h"
#include "engine/remote/tls_stream.h"
#include "engine/storage/data_session.h"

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

// One connection of a scripted server: reads requests and sends replies as a test says.
class TServerLink {
 public:
  explicit TServerLink(std::unique_ptr<TSocketStream> stream) : FStream(std::move(stream)) {}

  // Receives and opens the next request; false when the connection ended, a frame was bad or
  // nothing came for 10 s.
  bool Next();
  const TFrameHeader& Request() const { return FRequest; }
  TFrameReader& Reader() { return FReader; }
  // The frame of a reply (or callback) with Code and the values Body writes, sealed at the
  // level of the client's latest request.
  TFrameBuffer Seal(uint16_t code, const std::function<void(TFrameWriter&)>& body = {});
  bool Reply(uint16_t code, const std::function<void(TFrameWriter&)>& body = {});
  bool SendRaw(const TFrameBuffer& frame);
  TSocketStream& Stream() { return *FStream; }

 private:
  std::unique_ptr<TSocketStream> FStream;
  TFrameBuffer FFrame;
  TFrameHeader FRequest;
  TFrameReader FReader{nullptr, 0};
  uint8_t FClientLevel = 0;
};

// A server on 127.0.0.1 (an ephemeral port) that serves each connection with Script on a
// thread of its own, inside TLS when given a context.
class TScriptedServer {
 public:
  using TScript = std::function<void(TServerLink&)>;
  explicit TScriptedServer(TScript script, const TTlsContext* tls = nullptr);
  // Stops accepting, ends the open connections and waits for their threads.
  ~TScriptedServer();
  int32_t Port() const { return FListener.GetPort(); }
  // Session settings that reach this server (a 10 s time-out).
  TRemoteSessionSettings Settings() const;
  int Connections() const { return FConnections; }

 private:
  TScript FScript;
  const TTlsContext* FTls;
  TSocketListener FListener;
  std::mutex FLock;
  std::vector<TSocketStream*> FOpen;
  std::vector<std::thread> FThreads;
  std::atomic<int> FConnections{0};
};

// A small server that speaks the connection's exchanges as the protocol has them (connect,
// login with a reconnect token, reconnect with request numbers and the kept reply, logout,
// ping) and answers every other request by echoing its values back followed by the number of
// times the server has run a request of that code. A reconnect first ends the session's old
// connection and waits for it to let go, so that it answers with what the server really ran.
// Tests steer it through its fields.
struct TEchoServer {
  struct TSession {
    std::string Token;
    uint32_t LastNumber = 0;
    TFrameBuffer KeptReply;
    TServerLink* Link = nullptr;  // the connection serving it
  };
  std::mutex Lock;
  std::map<int32_t, TSession> Sessions;
  std::map<uint16_t, int> Runs;           // runs per request code
  std::vector<uint16_t> Received;         // every request code received, in order
  std::vector<uint8_t> CompressionBytes;  // of every request received
  int DropBeforeRunning = 0;  // the next so many numbered requests: connection dropped unrun
  int DropAfterRunning = 0;   // ... run, then the connection dropped before the reply
  bool KeepReplies = true;    // kept for a resend after a reconnect
  bool ClaimNotRun = false;   // a reconnect says the failed request never ran

  void Serve(TServerLink& link);
};

}  // namespace norvik::testing
