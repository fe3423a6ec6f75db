/*
 * Edits an index page held as an array of equal-sized slots and keeps its header in step,
 * including the packed size of a compressed leaf. A page is first initialized or reset, which sets
 * the key parameters and data size that later calls read; unpacking fills the slots and packing
 * writes them out. InsertKey and DeleteKey leave CompressedSize alone, so a caller pairs them with
 * CalculateCompressedSize, after the insert and before the delete, whereas AppendLeafKey does both
 * itself. Edits of keys, numbers and links report through KeysChanged; loading, copying and
 * setting the compression counts do not.
 */
#include "engine/storage/index_page_keys.h"

#include <algorithm>
#include <cstring>

#include "engine/library/key_forms.h"

namespace norvik {

void TPageKeys::InitializeKeys(const TPageKeyParams& params, int32_t bufferSize) {
  FHeader = TPageHeader{};
  FParams = params;
  FBufferSize = bufferSize;
  FSlots.assign(static_cast<size_t>(std::max(bufferSize, 0)), 0);
}

void TPageKeys::ResetKeys(const TPageKeyParams& params, int32_t bufferSize) {
  FHeader = TPageHeader{};
  FParams = params;
  FBufferSize = bufferSize;
  // A negative size would turn into a huge size_t, so it counts as 0. The slots only grow here; a
  // longer array from earlier use stays as it is.
  const auto least = static_cast<size_t>(std::max(bufferSize, 0));
  if (FSlots.size() < least) FSlots.resize(least);
}

void TPageKeys::CopyKeys(const TPageKeys& other) {
  if (&other == this) return;
  FHeader = other.FHeader;
  FParams = other.FParams;
  FBufferSize = other.FBufferSize;
  // FSlots is a reference, so this assigns to the buffer the page was constructed with and does
  // not rebind it to the other page's.
  FSlots = other.FSlots;
}

bool TPageKeys::PackKeys(uint8_t* data) const {
  return CompressPageData(FHeader, FParams, FSlots.data(), data, FBufferSize);
}

bool TPageKeys::UnpackKeys(const TPageHeader& header, const uint8_t* data) {
  if (!UnCompressPageData(header, FParams, data, FBufferSize, FSlots)) {
    // The old header still stands here while the slots have been handed to the unpacking, so both
    // are cleared: a header must not count keys that the slots do not hold.
    FHeader = TPageHeader{};
    FSlots.assign(static_cast<size_t>(std::max(FBufferSize, 0)), 0);
    return false;
  }
  FHeader = header;
  SizeSlots(header.NumberOfKeys);
  return true;
}

void TPageKeys::SizeSlots(int32_t n) {
  const size_t keys = static_cast<size_t>(n) * SlotSize();
  const auto bufferSize = static_cast<size_t>(std::max(FBufferSize, 0));
  const size_t size = std::max(keys, bufferSize);
  // Grown a quarter of a page at a time rather than doubled: a cache of pages keeps about
  // the memory that their keys take.
  if (size > FSlots.capacity()) FSlots.reserve(std::max(size, FSlots.capacity() + bufferSize / 4));
  FSlots.resize(size);
}

void TPageKeys::SetPageType(uint8_t pageType) {
  if (pageType == FHeader.PageType) return;
  FHeader.PageType = pageType;
  KeysChanged();
}

void TPageKeys::SetLeftNumber(int32_t number) {
  if (number == FHeader.LeftNumber) return;
  FHeader.LeftNumber = number;
  KeysChanged();
}

void TPageKeys::SetRightNumber(int32_t number) {
  if (number == FHeader.RightNumber) return;
  FHeader.RightNumber = number;
  KeysChanged();
}

void TPageKeys::SetNumberOfKeys(uint16_t n) {
  if (n == FHeader.NumberOfKeys) return;
  KeysChanged();
  FHeader.NumberOfKeys = n;
  SizeSlots(n);
}

void TPageKeys::InsertKey(const uint8_t* key, int32_t& k) {
  const int32_t slotSize = SlotSize();
  const int32_t count = FHeader.NumberOfKeys;
  // Resizing may move the slot memory, so the slot address is taken only afterwards. With 5 keys
  // and K = 2, the new key goes into slot 3 and the old slots 3 to 5 move up by one.
  SetNumberOfKeys(static_cast<uint16_t>(count + 1));
  uint8_t* at = FSlots.data() + k * slotSize;
  std::memmove(at + slotSize, at, static_cast<size_t>(count - k) * slotSize);
  std::memcpy(at, key, FParams.KeySize);
  // The 10 bytes behind the key are the record number (4), the lower key count (4) and the two
  // compression counts (1 each).
  std::memset(at + FParams.KeySize, 0, 10);
  ++k;
  KeysChanged();
}

// Replaces the key bytes alone; the slot's number and counts and the page's CompressedSize stay as
// they were.
void TPageKeys::UpdateKey(const uint8_t* key, int32_t k) {
  std::memcpy(Slot(k), key, FParams.KeySize);
  KeysChanged();
}

void TPageKeys::DeleteKey(int32_t& k) {
  const int32_t slotSize = SlotSize();
  const int32_t count = FHeader.NumberOfKeys;
  uint8_t* at = Slot(k);
  // The slots move before the count drops, because the resize may cut off the last slot. With 3
  // keys and K = 3 nothing moves and K becomes 2; deleting the only key leaves K at 0.
  std::memmove(at, at + slotSize, static_cast<size_t>(count - k) * slotSize);
  SetNumberOfKeys(static_cast<uint16_t>(count - 1));
  k = std::min(k, count - 1);
  KeysChanged();
}

int32_t TPageKeys::GetRecordNumber(int32_t k) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  return GetInt32(Slot(k) + FParams.KeySize);
}

void TPageKeys::SetRecordNumber(int32_t k, int32_t number) {
  if (FHeader.NumberOfKeys == 0) return;
  PutInt32(Slot(k) + FParams.KeySize, number);
  KeysChanged();
}

int32_t TPageKeys::GetLowerKeyCount(int32_t k) const {
  if (IsLeaf()) return 1;
  if (FHeader.NumberOfKeys == 0) return 0;
  return GetInt32(Slot(k) + FParams.KeySize + 4);
}

void TPageKeys::SetLowerKeyCount(int32_t k, int32_t count) {
  if (IsLeaf() || FParams.NoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  PutInt32(Slot(k) + FParams.KeySize + 4, count);
  KeysChanged();
}

// Counts read from a damaged page may be anything: they wrap instead of overflowing.
void TPageKeys::AddToLowerKeyCount(int32_t k, int32_t delta) {
  // On a leaf or an empty page SetLowerKeyCount ignores the result, so the call changes nothing
  // there.
  SetLowerKeyCount(k, static_cast<int32_t>(static_cast<uint32_t>(GetLowerKeyCount(k)) +
                                           static_cast<uint32_t>(delta)));
}

bool TPageKeys::AppendLeafKey(const uint8_t* key, int32_t record) {
  // The slot behind the last is filled in place (bulk builds and appends call this for every
  // key): the slots grow only when they must, and the page counts as changed once.
  const int32_t k = FHeader.NumberOfKeys + 1;
  // NumberOfKeys has 16 bits, so a count of 65536 would wrap to 0.
  if (k > UINT16_MAX) return false;
  const int32_t slotSize = SlotSize();
  if (FSlots.size() < static_cast<size_t>(k) * static_cast<size_t>(slotSize)) SizeSlots(k);
  uint8_t* at = FSlots.data() + static_cast<size_t>(k - 1) * static_cast<size_t>(slotSize);
  std::memcpy(at, key, FParams.KeySize);
  std::memset(at + FParams.KeySize, 0, 10);
  PutInt32(at + FParams.KeySize, record);
  // The key goes in on trial: the count and CompressedSize must include it before
  // PageDataOverflowed can judge the page. On overflow the same bookkeeping runs backwards, and as
  // no key stands behind K, no neighbour is recounted.
  FHeader.NumberOfKeys = static_cast<uint16_t>(k);
  CalculateCompressedSize(k, true, false);
  if (PageDataOverflowed()) {
    CalculateCompressedSize(k, false, false);
    FHeader.NumberOfKeys = static_cast<uint16_t>(k - 1);
    return false;
  }
  KeysChanged();
  return true;
}

int32_t TPageKeys::GetTotalLowerKeyCount() const {
  return IsLeaf() ? FHeader.NumberOfKeys : GetPageKeyCount(FHeader.NumberOfKeys + 1);
}

int32_t TPageKeys::GetPageKeyCount(int32_t k) const {
  if (IsLeaf()) return k - 1;
  uint32_t total = 0;
  for (int32_t i = 1; i < k; ++i) total += GetUInt32(Slot(i) + FParams.KeySize + 4);
  return static_cast<int32_t>(total);
}

int32_t TPageKeys::GetPageKeyCount(int32_t k, int32_t total) const {
  const int32_t keys = FHeader.NumberOfKeys;
  // Adds up the side with fewer slots. With counts 10, 21, 29 and Total 60, K = 2 reads slot 1
  // from the front (10), while K = 3 takes slot 3 off the total (60 - 29 = 31).
  if (IsLeaf() || k <= keys / 2 + 1 || k > keys + 1) return GetPageKeyCount(k);
  // Counts wrap as they do when added up from the first slot.
  uint32_t after = 0;
  for (int32_t i = k; i <= keys; ++i) after += GetUInt32(Slot(i) + FParams.KeySize + 4);
  return static_cast<int32_t>(static_cast<uint32_t>(total) - after);
}

uint8_t TPageKeys::GetDuplicateByteCount(int32_t k) const {
  return Slot(k)[FParams.KeySize + 8];
}

void TPageKeys::SetDuplicateByteCount(int32_t k, uint8_t count) {
  Slot(k)[FParams.KeySize + 8] = count;
}

uint8_t TPageKeys::GetTrailingByteCount(int32_t k) const {
  return Slot(k)[FParams.KeySize + 9];
}

void TPageKeys::SetTrailingByteCount(int32_t k, uint8_t count) {
  Slot(k)[FParams.KeySize + 9] = count;
}

uint8_t TPageKeys::CalculateDuplicateByteCount(int32_t a, int32_t b) const {
  if (a == 0) return 0;
  return GetDuplicateCount(Slot(a), Slot(b), FParams.KeySize);
}

uint8_t TPageKeys::CalculateTrailingByteCount(int32_t k, uint8_t dup) const {
  // Bytes already counted as shared must not count again as trailing zeros, so the scan is limited
  // to what follows them. A unique 16-byte key of A, B, C and 13 zeros with 2 shared bytes has 14
  // bytes to scan and gives 13.
  const int32_t after = FParams.KeySize - dup;
  const uint8_t* key = Slot(k);
  if (FParams.KeyUnique) {
    return after > 0 ? GetTrailingCount(key + FParams.KeySize - 1, after) : 0;
  }
  if (after <= KEY_SUFFIX_SIZE) return 0;
  return GetTrailingCount(key + FParams.KeySize - KEY_SUFFIX_SIZE - 1, after - KEY_SUFFIX_SIZE);
}

bool TPageKeys::IsCompressedLeaf() const {
  return FHeader.PageType != DATA_NODE && IsLeaf() && FParams.KeyCompressionType != icNone;
}

// Works from the counts stored in the slot, so they must be set first. For icFull with 16-byte
// keys, 2 shared and 13 trailing bytes it gives 16 - 2 - 13 + 6 = 7.
int32_t TPageKeys::KeyContribution(int32_t k) const {
  switch (FParams.KeyCompressionType) {
    case icDuplicateByte:
      return FParams.KeySize - GetDuplicateByteCount(k) + 5;
    case icTrailingByte:
      return FParams.KeySize - GetTrailingByteCount(k) + 5;
    case icFull:
      return FParams.KeySize - GetDuplicateByteCount(k) - GetTrailingByteCount(k) + 6;
    default:
      return 0;
  }
}

void TPageKeys::AddToCompressedSize(int32_t delta) {
  // The header field has 16 bits; without the clamp a size past either end would wrap to a wrong
  // value that PageDataOverflowed would then compare.
  const int32_t size = std::clamp(FHeader.CompressedSize + delta, 0, 65535);
  FHeader.CompressedSize = static_cast<uint16_t>(size);
}

void TPageKeys::RecountKey(int32_t k, int32_t before) {
  // The shared bytes are settled first because the trailing count depends on them; under
  // icTrailingByte they are taken as 0.
  uint8_t dup = 0;
  if (FParams.KeyCompressionType != icTrailingByte) {
    dup = CalculateDuplicateByteCount(before, k);
    SetDuplicateByteCount(k, dup);
  }
  if (FParams.KeyCompressionType != icDuplicateByte) {
    SetTrailingByteCount(k, CalculateTrailingByteCount(k, dup));
  }
}

void TPageKeys::CalculateCompressedSize(int32_t k, bool inserted, bool countsOnly) {
  if (!IsCompressedLeaf()) return;
  const auto add = [&](int32_t delta) {
    if (!countsOnly) AddToCompressedSize(delta);
  };
  // Only the neighbour after K shares bytes with the key before it.
  const bool neighbour =
      FParams.KeyCompressionType != icTrailingByte && k + 1 <= FHeader.NumberOfKeys;
  if (inserted) {
    RecountKey(k, k - 1);
    add(KeyContribution(k));
    if (neighbour) {
      // The neighbour's share comes from its stored counts, so the old share is subtracted before
      // the recount overwrites them.
      add(-KeyContribution(k + 1));
      RecountKey(k + 1, k);
      add(KeyContribution(k + 1));
    }
  } else {
    // K is still in its slot, so the neighbour is recounted against the key before K. Deleting AB
    // from the 16-byte unique icFull keys A, AB, ABC (7 bytes each) takes off 7 and 7 and adds 16
    // - 1 - 13 + 6 = 8, which leaves 15.
    add(-KeyContribution(k));
    if (neighbour) {
      add(-KeyContribution(k + 1));
      RecountKey(k + 1, k - 1);
      add(KeyContribution(k + 1));
    }
  }
}

void TPageKeys::RecalculateTotalCompressedSize() {
  if (!IsCompressedLeaf()) return;
  int32_t total = 0;
  for (int32_t k = 1; k <= FHeader.NumberOfKeys; ++k) total += KeyContribution(k);
  FHeader.CompressedSize = static_cast<uint16_t>(std::min(total, 65535));
}

int32_t TPageKeys::GetMaximumKeys() const {
  // The qualifier is needed: inside the class this method's name hides the free function.
  return norvik::GetMaximumKeys(FHeader.PageType, FParams, FBufferSize);
}

bool TPageKeys::PageDataOverflowed() const {
  // Packed keys vary in length, so a compressed leaf is judged by bytes and not by a number of
  // keys.
  if (IsLeaf() && FParams.KeyCompressionType != icNone) {
    return FHeader.CompressedSize > FBufferSize;
  }
  return FHeader.NumberOfKeys > GetMaximumKeys();
}

}  // namespace norvik
