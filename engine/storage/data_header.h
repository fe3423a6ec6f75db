// TDataHeader: the 512-byte header at the start of a table's data file, with its stored form.
// The data header is never encrypted.
//
//   offset  width        field              meaning
//   ------  -----------  -----------------  --------------------------------------------------
//        0  int32        UpdateStamp        +1 (wrapping) on every header write; other
//                                           processes compare it to see changes
//        4  uint32       CommitMark         0; while a flush is being written, the ID of the
//                                           table's journal that takes it back
//                                           (table_journal.h). Zeros in files of older
//                                           writers, ignored by older readers.
//        8  uint8        VersionNum         table format version, 6
//        9  16 bytes     FileSignature      MD5 digest of the engine signature
//       25  int32        NextFreeRecord     head of the chain of free records, 0 = none
//       29  int32        NextEndingRecord   record slot just past the end (records used + 1)
//       33  int32        LastRecordID       last record ID handed out
//       37  int32        LastAutoIncID      last autoincrement value handed out
//       41  int32        RecordCount        live records
//       45  uint16       RecordLength       bytes of one record
//       47  uint16       FieldCount         field definitions after the header (<= 1024)
//       49  uint16       BlobFieldCount     BLOB fields (<= 128); 0 = no BLOB file
//       51  int32        BlobBlockSize      bytes of one BLOB block
//       55  int32        LastBlobSignature  last BLOB signature handed out
//       59  int32        IndexPageSize      bytes of one index page
//       63  float64      LastUpdated        local time of the last header write as days since
//                                           1899-12-30, minus 693594
//       71  string[100]  Description        table description
//      172  bool         Encrypted          records, definitions, index and BLOB files are
//                                           encrypted
//      173  16 bytes     Digest             encrypted table: the password's MD5 digest
//                                           encrypted under the password; zeros otherwise
//      189  int32        LocaleID           locale of the table, 0 = "ANSI Standard"
//      193  uint16       UserMajorVersion   application-defined
//      195  uint16       UserMinorVersion   application-defined
//      197  bool         IsDirty            the in-memory change flag as it was when written;
//                                           not significant when read
//      198  314 bytes    EmptySpace2        zeros
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/md5.h"
#include "engine/storage/table_file_header.h"

namespace norvik {

// Days from 1 January of year 1 to 30 December 1899: LastUpdated is stored less this.
inline constexpr double LAST_UPDATED_DELTA = 693594.0;

// Where the commit mark lies in the stored data header.
inline constexpr int DATA_HEADER_COMMIT_MARK = 4;
// The stored bytes from UpdateStamp to LastUpdated: every header write changes them.
inline constexpr int DATA_HEADER_CHANGE_MARK_SIZE = 71;

struct TDataHeader : TTableFileHeader {
  uint32_t CommitMark = 0;
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  double LastUpdated = 0;
  std::string Description;
  bool Encrypted = false;
  TMD5Digest Digest;
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;

  friend bool operator==(const TDataHeader&, const TDataHeader&) = default;
};

// Writes the 512 stored bytes (the description cut to 100 characters).
void EncodeDataHeader(const TDataHeader& header, uint8_t* dest);

// Reads 512 stored bytes. False when the description's length byte is larger than its field.
bool DecodeDataHeader(const uint8_t* source, TDataHeader& header);

// Whether the sizes a table's files are laid out by are usable: at most 1024 fields and 128
// BLOB fields, a record length that holds at least the record header and at most 65534
// bytes, an index page size of 1024 to 16384 and, for a table with BLOB fields, a block size
// of 64 to 65536. A header that fails is damaged (NORVIK_HEADERCORRUPT), whatever checks the
// opener asked for: every offset in the three files is computed from these values.
bool DataHeaderLayoutValid(const TDataHeader& header);

}  // namespace norvik
