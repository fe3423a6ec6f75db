// The stored forms of tables written by older engines (file format versions 0 to 5), as the
// upgrade reads them. Everything is little-endian; a text is a length byte followed by its
// characters (the length byte is cut to the field's room when it claims more). The decoders
// read fixed-size areas that the caller has checked the file holds; the values they return are
// untrusted and checked by the upgrade before use.
//
// Data file: the 127-byte header, then FieldCount field definitions (768 bytes each for
// versions 3 to 5, 265 bytes for versions 0 to 2), then NextEndingRecord - 1 records of
// RecordLength bytes. A record starts with DeleteFlag (1, not 0 = free), NextFreeNumber (4)
// and ID (4); each field lies at its Offset as a has-value byte and its value.
//
// Old data header (127 bytes):
//
//   offset  width  field              offset  width  field
//   ------  -----  -----------------  ------  -----  -----------------------------------
//        0  4      UpdateStamp            86  1      Encrypted
//        4  4      BlobBlockSize          87  16     Password (text of 15)
//        8  1      VersionNum            103  2      LanguageID
//        9  4      NextFreeRecord        105  2      SortID
//       13  4      NextEndingRecord      107  2      UserMajorVersion
//       17  4      LastRecordID          109  2      UserMinorVersion
//       21  2      RecordLength          111  1      IsDirty
//       23  2      FieldCount            112  4      LastBlobSignature
//       25  2      BlobFieldCount        116  8      LastEngineVersion
//       27  8      LastUpdated (double)  124  3      EmptySpace
//       35  51     Description (text of 50)
//
// Field definition, versions 3 to 5 (768 bytes; the rest is not read):
//
//   offset  width  field          offset  width  field
//        0  2      FieldNum           89  1      DataDecimals
//        2  31     FieldName          90  2      Offset
//       33  51     Description        92  1      Required
//       84  1      DataType           93  1      CharCase
//       85  1      SubType            94  51     Minimum
//       86  1      Length            145  51     Maximum
//       87  1      Decimals          196  51     Default
//       88  1      DataSize
//
// Field definition, versions 0 to 2 (265 bytes): FieldNum 0 (2), FieldName 2 (31),
// Description 33 (51), DataType 84, SubType 85, Length 86, Decimals 87 (1 each), Offset 88 (2),
// Required 90 (1), Encrypted 91 (1), Minimum 92 (51), Maximum 143 (51), Default 194 (51),
// EmptySpace 245 (20).
//
// Index file: the header (4096 bytes for versions 3 to 5, 2560 for 0 to 2) with 33 index
// definitions from offset 14 (120 or 76 bytes each): slot 0 the primary index, 1.. the
// secondary ones, 32 the text index. The header has VersionNum at 8 and IndexCount at 13; the
// 4096-byte one NoPrimaryIndex at 3978.
//
//   definition (120 bytes)             definition (76 bytes, versions 0 to 2)
//   IndexName 0 (31)                   IndexName 0 (31)
//   KeySize 31 (2)                     KeySize 31 (1)
//   KeyDescending 33                   KeyDescending 32
//   KeyCaseInsensitive 34              KeyCaseInsensitive 33
//   KeyUnique 35                       KeyUnique 34
//   KeyCompressionType 36              KeyFieldCount 35
//   KeyFieldCount 37                   KeyFields 36 (16 x 2)
//   KeyDescendingFields 38 (16 x 1)    RootPtr 68 (4), FreePagePtr 72 (4)
//   KeyFields 54 (16 x 2)
//   RootPage 86, NextFreePage 90, IndexChanged 94, RemoveIndex 95, DataRootPage 96 (4),
//   NoKeyStatistics 100, KeyTemporary 101, EmptySpace 102 (18)
//
// Index pages are 4096 bytes, page R at offset R x 4096 (page 0 is the header), each with the
// 13-byte page header of the current format (PageType 0, RightNumber 7) and 4083 data bytes.
// Version 5 keeps the text-index parameters on a chain of data pages (type 4) from the text
// slot's DataRootPage, linked by RightNumber, in the stream of the current format: stop-word
// count N (int32), N times a length L (int32) and L bytes, then the space and the include
// characters each as a length (int32, 32) and a bit set (character c is bit c mod 8 of byte
// c div 8). A value never straddles two pages: one that does not fit the rest of a page starts
// at offset 0 of the next.
//
// BLOB file: a 512-byte header (NextFreeBlock at 9, NextEndingBlock at 13), then blocks of the
// old block size, each starting with the 18-byte block header of the current format
// (PrevNumber 0, NextNumber 4, Length 8 (2), Signature 10, TotalLength 14). Before version 5
// every BLOB pointer (records, header, block links) is a byte offset into the BLOB file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/string_helpers.h"

namespace norvik {

inline constexpr int32_t OLD_DATA_HEADER_SIZE = 127;
inline constexpr int32_t OLD_RECORD_HEADER_SIZE = 9;
inline constexpr int32_t OLD_BLOB_HEADER_SIZE = 512;
inline constexpr int32_t OLD_BLOCK_HEADER_SIZE = 18;
inline constexpr int32_t OLD_INDEX_SLOTS = 33;
inline constexpr int32_t OLD_TEXT_INDEX_POS = 32;
inline constexpr int32_t OLD_KEY_FIELDS = 16;
inline constexpr int32_t OLD_INDEX_PAGE_SIZE = 4096;
inline constexpr int32_t OLD_PAGE_HEADER_SIZE = 13;
// The newest older version, and the first that stores BLOB block numbers.
inline constexpr uint8_t OLD_LAST_VERSION = 5;

struct TOldDataHeader {
  int32_t UpdateStamp = 0;
  int32_t BlobBlockSize = 0;
  uint8_t VersionNum = 0;
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  double LastUpdated = 0;
  std::string Description;
  bool Encrypted = false;
  std::string Password;
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  int32_t LastBlobSignature = 0;
};

struct TOldFieldDefinition {
  uint16_t FieldNum = 0;
  std::string FieldName;
  std::string Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  // Versions 3 to 5 only.
  uint8_t DataSize = 0;
  uint8_t DataDecimals = 0;
  uint16_t Offset = 0;
  bool Required = false;
  uint8_t CharCase = 0;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
};

struct TOldIndexDefinition {
  std::string IndexName;
  uint16_t KeySize = 0;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = 0;
  uint8_t KeyFieldCount = 0;
  std::array<uint16_t, OLD_KEY_FIELDS> KeyFields{};
  // Versions 3 to 5: first page of the slot's data chain, 0 = none.
  int32_t DataRootPage = 0;
  bool NoKeyStatistics = false;
};

// The full-text parameters of a version-5 table.
struct TOldTextIndexParams {
  std::vector<std::string> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

struct TOldIndexHeader {
  uint8_t VersionNum = 0;
  uint8_t IndexCount = 0;
  bool NoPrimaryIndex = false;
  std::array<TOldIndexDefinition, OLD_INDEX_SLOTS> Definitions;
};

struct TOldBlobHeader {
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
};

// Bytes of a field definition and of the index header of a version.
int32_t OldFieldDefinitionSize(uint8_t version);
int32_t OldIndexHeaderSize(uint8_t version);

// Each reads the area's whole size from Bytes.
TOldDataHeader DecodeOldDataHeader(const uint8_t* bytes);
TOldFieldDefinition DecodeOldFieldDefinition(const uint8_t* bytes, uint8_t version);
TOldIndexHeader DecodeOldIndexHeader(const uint8_t* bytes, uint8_t version);
TOldBlobHeader DecodeOldBlobHeader(const uint8_t* bytes);

// The text-index parameters on the chain that starts at page RootPage of the whole index file
// IndexFile. False, with Params partly filled, when the chain leaves the file, loops, holds a
// page that is no data page or a count or length that does not fit.
bool DecodeOldTextIndexParams(const std::vector<uint8_t>& indexFile, int32_t rootPage,
                              TOldTextIndexParams& params);

// A BLOB pointer of a version as a block number: before version 5 a byte offset, converted as
// (offset - 512) div BlockSize + 1; 0 and negative values stay as they are, and an offset
// that is no block's start gives -1.
int32_t OldBlobBlockNumber(int32_t pointer, uint8_t version, int32_t blockSize);

}  // namespace norvik
