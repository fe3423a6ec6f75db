// The compressed copy stream: how whole files are copied into backups and compressed copies
// (the engine object's CopyToFile, CopyToHandle, CopyFromFile, CopyFromHandle, SkipFromHandle).
//
// Written with a compression level of 1 to 9 (little-endian):
//
//   | Offset | Size | Field                                                        |
//   |--------|------|--------------------------------------------------------------|
//   | 0      | 16   | MD5 digest of "NORVIK_COMP" (COMPRESSION_SIGNATURE)          |
//   | 16     | 1    | compression level, 1 to 9                                    |
//   | 17     | ...  | chunks                                                       |
//
// Each chunk is a signed 32-bit length L followed by L bytes of zlib stream that inflate to
// one piece of the source of at most 65536 bytes (every piece but the last exactly 65536).
// No chunk ends the stream: a reader stops when it has the number of bytes it expects, or at
// the end of the file when it copies a whole file. Without a level the copy is the plain
// contents with no header.
//
// Chunks come from backups and other outside files: a reader takes a length only when it is
// positive and no larger than a compressed piece can be, and inflates each chunk with the cap
// of what it still expects (at most 65536 bytes); anything else fails as corrupt data
// (NORVIK_UNCOMPRESS) rather than overrunning a buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace norvik {

inline constexpr std::string_view COMPRESSION_SIGNATURE = "NORVIK_COMP";
inline constexpr int32_t COMPRESSION_HEADER_SIZE = 17;
inline constexpr int32_t COMPRESSION_CHUNK_SIZE = 65536;
// The largest compressed chunk that a piece of COMPRESSION_CHUNK_SIZE bytes can give at any
// level (zlib's bound for stored blocks with its header and trailer, rounded up).
inline constexpr int32_t COMPRESSION_MAX_CHUNK_LENGTH = COMPRESSION_CHUNK_SIZE + 1024;

// Progress of a copy: the file's name and the percentage done. Client data is captured.
using TCopyProgressCallback = std::function<void(const std::string& fileName, int32_t percent)>;

// Reports progress in steps: 0 first, then whenever the percentage has grown by at least the
// step since the last report, and 100 at the end.
class TCopyProgress {
 public:
  TCopyProgress(const TCopyProgressCallback& callback, std::string fileName, int32_t step,
                int64_t total);
  void Start();
  void Advance(int64_t done);
  void Finish();

 private:
  const TCopyProgressCallback& FCallback;
  std::string FFileName;
  int32_t FStep;
  int64_t FTotal;
  int32_t FLast = -1;
};

}  // namespace norvik
