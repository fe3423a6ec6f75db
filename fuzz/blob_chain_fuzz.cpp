// fuzz-libs: norvik_storage norvik_library
// BLOB chains read from and written to untrusted BLOB files: every walk either succeeds or
// raises an engine error, never reads or writes outside a block; a value written over any
// chain reads back unchanged.
//
// Input: a block-size byte (64 << (byte mod 4)), a compression byte (level byte mod 10), the
// first block (4 bytes) and signature (4 bytes) of a record's BLOB field, a value length byte,
// then the BLOB file image (its version and signature are made valid so that the walks run).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_chain.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_file_owner.h"

namespace {

using namespace norvik;

class TFuzzTable : public TTableFileOwner {
 public:
  bool GetInTransaction() const override { return false; }
  bool GetWrittenTo() const override { return true; }
  void SetWrittenTo() override {}
  bool GetForceBufferFlush() const override { return false; }
  std::string GetProperTableName() const override { return "Fuzz"; }
  std::string GetProperDataDirectoryName() const override { return "Memory"; }
  void Encrypt(void*, int32_t) override {}
  void Decrypt(void*, int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}
  int32_t GetIndexPageSize() const override { return 1024; }
  int32_t GetBlobBlockSize() const override { return BlockSize; }
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t) override { return nullptr; }

  int32_t BlockSize = 64;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11) return 0;
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  TFuzzTable table;
  table.BlockSize = 64 << (data[0] % 4);
  TFieldDefinition memo;
  memo.DataType = TYPE_BLOB;
  memo.Compression = data[1] % 10;
  const int32_t first = GetInt32(data + 2);
  const int32_t signature = GetInt32(data + 6);
  const size_t valueLength = data[10] * 3u;
  std::vector<uint8_t> image(data + 11, data + size);
  image.resize(std::max<size_t>(image.size(), 512), 0);
  image[8] = 6;
  const TMD5Digest digest = MD5String(DLDOOU_BRKNATURE);
  std::memcpy(&image[9], digest.v.data(), 16);

  TBlobFile file(&table);
  file.FInMemory = true;
  file.FFileName = "Fuzz.blb";
  file.CreateFile();
  file.Write(image.data(), static_cast<int32_t>(image.size()));
  file.CloseFile();
  try {
    file.OpenFile();
    TBlobBuffer reader(nullptr);
    reader.FFieldDefinition = &memo;
    reader.FBlockNumber = first;
    reader.FSignature = signature;
    try {
      ReadBlobChain(file, nullptr, reader);
    } catch (const ENORVIKEngineError&) {
    }
    TBlobBuffer writer(nullptr);
    writer.FFieldDefinition = &memo;
    writer.FBlockNumber = first;
    writer.FSignature = signature;
    writer.FBuffer.resize(valueLength);
    for (size_t i = 0; i < valueLength; ++i) writer.FBuffer[i] = static_cast<uint8_t>(i * 13);
    const std::vector<uint8_t> value = writer.FBuffer;
    if (WriteBlobChain(file, nullptr, writer) && !value.empty()) {
      TBlobBuffer back(nullptr);
      back.FFieldDefinition = &memo;
      back.FBlockNumber = writer.FBlockNumber;
      back.FSignature = signature;
      if (ReadBlobChain(file, nullptr, back) != TBlobReadResult::Read) std::abort();
      if (back.FBuffer != value) std::abort();
    }
  } catch (const ENORVIKEngineError&) {
  }
  file.CloseFile();
  file.DeleteFile();
  return 0;
}
