/*
 * Exercises the socket calls over real loopback connections, first against the plain system and
 * then with a fault system installed that shortens, fails, delays or cuts transfers. Most tests
 * start from TLoopbackPair, which owns a listener and both ends of one connection and closes them
 * when the test ends. Sends go straight to the calls under test, while ReceiveAll gathers expected
 * bytes, since a stream may deliver them in pieces. Waits that should succeed carry deadlines of
 * seconds, so a fault shows as a failed expectation and not as a hang.
 */
#include "engine/library/os_sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/os_errors.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sync.h"
#include "engine/library/os_system.h"

namespace norvik {
namespace {

// A connected pair on the loopback: a listener on an ephemeral port, a client and the
// accepted end.
struct TLoopbackPair {
  int32_t Listener = OS_INVALID_SOCKET;
  int32_t Client = OS_INVALID_SOCKET;
  int32_t Server = OS_INVALID_SOCKET;
  std::string PeerAddress;

  // One thread can do all of this because the kernel completes the handshake from the listener's
  // backlog: the connect finishes before anyone accepts. The wait comes before the accept because
  // the accept does not block.
  TLoopbackPair() {
    Listener = OSSocketListen("127.0.0.1", 0, 16);
    EXPECT_GE(Listener, 0);
    Client = OSSocketConnect("127.0.0.1", OSSocketLocalPort(Listener), OSDeadlineAfter(5000));
    EXPECT_GE(Client, 0);
    EXPECT_EQ(OSSocketWait(Listener, false, OSDeadlineAfter(5000)), TSocketWait::Ready);
    Server = OSSocketAccept(Listener, PeerAddress);
    EXPECT_GE(Server, 0);
  }
  ~TLoopbackPair() {
    // Handles that were never opened stay OS_INVALID_SOCKET and are skipped.
    for (int32_t socket : {Server, Client, Listener}) {
      if (socket >= 0) OSSocketClose(socket);
    }
  }
};

// Receives exactly Count bytes (or what comes before the end of the stream or a deadline).
std::string ReceiveAll(int32_t socket, size_t count) {
  std::string text;
  const int64_t deadline = OSDeadlineAfter(5000);
  while (text.size() < count) {
    if (OSSocketWait(socket, false, deadline) != TSocketWait::Ready) break;
    char buffer[256];
    const int64_t got =
        OSSocketReceive(socket, buffer, std::min(sizeof buffer, count - text.size()));
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

TEST(OSSockets, ConnectSendReceiveAndEndOfStream) {
  TLoopbackPair pair;
  EXPECT_EQ(pair.PeerAddress, "127.0.0.1");
  EXPECT_EQ(OSSocketSend(pair.Client, "hello", 5), 5);
  EXPECT_EQ(ReceiveAll(pair.Server, 5), "hello");
  // Nothing waiting: the receive says so instead of blocking.
  char byte;
  EXPECT_EQ(OSSocketReceive(pair.Server, &byte, 1), -1);
  EXPECT_EQ(OSLastError(), EAGAIN);
  // Shutdown, not close: the descriptor stays with the pair, whose destructor closes it once.
  ASSERT_TRUE(OSSocketShutdown(pair.Client));
  EXPECT_EQ(OSSocketWait(pair.Server, false, OSDeadlineAfter(5000)), TSocketWait::Ready);
  EXPECT_EQ(OSSocketReceive(pair.Server, &byte, 1), 0);
}

TEST(OSSockets, WaitEndsAtItsDeadline) {
  TLoopbackPair pair;
  // Taken before the wait, so the check below compares the clock with the very deadline that was
  // passed.
  const int64_t start = OSNowMilliseconds();
  EXPECT_EQ(OSSocketWait(pair.Server, false, start + 50), TSocketWait::TimedOut);
  EXPECT_GE(OSNowMilliseconds(), start + 50);
}

TEST(OSSockets, ShutdownFromAnotherThreadWakesAWait) {
  TLoopbackPair pair;
  std::thread stopper([&] {
    // The pause makes it likely that the main thread is already waiting. If it is not, the wait
    // finds the socket shut down and still returns Ready, so the result does not depend on timing.
    OSSleep(20);
    OSSocketShutdown(pair.Server);
  });
  EXPECT_EQ(OSSocketWait(pair.Server, false, OSDeadlineAfter(10000)), TSocketWait::Ready);
  char byte;
  EXPECT_EQ(OSSocketReceive(pair.Server, &byte, 1), 0);
  // The thread uses pair by reference and must end before pair is destroyed.
  stopper.join();
}

TEST(OSSockets, ConnectFailuresAreReported) {
  // A port nobody listens on: the listener is closed before the connect.
  const int32_t listener = OSSocketListen("127.0.0.1", 0, 1);
  // The port has to be read while the listener is still open.
  const int32_t port = OSSocketLocalPort(listener);
  OSSocketClose(listener);
  EXPECT_EQ(OSSocketConnect("127.0.0.1", port, OSDeadlineAfter(5000)), OS_INVALID_SOCKET);
  EXPECT_EQ(OSLastError(), ECONNREFUSED);
  EXPECT_EQ(OSSocketConnect("no-such-host.invalid", port, OSDeadlineAfter(5000)),
            OS_INVALID_SOCKET);
  // The .invalid domain is reserved and has no hosts. Only a non-zero error is checked, because
  // which one is set depends on how the resolver fails.
  EXPECT_NE(OSLastError(), 0);
}

TEST(OSSockets, DescriptorsAbove1024Work) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // 1600 leaves room above the descriptor number 1500 used below. A hard limit under that skips
  // the test; a low soft limit is raised.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1600) GTEST_SKIP();
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 1600) {
    limit.rlim_cur = 1600;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  TLoopbackPair pair;
  // Move the accepted end to a descriptor number that select() could not take.
  const int high = ::fcntl(pair.Server, F_DUPFD_CLOEXEC, 1500);
  ASSERT_GE(high, 1500) << "needs a descriptor limit above 1500";
  // The duplicate refers to the same open socket, so closing the old number leaves the connection
  // up. Storing the new one in pair hands it to the destructor.
  OSSocketClose(pair.Server);
  pair.Server = high;
  EXPECT_EQ(OSSocketWait(pair.Server, false, OSNowMilliseconds() + 20), TSocketWait::TimedOut);
  EXPECT_EQ(OSSocketSend(pair.Client, "x", 1), 1);
  EXPECT_EQ(ReceiveAll(pair.Server, 1), "x");
}

TEST(OSSockets, ListenOnEveryAddressTakesIPv4) {
  const int32_t listener = OSSocketListen("", 0, 4);
  ASSERT_GE(listener, 0);
  const int32_t client =
      OSSocketConnect("127.0.0.1", OSSocketLocalPort(listener), OSDeadlineAfter(5000));
  ASSERT_GE(client, 0);
  ASSERT_EQ(OSSocketWait(listener, false, OSDeadlineAfter(5000)), TSocketWait::Ready);
  std::string peer;
  const int32_t server = OSSocketAccept(listener, peer);
  EXPECT_EQ(peer, "127.0.0.1");
  for (int32_t socket : {server, client, listener}) OSSocketClose(socket);
}

TEST(OSSockets, LoopbackAddresses) {
  const struct {
    const char* Address;
    bool Loopback;
  } cases[] = {{"127.0.0.1", true},        {"127.8.9.10", true}, {"::1", true},
               {"::ffff:127.0.0.1", true}, {"10.0.0.1", false},  {"::ffff:10.0.0.1", false},
               {"fe80::1", false},         {"localhost", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(OSIsLoopbackAddress(c.Address), c.Loopback) << c.Address;
}

TEST(OSSocketFaults, FailCutShortCutOffAndDelay) {
  TLoopbackPair pair;
  // Declared after pair, and before use, so that destruction runs the other way: use goes first,
  // while faults still exists, and pair closes its sockets last.
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);

  // Cut short: a send moves at most 3 bytes.
  faults.LimitTransfers(TOSCall::Send, 3);
  EXPECT_EQ(OSSocketSend(pair.Client, "abcdef", 6), 3);
  // A limit of 0 lifts the cap and does not mean zero bytes: the one-byte sends below still expect
  // 1.
  faults.LimitTransfers(TOSCall::Send, 0);
  EXPECT_EQ(ReceiveAll(pair.Server, 3), "abc");

  // Failed: the next send fails with the armed error.
  faults.FailAfter(TOSCall::Send, 0, ECONNRESET, 1);
  EXPECT_EQ(OSSocketSend(pair.Client, "x", 1), -1);
  EXPECT_EQ(OSLastError(), ECONNRESET);

  // Delayed: each receive waits first.
  faults.DelayCalls(TOSCall::Receive, 30);
  EXPECT_EQ(OSSocketSend(pair.Client, "y", 1), 1);
  const int64_t start = OSNowMilliseconds();
  EXPECT_EQ(ReceiveAll(pair.Server, 1), "y");
  EXPECT_GE(OSNowMilliseconds() - start, 30);
  faults.DelayCalls(TOSCall::Receive, 0);

  // Cut off: the second send from now finds the connection gone, and stays so.
  faults.CutAfter(TOSCall::Send, 1);
  EXPECT_EQ(OSSocketSend(pair.Client, "z", 1), 1);
  EXPECT_EQ(OSSocketSend(pair.Client, "z", 1), -1);
  EXPECT_EQ(OSLastError(), EPIPE);
  EXPECT_EQ(OSSocketSend(pair.Client, "z", 1), -1);
  // Counts calls, not successes: "abcdef", "x", "y" and three times "z" make 6, including the one
  // that failed and the two after the cut.
  EXPECT_EQ(faults.Count(TOSCall::Send), 6);

  // A receive's cut loses what had arrived before it, and the link stays cut.
  TLoopbackPair other;
  EXPECT_EQ(OSSocketSend(other.Server, "late", 4), 4);
  // Makes sure the 4 bytes have arrived before the cut is armed, so the 0 below shows that waiting
  // data is dropped.
  ASSERT_EQ(OSSocketWait(other.Client, false, OSDeadlineAfter(5000)), TSocketWait::Ready);
  faults.CutAfter(TOSCall::Receive, 0);
  char byte = 0;
  EXPECT_EQ(OSSocketReceive(other.Client, &byte, 1), 0);
  EXPECT_EQ(OSSocketReceive(other.Client, &byte, 1), 0);
  // The cut was armed for receives, yet a send on the same socket fails too.
  EXPECT_EQ(OSSocketSend(other.Client, "x", 1), -1);
}

// A fault armed for the main thread must neither hit nor count the calls of another thread.
TEST(OSSocketFaults, LimitedToOneThread) {
  TLoopbackPair pair;
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  faults.LimitToThread(OSGetThreadID());
  faults.FailAfter(TOSCall::Send, 0, EIO);
  std::thread other([&] { EXPECT_EQ(OSSocketSend(pair.Server, "o", 1), 1); });
  // The other thread's send is finished before the main thread's, so an armed fault that ignored
  // the thread limit would have struck it first.
  other.join();
  EXPECT_EQ(OSSocketSend(pair.Client, "m", 1), -1);
  EXPECT_EQ(faults.Count(TOSCall::Send), 1);
  EXPECT_EQ(ReceiveAll(pair.Client, 1), "o");
}

}  // namespace
}  // namespace norvik
