#include "engine/remote/remote_testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/library/os_sockets.h"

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
  pair.Server = listener.Take();
  return pair;
}

TStreamPair TlsPair(TLoopbackListener& listener, const TTlsContext& client,
                    const TTlsContext& server, std::string* clientError, std::string* serverError) {
  TStreamPair plain = PlainPair(listener);
  TStreamPair pair;
  std::string serverReason;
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
  std::unique_ptr<TTlsContext>& context = made[{role, password}];
  if (!context) context = std::make_unique<TTlsContext>(role, DeriveConnectionKey(password));
  return *context;
}

}  // namespace norvik::testing
