// TIndexFile: a table's index file (".idx"), read and written through a block cache whose
// blocks are index pages (TPage). Every index of the table is a B-tree of pages of this file.
//
// File layout:
//
//   file offset  size                 content
//   -----------  -------------------  ----------------------------------------------------
//   0            512                  TIndexHeader (index_header.h), encrypted as one buffer
//   512          24576                32 TIndexDefinition slots of 768 bytes
//                                     (index_definition.h), slot 0 first, encrypted as one
//                                     buffer; only slots 0 to IndexCount and 31 are
//                                     significant, the others are written as zeros
//   25088        IndexPageSize each   the pages (index_page_format.h); page N (from 1) at
//                                     25088 + (N - 1) x IndexPageSize, each encrypted by itself
//
// Slot 0 holds the primary index (the automatic one on the record ID when the table has none
// of its own), slots 1 to IndexCount the secondary indexes without gaps, slot 31 the full-text
// index "Sys Text". IndexPageSize comes from the data file's header.
//
// A table opened for repair (FOpenForRepair) lets in definitions that its header repair mends:
// an over-long name, more than 128 key fields or an oversized key. Pages can't be laid out by
// them, so every new page buffer raises NORVIK_HEADERCORRUPT until a repair has mended them
// (GetLayoutDamaged).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/index_page.h"
#include "engine/storage/table_file.h"

namespace norvik {

class TTableFileOwner;

inline constexpr int64_t INDEX_FILE_HEADER_SIZE =
    TABLE_HEADER_SIZE + INDEX_SLOT_COUNT * INDEX_DEFINITION_SIZE;

class TIndexFile : public TTableFile {
 public:
  explicit TIndexFile(TTableFileOwner* dataTable);
  ~TIndexFile() override;

  // Opens the file and reads the header and the definitions. Raises NORVIK_OLDVERSION or
  // NORVIK_BADSIGNATURE for another version or a foreign signature, and NORVIK_HEADERCORRUPT
  // for more than 30 secondary indexes or a damaged definition.
  void OpenFile() override;
  // Zeroes the definitions and closes the file.
  void CloseFile() override;
  // Leaves the header and the definitions with the file's system handle for a later open of
  // the same file (kept_file_state.h): not while they differ from the stored ones, nor for a
  // repair's open.
  void KeepStaticState();
  // Creates the file with an empty version-6 header (dirty) and empty slots.
  void CreateFile() override;

  // The next open lets in what a header repair mends (see above).
  bool FOpenForRepair = false;
  // A significant definition can't lay out pages (an open for repair only).
  bool GetLayoutDamaged() const { return FLayoutDamaged; }

  // --- Block cache --------------------------------------------------------------------------

  std::unique_ptr<TBuffer> CreateBuffer() override;
  [[noreturn]] void CorruptError() override;
  void IncNextBuffer() override;
  int32_t CalculateCapacity() override;
  int32_t CalculateReadAhead() override { return 1; }
  int32_t GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum) override;
  int32_t GetIOBlockSize() override { return GetIndexPageSize(); }
  int32_t GetBufferSize() override { return GetIndexPageSize() - PAGE_HEADER_SIZE; }
  int64_t GetHeaderSize() override { return INDEX_FILE_HEADER_SIZE; }
  // A damaged header's ending number (an open for repair) counts as an empty file.
  int32_t GetIOBlocksUsed() override { return std::max(FHeader.NextEndingPage, 1) - 1; }
  int32_t GetMRUBuffers() override { return 2; }
  int32_t GetBufferExpand() override { return 4; }
  int32_t GetBufferMemory() override;

  // --- Header and definitions ---------------------------------------------------------------

  // Reads and decrypts the header; IsDirty is cleared. More than 30 secondary indexes raise
  // NORVIK_HEADERCORRUPT.
  void ReadHeader() override;
  // Empties every index: truncates the file after the definitions, resets the stamp, the
  // page counters and every root; the definitions stay.
  void ClearHeader() override;
  // Raises NORVIK_HEADERCORRUPT for a header or definition fault, among them a NextEndingPage
  // that is not the pages in the file plus one.
  void CheckHeader() override;
  bool RepairHeader(TCacheCursor* cursor, bool verifyOnly) override;

  // Reads slots 0 to IndexCount and 31 (stored encrypted as one chained buffer); a damaged
  // definition raises NORVIK_HEADERCORRUPT.
  void ReadIndexes();
  // Decrypts the stored definitions (ReadIndexes' buffer of the 32 slots) in place.
  void DecryptDefinitions(uint8_t* bytes);
  // Writes the significant slots when forced or changed; true when written.
  bool WriteIndexes(bool forceIndexes);
  void FreeIndexDefinitions();

  // The flush's header write: WriteHeader when forced or dirty, unless the file already holds
  // this header but for its update stamp and change flag. Such a write would only move the
  // index header's stamp, which no reader compares: every committed change moves the data
  // header's, the table's change mark (in memory too, for the cursors of this table object).
  // The header is clean afterwards. True when written.
  bool WriteChangedHeader(bool forceHeader);
  // Whether WriteChangedHeader may write: the stored header is not known to be this one.
  bool HeaderMayChange() { return !StoredHeaderCurrent(); }

  TIndexHeader GetHeader() const { return FHeader; }
  int32_t GetRootPageNumber(int32_t slot) const { return FHeader.RootPages[slot]; }
  void SetRootPageNumber(int32_t slot, int32_t page);
  int32_t GetDataRootPageNumber(int32_t slot) const { return FHeader.DataRootPages[slot]; }
  void SetDataRootPageNumber(int32_t slot, int32_t page);
  // The head of the free page list, or the page after the last one when the list is empty.
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t page);
  uint8_t GetIndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(uint8_t count);
  // Slot 0 holds the automatic primary index.
  bool GetAutoPrimaryIndex() const { return IsAutoPrimaryIndex(FIndexDefinitions[0]); }
  int32_t GetIndexPageSize() const;
  bool GetIndexesAreDirty() const { return FIndexesAreDirty; }

  // Slots are 0 to 31.
  TIndexDefinition& GetIndexDefinition(int32_t slot) { return FIndexDefinitions[slot]; }
  const TIndexDefinition& GetIndexDefinition(int32_t slot) const { return FIndexDefinitions[slot]; }
  // Takes a definition's name, key, flags, compression, statistics flag and key fields into a
  // slot, clears its work flag and its root page; header and definitions become dirty.
  void SetIndexDefinition(int32_t slot, const TIndexDefinition& definition);
  // Takes only the name, key fields and their directions.
  void UpdateIndexDefinition(int32_t slot, const TIndexDefinition& definition);
  // Puts a primary index in slot 0 (raises NORVIK_PRIMARYKEYREDEFINE, NORVIK_INDEXLIMIT or
  // NORVIK_SEARCHCOLREQD for a BLOB key field).
  void AddPrimaryIndex(const TIndexDefinition& definition);
  // Adds a secondary index behind the others (raises NORVIK_INDEXLIMIT,
  // NORVIK_INDEXNAMEREQUIRED, NORVIK_INVALIDINDEXNAME, NORVIK_INDEXEXISTS or
  // NORVIK_SEARCHCOLREQD).
  void AddSecondaryIndex(const TIndexDefinition& definition);
  // Removes an index: with adjust, a secondary slot's followers move down with their roots;
  // otherwise the slot's root is cleared, and slot 0 falls back to the automatic primary
  // index.
  void DeleteIndex(int32_t slot, bool adjust);
  // Whether the primary or a secondary index has that name (ignoring case).
  bool IndexExists(std::string_view name) const;

  // 0, or a page that exists (1 to the pages used).
  bool CheckPageNumber(int32_t page) const;

  // A remote table's index file: the 512 header bytes, then the definitions of slots 0 to
  // IndexCount and of slot 31, 768 bytes each (definitionsSize bytes), as the server sends
  // them; checked as a file's would be (NORVIK_HEADERCORRUPT).
  void LoadStaticTableInfo(const uint8_t* header, const uint8_t* definitions,
                           int32_t definitionsSize);

 protected:
  TTableFileHeader& CommonHeader() override { return FHeader; }
  void EncodeHeader(uint8_t* bytes) override;

 private:
  void SetHeaderDirty() { FHeader.IsDirty = true; }
  // Whether the stored header (the mapped head, or the stored bytes last read or written) is
  // the one in memory but for the update stamp and the change flag; false when not known.
  bool StoredHeaderCurrent();
  // Copies what SetIndexDefinition copies.
  static void CopyDefinition(TIndexDefinition& slot, const TIndexDefinition& definition);
  // Raises NORVIK_SEARCHCOLREQD when a key field is a BLOB field.
  void CheckKeyFields(const TIndexDefinition& definition, std::string_view indexName) const;
  // Keys of the index in slot S or 31, checked against the fields (header checks).
  bool KeyFieldsValid(const TIndexDefinition& definition, bool textIndex) const;
  // Every significant slot can lay out pages.
  bool LayoutSound() const;

  TIndexHeader FHeader;
  bool FIndexesAreDirty = false;
  bool FLayoutDamaged = false;
  std::array<TIndexDefinition, INDEX_SLOT_COUNT> FIndexDefinitions;
};

}  // namespace norvik
