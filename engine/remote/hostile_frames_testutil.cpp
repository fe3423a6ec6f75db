/*
 * Builds malformed or oversized frames and reports how a server reacts to one. Frame writes
 * whatever header values it is given, Compressed wraps a body with a matching size, and ZipBomb
 * makes a small stream that inflates to a chosen size; HostileFrames collects the results under
 * readable names. SendHostileFrame opens a fresh connection for its frame, optionally completes a
 * valid connect exchange first, and maps the server's answer to a TFrameOutcome.
 */
#include "engine/remote/hostile_frames_testutil.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/library/error_codes.h"
#include "engine/library/os_sockets.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/frame_transport.h"
#include "engine/remote/socket_stream.h"

namespace norvik {
namespace {

// A frame whose header says Total, Compression and BodySize, followed by Body (and zero fill up
// to a multiple of 8 of what is sent).
std::vector<uint8_t> Frame(int32_t total, uint8_t compression, int32_t bodySize,
                           const std::vector<uint8_t>& body) {
  // The total and body size go into the header unchecked, so they may contradict the bytes that
  // follow; the signature and request code are the same for each frame.
  TFrameHeader header;
  header.Signature = DefaultFrameSignature();
  header.TotalSize = total;
  header.Compression = compression;
  header.Code = REQUEST_CONNECTPARAMS;
  header.BodySize = bodySize;
  std::vector<uint8_t> bytes(FRAME_HEADER_SIZE);
  WriteFrameHeader(header, bytes.data());
  bytes.insert(bytes.end(), body.begin(), body.end());
  // Rounds the length sent up to whole fill units: with a unit of 8, 44 bytes become 48.
  bytes.resize((bytes.size() + FRAME_FILL_UNIT - 1) / FRAME_FILL_UNIT * FRAME_FILL_UNIT, 0);
  return bytes;
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& body) {
  // The sizes agree with the body here; only what the body inflates to is hostile.
  const int32_t size = static_cast<int32_t>(body.size());
  return Frame(FrameSizeFor(size), 9, size, body);
}

std::string SizeName(uint64_t size) {
  // Whole units, rounded down: 1.5 GB reads as "1 GB".
  return size >= (uint64_t{1} << 30) ? std::to_string(size >> 30) + " GB"
                                     : std::to_string(size >> 20) + " MB";
}

TFrameBuffer ConnectRequest() {
  TFrameBuffer frame;
  TFrameWriter writer(frame);
  writer.Begin();
  writer.PackInt64(REMOTE_ENGINE_VERSION);
  writer.PackBool(false);
  writer.PackString("hostile");
  writer.PackInt32(0x4B56524E);
  SealFrame(frame, REQUEST_CONNECTPARAMS, {.Signature = DefaultFrameSignature()});
  return frame;
}

}  // namespace

std::vector<uint8_t> ZipBomb(uint64_t size) {
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> out;
  std::vector<uint8_t> piece(1 << 16);
  uint64_t left = size;
  int result = Z_OK;
  do {
    // One block of 1 MB of zeros serves as input throughout, so the full size is never held in
    // memory. 2.5 MB goes in as 1, 1 and 0.5 MB.
    const uint64_t now = std::min<uint64_t>(left, zeros.size());
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(now);
    left -= now;
    // A full output buffer means deflate may hold more, so it is called again before new input is
    // given.
    do {
      stream.next_out = piece.data();
      stream.avail_out = static_cast<uInt>(piece.size());
      // The count left is already reduced, so the last piece, or a size of 0, goes in with
      // Z_FINISH.
      result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (left > 0 || result != Z_STREAM_END);
  deflateEnd(&stream);
  return out;
}

std::vector<THostileFrame> HostileFrames(const std::vector<uint64_t>& bombSizes) {
  const std::vector<uint8_t> body(8, 0);
  std::vector<THostileFrame> frames = {
      {"total -1", Frame(-1, 0, 0, body)},
      {"total 0", Frame(0, 0, 0, body)},
      {"total 31", Frame(31, 0, 0, body)},
      {"total 33", Frame(33, 0, 0, body)},
      {"total 2^31-1", Frame(0x7FFFFFFF, 0, 0, body)},
      {"body size beyond the total", Frame(40, 0, 100, body)},
      {"compression byte 255", Frame(40, 255, 8, body)},
      {"a body that does not inflate",
       Compressed({0x78, 0xDA, 0x13, 0x37, 0xC0, 0xDE, 0xBA, 0xD0, 0xFF, 0x00, 0x11, 0x22})},
  };
  for (uint64_t size : bombSizes) {
    frames.push_back({"zip bomb of " + SizeName(size), Compressed(ZipBomb(size))});
  }
  return frames;
}

std::vector<uint8_t> HalfFrame() {
  TFrameBuffer frame = ConnectRequest();
  // Needs a sealed frame of at least 20 bytes; the cut leaves the receiver waiting for the rest.
  return std::vector<uint8_t>(frame.begin(), frame.begin() + 20);
}

const char* OutcomeName(TFrameOutcome outcome) {
  switch (outcome) {
    case TFrameOutcome::Closed:
      return "closed";
    case TFrameOutcome::Refused:
      return "15002";
    case TFrameOutcome::Other:
      return "other reply";
    case TFrameOutcome::Open:
      return "left open";
  }
  return "?";
}

TFrameOutcome SendHostileFrame(const std::string& address, int32_t port, const THostileFrame& frame,
                               int64_t milliseconds, bool afterConnect) {
  // One deadline covers connecting, sending and waiting, so a slow connect leaves less time for
  // the answer.
  const int64_t deadline = OSDeadlineAfter(milliseconds);
  std::unique_ptr<TTcpStream> stream = TTcpStream::Connect(address, port, deadline);
  if (!stream) return TFrameOutcome::Closed;
  const TFrameReceiveLimits limits{.Signature = DefaultFrameSignature(),
                                   .IdleDeadline = deadline,
                                   .FrameMilliseconds = milliseconds};
  TFrameBuffer reply;
  if (afterConnect) {
    const TFrameBuffer connect = ConnectRequest();
    if (!SendFrame(*stream, connect.data(), connect.size(), deadline) ||
        ReceiveFrame(*stream, reply, limits) != TFrameReceive::Received ||
        ReadFrameHeader(reply.data()).Code != 0) {
      return TFrameOutcome::Other;  // a well-formed connect should have been served
    }
  }
  // A server that refuses the frame early may close before all of it went out.
  stream->Write(frame.Bytes.data(), frame.Bytes.size(), deadline);
  // The result of Write is ignored, so what is read here alone decides the outcome.
  switch (ReceiveFrame(*stream, reply, limits)) {
    case TFrameReceive::Received:
      return ReadFrameHeader(reply.data()).Code == NORVIK_UNCOMPRESS ? TFrameOutcome::Refused
                                                                     : TFrameOutcome::Other;
    case TFrameReceive::Failed:
      return TFrameOutcome::Closed;
    case TFrameReceive::TimedOut:
      break;
  }
  return TFrameOutcome::Open;
}

}  // namespace norvik
