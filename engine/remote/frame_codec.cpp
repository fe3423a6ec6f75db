/*
 * Turns a written body into a frame ready to send, and a received frame back into a readable body,
 * each within the caller's buffer. Sealing compresses first, then works out the sizes, pads, and
 * writes the header last; opening validates the header, inflates or trims the body, and rewrites
 * the header to match.
 */
#include "engine/remote/frame_codec.h"

#include <algorithm>

#include "engine/library/engine_errors.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

TFrameHeader SealFrame(TFrameBuffer& frame, uint16_t code, const TSealOptions& options) {
  TFrameHeader header;
  header.BodySize = static_cast<int32_t>(frame.size()) - FRAME_HEADER_SIZE;
  const uint8_t level =
      ChooseCompression(header.BodySize, options.ConfiguredLevel, options.PeerVersion);
  if (level != 0) {
    const std::vector<uint8_t> compressed =
        DataEngine().Compress(frame.data() + FRAME_HEADER_SIZE, header.BodySize, level);
    // Bounds the size before it is narrowed to 32 bits; the padded total is checked separately
    // below.
    if (compressed.size() > static_cast<size_t>(options.MaxFrameSize)) {
      RaiseError(NORVIK_COMPRESS);
    }
    header.BodySize = static_cast<int32_t>(compressed.size());
    ResizeFrameBuffer(frame, FRAME_HEADER_SIZE + compressed.size());
    std::copy(compressed.begin(), compressed.end(), frame.begin() + FRAME_HEADER_SIZE);
  }
  header.Signature = options.Signature;
  // Configured level 6 with level 1 used gives 61.
  header.Compression = CompressionByte(level, std::min<uint8_t>(options.ConfiguredLevel, 9));
  header.Code = code;
  header.TotalSize = FrameSizeFor(header.BodySize);
  if (header.TotalSize > options.MaxFrameSize) RaiseError(NORVIK_COMPRESS);
  ResizeFrameBuffer(frame, static_cast<size_t>(header.TotalSize));
  std::fill(frame.begin() + FRAME_HEADER_SIZE + header.BodySize, frame.end(), 0);
  WriteFrameHeader(header, frame.data());
  return header;
}

TFrameHeader OpenFrame(TFrameBuffer& frame, const TMD5Digest& ownSignature, int32_t maxFrameSize) {
  // The header may be read only once the frame is long enough to hold it.
  if (frame.size() < static_cast<size_t>(MIN_FRAME_SIZE)) RaiseError(NORVIK_UNCOMPRESS);
  TFrameHeader header = ReadFrameHeader(frame.data());
  // Order matters: the total is validated before the header size is subtracted from it.
  if (!IsFrameSignature(frame.data(), ownSignature) ||
      !IsFrameSize(header.TotalSize, maxFrameSize) ||
      static_cast<size_t>(header.TotalSize) != frame.size() || header.BodySize < 0 ||
      header.BodySize > header.TotalSize - FRAME_HEADER_SIZE ||
      !IsCompressionByte(header.Compression)) {
    RaiseError(NORVIK_UNCOMPRESS);
  }
  if (UsedCompression(header.Compression) != 0) {
    const std::vector<uint8_t> body = DataEngine().Decompress(
        frame.data() + FRAME_HEADER_SIZE, header.BodySize, maxFrameSize - FRAME_HEADER_SIZE);
    header.BodySize = static_cast<int32_t>(body.size());
    ResizeFrameBuffer(frame, FRAME_HEADER_SIZE + body.size());
    std::copy(body.begin(), body.end(), frame.begin() + FRAME_HEADER_SIZE);
  } else {
    frame.resize(FRAME_HEADER_SIZE + static_cast<size_t>(header.BodySize));
  }
  // The header now describes the plain body although Compression is unchanged, so an opened frame
  // must not be passed to OpenFrame again.
  header.TotalSize = FRAME_HEADER_SIZE + header.BodySize;
  WriteFrameHeader(header, frame.data());
  return header;
}

}  // namespace norvik
