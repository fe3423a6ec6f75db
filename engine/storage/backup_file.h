// The database backup file: chosen tables of one database, each as the contents of its data,
// index and BLOB files, written by TDataDirectory::Backup and read by BackupInfo and Restore
// (data_directory_backup.cpp).
//
// Layout (little-endian; "string" is a length byte n, at most 255, and n characters):
//
//   | Offset | Size | Field                                                            |
//   |--------|------|------------------------------------------------------------------|
//   | 0      | 16   | signature: the engine's signature digest (MD5 of "DLDOOU_BRK"    |
//   |        |      | unless the engine's signature was changed)                       |
//   | 16     | 8    | engine version, int64, fixed point with four decimals: 43100     |
//   | 24     | 8    | date and time of the backup, float64, days since 1899-12-30      |
//   | 32     | 1+n  | description, string                                              |
//   | then   | 4    | table count T, int32                                             |
//   | then   | T ×  | table names, strings (without path and data-file extension)      |
//   | then   | T ×  | table sections, in the order of the names                        |
//
// Table section:
//
//   | Order | Size | Field                                                             |
//   |-------|------|-------------------------------------------------------------------|
//   | 1     | 1+n  | data file name, string (name and extension, no path)              |
//   | 2     | 4    | number of BLOB fields B, int32                                    |
//   | 3     | 8    | data file size S, int64                                           |
//   | 4     | ...  | data file contents                                                |
//   | 5     | 1+n  | index file name, string                                           |
//   | 6     | 8    | index file size, int64                                            |
//   | 7     | ...  | index file contents                                               |
//   | 8-10  |      | only when B > 0: BLOB file name, size and contents, likewise      |
//
// Contents are the file's S bytes as they are (compression level 0), or the compressed copy
// stream of compressed_copy.h (levels 1 to 9) that decodes to exactly S bytes; readers tell
// the two apart by the stream's leading digest.
//
// A backup file comes from outside and is untrusted: a count, a size or a name that does not
// fit the format, or a signature that is not accepted, raises NORVIK_BADSIGNATURE naming the
// backup file; a file that ends early raises NORVIK_READERR. A stored data file name is used
// only when it is a bare name: restore derives every file name it writes from the table name
// and the engine's extensions, inside the restoring directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/date_time.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/md5.h"

namespace norvik {

// The engine version written into backups: 4.31.
inline constexpr int64_t ENGINE_VERSION_NUM = 43100;
inline constexpr size_t BACKUP_SIGNATURE_SIZE = 16;

struct TBackupHeader {
  TMD5Digest Signature;
  int64_t EngineVersion = ENGINE_VERSION_NUM;
  TDateTime BackupDateTime = 0;
  std::string Description;              // cut to 255 characters when written
  std::vector<std::string> TableNames;  // written; read only when asked for
  int32_t TableCount = 0;               // read: the number of table sections
};

// The fields that open one table's section, and those of each of its files.
struct TBackupSectionHeader {
  std::string DataFileName;
  int32_t BlobFieldCount = 0;
  int64_t DataSize = 0;
};

// A backup file open for writing or reading, positioned as the layout is walked.
class TBackupFile {
 public:
  // ProperName, when given, names the file in errors (a backup being written lives under
  // another name until it is complete).
  explicit TBackupFile(const std::string& fileName, const std::string& properName = "");
  // Closes the file when open.
  virtual ~TBackupFile() = default;
  TBackupFile(const TBackupFile&) = delete;
  TBackupFile& operator=(const TBackupFile&) = delete;

  // Creates the file, which must not exist yet, and opens it exclusively.
  void Create();
  // Opens the existing file exclusively (11010 when it does not exist).
  void Open();
  void Close() { FFile.CloseFile(); }
  void Delete() { FFile.DeleteFile(); }

  void WriteHeader(const TBackupHeader& header);
  // Reads the header and checks the signature against the engine's digest and the default
  // digest. The names are read only when wanted (else skipped).
  TBackupHeader ReadHeader(bool readNames);

  void WriteSectionHeader(const TBackupSectionHeader& section);
  TBackupSectionHeader ReadSectionHeader();
  // One further file of a section: its name and size (the data file's are in the section
  // header).
  void WriteFileHeader(const std::string& fileName, int64_t size);
  int64_t ReadFileHeader(std::string& fileName);

  // Reads past Size bytes of contents (plain or compressed) at the position.
  void SkipContents(int64_t size) { FFile.SkipFrom(FFile, size); }

  TEngineFile& File() { return FFile; }
  const std::string& GetFileName() const { return FFile.FFileName; }
  std::string GetProperFileName() const { return FFile.GetProperFileName(); }

 private:
  class TNamedFile : public TEngineFile {
   public:
    std::string GetProperFileName() const override {
      return FProperName.empty() ? FFileName : FProperName;
    }
    std::string FProperName;
  };

  [[noreturn]] void NotValid() const;
  int32_t ReadInt32();
  int64_t ReadInt64();

  TNamedFile FFile;
};

// The table name of a section's stored data file name: the name without the data extension.
// Only a bare name is accepted; a name holding a directory separator or a control character,
// or one that is empty or all dots, raises NORVIK_BADSIGNATURE naming the backup file.
std::string BackupTableName(const std::string& storedDataFileName, const std::string& dataExtension,
                            const std::string& backupName);

}  // namespace norvik
