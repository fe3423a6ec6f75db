/*
 * Checks frame sealing and opening, value packing, error replies and callback frames against bytes
 * assembled independently of the code under test. The helpers LE32, Cat, Text and Zlib build
 * bodies, and HandFrame wraps a body in a header and zero fill. Writing tests compare a sealed
 * frame with such a frame byte for byte; reading tests feed hand-built frames to OpenFrame and
 * then to a TFrameReader. Refusals go through ExpectEngineError, which requires a particular
 * engine error code.
 */
#include "engine/remote/frame_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/frame_errors.h"

namespace norvik {
namespace {

using TBytes = std::vector<uint8_t>;

const TMD5Digest& Signature() {
  return DefaultFrameSignature();
}

// Shifts on the unsigned value give the same byte order on any host and work for negatives: -5
// becomes FB FF FF FF. Not using PutInt32 keeps the expected bytes independent of the writer.
TBytes LE32(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Matches what PackString should write: "ab" becomes 02 00 00 00 61 62.
TBytes Text(std::string_view text) {
  return Cat({LE32(static_cast<int32_t>(text.size())), TBytes(text.begin(), text.end())});
}

// A frame built by hand from the header table: signature, total size, compression byte,
// code, body size, the body as given and zero fill.
TBytes HandFrame(uint8_t compression, uint16_t code, const TBytes& body) {
  const auto unfilled = static_cast<int32_t>(FRAME_HEADER_SIZE + body.size());
  // Rounds up to a multiple of 8: an empty body gives 27 and so 32, while a 9-byte body gives 36
  // and so 40.
  const int32_t total = (unfilled + 7) / 8 * 8;
  TBytes frame(Signature().v.begin(), Signature().v.end());
  frame = Cat({frame,
               LE32(total),
               {compression},
               {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)},
               LE32(static_cast<int32_t>(body.size())),
               body});
  frame.resize(static_cast<size_t>(total), 0);
  return frame;
}

TBytes Zlib(const TBytes& plain, int level) {
  // compress2 takes the room available in size and replaces it with the bytes actually written, so
  // the buffer starts at the worst case and is cut afterwards.
  uLongf size = compressBound(plain.size());
  TBytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), level), Z_OK);
  out.resize(size);
  return out;
}

TSealOptions Options(uint8_t level, TEngineVersion peer = REMOTE_ENGINE_VERSION) {
  return {.ConfiguredLevel = level, .PeerVersion = peer, .Signature = Signature()};
}

// Fails when the step finishes without raising, or raises an engine error with another code. Any
// other exception type is not caught here and escapes to the test framework, which reports it as a
// failure.
void ExpectEngineError(TErrorCode code, const std::function<void()>& step) {
  try {
    step();
    ADD_FAILURE() << "no error";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), code);
  }
}

TEST(FrameCodec, EmptyRequestIs32Bytes) {
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  const TFrameHeader header = SealFrame(frame, REQUEST_PING, Options(6));
  EXPECT_EQ(header.TotalSize, 32);
  // Byte 60 records a configured level of 6 in the tens and no compression used in the units,
  // since an empty body is sent as it is.
  EXPECT_EQ(frame, HandFrame(60, REQUEST_PING, {}));
}

TEST(FrameCodec, ValuesAndFillByHand) {
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  writer.PackInt32(7);
  writer.PackString("ab");
  writer.PackBool(true);
  writer.PackUInt16(0x1234);
  writer.PackInt64(43100);
  writer.PackDouble(1.5);
  SealFrame(frame, REQUEST_TABLEEXISTS, Options(0));
  // The six values take 8, 6, 5, 6, 12 and 12 bytes, 49 in all. With the header that makes 76, so
  // the sealed frame is 80 bytes with 4 of fill. 43100 is 0xA85C, hence 5C A8 first, and the
  // double 1.5 ends in F8 3F.
  const TBytes body = Cat({LE32(4),
                           LE32(7),
                           Text("ab"),
                           LE32(1),
                           {1},
                           LE32(2),
                           {0x34, 0x12},
                           LE32(8),
                           {0x5C, 0xA8, 0, 0, 0, 0, 0, 0},
                           LE32(8),
                           {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}});
  EXPECT_EQ(frame, HandFrame(0, REQUEST_TABLEEXISTS, body));

  const TFrameHeader opened = OpenFrame(frame, Signature(), DEFAULT_MAX_FRAME_SIZE);
  // Opening drops the 4 fill bytes, so the total falls from 80 to 76 and is no longer a multiple
  // of 8.
  EXPECT_EQ(opened.TotalSize, FRAME_HEADER_SIZE + static_cast<int32_t>(body.size()));
  TFrameReader reader(frame);
  EXPECT_EQ(reader.UnpackInt32(), 7);
  EXPECT_EQ(reader.UnpackString(), "ab");
  EXPECT_TRUE(reader.UnpackBool());
  EXPECT_EQ(reader.UnpackUInt16(), 0x1234);
  EXPECT_EQ(reader.UnpackInt64(), 43100);
  EXPECT_EQ(reader.UnpackDouble(), 1.5);
  // The fill lies outside the readable part.
  EXPECT_EQ(reader.Remaining(), 0);
  // With nothing left, even the 4-byte length cannot be read.
  ExpectEngineError(NORVIK_UNCOMPRESS, [&] { reader.Skip(); });
}

TEST(FrameCodec, CompressedBodiesAgainstZlib) {
  // Configured 6 against a current peer: 17 bytes at level 1 (byte 61), 1025 at 6 (byte 6).
  for (const auto& [size, level, byte] : {std::tuple{17, 1, 61}, std::tuple{1025, 6, 6}}) {
    // Packing adds a 4-byte length, so values of 13 and 1021 bytes make bodies of 17 and 1025.
    TBytes value(static_cast<size_t>(size) - 4, 'q');
    // Every seventh byte is varied so that the value is not one long run; the cast wraps indexes
    // above 255, so position 259 holds 3.
    for (size_t i = 0; i < value.size(); i += 7) value[i] = static_cast<uint8_t>(i);
    TFrameBuffer frame;
    TFrameWriter writer(frame);
    writer.Begin();
    writer.Pack(value.data(), static_cast<int32_t>(value.size()));
    SealFrame(frame, REQUEST_LOCATE, Options(6));
    const TBytes body = Cat({LE32(static_cast<int32_t>(value.size())), value});
    // Equality here needs the engine to produce the same stream as compress2 at the same level,
    // not merely one that inflates to the same body.
    EXPECT_EQ(frame, HandFrame(static_cast<uint8_t>(byte), REQUEST_LOCATE, Zlib(body, level)))
        << size;
    OpenFrame(frame, Signature(), DEFAULT_MAX_FRAME_SIZE);
    // The view outlives the temporary reader because it points into frame, which stays unchanged
    // until the comparison.
    const std::span<const uint8_t> read = TFrameReader(frame).UnpackView();
    EXPECT_EQ(TBytes(read.begin(), read.end()), value);
  }
}

TEST(FrameCodec, OpensHandBuiltCompressedFrames) {
  // The second value is an int32 spelled out by hand: its length, 4, then -5.
  const TBytes body = Cat({Text("a compressed value"), LE32(4), LE32(-5)});
  // The units digit is the level used and the tens digit the configured one, so 63 means used 3,
  // configured 6, and 19 means used 9, configured 1. A single digit stands for both.
  for (uint8_t byte : {3, 63, 9, 19}) {
    TFrameBuffer frame = HandFrame(byte, 0, Zlib(body, UsedCompression(byte)));
    const TFrameHeader header = OpenFrame(frame, Signature(), DEFAULT_MAX_FRAME_SIZE);
    EXPECT_EQ(header.BodySize, static_cast<int32_t>(body.size()));
    EXPECT_EQ(ConfiguredCompression(header.Compression), byte < 10 ? byte : byte / 10);
    TFrameReader reader(frame);
    EXPECT_EQ(reader.UnpackString(), "a compressed value");
    EXPECT_EQ(reader.UnpackInt32(), -5);
    EXPECT_EQ(reader.Remaining(), 0);
  }
  // 0, 10 ... 90: the body travels as it is.
  for (uint8_t byte : {0, 10, 90}) {
    TFrameBuffer frame = HandFrame(byte, 0, body);
    OpenFrame(frame, Signature(), DEFAULT_MAX_FRAME_SIZE);
    EXPECT_EQ(TFrameReader(frame).UnpackString(), "a compressed value");
  }
}

TEST(FrameCodec, MalformedFramesAreRefused) {
  const TBytes body = Cat({Text("value")});
  // The undamaged frame has a 9-byte body and a total of 40; the cases below change one copy each.
  const TBytes good = HandFrame(0, 0, body);
  const int32_t cap = 1 << 16;
  const auto with = [&](const std::function<void(TBytes&)>& damage) {
    TBytes frame = good;
    damage(frame);
    return frame;
  };
  const auto setTotal = [](TBytes& f, int32_t total) {
    // The total size sits at offset 16, after the signature. The compression byte follows at 20,
    // the code at 21 and the body size at 23.
    std::memcpy(&f[16], LE32(total).data(), 4);
  };
  const auto setBody = [](TBytes& f, int32_t size) { std::memcpy(&f[23], LE32(size).data(), 4); };
  TBytes bomb(1 << 20, 0);  // a megabyte of zeros: about a kilobyte compressed
  const struct {
    const char* What;
    TBytes Frame;
  } cases[] = {
      {"foreign signature", with([](TBytes& f) { f[0] ^= 1; })},
      {"total larger than the frame", with([&](TBytes& f) { setTotal(f, 48); })},
      {"total not a multiple of 8", with([&](TBytes& f) {
         // The buffer is resized along with the stated total, so the two agree and the mismatch
         // check is not what refuses the frame.
         f.resize(33);
         setTotal(f, 33);
       })},
      {"total below 32", with([&](TBytes& f) {
         f.resize(24);
         setTotal(f, 24);
       })},
      {"total above the cap", with([&](TBytes& f) {
         // 65544 is a multiple of 8 and equals the frame's length, and the body still fits, which
         // leaves the cap as the only reason to refuse.
         f.resize(cap + 8);
         setTotal(f, cap + 8);
       })},
      {"negative total", with([&](TBytes& f) { setTotal(f, -8); })},
      {"negative body size", with([&](TBytes& f) { setBody(f, -1); })},
      {"body past the frame", with([&](TBytes& f) { setBody(f, 14); })},
      {"compression byte 11", with([](TBytes& f) { f[20] = 11; })},
      {"compression byte 100", with([](TBytes& f) { f[20] = 100; })},
      {"body that does not inflate", with([](TBytes& f) { f[20] = 1; })},
      {"body that inflates past the cap", HandFrame(9, 0, Zlib(bomb, 9))},
      {"short frame", TBytes(good.begin(), good.begin() + 20)},
  };
  // Damaged frames must all raise the same code, whether the fault is found in the header checks
  // or while inflating. The body size of 14 is one more than the 13 bytes that a 40-byte frame has
  // after its header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TFrameBuffer frame = c.Frame;
    ExpectEngineError(NORVIK_UNCOMPRESS, [&] { OpenFrame(frame, Signature(), cap); });
  }
}

TEST(FrameCodec, ValuesAreCheckedAgainstTheirDestination) {
  // Holds an 8-byte value, a 3-byte value and a length of -1 with nothing behind it.
  const TBytes body = Cat({Text("12345678"), LE32(3), {1, 2, 3}, LE32(-1)});
  TFrameBuffer frame = HandFrame(0, 0, body);
  OpenFrame(frame, Signature(), DEFAULT_MAX_FRAME_SIZE);
  {
    // Longer than the room given: refused, nothing written past it.
    TFrameReader reader(frame);
    uint8_t room[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The capacity passed is 4 although the array has 6 bytes, so the spare ones would reveal an
    // overrun. The untouched first byte shows that nothing was copied before the refusal.
    ExpectEngineError(NORVIK_UNCOMPRESS, [&] { reader.Unpack(room, 4); });
    EXPECT_EQ(room[4], 0xEE);
    EXPECT_EQ(room[0], 0xEE);
  }
  {
    // A fixed-width value of another width is refused, never copied in part.
    TFrameReader reader(frame);
    reader.Skip();
    ExpectEngineError(NORVIK_UNCOMPRESS, [&] { reader.UnpackInt32(); });
  }
  {
    TFrameReader reader(frame);
    char room[8];
    EXPECT_EQ(reader.Unpack(room, 8), 8);
    EXPECT_EQ(reader.Skip(), 3);
    ExpectEngineError(NORVIK_UNCOMPRESS, [&] { reader.Skip(); });  // negative length
  }
  // The length claims 100 bytes where one follows. The header itself is valid, so OpenFrame
  // accepts the frame and the fault appears only when the value is read.
  TFrameBuffer past = HandFrame(0, 0, Cat({LE32(100), {0}}));
  OpenFrame(past, Signature(), DEFAULT_MAX_FRAME_SIZE);
  ExpectEngineError(NORVIK_UNCOMPRESS, [&] { TFrameReader(past).Skip(); });
}

TEST(FrameCodec, LastValueEndsExactlyAtTheEnd) {
  TFrameBuffer frame = HandFrame(0, 0, Cat({LE32(2), {7, 8}}));
  OpenFrame(frame, Signature(), DEFAULT_MAX_FRAME_SIZE);
  TFrameReader reader(frame);
  uint8_t two[2];
  reader.UnpackExactly(two, 2);
  EXPECT_EQ(reader.Remaining(), 0);
  // Here the length asks for one byte more than the body has. The received frame has 7 bytes of
  // fill after the body, and the value would seem complete if OpenFrame did not cut them off.
  TFrameBuffer longer = HandFrame(0, 0, Cat({LE32(3), {7, 8}}));
  ExpectEngineError(NORVIK_UNCOMPRESS, [&] {
    OpenFrame(longer, Signature(), DEFAULT_MAX_FRAME_SIZE);
    TFrameReader(longer).Skip();
  });
}

TEST(FrameCodec, FramesLargerThanTheCapAreNotSent) {
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  // The value makes a body of 104 bytes and a padded frame of 136, above the limit of 64. At level
  // 0 no compression can bring it under.
  const TBytes value(100, 1);
  writer.Pack(value.data(), 100);
  TSealOptions options = Options(0);
  options.MaxFrameSize = 64;
  ExpectEngineError(NORVIK_COMPRESS, [&] { SealFrame(frame, 0, options); });
}

TEST(FrameErrors, ErrorReplyBodiesByHand) {
  const TErrorArgs args{.UserName = "u",
                        .DatabaseName = "d",
                        .TableName = "t",
                        .FieldName = "f",
                        .IndexName = "i",
                        .Message = "m",
                        .ProcedureName = "p",
                        .EventName = "e",
                        .Line = 3,
                        .Column = 9};
  // The order of these strings is the order on the wire; a body carries no names, so swapping two
  // would go unnoticed by the reader.
  const TBytes strings =
      Cat({Text("u"), Text("d"), Text("t"), Text("f"), Text("i"), Text("m"), Text("p"), Text("e")});
  // The older peer gets the 40 bytes of strings alone. From ERROR_POSITION_VERSION on, line and
  // column follow as two int32 values, making 56 bytes.
  for (const auto& [version, body] :
       {std::pair{TEngineVersion{40800}, strings},
        std::pair{ERROR_POSITION_VERSION, Cat({strings, LE32(4), LE32(3), LE32(4), LE32(9)})}}) {
    TFrameBuffer frame;
    TFrameWriter writer(frame);
    writer.Begin();
    PackErrorReply(writer, args, version);
    SealFrame(frame, NORVIK_KEYVIOL, Options(0));
    EXPECT_EQ(frame, HandFrame(0, NORVIK_KEYVIOL, body)) << version;

    OpenFrame(frame, Signature(), DEFAULT_MAX_FRAME_SIZE);
    TFrameReader reader(frame);
    // The reader must be given the version used for packing, since nothing in the body says
    // whether a position follows. Without one, line and column read as 0.
    const TErrorArgs read = UnpackErrorReply(reader, version);
    EXPECT_EQ(read.UserName, "u");
    EXPECT_EQ(read.EventName, "e");
    EXPECT_EQ(read.Line, version >= ERROR_POSITION_VERSION ? 3 : 0);
    EXPECT_EQ(read.Column, version >= ERROR_POSITION_VERSION ? 9 : 0);
    EXPECT_EQ(reader.Remaining(), 0);
  }
}

TEST(FrameErrors, WhatAFailureAnswers) {
  std::exception_ptr engine;
  try {
    // Raised and caught to obtain a real exception pointer. The reply is expected to keep only the
    // table's bare name, without directory or extension.
    RaiseError(NORVIK_KEYVIOL, {.TableName = "/data/shop/Customer.dat", .IndexName = "ByName"});
  } catch (...) {
    engine = std::current_exception();
  }
  const TErrorReply keyViolation = ErrorReplyFor(engine, ".dat");
  EXPECT_EQ(keyViolation.Code, NORVIK_KEYVIOL);
  EXPECT_EQ(keyViolation.Args.TableName, "Customer");
  EXPECT_EQ(keyViolation.Args.IndexName, "ByName");

  const TErrorReply other =
      ErrorReplyFor(std::make_exception_ptr(std::runtime_error("disk on fire")), ".dat");
  EXPECT_EQ(other.Code, NORVIK_REMOTEUNKNOWN);
  EXPECT_EQ(other.Args.Message, "disk on fire");
  EXPECT_EQ(other.Args.UserName, "");
}

TEST(FrameCallbacks, CallbackFrameByHandAndSavedReply) {
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  writer.PackInt32(42);  // the reply being built
  const TFrameBuffer building = frame;
  {
    // The guard leaves frame empty, and the same writer can go on using it because it refers to
    // the buffer and takes its position from the buffer's size.
    TSavedReply saved(frame);
    BeginCallbackFrame(writer, ckSteppedProgress);
    writer.PackString("Step");
    writer.PackUInt16(50);
    SealFrame(frame, NORVIK_REMOTECALLBACK, Options(0));
    EXPECT_EQ(frame, HandFrame(0, NORVIK_REMOTECALLBACK,
                               Cat({LE32(2), {4, 0}, Text("Step"), LE32(2), {50, 0}})));
  }
  // Leaving the block swapped the unfinished reply back, with no trace of the sealed callback
  // frame.
  EXPECT_EQ(frame, building);
  EXPECT_TRUE(IsOneWayCallback(ckProgress));
  EXPECT_TRUE(IsOneWayCallback(ckLog));
  EXPECT_FALSE(IsOneWayCallback(ckPassword));
  EXPECT_FALSE(IsOneWayCallback(ckCacheError));
}

}  // namespace
}  // namespace norvik
