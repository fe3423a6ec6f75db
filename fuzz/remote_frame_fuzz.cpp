// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library
// fuzz-runs: 2000
// The frame decoder that client and server share, on untrusted bytes: the receive path's
// checks of a frame's first 20 bytes (signature, total size), the opening of the whole frame
// (header against frame, body size, compression byte, inflation capped at the largest frame)
// and the reading of its values into destinations of given sizes. Every input either yields
// values that lie inside the frame or ends with a refused frame or engine error 15002; nothing
// is read past the frame, nothing inflates past the cap, no memory is set aside beyond it.
//
// Input: a flags byte (bit 0: keep the first 16 bytes as they are; otherwise the signature's
// digest is written over them, so that mutations reach what follows), a count of reads
// (1 byte), that many read kinds (1 byte each), then the bytes the peer sends, which arrive
// in pieces of 1 to 8 bytes (the low bits of the flags byte's upper half, plus one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/library/engine_errors.h"
#include "engine/remote/frame_codec.h"
#include "engine/remote/frame_errors.h"
#include "engine/remote/frame_transport.h"

namespace {

using namespace norvik;

constexpr int32_t kMaxFrame = 256 * 1024;

// The peer's bytes, handed out in small pieces; the end of them is the end of the connection.
class TBytesStream : public TSocketStream {
 public:
  TBytesStream(const uint8_t* data, size_t size, size_t piece)
      : FData(data), FSize(size), FPiece(piece) {}
  int64_t Read(void* buffer, size_t count, int64_t) override {
    if (FAt >= FSize) return -1;
    const size_t n = std::min({count, FPiece, FSize - FAt});
    std::memcpy(buffer, FData + FAt, n);
    FAt += n;
    return static_cast<int64_t>(n);
  }
  bool Write(const void*, size_t, int64_t) override { return true; }
  void Shutdown() override {}
  bool IsEncrypted() const override { return false; }
  const std::string& PeerAddress() const override { return FAddress; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPiece;
  size_t FAt = 0;
  std::string FAddress;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t reads = std::min<size_t>(data[1], size - 2);
  const uint8_t* kinds = data + 2;
  std::string bytes(reinterpret_cast<const char*>(kinds + reads), size - 2 - reads);
  if ((flags & 1) == 0 && bytes.size() >= 16) {
    std::memcpy(bytes.data(), DefaultFrameSignature().v.data(), 16);
  }
  TBytesStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                      1 + ((flags >> 4) & 7));
  const TFrameReceiveLimits limits{.Signature = DefaultFrameSignature(),
                                   .MaxFrameSize = kMaxFrame,
                                   .IdleDeadline = INT64_MAX,
                                   .FrameMilliseconds = INT64_MAX / 2};
  TFrameBuffer frame;
  if (ReceiveFrame(stream, frame, limits) != TFrameReceive::Received) {
    if (frame.capacity() > static_cast<size_t>(kMaxFrame) + FRAME_BUFFER_UNIT) std::abort();
    return 0;
  }
  try {
    const TFrameHeader header = OpenFrame(frame, DefaultFrameSignature(), kMaxFrame);
    if (header.TotalSize != static_cast<int32_t>(frame.size()) || header.TotalSize > kMaxFrame) {
      std::abort();
    }
    TFrameReader reader(frame);
    uint8_t room[64];
    for (size_t i = 0; i < reads; ++i) {
      const int32_t before = reader.Remaining();
      switch (kinds[i] % 8) {
        case 0:
          reader.UnpackUInt8();
          break;
        case 1:
          reader.UnpackUInt16();
          break;
        case 2:
          reader.UnpackInt32();
          break;
        case 3:
          reader.UnpackDouble();
          break;
        case 4:
          reader.UnpackString();
          break;
        case 5:
          reader.Unpack(room, kinds[i] % sizeof room);
          break;
        case 6:
          UnpackErrorReply(reader, kinds[i] < 128 ? 40800 : REMOTE_ENGINE_VERSION);
          break;
        default:
          reader.Skip();
          break;
      }
      if (reader.Remaining() < 0 || reader.Remaining() >= before) std::abort();
    }
  } catch (const ENORVIKEngineError& e) {
    if (e.ErrorCode() != NORVIK_UNCOMPRESS) std::abort();
  }
  return 0;
}
