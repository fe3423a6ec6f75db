/*
 * Opens, waits on and moves bytes through non-blocking TCP sockets, with the descriptor itself as
 * the handle. Connecting and listening both build a list of candidate addresses and take the first
 * that works, through ConnectTo or ListenOn. These inner helpers report failure as -1 with errno
 * set, and the exported functions copy errno into the layer's last error through Fail, so errno
 * has to survive any cleanup in between. Transfers return at once; a caller that gets EAGAIN waits
 * in OSSocketWait and repeats the transfer.
 */
#include "engine/library/os_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "engine/library/os_errors.h"
#include "engine/library/os_system.h"

namespace norvik {
namespace {

constexpr int kSocketFlags = SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC;

// Must run before any other call can change errno. The -1 it returns also serves the 64-bit
// results of OSSocketSend and OSSocketReceive; callers that return bool or TSocketWait drop it.
int32_t Fail() {
  OSSetLastError(errno);
  return OS_INVALID_SOCKET;
}

void SetNoDelay(int fd) {
  const int on = 1;
  OSSystem().SetSocketOption(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The exact size for the family, since sockaddr_storage is larger than either structure.
socklen_t AddressLength(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Gives an empty string for a family other than IPv4 and IPv6, because the buffer starts zeroed.
std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      inet_ntop(AF_INET, v6.sin6_addr.s6_addr + 12, text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
  }
  return text;
}

// Milliseconds left until Deadline, as poll takes them.
int PollTimeout(int64_t deadline) {
  // A deadline of 1000 at time 1500 leaves -500, which must become 0: poll takes a negative
  // timeout as a wait without end.
  const int64_t left = deadline - OSNowMilliseconds();
  return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

// Waits for a non-blocking connect of Fd to finish; 0 when it did, else -1 with errno set.
int FinishConnect(int fd, int64_t deadline) {
  switch (OSSocketWait(fd, true, deadline)) {
    case TSocketWait::TimedOut:
      errno = ETIMEDOUT;
      return -1;
    case TSocketWait::Failed:
      return -1;
    case TSocketWait::Ready:
      break;
  }
  // A connect that failed also makes the socket writable, so Ready alone proves nothing; SO_ERROR
  // holds the outcome, for example ECONNREFUSED, or 0 when connected.
  int error = 0;
  socklen_t length = sizeof error;
  if (OSSystem().GetSocketOption(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  errno = error;
  return error == 0 ? 0 : -1;
}

// Returns a connected descriptor that the caller owns, or -1 with errno set and the descriptor
// closed.
int ConnectTo(const sockaddr_storage& address, int64_t deadline) {
  TOSSystem& system = OSSystem();
  const int fd = system.Socket(address.ss_family, kSocketFlags, 0);
  if (fd < 0) return -1;
  SetNoDelay(fd);
  const auto* target = reinterpret_cast<const sockaddr*>(&address);
  if (system.Connect(fd, target, AddressLength(address)) == 0) return fd;
  if (errno == EINPROGRESS && FinishConnect(fd, deadline) == 0) return fd;
  // Close may overwrite errno, and OSSocketConnect decides by it whether to try the next address.
  const int error = errno;
  system.Close(fd);
  errno = error;
  return -1;
}

// A socket bound to Address and listening; -1 with errno set.
int ListenOn(const sockaddr_storage& address, int32_t backlog) {
  TOSSystem& system = OSSystem();
  const int fd = system.Socket(address.ss_family, kSocketFlags, 0);
  if (fd < 0) return -1;
  const int on = 1;
  const int off = 0;
  // Both options have to be set before Bind to take effect. SO_REUSEADDR lets a restarted listener
  // take its port while old connections on it linger in TIME_WAIT.
  system.SetSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.ss_family == AF_INET6) {
    system.SetSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (system.Bind(fd, reinterpret_cast<const sockaddr*>(&address), AddressLength(address)) != 0 ||
      system.Listen(fd, backlog) != 0) {
    const int error = errno;
    system.Close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int64_t OSNowMilliseconds() {
  return OSSystem().MonotonicMilliseconds();
}

int64_t OSDeadlineAfter(int64_t milliseconds) {
  return OSNowMilliseconds() + milliseconds;
}

int32_t OSSocketConnect(const std::string& host, int32_t port, int64_t deadline) {
  std::vector<sockaddr_storage> addresses;
  if (OSSystem().ResolveAddress(host, port, false, addresses) != 0) return Fail();
  for (const sockaddr_storage& address : addresses) {
    const int fd = ConnectTo(address, deadline);
    if (fd >= 0) return fd;
    // The addresses share one deadline, so once it has passed the remaining ones would have no
    // time left. Other errors, such as a refusal, move on to the next address.
    if (errno == ETIMEDOUT) break;
  }
  return Fail();
}

int32_t OSSocketListen(const std::string& address, int32_t port, int32_t backlog) {
  std::vector<sockaddr_storage> addresses;
  if (address.empty()) {
    // Every address: one IPv6 socket that takes IPv4 too, else an IPv4 one.
    sockaddr_storage any{};
    auto& v6 = reinterpret_cast<sockaddr_in6&>(any);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    addresses.push_back(any);
    sockaddr_storage anyV4{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(anyV4);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = htons(static_cast<uint16_t>(port));
    addresses.push_back(anyV4);
  } else if (OSSystem().ResolveAddress(address, port, true, addresses) != 0) {
    return Fail();
  }
  // The first candidate that listens wins. With an empty address the IPv4 socket is opened only if
  // the IPv6 one could not be, for example on a machine without IPv6.
  for (const sockaddr_storage& candidate : addresses) {
    const int fd = ListenOn(candidate, backlog);
    if (fd >= 0) return fd;
  }
  return Fail();
}

int32_t OSSocketAccept(int32_t listener, std::string& peerAddress) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  int fd;
  do {
    // An accepted socket does not inherit the listener's non-blocking mode on Linux, so the flags
    // are given again here.
    fd = OSSystem().Accept(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail();
  SetNoDelay(fd);
  peerAddress = AddressText(peer);
  return fd;
}

int64_t OSSocketSend(int32_t socket, const void* buffer, size_t count) {
  ssize_t sent;
  do {
    // Without MSG_NOSIGNAL a send on a broken connection would raise SIGPIPE, which ends the
    // process by default.
    sent = OSSystem().Send(socket, buffer, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return Fail();
  // May be less than count; sending the remainder is left to the caller.
  return sent;
}

int64_t OSSocketReceive(int32_t socket, void* buffer, size_t count) {
  ssize_t received;
  do {
    received = OSSystem().Receive(socket, buffer, count, MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return Fail();
  return received;
}

TSocketWait OSSocketWait(int32_t socket, bool forWriting, int64_t deadline) {
  pollfd entry{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  for (;;) {
    entry.revents = 0;
    const int result = OSSystem().Poll(&entry, 1, PollTimeout(deadline));
    if (result > 0) {
      // Poll reports a descriptor that is not open as an event, not as an error of its own.
      // Without this check it would pass for Ready.
      if (entry.revents & POLLNVAL) {
        errno = EBADF;
        Fail();
        return TSocketWait::Failed;
      }
      return TSocketWait::Ready;
    }
    if (result == 0) {
      if (OSNowMilliseconds() >= deadline) return TSocketWait::TimedOut;
      continue;  // poll rounds its time down: wait out the rest
    }
    // After a signal the loop polls again with the time recomputed from the deadline, so
    // interruptions do not lengthen the wait: 4 s into a 10 s wait, the next poll gets 6 s.
    if (errno != EINTR) {
      Fail();
      return TSocketWait::Failed;
    }
  }
}

bool OSSocketShutdown(int32_t socket) {
  if (OSSystem().Shutdown(socket, SHUT_RDWR) == 0) return true;
  Fail();
  return false;
}

bool OSSocketClose(int32_t socket) {
  if (OSSystem().Close(socket) == 0) return true;
  Fail();
  return false;
}

int32_t OSSocketLocalPort(int32_t socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (OSSystem().GetSocketName(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return Fail();
  }
  if (local.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
}

// Parses numeric text only and resolves no names, so "localhost" gives false.
bool OSIsLoopbackAddress(std::string_view address) {
  in_addr v4{};
  in6_addr v6{};
  // inet_pton needs a terminating zero, which a string_view does not promise.
  const std::string text(address);
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace norvik
