// TCP sockets of the operating-system layer: the remote protocol's connections.
//
// A socket handle is the descriptor itself (OS_INVALID_SOCKET, -1, on failure), opened
// non-blocking and close-on-exec, with Nagle's delay off (a frame goes out at once). No call
// here blocks except OSSocketWait, which waits with poll() until a deadline, so a descriptor
// of any number works and no wait is without an end. Deadlines are milliseconds of the
// monotonic clock (OSDeadlineAfter).
//
// Nothing here raises: failures return -1, false or TSocketWait::Failed and leave the native
// error for OSLastError (os_errors.h); the remote layer raises it as a socket error. Every
// system call goes through the active TOSSystem, so a test's fault double can fail, cut short,
// cut off or delay sends and receives.
//
// A descriptor is closed only by its owner; another thread that must end a connection shuts
// it down (OSSocketShutdown), which wakes the owner's wait and makes its next transfer fail,
// so a descriptor number is never reused under a thread that still uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

inline constexpr int32_t OS_INVALID_SOCKET = -1;

// The monotonic clock's milliseconds now, and a deadline that many milliseconds ahead.
int64_t OSNowMilliseconds();
int64_t OSDeadlineAfter(int64_t milliseconds);

// Connects to Port of Host (a name or a numeric IPv4 or IPv6 address), trying each address
// that the name resolves to until one answers or the deadline passes (ETIMEDOUT).
int32_t OSSocketConnect(const std::string& host, int32_t port, int64_t deadline);

// A socket listening on Port (0: a free port the system picks, see OSSocketLocalPort) of
// Address (empty: every address of the machine, IPv4 and IPv6).
int32_t OSSocketListen(const std::string& address, int32_t port, int32_t backlog);

// The next connection waiting on a listening socket, with the peer's numeric address (an IPv4
// address also when it came through an IPv6 socket). -1 with EAGAIN when none waits.
int32_t OSSocketAccept(int32_t listener, std::string& peerAddress);

// Sends what the socket takes now: the bytes sent, or -1 (EAGAIN when its buffer is full,
// EPIPE when the connection is gone; never a signal).
int64_t OSSocketSend(int32_t socket, const void* buffer, size_t count);

// Receives what has arrived: the bytes read, 0 at the end of the stream (the peer closed or
// the socket was shut down), -1 (EAGAIN when nothing has arrived).
int64_t OSSocketReceive(int32_t socket, void* buffer, size_t count);

enum class TSocketWait : uint8_t {
  Ready,     // the socket can be read (written) now, or has failed or been shut down: the
             // transfer that follows tells which
  TimedOut,  // the deadline passed first
  Failed,    // the wait itself failed
};

// Waits until the socket can be read (ForWriting false) or written, or the deadline passes.
TSocketWait OSSocketWait(int32_t socket, bool forWriting, int64_t deadline);

// Ends both directions of the connection; safe from any thread while the owner still holds
// the descriptor.
bool OSSocketShutdown(int32_t socket);
bool OSSocketClose(int32_t socket);

// The local port of a socket (the port a listener with port 0 was given); -1 on failure.
int32_t OSSocketLocalPort(int32_t socket);

// True for an address of the loopback network (127.0.0.0/8, ::1 and ::ffff:127.x.x.x).
bool OSIsLoopbackAddress(std::string_view address);

}  // namespace norvik
