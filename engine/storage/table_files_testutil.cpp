/*
 * Builds expected file bytes by hand and runs a small table over real data, index and BLOB files
 * to compare them with. A test makes fields, passes them to Create, and later uses Flush, Close
 * and Open on the same object. The three files call back into that object for page and block
 * sizes, for encryption and for the password check, so the data file has to be set up before the
 * other two. The last functions read a file back and encrypt expected bytes to match it.
 */
#include "engine/storage/table_files_testutil.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/storage/engine_instance.h"

namespace norvik::testing {

TGoldenBytes& TGoldenBytes::U8(size_t at, uint8_t v) {
  // The other setters all end up here, so at() stops any of them with std::out_of_range when a
  // byte would fall outside the buffer.
  FBytes.at(at) = v;
  return *this;
}

TGoldenBytes& TGoldenBytes::U16(size_t at, uint16_t v) {
  U8(at, v & 0xFF);
  return U8(at + 1, v >> 8);
}

TGoldenBytes& TGoldenBytes::I32(size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) U8(at + i, static_cast<uint8_t>(u >> (8 * i)));
  return *this;
}

TGoldenBytes& TGoldenBytes::F64(size_t at, double v) {
  uint64_t u;
  // Copies the bit pattern, so the stored bytes are those of the double itself and not of a
  // converted number.
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) U8(at + i, static_cast<uint8_t>(u >> (8 * i)));
  return *this;
}

TGoldenBytes& TGoldenBytes::Str(size_t at, const std::string& text) {
  U8(at, static_cast<uint8_t>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) U8(at + 1 + i, static_cast<uint8_t>(text[i]));
  return *this;
}

TGoldenBytes& TGoldenBytes::Raw(size_t at, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) U8(at + i, bytes[i]);
  return *this;
}

TGoldenBytes& TGoldenBytes::Digest(size_t at, const TMD5Digest& digest) {
  return Raw(at, std::vector<uint8_t>(digest.v.begin(), digest.v.end()));
}

TFieldDefinition MakeField(uint16_t number, const std::string& name, uint8_t type, uint8_t subType,
                           uint16_t length) {
  TFieldDefinition d;
  d.FieldNum = number;
  d.FieldPos = number;
  d.FieldName = name;
  d.DataType = type;
  d.SubType = subType;
  d.Length = length;
  // Comes after the type and length are set; LayOut later steps by the resulting DataSize.
  UpdateFieldSize(d);
  return d;
}

std::vector<TFieldDefinition> LayOut(std::vector<TFieldDefinition> fields) {
  uint16_t offset = 25;
  for (TFieldDefinition& f : fields) {
    f.Offset = offset;
    // Each field takes one byte more than its data: with a DataSize of 4 in the first field,
    // offsets run 25, then 30.
    offset += f.DataSize + 1;
  }
  return fields;
}

TTestTable::TTestTable(const std::string& directory, const std::string& name) : FName(name) {
  Data.FFileName = directory + name + ".dat";
  Index.FFileName = directory + name + ".idx";
  Blob.FFileName = directory + name + ".blb";
  InitializeEngine();
}

void TTestTable::InitializeEngine() {
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
}

// The data header is filled in first because Index and Blob get their page and block sizes from it
// through this object. Without a password the digest keeps its default value and the table is
// marked as not encrypted.
void TTestTable::Create(const std::vector<TFieldDefinition>& fields, int32_t pageSize,
                        int32_t blockSize, const std::string& password,
                        const std::vector<TIndexDefinition>& indexes) {
  TMD5Digest digest;
  if (!password.empty()) {
    SessionPasswords.push_back(password);
    auto p = std::make_unique<TDataPassword>(nullptr);
    p->Initialize(password);
    digest = p->EncryptedDigest();
    // The pointer stays good when FPasswords grows, since only the owning unique_ptrs move, not
    // the password objects.
    FPassword = p.get();
    FPasswords.push_back(std::move(p));
  }
  Data.CreateFile();
  Data.UpdateHeader(0, 1, 0, blockSize, pageSize, "Test table", digest, !password.empty(), 2);
  const std::vector<TFieldDefinition> laidOut = LayOut(fields);
  Data.AddFields(static_cast<int>(laidOut.size()), laidOut.data());
  Data.WriteHeader(true);
  Data.WriteFields();
  Data.InitializeBuffers();
  Index.CreateFile();
  Index.AddPrimaryIndex(indexes.empty() ? AutoPrimaryIndex() : indexes[0]);
  for (size_t i = 1; i < indexes.size(); ++i) Index.AddSecondaryIndex(indexes[i]);
  TIndexDefinition text;
  text.IndexName = TEXT_INDEX_NAME;
  text.KeySize = TEXT_KEY_SIZE;
  text.KeyCompressionType = icFull;
  text.NoKeyStatistics = true;
  // The text index goes in at its own fixed position, apart from the primary and secondary ones
  // added above.
  Index.SetIndexDefinition(TEXT_INDEX_POS, text);
  Index.WriteHeader(true);
  Index.WriteIndexes(true);
  Index.InitializeBuffers();
  if (Data.GetBlobFieldCount() > 0) {
    Blob.CreateFile();
    Blob.WriteHeader(true);
    Blob.InitializeBuffers();
  }
}

// Data opens first: its header supplies the sizes and the BLOB field count, and opening an
// encrypted table leads to VerifyDigest, which picks the password that later reads need.
void TTestTable::Open() {
  Data.OpenFile();
  Index.OpenFile();
  if (Data.GetBlobFieldCount() > 0) Blob.OpenFile();
}

void TTestTable::Flush() {
  // Blocks go out before the header, which is told whether any were written.
  const bool records = Data.FlushBuffers();
  Data.WriteHeader(records);
  Data.WriteFields();
  const bool pages = Index.FlushBuffers();
  Index.WriteHeader(pages);
  Index.WriteIndexes(false);
  if (Blob.GetIsOpen()) {
    const bool blocks = Blob.FlushBuffers();
    Blob.WriteHeader(blocks);
  }
}

void TTestTable::Close() {
  Blob.CloseFile();
  Index.CloseFile();
  Data.CloseFile();
}

void TTestTable::Encrypt(void* buffer, int32_t size) {
  // Leaves the buffer as it is for a plain table, or while no password has been chosen yet.
  if (Data.GetEncrypted() && FPassword) DataEngine().Encrypt(*FPassword->Data(), buffer, size);
}

void TTestTable::Decrypt(void* buffer, int32_t size) {
  if (Data.GetEncrypted() && FPassword) DataEngine().Decrypt(*FPassword->Data(), buffer, size);
}

// Tries the session's passwords in order and keeps the first whose digest matches; candidates that
// fail are dropped at the end of their turn.
void TTestTable::VerifyDigest(const TMD5Digest& storedDigest) {
  for (const std::string& text : SessionPasswords) {
    auto p = std::make_unique<TDataPassword>(nullptr);
    p->Initialize(text);
    if (p->CompareDigest(storedDigest)) {
      FPassword = p.get();
      FPasswords.push_back(std::move(p));
      return;
    }
  }
  RaiseError(NORVIK_NOTSUFFTABLERIGHTS, {.TableName = FName});
}

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // Stream buffer iterators take every byte as it is, whitespace included; a file that cannot be
  // opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Encrypted(std::vector<uint8_t> bytes, const std::string& password) {
  TDataPassword p(nullptr);
  p.Initialize(password);
  DataEngine().Encrypt(*p.Data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

void EncryptUnit(std::vector<uint8_t>& file, size_t at, size_t size, const std::string& password) {
  const auto begin = file.begin() + static_cast<ptrdiff_t>(at);
  // The unit is encrypted as one whole and copied back over itself, so at and size must match a
  // unit's bounds and lie within file.
  const std::vector<uint8_t> unit =
      Encrypted(std::vector<uint8_t>(begin, begin + static_cast<ptrdiff_t>(size)), password);
  std::copy(unit.begin(), unit.end(), begin);
}

}  // namespace norvik::testing
