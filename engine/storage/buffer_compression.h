// One-shot zlib compression of whole memory buffers (RFC 1950 streams with header and
// checksum, deflate levels 0 to 9): compressed BLOBs, backups, compressed copies and remote
// message bodies.
//
// These are the built-in routines behind the engine object's Compress and Decompress hooks,
// which turn their failures into the engine errors 15001 and 15002.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace norvik {

// A failed zlib call. The message is "Compression error: " or "Decompression error: "
// followed by zlib's text for the result ("data error", "buffer error", ...).
class ECompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compresses inBytes bytes at level 0 to 9 into a new buffer of exactly the compressed size.
// Throws ECompressionError when zlib fails (an invalid level gives "stream error").
std::vector<uint8_t> CompressBuf(const void* inBuf, size_t inBytes, int level);

// Decompresses one zlib stream into a new buffer of exactly the decompressed size. The output
// grows in 64 KiB steps up to maxOutBytes; a stream that would inflate to more throws
// ECompressionError ("buffer error"), so a crafted buffer cannot exhaust memory. Truncated or
// corrupt input throws ECompressionError ("data error" or "buffer error"), as does a stream
// that asks for a preset dictionary ("need dictionary"). Bytes after the end of the stream
// are ignored.
std::vector<uint8_t> DecompressBuf(const void* inBuf, size_t inBytes, size_t maxOutBytes);

}  // namespace norvik
