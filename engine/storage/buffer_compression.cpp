#include "engine/storage/buffer_compression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

namespace norvik {
namespace {

constexpr size_t kCompressStep = 256;
constexpr size_t kDecompressStep = 65536;
constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();

[[noreturn]] void Fail(const char* prefix, int result) {
  throw ECompressionError(std::string(prefix) + zError(result));
}

// Feeds the next piece of the input when zlib has used up the previous one (zlib counts
// available bytes in 32 bits).
void FeedInput(z_stream& stream, const uint8_t*& next, size_t& remaining) {
  if (stream.avail_in != 0 || remaining == 0) return;
  const size_t chunk = std::min(remaining, kMaxChunk);
  stream.next_in = const_cast<Bytef*>(next);
  stream.avail_in = static_cast<uInt>(chunk);
  next += chunk;
  remaining -= chunk;
}

// Hands zlib the free room of the output buffer after `used` bytes.
void SetOutput(z_stream& stream, std::vector<uint8_t>& out, size_t used) {
  stream.next_out = out.data() + used;
  stream.avail_out = static_cast<uInt>(std::min(out.size() - used, kMaxChunk));
}

struct DeflateGuard {
  z_stream& Stream;
  ~DeflateGuard() { deflateEnd(&Stream); }
};

struct InflateGuard {
  z_stream& Stream;
  ~InflateGuard() { inflateEnd(&Stream); }
};

}  // namespace

std::vector<uint8_t> CompressBuf(const void* inBuf, size_t inBytes, int level) {
  constexpr const char* kPrefix = "Compression error: ";
  size_t initial = inBytes + inBytes / 10 + 12;
  initial = (initial + kCompressStep - 1) / kCompressStep * kCompressStep;
  std::vector<uint8_t> out(initial);

  z_stream stream{};
  int result = deflateInit(&stream, level);
  if (result != Z_OK) Fail(kPrefix, result);
  DeflateGuard guard{stream};

  const auto* next = static_cast<const uint8_t*>(inBuf);
  size_t remaining = inBytes;
  size_t used = 0;
  for (;;) {
    FeedInput(stream, next, remaining);
    SetOutput(stream, out, used);
    const uInt room = stream.avail_out;
    result = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    used += room - stream.avail_out;
    if (result == Z_STREAM_END) break;
    if (result < 0 && result != Z_BUF_ERROR) Fail(kPrefix, result);
    if (used == out.size()) out.resize(out.size() + kCompressStep);
  }
  out.resize(used);
  out.shrink_to_fit();
  return out;
}

std::vector<uint8_t> DecompressBuf(const void* inBuf, size_t inBytes, size_t maxOutBytes) {
  constexpr const char* kPrefix = "Decompression error: ";
  std::vector<uint8_t> out(std::min(kDecompressStep, maxOutBytes));

  z_stream stream{};
  int result = inflateInit(&stream);
  if (result != Z_OK) Fail(kPrefix, result);
  InflateGuard guard{stream};

  const auto* next = static_cast<const uint8_t*>(inBuf);
  size_t remaining = inBytes;
  size_t used = 0;
  for (;;) {
    FeedInput(stream, next, remaining);
    if (used == out.size() && out.size() < maxOutBytes) {
      out.resize(std::min(out.size() + kDecompressStep, maxOutBytes));
    }
    // At the limit, zlib still gets one byte of scratch room so that it can read the end of
    // the stream; a byte written there means the output would exceed the limit.
    uint8_t scratch = 0;
    const bool atLimit = used == out.size();
    if (atLimit) {
      stream.next_out = &scratch;
      stream.avail_out = 1;
    } else {
      SetOutput(stream, out, used);
    }
    const uInt room = stream.avail_out;
    result = inflate(&stream, Z_NO_FLUSH);
    if (atLimit && stream.avail_out == 0) Fail(kPrefix, Z_BUF_ERROR);
    if (!atLimit) used += room - stream.avail_out;
    if (result == Z_STREAM_END) break;
    // A preset dictionary is never used by the engine; waiting for one would loop forever.
    if (result < 0 || result == Z_NEED_DICT) Fail(kPrefix, result);
  }
  out.resize(used);
  out.shrink_to_fit();
  return out;
}

}  // namespace norvik
