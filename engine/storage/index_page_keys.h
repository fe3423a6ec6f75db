// TPageKeys: an index page as the B-tree code works on it, the page header and an array of
// fixed-size key slots (index_page_format.h has the slot layout), with the bookkeeping of key
// statistics and of the packed size of compressed leaves.
//
// The cached page object of the index file (TPage) is a TPageKeys over its block memory: it
// unpacks the stored page into the slots when it is read and packs them again when it is
// written, so searches and changes work on fixed-size slots. The slot memory is never shorter
// than the page data (bufferSize bytes), so a data page's area and the plain block copies of
// the cache always fit. Keys are counted from 1 (K).
#pragma once

#include <cstdint>

#include "engine/library/memory_buffer.h"
#include "engine/storage/index_page_format.h"

namespace norvik {

class TPageKeys {
 public:
  // Works on the key slots, memory that the derived page owns (not named "slots": Qt defines
  // that word, and the widget tests include engine headers).
  explicit TPageKeys(TByteBuffer& keySlots) : FSlots(keySlots) {}
  virtual ~TPageKeys() = default;
  TPageKeys(const TPageKeys&) = delete;
  TPageKeys& operator=(const TPageKeys&) = delete;

  // Starts an empty page (header zeroed) for an index with these key parameters, in pages
  // of bufferSize data bytes (the index page size - 13).
  void InitializeKeys(const TPageKeyParams& params, int32_t bufferSize);
  // The same without clearing the slot memory, for a page whose contents are about to be read
  // or set: the slots past NumberOfKeys (none yet) are not significant.
  void ResetKeys(const TPageKeyParams& params, int32_t bufferSize);
  // Takes the header, key parameters and slots of another page.
  void CopyKeys(const TPageKeys& other);

  // Packs the keys into bufferSize bytes of page data behind a header; false when they do
  // not fit (see CompressPageData).
  bool PackKeys(uint8_t* data) const;
  // Takes a stored header and unpacks the page data; false for damaged data (see
  // UnCompressPageData), which leaves the page empty.
  bool UnpackKeys(const TPageHeader& header, const uint8_t* data);

  const TPageHeader& GetPageHeader() const { return FHeader; }
  const TPageKeyParams& GetKeyParams() const { return FParams; }
  int32_t GetPageBufferSize() const { return FBufferSize; }

  uint8_t GetPageType() const { return FHeader.PageType; }
  uint16_t GetNumberOfKeys() const { return FHeader.NumberOfKeys; }
  int32_t GetLeftNumber() const { return FHeader.LeftNumber; }
  int32_t GetRightNumber() const { return FHeader.RightNumber; }
  uint16_t GetCompressedSize() const { return FHeader.CompressedSize; }
  bool IsLeaf() const { return IsLeafPageType(FHeader.PageType); }

  // Setters mark the page changed only when the value changes. A data page's data area is
  // kept at least bufferSize bytes long.
  void SetPageType(uint8_t pageType);
  void SetLeftNumber(int32_t number);
  void SetRightNumber(int32_t number);
  // Resizes the slot array to n keys (never below bufferSize bytes).
  void SetNumberOfKeys(uint16_t n);

  // The data area of a data page (bufferSize bytes).
  uint8_t* GetData() { return FSlots.data(); }
  const uint8_t* GetData() const { return FSlots.data(); }

  // The key in slot K.
  const uint8_t* GetKey(int32_t k) const { return Slot(k); }
  // Inserts key (KeySize bytes) behind slot K, moving the later slots up, and sets K to the
  // new slot; the new slot's number and counts are zero.
  void InsertKey(const uint8_t* key, int32_t& k);
  void UpdateKey(const uint8_t* key, int32_t k);
  // Removes slot K, moving the later slots down; K becomes min(K, keys left).
  void DeleteKey(int32_t& k);
  // Puts Key for Record behind the last key of a leaf when the page still holds it (its packed
  // size counted); false, the page as it was, when it does not.
  bool AppendLeafKey(const uint8_t* key, int32_t record);

  // Record number (leaf) or child page number (non-leaf); 0 on an empty page.
  int32_t GetRecordNumber(int32_t k) const;
  void SetRecordNumber(int32_t k, int32_t number);

  // Keys below entry K: 1 on a leaf, 0 on an empty page, else the slot's count.
  int32_t GetLowerKeyCount(int32_t k) const;
  // Only on non-leaf pages with key statistics and at least one key.
  void SetLowerKeyCount(int32_t k, int32_t count);
  void IncLowerKeyCount(int32_t k) { AddToLowerKeyCount(k, 1); }
  void DecLowerKeyCount(int32_t k) { AddToLowerKeyCount(k, -1); }
  void AddToLowerKeyCount(int32_t k, int32_t delta);
  // Keys below the whole page: the key count of a leaf, else the sum of the slots' counts.
  int32_t GetTotalLowerKeyCount() const;
  // Keys below the entries before K: K - 1 on a leaf, else the counts of slots 1 .. K - 1.
  int32_t GetPageKeyCount(int32_t k) const;
  // The same for a page whose slots count Total keys (the count of the entry above it): Total
  // less the counts from K on where those are fewer, so that a key added at the end of an index
  // costs one count a level, not a whole page's.
  int32_t GetPageKeyCount(int32_t k, int32_t total) const;

  // Compression counts of slot K (not a change of the page).
  uint8_t GetDuplicateByteCount(int32_t k) const;
  void SetDuplicateByteCount(int32_t k, uint8_t count);
  uint8_t GetTrailingByteCount(int32_t k) const;
  void SetTrailingByteCount(int32_t k, uint8_t count);

  // Leading bytes that keys A and B share (at most 254); 0 when A is 0.
  uint8_t CalculateDuplicateByteCount(int32_t a, int32_t b) const;
  // Zero bytes ending key K after its dup shared bytes (at most 254); for a non-unique index
  // counted before the record-ID suffix, and 0 when fewer than 5 bytes follow the dup bytes.
  uint8_t CalculateTrailingByteCount(int32_t k, uint8_t dup) const;
  // Keeps the counts and CompressedSize of a compressed leaf up to date around one change at
  // K: after K was inserted (inserted) or before K is deleted. With countsOnly the counts are
  // set and the size is left alone (page splits recount afterwards).
  void CalculateCompressedSize(int32_t k, bool inserted, bool countsOnly);
  // CompressedSize := the sum of every key's packed size.
  void RecalculateTotalCompressedSize();

  int32_t GetMaximumKeys() const;
  // More keys than the page holds (non-leaf pages and uncompressed leaves), or more packed
  // bytes than the page data (compressed leaves).
  bool PageDataOverflowed() const;

 protected:
  // Called whenever the page changes, so that the owner can mark it for writing.
  virtual void KeysChanged() = 0;

 private:
  int32_t SlotSize() const { return PageSlotSize(FParams.KeySize); }
  uint8_t* Slot(int32_t k) { return FSlots.data() + (k - 1) * SlotSize(); }
  const uint8_t* Slot(int32_t k) const { return FSlots.data() + (k - 1) * SlotSize(); }
  bool IsCompressedLeaf() const;
  // Packed bytes of key K under the index's compression.
  int32_t KeyContribution(int32_t k) const;
  void AddToCompressedSize(int32_t delta);
  // Recomputes dup (against key `before`) and, for icFull, trail of key K.
  void RecountKey(int32_t k, int32_t before);
  // Sizes the slot memory for n keys, keeping at least bufferSize bytes.
  void SizeSlots(int32_t n);

  TPageHeader FHeader;
  TPageKeyParams FParams;
  int32_t FBufferSize = 0;
  TByteBuffer& FSlots;
};

}  // namespace norvik
