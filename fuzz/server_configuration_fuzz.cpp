// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library ZLIB::ZLIB
// fuzz-runs: 2000
// The server's configuration reader on untrusted bytes: every generation of the file (the old
// layout, the containers of 4.00 to 4.04 and after, with and without the checksummed trailer,
// plain or enciphered), and the content of each generation on its own. Every input either is
// refused with EConfigurationError or gives a configuration that, written and read again,
// gives the same configuration; nothing is read past the input, no count or length is
// trusted, nothing inflates past the reader's cap.
//
// Input: a mode byte, then the bytes. Mode bits 0-1: 0 the bytes are a whole file; 1 they are
// a content, read as of the version that bits 4-6 choose; 2 they are a content, compressed
// into a container of that version (bit 3: with the trailer); 3 they are an old-layout body
// after version 30000. Bit 7: the container is enciphered (and read) with a password.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/remote/configuration_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/md5.h"

namespace {

using namespace norvik;

constexpr int64_t kVersions[] = {40000, 40400, 40500, 40900, 42200, 42300, 43100, 43100};

void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

TCryptoState* Key() {
  static const std::unique_ptr<TCryptoState> key = [] {
    const TMD5Digest digest = MD5String("fuzz password");
    return DataEngine().CryptoInit(digest.v.data(), 16);
  }();
  return key.get();
}

// A container file of Version holding Content, as a writer of that version made it.
std::vector<uint8_t> Container(std::span<const uint8_t> content, int64_t version, bool trailer,
                               TCryptoState* key) {
  uLongf size = compressBound(content.size());
  std::vector<uint8_t> body(size);
  if (compress2(body.data(), &size, content.data(), content.size(), 9) != Z_OK) std::abort();
  body.resize(size);
  if (key) DataEngine().Encrypt(*key, body.data(), static_cast<int32_t>(body.size()));
  std::vector<uint8_t> file;
  PutLittleEndian(file, static_cast<uint64_t>(version), 8);
  file.insert(file.end(), body.begin(), body.end());
  if (trailer) {
    file.insert(file.end(), {'N', 'R', 'V', 'K', 'S', 'C', 'F', '1'});
    PutLittleEndian(file, crc32(0, file.data(), static_cast<uInt>(file.size())), 4);
  }
  return file;
}

// A configuration read must be one that is written and read back the same.
void CheckRoundTrip(const TConfigurationData& data) {
  const std::vector<uint8_t> content = EncodeConfigurationContent(data);
  const TConfigurationData again = DecodeConfigurationContent(content, CONFIGURATION_VERSION);
  if (EncodeConfigurationContent(again) != content) std::abort();
  const std::vector<uint8_t> file = EncodeConfigurationFile(data, Key());
  const TDecodedConfiguration read = DecodeConfigurationFile(file, Key());
  if (read.Version != CONFIGURATION_VERSION || EncodeConfigurationContent(read.Data) != content) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const int64_t version = kVersions[(mode >> 4) & 7];
  TCryptoState* key = (mode & 0x80) ? Key() : nullptr;
  try {
    TConfigurationData read;
    switch (mode & 3) {
      case 0:
        read = DecodeConfigurationFile(bytes, key).Data;
        break;
      case 1:
        read = DecodeConfigurationContent(bytes, version);
        break;
      case 2:
        read = DecodeConfigurationFile(Container(bytes, version, (mode & 8) != 0, key), key).Data;
        break;
      default: {
        std::vector<uint8_t> file;
        PutLittleEndian(file, 30000, 8);
        file.insert(file.end(), bytes.begin(), bytes.end());
        read = DecodeConfigurationFile(file, nullptr).Data;
        break;
      }
    }
    CheckRoundTrip(read);
  } catch (const EConfigurationError&) {
    // refused, as damage must be
  }
  return 0;
}
