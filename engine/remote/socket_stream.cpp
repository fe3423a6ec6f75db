/*
 * Moves bytes over a connected socket under a deadline. Reads and writes try the socket first and
 * wait only when it has nothing to give or take, so a transfer that can proceed at once does so
 * whatever the deadline. A prefixed stream hands out its stored bytes before it turns to the
 * stream it wraps.
 */
#include "engine/remote/socket_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/library/os_errors.h"
#include "engine/library/os_sockets.h"

namespace norvik {

TTcpStream::~TTcpStream() {
  std::lock_guard<std::mutex> guard(FShutdownLock);
  OSSocketClose(FSocket);
}

std::unique_ptr<TTcpStream> TTcpStream::Connect(const std::string& host, int32_t port,
                                                int64_t deadline) {
  const int32_t socket = OSSocketConnect(host, port, deadline);
  if (socket == OS_INVALID_SOCKET) return nullptr;
  return std::make_unique<TTcpStream>(socket, host);
}

int64_t TTcpStream::Read(void* buffer, size_t count, int64_t deadline) {
  for (;;) {
    const int64_t received = OSSocketReceive(FSocket, buffer, count);
    if (received > 0) return received;
    if (received == 0) return -1;  // the peer closed, or the stream was shut down
    if (OSLastError() != EAGAIN) return -1;
    switch (OSSocketWait(FSocket, false, deadline)) {
      case TSocketWait::Ready:
        break;
      case TSocketWait::TimedOut:
        return 0;
      case TSocketWait::Failed:
        return -1;
    }
  }
}

bool TTcpStream::Write(const void* buffer, size_t count, int64_t deadline) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t sent = OSSocketSend(FSocket, bytes, count);
    if (sent > 0) {
      bytes += sent;
      count -= static_cast<size_t>(sent);
      continue;
    }
    // The socket is merely full, so wait for room under the same deadline. A false result can
    // follow a partial write: the peer may already hold the first bytes.
    if (sent < 0 && OSLastError() != EAGAIN) return false;
    if (OSSocketWait(FSocket, true, deadline) != TSocketWait::Ready) return false;
  }
  return true;
}

void TTcpStream::Shutdown() {
  std::lock_guard<std::mutex> guard(FShutdownLock);
  OSSocketShutdown(FSocket);
}

int64_t TPrefixedStream::Read(void* buffer, size_t count, int64_t deadline) {
  if (FAt >= FPrefix.size()) return FStream->Read(buffer, count, deadline);
  // A read never joins prefix and stream: with a 5-byte prefix and Count 4 the calls give 4 bytes,
  // then 1, and the next goes to the stream.
  const size_t n = std::min(count, FPrefix.size() - FAt);
  std::memcpy(buffer, FPrefix.data() + FAt, n);
  FAt += n;
  return static_cast<int64_t>(n);
}

}  // namespace norvik
