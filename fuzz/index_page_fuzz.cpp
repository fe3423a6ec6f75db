// fuzz-libs: norvik_storage norvik_library
// Decoding of index pages read from untrusted files: any page either unpacks into slots that
// pack again to a page that unpacks to the same slots, or is refused; never a read or write
// outside the page.
//
// Input: key size (2 bytes, little-endian, taken modulo 4111), a flags byte (bit 0 unique,
// bits 1-2 compression, bit 3 no key statistics), a page-size byte (1024 << (byte mod 5)),
// then the stored page (header and data), cut or zero-filled to the page size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/storage/index_page_keys.h"

namespace {

struct TOwnSlots {
  norvik::TByteBuffer Slots;
};

class TFuzzPage : private TOwnSlots, public norvik::TPageKeys {
 public:
  TFuzzPage() : TPageKeys(Slots) {}

 protected:
  void KeysChanged() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvik;
  if (size < 4) return 0;
  TPageKeyParams params;
  params.KeySize = static_cast<uint16_t>((data[0] | (data[1] << 8)) % (MAX_KEYLEN + 5));
  params.KeyUnique = data[2] & 1;
  params.KeyCompressionType = static_cast<TIndexCompression>((data[2] >> 1) & 3);
  params.NoKeyStatistics = (data[2] >> 3) & 1;
  const int32_t pageSize = MIN_PAGE_SIZE << (data[3] % 5);
  const int32_t buffer = pageSize - PAGE_HEADER_SIZE;
  std::vector<uint8_t> page(pageSize, 0);
  std::memcpy(page.data(), data + 4, std::min<size_t>(size - 4, page.size()));

  TFuzzPage first;
  first.InitializeKeys(params, buffer);
  if (!first.UnpackKeys(DecodePageHeader(page.data()), page.data() + PAGE_HEADER_SIZE)) {
    if (first.GetNumberOfKeys() != 0) std::abort();
    return 0;
  }
  first.GetTotalLowerKeyCount();
  std::vector<uint8_t> packed(buffer);
  if (!first.PackKeys(packed.data())) std::abort();
  TFuzzPage second;
  second.InitializeKeys(params, buffer);
  if (!second.UnpackKeys(first.GetPageHeader(), packed.data())) std::abort();
  const int32_t slot = PageSlotSize(params.KeySize);
  for (int32_t k = 1; k <= first.GetNumberOfKeys(); ++k) {
    if (std::memcmp(first.GetKey(k), second.GetKey(k), slot) != 0) std::abort();
  }
  first.RecalculateTotalCompressedSize();
  first.PageDataOverflowed();
  return 0;
}
