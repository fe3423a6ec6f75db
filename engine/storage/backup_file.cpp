/*
 * Encodes and decodes the fields around the file contents in a backup, while the contents
 * themselves are moved by other calls. Each write method builds its fields in memory and hands
 * them to FFile in one Write. The read methods take their fields from the current position, so
 * calls must follow the order of the layout. Counts and sizes are checked as they are read, before
 * a caller can act on them.
 */
#include "engine/storage/backup_file.h"

#include <algorithm>
#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_limits.h"

namespace norvik {
namespace {

// The largest value that the single length byte can hold.
constexpr size_t kMaxString = 255;

// Longer text is cut without an error: 300 characters are stored as length 255 and the first 255.
// Narrowing 300 itself to a byte would give 44, and the fields after it would be read from the
// wrong place.
void PutString(std::vector<uint8_t>& bytes, const std::string& text) {
  const size_t length = std::min(text.size(), kMaxString);
  bytes.push_back(static_cast<uint8_t>(length));
  bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(length));
}

// Low byte first on any machine: 43100 (0xA85C) with width 8 becomes 5C A8 and six zero bytes.
void PutUInt(std::vector<uint8_t>& bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Each byte is widened to 64 bits before the shift, since shifting an int by 32 or more is
// undefined.
uint64_t GetUInt(const uint8_t* bytes, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace

// Sets names and mode only; the file is first touched by Create or Open.
TBackupFile::TBackupFile(const std::string& fileName, const std::string& properName) {
  FFile.FFileName = fileName;
  FFile.FProperName = properName;
  FFile.FExclusive = true;
}

void TBackupFile::Create() {
  FFile.FMustBeNew = true;
  FFile.CreateFile();
}

void TBackupFile::Open() {
  FFile.FReadOnly = false;
  FFile.OpenFile();
}

void TBackupFile::NotValid() const {
  RaiseError(NORVIK_BADSIGNATURE, {.TableName = FFile.GetProperFileName()});
}

// Four bytes of FF come back as -1, which is why callers test counts for being negative.
int32_t TBackupFile::ReadInt32() {
  uint8_t bytes[4];
  FFile.Read(bytes, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(GetUInt(bytes, 4)));
}

int64_t TBackupFile::ReadInt64() {
  uint8_t bytes[8];
  FFile.Read(bytes, 8);
  return static_cast<int64_t>(GetUInt(bytes, 8));
}

void TBackupFile::WriteHeader(const TBackupHeader& header) {
  std::vector<uint8_t> bytes(header.Signature.v.begin(), header.Signature.v.end());
  PutUInt(bytes, static_cast<uint64_t>(header.EngineVersion), 8);
  // The bits are copied, not the value converted, which would drop the fraction that holds the
  // time of day.
  uint64_t dateBits;
  std::memcpy(&dateBits, &header.BackupDateTime, sizeof(dateBits));
  PutUInt(bytes, dateBits, 8);
  PutString(bytes, header.Description);
  // The count written is that of TableNames; TableCount is not used in writing.
  PutUInt(bytes, static_cast<uint32_t>(header.TableNames.size()), 4);
  for (const std::string& name : header.TableNames) PutString(bytes, name);
  FFile.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TBackupHeader TBackupFile::ReadHeader(bool readNames) {
  TBackupHeader header;
  // The 32 bytes of fixed size are read at once; the offsets 16 and 24 below rely on
  // BACKUP_SIGNATURE_SIZE being 16.
  uint8_t fixed[BACKUP_SIGNATURE_SIZE + 16];
  FFile.Read(fixed, sizeof(fixed));
  std::memcpy(header.Signature.v.data(), fixed, BACKUP_SIGNATURE_SIZE);
  const TDataEngine& engine = DataEngine();
  if (header.Signature != engine.FSignatureDigest &&
      header.Signature != MD5String(DLDOOU_BRKNATURE)) {
    NotValid();
  }
  header.EngineVersion = static_cast<int64_t>(GetUInt(fixed + 16, 8));
  const uint64_t dateBits = GetUInt(fixed + 24, 8);
  std::memcpy(&header.BackupDateTime, &dateBits, sizeof(dateBits));
  FFile.ReadString(header.Description);
  // Every name takes at least its length byte.
  const int32_t count = ReadInt32();
  // With 10 bytes left a count of 11 is refused, so a false count cannot drive the loop below far
  // past the data.
  if (count < 0 || count > FFile.GetSize() - FFile.GetPos()) NotValid();
  header.TableCount = count;
  std::string name;
  // Unwanted names are still read, as only their length bytes tell where the first section begins.
  for (int32_t i = 0; i < count; ++i) {
    FFile.ReadString(name);
    if (readNames) header.TableNames.push_back(name);
  }
  return header;
}

void TBackupFile::WriteSectionHeader(const TBackupSectionHeader& section) {
  std::vector<uint8_t> bytes;
  PutString(bytes, section.DataFileName);
  PutUInt(bytes, static_cast<uint32_t>(section.BlobFieldCount), 4);
  PutUInt(bytes, static_cast<uint64_t>(section.DataSize), 8);
  FFile.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TBackupSectionHeader TBackupFile::ReadSectionHeader() {
  TBackupSectionHeader section;
  FFile.ReadString(section.DataFileName);
  section.BlobFieldCount = ReadInt32();
  if (section.BlobFieldCount < 0 || section.BlobFieldCount > MAX_NUM_BLOBS) NotValid();
  section.DataSize = ReadInt64();
  if (section.DataSize < 0) NotValid();
  return section;
}

void TBackupFile::WriteFileHeader(const std::string& fileName, int64_t size) {
  std::vector<uint8_t> bytes;
  PutString(bytes, fileName);
  PutUInt(bytes, static_cast<uint64_t>(size), 8);
  FFile.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

int64_t TBackupFile::ReadFileHeader(std::string& fileName) {
  FFile.ReadString(fileName);
  const int64_t size = ReadInt64();
  if (size < 0) NotValid();
  return size;
}

std::string BackupTableName(const std::string& storedDataFileName, const std::string& dataExtension,
                            const std::string& backupName) {
  const std::string tableName = ExtractFileRoot(storedDataFileName, dataExtension);
  // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as control characters
  // where char is signed: 0xC3 would be -61, below 32. The second test refuses "", ".." and ". ."
  // alike.
  const bool bare =
      std::none_of(tableName.begin(), tableName.end(),
                   [](char c) { return IsPathSeparator(c) || static_cast<uint8_t>(c) < 32; }) &&
      tableName.find_first_not_of(". ") != std::string::npos;
  if (!bare) RaiseError(NORVIK_BADSIGNATURE, {.TableName = backupName});
  return tableName;
}

}  // namespace norvik
