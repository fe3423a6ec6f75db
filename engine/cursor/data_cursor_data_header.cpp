// The data header of a table, open or closed, with the password that opens an encrypted one.

#include <array>

#include "engine/cursor/data_cursor.h"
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
  {
    TDataHeaderFile file(GetProperTableName());
    file.FFileName = FDataDirectory->GetDirectory() + FTableName + DataEngine().FDataExtension;
    file.FInMemory = FDataDirectory->GetInMemory();
    file.OpenFile();
    TEngineFileLock lock(file);
    file.Seek(0, 0);
    file.Read(bytes.data(), TABLE_HEADER_SIZE);
  }
  if (!DecodeDataHeader(bytes.data(), header)) RaiseCursorError(NORVIK_BADSIGNATURE);
  CheckTableFileVersion(header.VersionNum, header.FileSignature, Names());
  password.clear();
  if (!header.Encrypted) return;
  TDataSession& session = GetDataSession();
  const TDataPassword* opener = nullptr;
  while (!(opener = session.CheckForDigest(header.Digest))) {
    if (!session.AskForPassword()) RaiseCursorError(NORVIK_NOTSUFFTABLERIGHTS);
  }
  password = opener->Password();
}

}  // namespace norvik
