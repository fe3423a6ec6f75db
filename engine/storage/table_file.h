// TTableFile: what the data, index and BLOB files share beyond their block cache: the table
// object that owns them (TTableFileOwner), the names their errors carry, the largest size a
// file may grow to, and the 512-byte header at offset 0 that starts with the update stamp by
// which other processes see a change (table_file_header.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/storage/buffered_file.h"
#include "engine/storage/table_file_header.h"

namespace norvik {

class TTableFileOwner;

class TTableFile : public TBufferedFile {
 public:
  explicit TTableFile(TTableFileOwner* dataTable);

  // The table name: errors about the file name the table.
  std::string GetProperFileName() const override;
  // Raises NORVIK_TABLEFULL once the file is larger than the engine's largest file size.
  void CheckMaxBuffers() override;
  // Re-reads the header; true when its update stamp differs from the one held.
  bool CheckForChanges() override;

  // The database and table names (and an index or field name) for an error about the file.
  TErrorArgs Names(std::string_view indexName = {}, std::string_view fieldName = {}) const;
  // The stored block (page) at Source, decrypted into scratch memory of this file.
  const uint8_t* DecryptedBlock(const uint8_t* source);

 protected:
  TTableFileOwner* Owner() const;
  [[noreturn]] void HeaderCorrupt() const;
  // The 512 stored header bytes, decrypted when Decrypt (the data header never is encrypted).
  void ReadHeaderBytes(uint8_t* bytes, bool decrypt);
  // Writes a header's 512 encoded bytes at offset 0 (encrypting them first when Encrypt),
  // marks the table written to and the header clean.
  void WriteHeaderBytes(TTableFileHeader& header, uint8_t* bytes, bool encrypt);
  // UpdateHeaderStamp's work: the stamp advances, the header is dirty and the table written to.
  void AdvanceHeaderStamp(TTableFileHeader& header);

 private:
  std::vector<uint8_t> FBlockScratch;
};

}  // namespace norvik
