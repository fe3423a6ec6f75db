// TPage: one cached page of an index file. Its block memory holds the page's key slots
// (TPageKeys, index_page_keys.h); the stored page (index_page_format.h) is unpacked into them
// when the page is read and packed again when it is written, each page decrypted or encrypted
// by itself when the table is encrypted. A stored page that cannot be a page of its index
// raises NORVIK_INDEXCORRUPT when it is read.
#pragma once

#include <cstdint>

#include "engine/storage/block_buffer.h"
#include "engine/storage/index_page_keys.h"

namespace norvik {

class TIndexFile;

class TPage final : public TBuffer, public TPageKeys {
 public:
  explicit TPage(TIndexFile* indexFile);

  // Takes the other page's dirty flag, number, header, key parameters and slots.
  void Copy(const TBuffer& other) override;
  // An empty page with the key parameters of index slot definitionPos (none for
  // NULL_INDEX_POS, PHYSICAL_INDEX_POS or any position outside the 32 slots).
  void Initialize(int32_t definitionPos) override;
  // Decrypts and unpacks one stored page, unless the page is held, dirty or has its read
  // flag set (which only clears the flag).
  void Read(const uint8_t* source) override;
  // Packs and encrypts the page into one stored page; clears the write and dirty flags.
  void Write(uint8_t* target) override;
  // The header, then the packed keys with the rest of the page data zeroed.
  int32_t FilledBytes() const override;

 protected:
  void KeysChanged() override { MarkChanged(); }

 private:
  TIndexFile* IndexFile() const;
};

}  // namespace norvik
