/*
 * Turns a page's fixed-size key slots into the packed bytes that are stored, and back again. The
 * header is coded separately and holds the page type and key count that both directions depend on,
 * so it has to be decoded before the page data can be unpacked. Leaf keys go through PackLeaf and
 * UnpackLeaf, which share LeafKeyLayout so that both sides cut a key at the same places. The
 * functions keep no state between calls and report data that does not fit by returning false.
 */
#include "engine/storage/index_page_format.h"

#include <algorithm>
#include <cstring>

namespace norvik {

namespace {

enum : int {
  kPageType = 0,
  kNumberOfKeys = 1,
  kLeftNumber = 3,
  kRightNumber = 7,
  kCompressedSize = 11,
};
// Packed keys start right behind the header, so a change to the last field without a matching
// PAGE_HEADER_SIZE has to stop the build.
static_assert(kCompressedSize + 2 == PAGE_HEADER_SIZE);

// Where the stored bytes of one leaf key go in its key: Length bytes from Start, then (with
// Suffix) the 4-byte record-ID suffix at KeySize - 4; the bytes between are trailing zeros.
struct TLeafKeyLayout {
  int32_t Start = 0;
  int32_t Length = 0;
  bool Suffix = false;
};

// Copies one stored entry or slot (a few dozen bytes at most, as a rule) with moves of a fixed
// size that the compiler makes inline: two that overlap when the size lies between 8 and 32.
inline void CopyEntry(uint8_t* dest, const uint8_t* source, size_t count) {
  // For 20 bytes the moves cover 0..15 and 4..19; the overlap is written twice with the same
  // values. Source and destination themselves must not overlap.
  if (count >= 16 && count <= 32) {
    std::memcpy(dest, source, 16);
    std::memcpy(dest + count - 16, source + count - 16, 16);
  } else if (count >= 8 && count < 16) {
    std::memcpy(dest, source, 8);
    std::memcpy(dest + count - 8, source + count - 8, 8);
  } else {
    std::memcpy(dest, source, count);
  }
}

// Bytes of count in front of each packed leaf key.
int32_t CountBytes(TIndexCompression compression) {
  switch (compression) {
    case icDuplicateByte:
    case icTrailingByte:
      return 1;
    case icFull:
      return 2;
    default:
      return 0;
  }
}

// The layout of a leaf key with these counts; false when they do not fit the key.
bool LeafKeyLayout(const TPageKeyParams& p, int32_t dup, int32_t trail, TLeafKeyLayout& out) {
  const int32_t keySize = p.KeySize;
  switch (p.KeyCompressionType) {
    case icNone:
      out = {0, keySize, false};
      return true;
    case icDuplicateByte:
      // A dup equal to keySize is valid: the key repeats the one before it and no key bytes are
      // stored.
      if (dup > keySize) return false;
      out = {dup, keySize - dup, false};
      return true;
    case icTrailingByte:
      if (p.KeyUnique) {
        if (trail > keySize) return false;
        out = {0, keySize - trail, false};
      } else {
        // The suffix is always stored here, so zeros may only be counted in front of it: a 12-byte
        // key allows a trail of at most 8.
        if (trail + KEY_SUFFIX_SIZE > keySize) return false;
        out = {0, keySize - trail - KEY_SUFFIX_SIZE, true};
      }
      return true;
    case icFull:
      if (dup + trail > keySize) return false;
      // Once the shared bytes reach the suffix, it can no longer be stored whole, and what is left
      // of the key goes in one piece. A 12-byte key with dup 10 gives Start 10 and Length 2.
      if (p.KeyUnique || keySize - dup <= KEY_SUFFIX_SIZE) {
        out = {dup, keySize - dup - trail, false};
      } else {
        // With KeySize 12, dup 3 and trail 3, bytes 3..4 are stored, 5..7 are implied zeros and
        // 8..11 are the suffix.
        if (dup + trail + KEY_SUFFIX_SIZE > keySize) return false;
        out = {dup, keySize - dup - trail - KEY_SUFFIX_SIZE, true};
      }
      return true;
  }
  return false;
}

// Bytes of one stored non-leaf entry.
int32_t NonLeafEntrySize(const TPageKeyParams& p) {
  return p.KeySize + 4 + (p.NoKeyStatistics ? 0 : 4);
}

// The dup and trail counts are taken from the slots, not worked out from the keys, so they must be
// up to date before a page is packed. The used parameter is set only when the result is true.
bool PackLeaf(const TPageHeader& header, const TPageKeyParams& p, const uint8_t* slots,
              uint8_t* data, int32_t bufferSize, int32_t& used) {
  const int32_t slotSize = PageSlotSize(p.KeySize);
  if (p.KeyCompressionType == icNone) {
    // Each key is stored whole, with its number: the front of its slot.
    const int32_t entry = p.KeySize + 4;
    // The product is taken in 64 bits because a 16-bit key count times a large entry can exceed
    // int32_t.
    if (int64_t{header.NumberOfKeys} * entry > bufferSize) return false;
    for (int32_t k = 0; k < header.NumberOfKeys; ++k) {
      CopyEntry(data + k * entry, slots + k * slotSize, static_cast<size_t>(entry));
    }
    used = header.NumberOfKeys * entry;
    return true;
  }
  const int32_t countBytes = CountBytes(p.KeyCompressionType);
  int32_t pos = 0;
  for (int32_t k = 0; k < header.NumberOfKeys; ++k) {
    const uint8_t* slot = slots + k * slotSize;
    // The first key has no predecessor on the page to borrow from, so it is stored in full
    // whatever count its slot holds.
    const int32_t dup =
        (k == 0 || p.KeyCompressionType == icTrailingByte) ? 0 : slot[p.KeySize + 8];
    const int32_t trail = p.KeyCompressionType == icDuplicateByte ? 0 : slot[p.KeySize + 9];
    TLeafKeyLayout layout;
    if (!LeafKeyLayout(p, dup, trail, layout)) return false;
    const int32_t need = countBytes + layout.Length + (layout.Suffix ? KEY_SUFFIX_SIZE : 0) + 4;
    // The whole entry is measured before its first byte is written, which keeps pos within
    // bufferSize and the subtraction from going negative.
    if (need > bufferSize - pos) return false;
    if (p.KeyCompressionType == icDuplicateByte || p.KeyCompressionType == icFull) {
      data[pos++] = static_cast<uint8_t>(dup);
    }
    if (p.KeyCompressionType == icTrailingByte || p.KeyCompressionType == icFull) {
      data[pos++] = static_cast<uint8_t>(trail);
    }
    std::memcpy(data + pos, slot + layout.Start, layout.Length);
    pos += layout.Length;
    if (layout.Suffix) {
      std::memcpy(data + pos, slot + p.KeySize - KEY_SUFFIX_SIZE, KEY_SUFFIX_SIZE);
      pos += KEY_SUFFIX_SIZE;
    }
    std::memcpy(data + pos, slot + p.KeySize, 4);
    pos += 4;
  }
  used = pos;
  return true;
}

// Keys are rebuilt strictly in order, since each may take its leading bytes from the slot before
// it. On false, the earlier slots may already be filled.
bool UnpackLeaf(const TPageHeader& header, const TPageKeyParams& p, const uint8_t* data,
                int32_t bufferSize, uint8_t* slots) {
  const int32_t slotSize = PageSlotSize(p.KeySize);
  if (p.KeyCompressionType == icNone) {
    const int32_t entry = p.KeySize + 4;
    if (int64_t{header.NumberOfKeys} * entry > bufferSize) return false;
    for (int32_t k = 0; k < header.NumberOfKeys; ++k) {
      uint8_t* slot = slots + k * slotSize;
      CopyEntry(slot, data + k * entry, static_cast<size_t>(entry));
      // The lower-key count and both compression counts.
      std::memset(slot + entry, 0, 6);
    }
    return true;
  }
  const int32_t countBytes = CountBytes(p.KeyCompressionType);
  int32_t pos = 0;
  for (int32_t k = 0; k < header.NumberOfKeys; ++k) {
    uint8_t* slot = slots + k * slotSize;
    // The count bytes need their own check, because the length of the rest is not known until they
    // are read.
    if (countBytes > bufferSize - pos) return false;
    int32_t dup = 0, trail = 0;
    if (p.KeyCompressionType == icDuplicateByte || p.KeyCompressionType == icFull) {
      dup = data[pos++];
    }
    if (p.KeyCompressionType == icTrailingByte || p.KeyCompressionType == icFull) {
      trail = data[pos++];
    }
    if (k == 0) dup = 0;  // the first key shares nothing, whatever was stored
    if (dup > p.KeySize || trail > p.KeySize) return false;
    TLeafKeyLayout layout;
    if (!LeafKeyLayout(p, dup, trail, layout)) return false;
    const int32_t rest = layout.Length + (layout.Suffix ? KEY_SUFFIX_SIZE : 0) + 4;
    if (rest > bufferSize - pos) return false;
    // The first key has dup 0 by now, so this never reaches in front of the slot array. After
    // 0141424300000000, dup 3, trail 3 and the bytes 4445 give 0141424445000000.
    if (dup > 0) std::memcpy(slot, slot - slotSize, dup);
    std::memcpy(slot + layout.Start, data + pos, layout.Length);
    pos += layout.Length;
    const int32_t zerosEnd = p.KeySize - (layout.Suffix ? KEY_SUFFIX_SIZE : 0);
    const int32_t zerosBegin = layout.Start + layout.Length;
    // The zeros exist only as a count in the stored page, so they are written out here, whatever
    // the slot held before.
    std::memset(slot + zerosBegin, 0, zerosEnd - zerosBegin);
    if (layout.Suffix) {
      std::memcpy(slot + p.KeySize - KEY_SUFFIX_SIZE, data + pos, KEY_SUFFIX_SIZE);
      pos += KEY_SUFFIX_SIZE;
    }
    std::memcpy(slot + p.KeySize, data + pos, 4);
    pos += 4;
    PutInt32(slot + p.KeySize + 4, 0);
    slot[p.KeySize + 8] = static_cast<uint8_t>(dup);
    slot[p.KeySize + 9] = static_cast<uint8_t>(trail);
  }
  return true;
}

// The fewest stored bytes one key of this page can take.
int32_t MinimumEntrySize(uint8_t pageType, const TPageKeyParams& p) {
  // This is a lower bound for a quick test of the key count, not an exact size: a compressed key
  // may shrink to its counts and its number, 6 bytes for icFull.
  if (!IsLeafPageType(pageType)) return NonLeafEntrySize(p);
  if (p.KeyCompressionType == icNone) return p.KeySize + 4;
  return CountBytes(p.KeyCompressionType) + 4;
}

}  // namespace

void EncodePageHeader(const TPageHeader& h, uint8_t* dest) {
  PutUInt8(dest + kPageType, h.PageType);
  PutUInt16(dest + kNumberOfKeys, h.NumberOfKeys);
  PutInt32(dest + kLeftNumber, h.LeftNumber);
  PutInt32(dest + kRightNumber, h.RightNumber);
  PutUInt16(dest + kCompressedSize, h.CompressedSize);
}

// Nothing is validated here; UnCompressPageData checks the page type and key count before using
// them.
TPageHeader DecodePageHeader(const uint8_t* source) {
  TPageHeader h;
  h.PageType = GetUInt8(source + kPageType);
  h.NumberOfKeys = GetUInt16(source + kNumberOfKeys);
  h.LeftNumber = GetInt32(source + kLeftNumber);
  h.RightNumber = GetInt32(source + kRightNumber);
  h.CompressedSize = GetUInt16(source + kCompressedSize);
  return h;
}

int32_t GetMaximumKeys(uint8_t pageType, const TPageKeyParams& params, int32_t bufferSize) {
  // Compression is ignored, so a compressed leaf can hold more keys than this. A 5-byte leaf key
  // in 1011 data bytes gives 1011 / 9 = 112.
  const int32_t entry = IsLeafPageType(pageType) ? params.KeySize + 4 : NonLeafEntrySize(params);
  return bufferSize / entry;
}

bool CompressPageData(const TPageHeader& header, const TPageKeyParams& params, const uint8_t* slots,
                      uint8_t* data, int32_t bufferSize) {
  if (header.PageType == DATA_NODE) {
    std::memcpy(data, slots, bufferSize);
    return true;
  }
  int32_t used = 0;
  if (IsLeafPageType(header.PageType)) {
    if (!PackLeaf(header, params, slots, data, bufferSize, used)) return false;
  } else {
    const int32_t entry = NonLeafEntrySize(params);
    if (static_cast<int64_t>(header.NumberOfKeys) * entry > bufferSize) return false;
    const int32_t slotSize = PageSlotSize(params.KeySize);
    for (int32_t k = 0; k < header.NumberOfKeys; ++k) {
      CopyEntry(data + used, slots + k * slotSize, static_cast<size_t>(entry));
      used += entry;
    }
  }
  // Clearing the tail keeps earlier contents of the target out of the stored page and makes equal
  // keys give equal bytes.
  std::memset(data + used, 0, bufferSize - used);
  return true;
}

bool UnCompressPageData(const TPageHeader& header, const TPageKeyParams& params,
                        const uint8_t* data, int32_t bufferSize, TByteBuffer& slots) {
  // IsLeafPageType accepts any higher value as a leaf, so unknown types must be turned away first.
  if (header.PageType > DATA_NODE) return false;
  const int64_t keys = header.NumberOfKeys;
  const int64_t slotBytes = keys * PageSlotSize(params.KeySize);
  // Grown to the size exactly, not doubled: a cache of pages keeps about the memory that
  // their keys take.
  const auto size = static_cast<size_t>(std::max<int64_t>(slotBytes, bufferSize));
  if (header.PageType == DATA_NODE) {
    // The key count plays no part in the copy, but an impossible one still marks the page as
    // damaged.
    if (keys > GetMaximumKeys(DATA_NODE, params, bufferSize)) return false;
    if (size > slots.capacity()) slots.reserve(size);
    slots.resize(size);
    std::memcpy(slots.data(), data, bufferSize);
    return true;
  }
  // Testing the count before slots grows keeps a damaged header from causing a large allocation:
  // 65535 icFull keys would need at least 393210 stored bytes.
  if (keys * MinimumEntrySize(header.PageType, params) > bufferSize) return false;
  if (size > slots.capacity()) slots.reserve(size);
  slots.resize(size);
  if (IsLeafPageType(header.PageType)) {
    return UnpackLeaf(header, params, data, bufferSize, slots.data());
  }
  const int32_t entry = NonLeafEntrySize(params);
  const int32_t slotSize = PageSlotSize(params.KeySize);
  for (int32_t k = 0; k < header.NumberOfKeys; ++k) {
    uint8_t* slot = slots.data() + k * slotSize;
    CopyEntry(slot, data + k * entry, static_cast<size_t>(entry));
    // The entry ended after the child number, so the lower-key count has to be set here.
    if (params.NoKeyStatistics) PutInt32(slot + params.KeySize + 4, 0);
    slot[params.KeySize + 8] = 0;
    slot[params.KeySize + 9] = 0;
  }
  return true;
}

}  // namespace norvik
