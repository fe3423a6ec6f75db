#include "engine/remote/remote_testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/library/engine_errors.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_transport.h"

namespace norvik::testing {

TLoopbackListener::TLoopbackListener() {
  const bool started = FListener.Start("127.0.0.1", 0, [this](std::unique_ptr<TTcpStream> c) {
    std::lock_guard<std::mutex> guard(FLock);
    FAccepted.push_back(std::move(c));
    FArrived.notify_all();
  });
  EXPECT_TRUE(started);
}

std::unique_ptr<TTcpStream> TLoopbackListener::Take() {
  std::unique_lock<std::mutex> guard(FLock);
  // The predicate is tested before the first wait, so a connection already queued is returned at
  // once.
  FArrived.wait_for(guard, std::chrono::seconds(10), [this] { return !FAccepted.empty(); });
  if (FAccepted.empty()) return nullptr;
  std::unique_ptr<TTcpStream> taken = std::move(FAccepted.front());
  FAccepted.pop_front();
  return taken;
}

std::unique_ptr<TTcpStream> TLoopbackListener::Connect() {
  return TTcpStream::Connect("127.0.0.1", Port(), OSDeadlineAfter(10000));
}

TStreamPair PlainPair(TLoopbackListener& listener) {
  TStreamPair pair;
  pair.Client = listener.Connect();
  // Take gives the oldest queued connection, so the two ends belong together only if no earlier
  // one was left untaken.
  pair.Server = listener.Take();
  return pair;
}

TStreamPair TlsPair(TLoopbackListener& listener, const TTlsContext& client,
                    const TTlsContext& server, std::string* clientError, std::string* serverError) {
  TStreamPair plain = PlainPair(listener);
  TStreamPair pair;
  std::string serverReason;
  // Each end's handshake waits for messages from the other, so both must run at once. The join
  // below comes before pair.Server and serverReason are read.
  std::thread accepting([&] {
    pair.Server =
        TTlsStream::Open(server, std::move(plain.Server), OSDeadlineAfter(10000), serverReason);
  });
  std::string clientReason;
  pair.Client =
      TTlsStream::Open(client, std::move(plain.Client), OSDeadlineAfter(10000), clientReason);
  accepting.join();
  if (clientError) *clientError = clientReason;
  if (serverError) *serverError = serverReason;
  return pair;
}

const TTlsContext& TestTlsContext(TTlsContext::TRole role, const std::string& password) {
  static std::mutex lock;
  static std::map<std::pair<TTlsContext::TRole, std::string>, std::unique_ptr<TTlsContext>> made;
  std::lock_guard<std::mutex> guard(lock);
  // The map owns each context through a pointer and drops none, so the returned reference stays
  // valid as the map grows.
  std::unique_ptr<TTlsContext>& context = made[{role, password}];
  if (!context) context = std::make_unique<TTlsContext>(role, DeriveConnectionKey(password));
  return *context;
}

bool TServerLink::Next() {
  const TFrameReceiveLimits limits{.Signature = DefaultFrameSignature(),
                                   .IdleDeadline = OSDeadlineAfter(10000),
                                   .FrameMilliseconds = 10000};
  if (ReceiveFrame(*FStream, FFrame, limits) != TFrameReceive::Received) return false;
  try {
    FRequest = OpenFrame(FFrame, DefaultFrameSignature(), DEFAULT_MAX_FRAME_SIZE);
  } catch (const ENORVIKEngineError&) {
    return false;
  }
  FClientLevel = ConfiguredCompression(FRequest.Compression);
  FReader = TFrameReader(FFrame);
  return true;
}

TFrameBuffer TServerLink::Seal(uint16_t code, const std::function<void(TFrameWriter&)>& body) {
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  if (body) body(writer);
  SealFrame(frame, code,
            {.ConfiguredLevel = FClientLevel,
             .PeerVersion = REMOTE_ENGINE_VERSION,
             .Signature = DefaultFrameSignature()});
  return frame;
}

bool TServerLink::Reply(uint16_t code, const std::function<void(TFrameWriter&)>& body) {
  return SendRaw(Seal(code, body));
}

bool TServerLink::SendRaw(const TFrameBuffer& frame) {
  return SendFrame(*FStream, frame.data(), frame.size(), OSDeadlineAfter(10000));
}

TScriptedServer::TScriptedServer(TScript script, const TTlsContext* tls)
    : FScript(std::move(script)), FTls(tls) {
  const bool started =
      FListener.Start("127.0.0.1", 0, [this](std::unique_ptr<TTcpStream> connection) {
        // Counted before the TLS handshake, so a connection whose handshake fails counts too.
        ++FConnections;
        std::lock_guard<std::mutex> guard(FLock);
        FThreads.emplace_back([this, plain = std::move(connection)]() mutable {
          std::unique_ptr<TSocketStream> stream = std::move(plain);
          if (FTls) {
            std::string error;
            stream = TTlsStream::Open(*FTls, std::move(stream), OSDeadlineAfter(10000), error);
            if (!stream) return;
          }
          TServerLink link(std::move(stream));
          {
            // Listed so that the destructor can shut the stream down under a script waiting in
            // Next. The lock is not held while the script runs.
            std::lock_guard<std::mutex> guard(FLock);
            FOpen.push_back(&link.Stream());
          }
          FScript(link);
          std::lock_guard<std::mutex> guard(FLock);
          // Taken off the list while link still owns the stream, so the destructor never finds a
          // pointer to one already destroyed.
          std::erase(FOpen, &link.Stream());
        });
      });
  EXPECT_TRUE(started);
}

TScriptedServer::~TScriptedServer() {
  FListener.Stop();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (TSocketStream* stream : FOpen) stream->Shutdown();
    // The threads are joined after the lock is released, because each needs FLock to take its
    // stream off the list.
    threads.swap(FThreads);
  }
  for (std::thread& thread : threads) thread.join();
}

TRemoteSessionSettings TScriptedServer::Settings() const {
  TRemoteSessionSettings settings;
  settings.Address = "127.0.0.1";
  settings.Port = Port();
  settings.TimeOut = 10;
  return settings;
}

void TEchoServer::Serve(TServerLink& link) {
  int32_t session = 0;
  const auto detach = [&] {
    std::lock_guard<std::mutex> guard(Lock);
    if (Sessions.count(session) && Sessions[session].Link == &link)
      Sessions[session].Link = nullptr;
  };
  // Detaches on every way out of Serve. Its step takes Lock, which works because the loop's guard
  // sits in an inner scope and is released first, even on a return that holds it.
  struct TDetach {
    std::function<void()> Step;
    ~TDetach() { Step(); }
  } detachOnExit{detach};
  while (link.Next()) {
    const uint16_t code = link.Request().Code;
    TFrameReader& reader = link.Reader();
    std::unique_lock<std::mutex> guard(Lock);
    Received.push_back(code);
    CompressionBytes.push_back(link.Request().Compression);
    switch (code) {
      case REQUEST_CONNECTPARAMS: {
        reader.UnpackInt64();
        reader.UnpackBool();
        reader.UnpackString();
        reader.UnpackInt32();
        // Sessions are not removed here, so the size gives unused numbers: 1000, then 1001.
        session = 1000 + static_cast<int32_t>(Sessions.size());
        Sessions[session] = {};
        Sessions[session].Link = &link;
        guard.unlock();
        link.Reply(0, [&](TFrameWriter& w) {
          w.PackInt32(session);
          w.PackInt64(REMOTE_ENGINE_VERSION);
          w.PackInt32(3);
        });
        break;
      }
      case REQUEST_LOGIN: {
        reader.UnpackInt32();
        const std::span<const uint8_t> block = reader.UnpackView();
        // The block's first byte is the length of the user name after it: 8, then the letters of
        // "intruder".
        const std::string user(reinterpret_cast<const char*>(block.data()) + 1, block[0]);
        if (user == "intruder") {
          guard.unlock();
          link.Reply(NORVIK_REMOTEINVLOGIN);
          break;
        }
        std::string& token = Sessions[session].Token;
        token = "token-" + std::to_string(session);
        // Padded to 16 characters: session 1000 gets "token-1000######".
        token.resize(16, '#');
        guard.unlock();
        link.Reply(0, [&](TFrameWriter& w) { w.PackString(token); });
        break;
      }
      case REQUEST_RECONNECT: {
        reader.UnpackInt64();
        const int32_t id = reader.UnpackInt32();
        reader.UnpackBool();
        reader.UnpackString();
        reader.UnpackInt32();
        const std::string token = reader.UnpackString();
        const uint32_t number = reader.UnpackUInt32();
        auto found = Sessions.find(id);
        if (found == Sessions.end() || found->second.Token != token) {
          guard.unlock();
          link.Reply(NORVIK_REMOTECONNECT);
          return;
        }
        // The shutdown makes the old connection's Next fail, and its Serve then clears Link on the
        // way out. That needs Lock, so the lock is released during each pause.
        while (found->second.Link != nullptr) {
          found->second.Link->Stream().Shutdown();
          guard.unlock();
          OSSleep(5);
          guard.lock();
          found = Sessions.find(id);
        }
        found->second.Link = &link;
        session = id;
        const TSession kept = found->second;
        const bool claimNotRun = ClaimNotRun;
        guard.unlock();
        link.Reply(0, [&](TFrameWriter& w) {
          w.PackString(kept.Token);
          // With LastNumber 5 the client is told 5, or 4 under ClaimNotRun. The kept reply follows
          // only when the client's number is that same last one.
          w.PackUInt32(claimNotRun ? kept.LastNumber - 1 : kept.LastNumber);
          if (!claimNotRun && kept.LastNumber == number && !kept.KeptReply.empty()) {
            w.Pack(kept.KeptReply.data(), static_cast<int32_t>(kept.KeptReply.size()));
          }
        });
        break;
      }
      case REQUEST_LOGOUT:
        return;
      case REQUEST_PING:
        break;
      default: {
        if (DropBeforeRunning > 0) {
          // Leaves before LastNumber moves, so a reconnect reports the request as not run.
          --DropBeforeRunning;
          return;
        }
        TSession& state = Sessions[session];
        ++state.LastNumber;
        const int runs = ++Runs[code];
        // Sealed and kept before the drop or the send, so a reconnect can still fetch it. The
        // second run of a code ends its reply with 2.
        TFrameBuffer reply = link.Seal(0, [&](TFrameWriter& w) {
          while (reader.Remaining() > 0) {
            const std::span<const uint8_t> value = reader.UnpackView();
            w.Pack(value.data(), static_cast<int32_t>(value.size()));
          }
          w.PackInt32(runs);
        });
        state.KeptReply = KeepReplies ? reply : TFrameBuffer{};
        if (DropAfterRunning > 0) {
          --DropAfterRunning;
          return;
        }
        guard.unlock();
        link.SendRaw(reply);
      }
    }
  }
}

}  // namespace norvik::testing
