// The header of every frame of the remote protocol, and the rules for a frame's size, its
// signature and its compression byte. Client and server use the same functions.
//
// A frame is a 27-byte header, a body, and 0 to 7 fill bytes that make the whole frame a
// multiple of 8 bytes long. A request carries a request header, a reply a reply header; both
// have one layout (integers little-endian):
//
//   | Offset | Width | Request field        | Reply field        | Meaning                      |
//   |--------|-------|----------------------|--------------------|------------------------------|
//   | 0      | 16    | `RequestSignature`   | `ReplySignature`   | MD5 digest of the sending    |
//   |        |       |                      |                    | engine's signature text      |
//   | 16     | 4     | `TotalRequestSize`   | `TotalReplySize`   | signed: the whole frame as   |
//   |        |       |                      |                    | sent, a multiple of 8        |
//   | 20     | 1     | `RequestCompression` | `ReplyCompression` | compression byte (below)     |
//   | 21     | 2     | `RequestCode`        | `ResultCode`       | unsigned: the request code;  |
//   |        |       |                      |                    | in a reply 0 for success,    |
//   |        |       |                      |                    | 11284 for a callback, else   |
//   |        |       |                      |                    | the engine error code        |
//   | 23     | 4     | `RequestParamSize`   | `ResultSize`       | signed: the body as sent     |
//   |        |       |                      |                    | (compressed when it is)      |
//
// The fill bytes carry no meaning (they are sent as zeros) and a receiver ignores them.
//
// Compression byte. With L the sender's configured level (0 to 9) and C the level used for
// this body, the byte is C when C equals L, else C + 10 * L. The body was compressed when
// the used level (the byte itself below 10, else its last digit) is not 0; the sender's
// configured level is the byte below 10, else its first digit. A sender that talks to a peer
// of version 4.11 or later sends bodies of at most 16 bytes uncompressed and bodies of at most
// 1024 bytes at level 1, so that small frames cost no compression time.
//
// Sizes and bytes read from the peer are untrusted: a frame is taken only when its total
// size lies between 32 and the receiver's largest frame (64 MiB unless configured) and is a
// multiple of 8, its body size between 0 and the total less the header, and its compression
// byte is one that a sender makes.
#pragma once

#include <cstdint>

#include "engine/storage/md5.h"
#include "engine/storage/request_channel.h"

namespace norvik {

inline constexpr int32_t FRAME_HEADER_SIZE = 27;
// Frames are whole multiples of this many bytes.
inline constexpr int32_t FRAME_FILL_UNIT = 8;
// The smallest frame: a header and no body, filled up.
inline constexpr int32_t MIN_FRAME_SIZE = 32;
// The largest frame a receiver takes unless it is configured otherwise.
inline constexpr int32_t DEFAULT_MAX_FRAME_SIZE = 64 << 20;

// This engine's version as the protocol carries it (4.31), and the versions from which a peer
// gets newer forms.
inline constexpr TEngineVersion REMOTE_ENGINE_VERSION = 43100;
inline constexpr TEngineVersion ERROR_POSITION_VERSION = 40900;
inline constexpr TEngineVersion SMALL_BODY_COMPRESSION_VERSION = 41100;
// Bodies up to these sizes travel uncompressed, and at level 1, to such peers.
inline constexpr int32_t UNCOMPRESSED_BODY_LIMIT = 16;
inline constexpr int32_t FAST_COMPRESSION_BODY_LIMIT = 1024;

// Offsets of the fields in the header.
inline constexpr int32_t FRAME_TOTAL_SIZE_OFFSET = 16;
inline constexpr int32_t FRAME_COMPRESSION_OFFSET = 20;
inline constexpr int32_t FRAME_CODE_OFFSET = 21;
inline constexpr int32_t FRAME_BODY_SIZE_OFFSET = 23;

// A request or reply header (the table above names the fields of each).
struct TFrameHeader {
  TMD5Digest Signature;
  int32_t TotalSize = 0;
  uint8_t Compression = 0;
  uint16_t Code = 0;
  int32_t BodySize = 0;

  friend bool operator==(const TFrameHeader&, const TFrameHeader&) = default;
};

void WriteFrameHeader(const TFrameHeader& header, uint8_t* bytes);
TFrameHeader ReadFrameHeader(const uint8_t* bytes);

// The total size of a frame with a body of BodySize bytes: header and body, filled up to the
// next multiple of 8.
int32_t FrameSizeFor(int32_t bodySize);

// The compression byte for a body compressed at Used by a sender configured for Configured.
uint8_t CompressionByte(uint8_t used, uint8_t configured);
// The level a body was compressed at (0: not compressed).
uint8_t UsedCompression(uint8_t compressionByte);
// The sender's configured level.
uint8_t ConfiguredCompression(uint8_t compressionByte);
// True for a byte that CompressionByte makes from levels 0 to 9.
bool IsCompressionByte(uint8_t compressionByte);
// The level to compress a body of BodySize bytes at, for a sender configured for Configured
// that talks to a peer of PeerVersion (0 before the peer's version is known).
uint8_t ChooseCompression(int32_t bodySize, uint8_t configured, TEngineVersion peerVersion);

// The digest that signs frames of engines with the default signature text; frames signed with
// it are taken whatever this engine's own signature is.
const TMD5Digest& DefaultFrameSignature();
// True when the first 16 bytes of a frame are Own or the default signature's digest.
bool IsFrameSignature(const uint8_t* bytes, const TMD5Digest& own);
// True for a total size that a frame may have for a receiver whose largest frame is MaxSize.
bool IsFrameSize(int32_t totalSize, int32_t maxSize);

}  // namespace norvik
