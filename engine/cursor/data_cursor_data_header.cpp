// The data header of a table, open or closed, with the password that opens an encrypted one.

#include <array>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/old_table_format.h"
#include "engine/library/os_info.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_file_version.h"

namespace norvik {

namespace {

// A closed table's data file, opened for one read of its header; errors name the table.
class TDataHeaderFile final : public TEngineFile {
 public:
  explicit TDataHeaderFile(std::string tableName) : FTableName(std::move(tableName)) {}
  std::string GetProperFileName() const override { return FTableName; }

 private:
  std::string FTableName;
};

}  // namespace

void TDataCursor::GetDataHeader(TDataHeader& header, std::string& password) {
  if (!FDataTable) {
    if (GetIsRemote()) return Remote().GetDataHeader(header, password);
    ReadClosedDataHeader(header, password);
    return;
  }
  header = FDataTable->GetDataHeader();
  const TDataPassword* opener = GetDataSession().CheckForDigest(header.Digest);
  password = opener ? opener->Password() : std::string();
}

TDataHeader TDataCursor::DataHeader() {
  TDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return header;
}

void TDataCursor::ReadClosedDataHeader(TDataHeader& header, std::string& password) {
  std::array<uint8_t, TABLE_HEADER_SIZE> bytes{};
  int32_t read = 0;
  {
    TDataHeaderFile file(GetProperTableName());
    file.FFileName = FDataDirectory->GetDirectory() + FTableName + DataEngine().FDataExtension;
    file.FInMemory = FDataDirectory->GetInMemory();
    file.OpenFile();
    TEngineFileLock lock(file);
    file.Seek(0, 0);
    // An older table's header is shorter, and so may its whole file be.
    read = file.Read(bytes.data(), TABLE_HEADER_SIZE, true);
  }
  password.clear();
  // A table of an older format version (0 to 5) starts with the older header; its counters
  // are shown as the upgrade will set them.
  if (read >= OLD_DATA_HEADER_SIZE && bytes[8] <= OLD_LAST_VERSION) {
    const TOldDataHeader old = DecodeOldDataHeader(bytes.data());
    // The scrambling keys of older engines are not known to this one.
    if (old.Encrypted) RaiseCursorError(NORVIK_NOTSUFFTABLERIGHTS);
    header = TDataHeader{};
    header.UpdateStamp = old.UpdateStamp;
    header.VersionNum = old.VersionNum;
    header.FileSignature = DataEngine().FSignatureDigest;
    header.NextFreeRecord = old.NextFreeRecord;
    header.NextEndingRecord = old.NextEndingRecord;
    header.LastRecordID = old.LastRecordID;
    header.LastAutoIncID = old.LastRecordID;
    header.RecordCount = 0;
    header.RecordLength = old.RecordLength;
    header.FieldCount = old.FieldCount;
    header.BlobFieldCount = old.BlobFieldCount;
    header.BlobBlockSize = old.BlobBlockSize;
    header.LastBlobSignature = old.LastBlobSignature;
    header.IndexPageSize = 4096;
    header.LastUpdated = old.LastUpdated;
    header.Description = old.Description.substr(0, 100);
    header.LocaleID = static_cast<int32_t>(OSLocaleID(old.LanguageID, old.SortID));
    header.UserMajorVersion = old.UserMajorVersion;
    header.UserMinorVersion = old.UserMinorVersion;
    return;
  }
  if (read < TABLE_HEADER_SIZE) RaiseCursorError(NORVIK_READERR);
  if (!DecodeDataHeader(bytes.data(), header)) RaiseCursorError(NORVIK_BADSIGNATURE);
  CheckTableFileVersion(header.VersionNum, header.FileSignature, Names());
  if (!header.Encrypted) return;
  TDataSession& session = GetDataSession();
  const TDataPassword* opener = nullptr;
  while (!(opener = session.CheckForDigest(header.Digest))) {
    if (!session.AskForPassword()) RaiseCursorError(NORVIK_NOTSUFFTABLERIGHTS);
  }
  password = opener->Password();
}

}  // namespace norvik
