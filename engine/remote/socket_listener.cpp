#include "engine/remote/socket_listener.h"

#include <cerrno>

#include "engine/library/os_errors.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"

namespace norvik {
namespace {

constexpr int32_t kBacklog = 512;
// How often the accepting thread looks whether it is to stop, and how long it rests when the
// process has run out of descriptors (or its wait failed).
constexpr int64_t kStopCheckMilliseconds = 200;
constexpr uint32_t kOutOfDescriptorsPause = 50;

}  // namespace

bool TSocketListener::Start(const std::string& address, int32_t port, TAcceptHandler handler) {
  Stop();
  FSocket = OSSocketListen(address, port, kBacklog);
  if (FSocket < 0) return false;
  FPort = OSSocketLocalPort(FSocket);
  FHandler = std::move(handler);
  FStopping = false;
  FThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void TSocketListener::Stop() {
  if (FSocket < 0) return;
  FStopping = true;
  OSSocketShutdown(FSocket);
  if (FThread.joinable()) FThread.join();
  OSSocketClose(FSocket);
  FSocket = -1;
}

void TSocketListener::AcceptLoop() {
  while (!FStopping) {
    const TSocketWait wait = OSSocketWait(FSocket, false, OSDeadlineAfter(kStopCheckMilliseconds));
    if (wait == TSocketWait::TimedOut) continue;
    if (wait == TSocketWait::Failed) {
      OSSleep(kOutOfDescriptorsPause);
      continue;
    }
    std::string peer;
    const int32_t socket = OSSocketAccept(FSocket, peer);
    if (socket >= 0) {
      FHandler(std::make_unique<TTcpStream>(socket, std::move(peer)));
    } else if (OSLastError() == EMFILE || OSLastError() == ENFILE) {
      OSSleep(kOutOfDescriptorsPause);
    }
  }
}

}  // namespace norvik
