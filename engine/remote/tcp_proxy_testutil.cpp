/*
 * Carries TCP connections between test clients and a local port, so that a test can break them or
 * look at their bytes. One thread accepts and opens the matching connection to the target, and two
 * pump threads per link copy the bytes, one in each direction. FLock guards the list of links and
 * the kept copy. Links are joined and closed outside that lock, because a pump takes it for each
 * block it copies.
 */
#include "engine/remote/tcp_proxy_testutil.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "engine/library/os_errors.h"
#include "engine/library/os_sockets.h"

namespace norvik::testing {

namespace {

constexpr int64_t kPollMilliseconds = 100;
constexpr int64_t kConnectMilliseconds = 5000;

}  // namespace

// One connection carried: the client's side, the server's side and a thread for each
// direction. Its sockets are closed only once both threads are gone.
struct TTcpProxy::TLink {
  int32_t Client = -1;
  int32_t Server = -1;
  // How many of the two pumps have finished; at 2 the link can be collected.
  std::atomic<int> Ended{0};
  bool Dropped = false;
  std::thread ToServer, ToClient;

  void Cut() const {
    OSSocketShutdown(Client);
    OSSocketShutdown(Server);
  }
  // Joins both pumps, so it must not run on one of them. The shutdown comes first to wake a pump
  // that waits on a socket.
  void Finish() {
    Cut();
    if (ToServer.joinable()) ToServer.join();
    if (ToClient.joinable()) ToClient.join();
    OSSocketClose(Client);
    OSSocketClose(Server);
  }
};

TTcpProxy::TTcpProxy(int32_t targetPort, size_t copyLimit)
    : FTargetPort(targetPort), FCopyLimit(copyLimit) {
  FListener = OSSocketListen("127.0.0.1", 0, 256);
  if (FListener == OS_INVALID_SOCKET) throw std::runtime_error("the proxy cannot listen");
  FPort = OSSocketLocalPort(FListener);
  FListenThread = std::thread([this] { Listen(); });
}

TTcpProxy::~TTcpProxy() {
  FStopping = true;
  // The accepting thread goes first, so no link can be added after the list is taken over below.
  FListenThread.join();
  std::list<std::unique_ptr<TLink>> links;
  {
    std::lock_guard<std::mutex> guard(FLock);
    links.swap(FLinks);
  }
  for (const auto& link : links) link->Finish();
  OSSocketClose(FListener);
}

void TTcpProxy::DropConnections() {
  std::lock_guard<std::mutex> guard(FLock);
  for (const auto& link : FLinks) {
    // A link already cut stays listed until the accepting thread collects it; the flag keeps a
    // second call from counting it again.
    if (link->Ended == 2 || link->Dropped) continue;
    link->Dropped = true;
    link->Cut();
    ++FDropped;
  }
}

std::vector<uint8_t> TTcpProxy::GetCopy() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FCopy;
}

void TTcpProxy::Keep(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> guard(FLock);
  // With a limit of 1000 and 900 bytes kept, a block of 300 adds its first 100; after that the
  // room is 0.
  const size_t room = FCopyLimit - FCopy.size();
  FCopy.insert(FCopy.end(), bytes, bytes + std::min(count, room));
}

void TTcpProxy::Listen() {
  while (!FStopping) {
    // Links whose both directions ended go.
    std::list<std::unique_ptr<TLink>> ended;
    {
      std::lock_guard<std::mutex> guard(FLock);
      for (auto at = FLinks.begin(); at != FLinks.end();) {
        if ((*at)->Ended == 2) {
          ended.push_back(std::move(*at));
          at = FLinks.erase(at);
        } else {
          ++at;
        }
      }
    }
    for (const auto& link : ended) link->Finish();
    if (OSSocketWait(FListener, false, OSDeadlineAfter(kPollMilliseconds)) != TSocketWait::Ready)
      continue;
    std::string peer;
    const int32_t client = OSSocketAccept(FListener, peer);
    if (client == OS_INVALID_SOCKET) continue;
    const int32_t server =
        OSSocketConnect("127.0.0.1", FTargetPort, OSDeadlineAfter(kConnectMilliseconds));
    if (server == OS_INVALID_SOCKET) {
      OSSocketClose(client);
      continue;
    }
    ++FAccepted;
    auto link = std::make_unique<TLink>();
    link->Client = client;
    link->Server = server;
    // The reference stays valid after the move, since the list then owns the same object and only
    // this thread takes links out while it runs.
    TLink& made = *link;
    {
      std::lock_guard<std::mutex> guard(FLock);
      FLinks.push_back(std::move(link));
    }
    made.ToServer = std::thread([this, &made] { Pump(made, true); });
    made.ToClient = std::thread([this, &made] { Pump(made, false); });
  }
}

void TTcpProxy::Pump(TLink& link, bool toServer) {
  const int32_t from = toServer ? link.Client : link.Server;
  const int32_t to = toServer ? link.Server : link.Client;
  std::vector<uint8_t> buffer(64 * 1024);
  bool open = true;
  while (open && !FStopping) {
    const TSocketWait wait = OSSocketWait(from, false, OSDeadlineAfter(kPollMilliseconds));
    if (wait == TSocketWait::TimedOut) continue;
    if (wait == TSocketWait::Failed) break;
    const int64_t received = OSSocketReceive(from, buffer.data(), buffer.size());
    if (received < 0 && OSLastError() == EAGAIN) continue;
    if (received <= 0) break;
    // Copied before forwarding, so the copy may hold bytes the other side never received.
    Keep(buffer.data(), static_cast<size_t>(received));
    for (int64_t sent = 0; sent < received && open && !FStopping;) {
      const int64_t now =
          OSSocketSend(to, buffer.data() + sent, static_cast<size_t>(received - sent));
      if (now > 0) {
        sent += now;
      } else if (now < 0 && OSLastError() == EAGAIN) {
        // A full receiver is not an error: a timeout keeps the link open and the send is tried
        // again, after another look at FStopping.
        open = OSSocketWait(to, true, OSDeadlineAfter(kPollMilliseconds)) != TSocketWait::Failed;
      } else {
        open = false;
      }
    }
  }
  // One side gone ends the other as well.
  link.Cut();
  ++link.Ended;
}

}  // namespace norvik::testing
