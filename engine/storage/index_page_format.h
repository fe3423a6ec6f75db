// The stored form of an index page and the in-memory key slots it is unpacked into.
//
// A page is IndexPageSize bytes: the 13-byte TPageHeader, then B = IndexPageSize - 13 bytes
// of page data. Each page is encrypted by itself.
//
// TPageHeader:
//
//   offset  width   field           meaning
//   ------  ------  --------------  ----------------------------------------------------------
//        0  uint8   PageType        ROOT_NODE, INTERNAL_NODE, EXTERNAL_NODE (leaf), BOTH_NODE
//                                   (a root that is a leaf), DATA_NODE (data page)
//        1  uint16  NumberOfKeys    keys on the page
//        3  int32   LeftNumber      left neighbour on the same level, 0 = none
//        7  int32   RightNumber     right neighbour, 0 = none; next page of the free list
//       11  uint16  CompressedSize  bytes the packed keys of a compressed leaf take; else 0
//
// In memory a page holds NumberOfKeys fixed-size slots of KeySize + 10 bytes:
//
//   position     width    content
//   -----------  -------  ----------------------------------------------------------------
//   0            KeySize  the key
//   KeySize      int32    record number (leaf) or child page number (non-leaf)
//   KeySize + 4  int32    lower-key count: keys in the subtree below (non-leaf pages that
//                         keep key statistics)
//   KeySize + 8  uint8    duplicate byte count: leading bytes shared with the key before
//   KeySize + 9  uint8    trailing byte count: zero bytes ending the key (before the 4-byte
//                         record-ID suffix of a non-unique index)
//
// Page data by page type ("number" is the slot's 4-byte record or child number):
//
//   non-leaf (0, 1)  per key: KeySize key bytes, the number, and the 4-byte lower-key count
//                    unless the index keeps no key statistics
//   data page (4)    the whole B bytes, unchanged, whatever the key count
//   leaf (2, 3)      per key, by the index's compression:
//     icNone           KeySize key bytes, the number
//     icDuplicateByte  dup (1 byte), key bytes dup .. KeySize - 1, the number
//     icTrailingByte   trail (1 byte); unique: key bytes 0 .. KeySize - trail - 1; non-unique:
//                      key bytes 0 .. KeySize - trail - 5 and the last 4 key bytes; the number
//     icFull           dup and trail (1 byte each); unique, or non-unique with
//                      KeySize - dup < 5: key bytes dup .. KeySize - trail - 1; otherwise key
//                      bytes dup .. KeySize - trail - 5 and the last 4 key bytes; the number
//   The first key's stored dup is read as 0. Bytes after the packed keys are not significant
//   and are written as zeros.
#pragma once

#include <cstdint>

#include "engine/library/memory_buffer.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/index_definition.h"

namespace norvik {

inline constexpr uint8_t ROOT_NODE = 0;
inline constexpr uint8_t INTERNAL_NODE = 1;
inline constexpr uint8_t EXTERNAL_NODE = 2;
inline constexpr uint8_t BOTH_NODE = 3;
inline constexpr uint8_t DATA_NODE = 4;

struct TPageHeader {
  uint8_t PageType = ROOT_NODE;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;
};

void EncodePageHeader(const TPageHeader& header, uint8_t* dest);
TPageHeader DecodePageHeader(const uint8_t* source);

// What a page takes from the definition of its index slot.
struct TPageKeyParams {
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  TIndexCompression KeyCompressionType = icNone;
  bool NoKeyStatistics = false;
};

inline TPageKeyParams PageKeyParams(const TIndexDefinition& definition) {
  return {definition.KeySize, definition.KeyUnique, definition.KeyCompressionType,
          definition.NoKeyStatistics};
}

// Bytes of one in-memory key slot.
inline int32_t PageSlotSize(uint16_t keySize) {
  return keySize + 10;
}

// Leaf pages (and data pages) have a type above INTERNAL_NODE.
inline bool IsLeafPageType(uint8_t pageType) {
  return pageType > INTERNAL_NODE;
}

// The most keys a page of this type holds in B data bytes: B div (KeySize + 4) for leaf and
// data pages and for non-leaf pages without key statistics, B div (KeySize + 8) for non-leaf
// pages with them.
int32_t GetMaximumKeys(uint8_t pageType, const TPageKeyParams& params, int32_t bufferSize);

// Packs the header's NumberOfKeys slots into data (bufferSize bytes), zero-filling the rest;
// slots holds at least that many keys and at least bufferSize bytes.
// False, with data unspecified, when the packed keys would not fit (an overflowed page that
// was never split): the caller raises its corruption error instead of writing past the page.
bool CompressPageData(const TPageHeader& header, const TPageKeyParams& params, const uint8_t* slots,
                      uint8_t* data, int32_t bufferSize);

// Unpacks bufferSize bytes of page data into slots, sized to at least the header's
// NumberOfKeys and at least bufferSize bytes. False when the data cannot be a page of this index:
// an unknown page type, more keys than the page can hold, a duplicate or trailing count larger than
// the key, or packed keys running past the end of the data.
bool UnCompressPageData(const TPageHeader& header, const TPageKeyParams& params,
                        const uint8_t* data, int32_t bufferSize, TByteBuffer& slots);

}  // namespace norvik
