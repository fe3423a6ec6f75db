/*
 * Runs the frame transport over loopback connections, plain and encrypted, with a frame codec at
 * both ends. The tests cover whole round trips, the key exchange, and the ways a receive ends
 * early: nothing sent, a stall, a lost peer or a refused prefix. Several of them write raw bytes
 * to the stream instead of calling SendFrame, because they need frames that are broken off or
 * malformed. Buffer capacity is checked as well as the result, since the receiver must not set
 * memory aside on the strength of an announced size.
 */
#include "engine/remote/frame_transport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/library/os_fault_system.h"
#include "engine/library/os_info.h"
#include "engine/library/os_sockets.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/remote_testutil.h"

namespace norvik {
namespace {

using testing::TLoopbackListener;
using testing::TStreamPair;

// The idle limit becomes an absolute deadline when this is called, so build the limits right
// before the receive that uses them. The frame limit stays a duration, which starts at the first
// byte.
TFrameReceiveLimits Limits(int64_t idleMilliseconds = 10000, int64_t frameMilliseconds = 10000) {
  return {.Signature = DefaultFrameSignature(),
          .IdleDeadline = OSDeadlineAfter(idleMilliseconds),
          .FrameMilliseconds = frameMilliseconds};
}

TSealOptions Seal(uint8_t level) {
  return {.ConfiguredLevel = level,
          .PeerVersion = REMOTE_ENGINE_VERSION,
          .Signature = DefaultFrameSignature()};
}

// A value large enough to take several pieces and compress well.
std::string LargeValue() {
  // Uncompressed, 300000 bytes take five pieces of up to 65536. As 7 and 26 share no factor, the
  // letters run through the whole alphabet and repeat every 26 bytes, which compresses well.
  std::string value(300000, ' ');
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + (i * 7 % 26));
  return value;
}

// Sends a request of a few values at Level, has the other end echo them back at the level the
// request named, and checks what came back.
void RoundTrip(TStreamPair& pair, uint8_t level) {
  // The other end needs its own thread: a frame this large may not fit the socket buffers, so a
  // send could block until somebody reads.
  std::thread server([&] {
    TFrameBuffer frame;
    ASSERT_EQ(ReceiveFrame(*pair.Server, frame, Limits()), TFrameReceive::Received);
    const TFrameHeader request = OpenFrame(frame, DefaultFrameSignature(), DEFAULT_MAX_FRAME_SIZE);
    EXPECT_EQ(request.Code, REQUEST_PREPARESTMT);
    TFrameReader reader(frame);
    const int32_t number = reader.UnpackInt32();
    const std::string text = reader.UnpackString();
    TFrameBuffer reply;
    TFrameWriter writer(reply);
    writer.Begin();
    writer.PackInt32(number + 1);
    writer.PackString(text);
    // The reply's level comes from the request's compression byte, which is how the client can
    // expect its own level back.
    SealFrame(reply, 0, Seal(ConfiguredCompression(request.Compression)));
    EXPECT_TRUE(SendFrame(*pair.Server, reply.data(), reply.size(), OSDeadlineAfter(10000)));
  });
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  writer.PackInt32(41);
  writer.PackString(LargeValue());
  const TFrameHeader sealed = SealFrame(frame, REQUEST_PREPARESTMT, Seal(level));
  // The body is far above 1024 bytes, so the small-body levels do not apply, and used and
  // configured levels are equal: the byte is the bare level.
  EXPECT_EQ(sealed.Compression, level);
  if (level != 0) {
    EXPECT_LT(sealed.BodySize, 100000);
  }
  int64_t reported = 0;
  EXPECT_TRUE(SendFrame(*pair.Client, frame.data(), frame.size(), OSDeadlineAfter(10000),
                        [&](int64_t done, int64_t total) {
                          EXPECT_EQ(total, sealed.TotalSize);
                          // Progress is cumulative, so the last report must equal the whole frame,
                          // header and fill included.
                          reported = done;
                        }));
  EXPECT_EQ(reported, sealed.TotalSize);
  // The request's buffer is reused for the reply, which is possible because SendFrame has finished
  // with it.
  ASSERT_EQ(ReceiveFrame(*pair.Client, frame, Limits()), TFrameReceive::Received);
  const TFrameHeader reply = OpenFrame(frame, DefaultFrameSignature(), DEFAULT_MAX_FRAME_SIZE);
  EXPECT_EQ(reply.Compression, level);
  TFrameReader reader(frame);
  EXPECT_EQ(reader.UnpackInt32(), 42);
  EXPECT_EQ(reader.UnpackString(), LargeValue());
  server.join();
}

TEST(FrameTransport, RoundTripsPlainAndEncryptedAtLevels019) {
  TLoopbackListener listener;
  const auto& client = testing::TestTlsContext(TTlsContext::TRole::Client, "shared secret");
  const auto& server = testing::TestTlsContext(TTlsContext::TRole::Server, "shared secret");
  for (uint8_t level : {0, 1, 9}) {
    SCOPED_TRACE(int{level});
    TStreamPair plain = testing::PlainPair(listener);
    RoundTrip(plain, level);
    EXPECT_FALSE(plain.Client->IsEncrypted());
    TStreamPair tls = testing::TlsPair(listener, client, server);
    ASSERT_TRUE(tls.Client && tls.Server);
    RoundTrip(tls, level);
    EXPECT_TRUE(tls.Client->IsEncrypted());
  }
}

TEST(FrameTransport, EncryptionUsesAnEphemeralKeyExchange) {
  TLoopbackListener listener;
  TStreamPair tls =
      testing::TlsPair(listener, testing::TestTlsContext(TTlsContext::TRole::Client, "k1"),
                       testing::TestTlsContext(TTlsContext::TRole::Server, "k1"));
  ASSERT_TRUE(tls.Client && tls.Server);
  // The casts are unchecked and rely on TlsPair having made TTlsStream objects.
  EXPECT_TRUE(static_cast<TTlsStream&>(*tls.Client).UsedEphemeralKey());
  EXPECT_TRUE(static_cast<TTlsStream&>(*tls.Server).UsedEphemeralKey());
}

TEST(FrameTransport, AnotherPasswordFailsTheHandshake) {
  TLoopbackListener listener;
  std::string clientError, serverError;
  TStreamPair tls = testing::TlsPair(
      listener, testing::TestTlsContext(TTlsContext::TRole::Client, "one password"),
      testing::TestTlsContext(TTlsContext::TRole::Server, "another password"), &clientError,
      &serverError);
  // Neither end may be left with a stream, and each must report the password mismatch by itself,
  // since a user may see only one side's message.
  EXPECT_FALSE(tls.Client);
  EXPECT_FALSE(tls.Server);
  EXPECT_NE(clientError.find("do not share the encryption password"), std::string::npos)
      << clientError;
  EXPECT_NE(serverError.find("do not share the encryption password"), std::string::npos)
      << serverError;
}

TEST(FrameTransport, NoPasswordHasNoKey) {
  EXPECT_EQ(DeriveConnectionKey(""), "");
  // Both ends must derive the same key: PBKDF2-HMAC-SHA-256 of the password with the fixed
  // salt and iteration count, as OpenSSL computes it.
  unsigned char expected[32];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("pass", 4,
                              reinterpret_cast<const unsigned char*>(CONNECTION_KEY_SALT.data()),
                              static_cast<int>(CONNECTION_KEY_SALT.size()),
                              CONNECTION_KEY_ITERATIONS, EVP_sha256(), 32, expected),
            1);
  // The key is raw bytes and may contain a zero, so the string is built with an explicit length of
  // 32.
  EXPECT_EQ(DeriveConnectionKey("pass"), std::string(reinterpret_cast<char*>(expected), 32));
}

TEST(FrameTransport, IdleTimeOutAndAStalledFrame) {
  TLoopbackListener listener;
  TStreamPair pair = testing::PlainPair(listener);
  TFrameBuffer frame;
  // Nothing sent: a time-out, which the caller may answer by waiting again.
  EXPECT_EQ(ReceiveFrame(*pair.Server, frame, Limits(30)), TFrameReceive::TimedOut);

  // Part of a frame, then nothing: dropped at the frame's deadline.
  TFrameBuffer whole;
  TFrameWriter(whole).Begin();
  SealFrame(whole, REQUEST_PING, Seal(0));
  // Ten bytes end inside the signature, so the receiver stalls before it knows the frame's size.
  ASSERT_TRUE(pair.Client->Write(whole.data(), 10, OSDeadlineAfter(1000)));
  const int64_t start = OSNowMilliseconds();
  // The idle limit is 10 seconds and the frame limit 150 milliseconds, so the time taken shows
  // which of them ended the wait.
  EXPECT_EQ(ReceiveFrame(*pair.Server, frame, Limits(10000, 150)), TFrameReceive::Failed);
  const int64_t took = OSNowMilliseconds() - start;
  EXPECT_GE(took, 150);
  EXPECT_LT(took, 5000);
}

TEST(FrameTransport, AnAnnouncedLargeFrameCostsOnlyWhatArrives) {
  TLoopbackListener listener;
  TStreamPair pair = testing::PlainPair(listener);
  std::vector<uint8_t> prefix(DefaultFrameSignature().v.begin(), DefaultFrameSignature().v.end());
  const int32_t total = DEFAULT_MAX_FRAME_SIZE;
  // Appends the size low byte first, as the header stores it, right after the 16 signature bytes.
  for (int i = 0; i < 4; ++i) prefix.push_back(static_cast<uint8_t>(total >> (8 * i)));
  prefix.resize(1000, 0);
  ASSERT_TRUE(pair.Client->Write(prefix.data(), prefix.size(), OSDeadlineAfter(1000)));
  // Closing the client ends the stream after 1000 bytes, so the receiver fails at once instead of
  // waiting out the frame time.
  pair.Client.reset();
  TFrameBuffer frame;
  EXPECT_EQ(ReceiveFrame(*pair.Server, frame, Limits()), TFrameReceive::Failed);
  // Two pieces are 131072 bytes; a receiver that reserved the announced 64 MiB up front would fail
  // here.
  EXPECT_LE(frame.capacity(), 2 * FRAME_TRANSFER_PIECE);
}

TEST(FrameTransport, APeerThatLeavesMidFrame) {
  TLoopbackListener listener;
  TStreamPair pair = testing::PlainPair(listener);
  TFrameBuffer whole;
  TFrameWriter(whole).Begin();
  SealFrame(whole, REQUEST_PING, Seal(0));
  // 25 bytes hold the complete 20-byte prefix and 5 more, so signature and size are accepted and
  // the break comes while the rest is read.
  ASSERT_TRUE(pair.Client->Write(whole.data(), 25, OSDeadlineAfter(1000)));
  pair.Client.reset();
  TFrameBuffer frame;
  EXPECT_EQ(ReceiveFrame(*pair.Server, frame, Limits()), TFrameReceive::Failed);
}

TEST(FrameTransport, RefusedPrefixesAllocateNothing) {
  TLoopbackListener listener;
  // Each case breaks one rule only: 1 << 30 is a multiple of 8 but over the 64 MiB limit, and 36
  // is within the limits but not a multiple of 8.
  const struct {
    const char* What;
    bool Foreign;
    int32_t Total;
  } cases[] = {{"foreign signature", true, 32},
               {"a gigabyte", false, 1 << 30},
               {"not a multiple of 8", false, 36},
               {"negative", false, -32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TStreamPair pair = testing::PlainPair(listener);
    std::vector<uint8_t> prefix(DefaultFrameSignature().v.begin(), DefaultFrameSignature().v.end());
    if (c.Foreign) prefix[3] ^= 0xFF;
    for (int i = 0; i < 4; ++i) prefix.push_back(static_cast<uint8_t>(c.Total >> (8 * i)));
    ASSERT_TRUE(pair.Client->Write(prefix.data(), prefix.size(), OSDeadlineAfter(1000)));
    // The client stays connected, so a quick failure comes from the prefix check and not from the
    // end of the stream.
    TFrameBuffer frame;
    EXPECT_EQ(ReceiveFrame(*pair.Server, frame, Limits()), TFrameReceive::Failed);
    EXPECT_LE(frame.capacity(), FRAME_BUFFER_UNIT);
  }
}

TEST(FrameTransport, ShortTransfersStillMoveWholeFrames) {
  TFaultOSSystem faults;  // outlives the listener's accepting thread
  TScopedOSSystem use(faults);
  TLoopbackListener listener;
  TStreamPair pair = testing::PlainPair(listener);
  // The limits are set only once the pair is connected, so they apply to the frame's transfer.
  // Sizes 7 and 3 do not line up with each other or with the header's fields.
  faults.LimitTransfers(TOSCall::Send, 7);
  faults.LimitTransfers(TOSCall::Receive, 3);
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  writer.PackString(std::string(1000, 'z'));
  SealFrame(frame, REQUEST_LOCATE, Seal(0));
  const TFrameBuffer sent = frame;
  // Sending and receiving on one thread works because a frame of about 1 KB fits the socket
  // buffers; a much larger one would need a second thread, as in RoundTrip.
  EXPECT_TRUE(SendFrame(*pair.Client, frame.data(), frame.size(), OSDeadlineAfter(10000)));
  TFrameBuffer received;
  ASSERT_EQ(ReceiveFrame(*pair.Server, received, Limits()), TFrameReceive::Received);
  EXPECT_EQ(received, sent);
  // The frame is over 1027 bytes, so at 3 bytes a call it takes more than 340 receives; a count
  // above 300 proves that the limit was in force.
  EXPECT_GT(faults.Count(TOSCall::Receive), 300);
}

}  // namespace
}  // namespace norvik
