// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-runs: 500
// A remote server's replies, untrusted: the table information a remote table takes from them
// (the data file's header and field definitions, its record counts, the index file's header
// and index definitions, the BLOB file's header) and the values a request unpacks. Each either
// loads values the table can work with or raises an engine error; nothing reads past a reply
// or past a definition, and nothing computed from the loaded numbers overflows.
//
// Input: damages as fuzz/damaged_table.h describes them, over the files of a sound table whose
// headers and definitions the server would send, then 0xff; the reply's physical record count,
// last auto-increment ID and record count (4 bytes each), the field definitions sent beyond the
// table's (1 signed byte), the index slots sent before the full-text slot (1 byte, mod 9), a count
// of unpacks (1 byte), that many unpack kinds (1 byte each) and the reply body they read (values of
// a 32-bit little-endian length and that many bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/remote_request.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_limits.h"
#include "fuzz/damaged_table.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

class TFuzzTable : public TTableFileOwner {
 public:
  bool GetInTransaction() const override { return false; }
  bool GetWrittenTo() const override { return true; }
  void SetWrittenTo() override {}
  bool GetForceBufferFlush() const override { return false; }
  std::string GetProperTableName() const override { return "Fuzz"; }
  std::string GetProperDataDirectoryName() const override { return "Remote"; }
  void Encrypt(void*, int32_t) override {}
  void Decrypt(void*, int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}
  int32_t GetIndexPageSize() const override { return 1024; }
  int32_t GetBlobBlockSize() const override { return 64; }
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t) override { return nullptr; }
};

// A connected channel whose reply is the input's body, read value by value as the channel
// documents it.
class TFuzzChannel : public TSessionRequestChannel {
 public:
  TFuzzChannel(const uint8_t* reply, size_t size) : FReply(reply), FSize(size) {}
  void StartRemoteRequest() override {}
  void EndRemoteRequest() override {}
  void CheckForConnection(bool) override {}
  void SetRequestCode(TRequestCode) override {}
  void BeginPack() override {}
  void Pack(const void*, int32_t) override {}
  void PackString(std::string_view) override {}
  void EndPack() override {}
  void Send() override {}
  void Receive(uint8_t&) override {}
  void SendReceive(const TReceiveStep&) override {}
  TErrorCode GetResultCode() const override { return 0; }
  void CheckForException() override {}
  int32_t Unpack(void* buffer, int32_t capacity) override {
    const int32_t length = Next(capacity);
    std::memcpy(buffer, FReply + FAt, static_cast<size_t>(length));
    FAt += static_cast<size_t>(length);
    return length;
  }
  void UnpackString(std::string& text) override {
    const int32_t length = Next(1 << 20);
    text.assign(reinterpret_cast<const char*>(FReply + FAt), static_cast<size_t>(length));
    FAt += static_cast<size_t>(length);
  }
  std::vector<uint8_t> CopyUnreadReply() const override { return {FReply + FAt, FReply + FSize}; }
  bool GetConnected() const override { return true; }
  bool GetLoggedIn() const override { return true; }
  void Disconnect() override {}
  TEngineVersion GetRemoteEngineVersion() const override { return 43100; }
  int32_t GetRemoteEngineBuildNumber() const override { return 0; }

 private:
  int32_t Next(int32_t capacity) {
    if (FSize - FAt < 4) RaiseError(NORVIK_UNCOMPRESS);
    int32_t length;
    std::memcpy(&length, FReply + FAt, 4);
    FAt += 4;
    if (length < 0 || static_cast<size_t>(length) > FSize - FAt || length > capacity) {
      RaiseError(NORVIK_UNCOMPRESS);
    }
    return length;
  }
  const uint8_t* FReply;
  size_t FSize;
  size_t FAt = 0;
};

int32_t Int32At(const uint8_t* data) {
  int32_t value;
  std::memcpy(&value, data, 4);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TTableImages sound =
      BuildTableImages("Sound", SampleStructure(), [](TDataCursor& c) { FillSample(c); });
  TTableImages images = sound;
  size_t at = ApplyDamage(images, data, size);
  uint8_t tail[14] = {};
  std::memcpy(tail, data + at, std::min<size_t>(sizeof(tail), size - at));
  at = std::min(size, at + sizeof(tail));
  for (auto& file : images.Files) file.resize(std::max<size_t>(file.size(), TABLE_HEADER_SIZE));

  TFuzzTable owner;
  {
    // The data file: its header and its definitions as one value each.
    TDataFile file(&owner);
    const std::vector<uint8_t>& bytes = images.Files[0];
    // The sound table's definitions, and as many more or fewer as the input says.
    const int32_t soundFields = sound.Files[0][47] | (sound.Files[0][48] << 8);
    const size_t available = (bytes.size() - TABLE_HEADER_SIZE) / FIELD_DEFINITION_SIZE;
    const size_t definitions = std::min<size_t>(
        available, static_cast<size_t>(std::max(0, soundFields + static_cast<int8_t>(tail[12]))));
    TryStep([&] {
      file.LoadStaticTableInfo(bytes.data(), bytes.data() + TABLE_HEADER_SIZE,
                               static_cast<int32_t>(definitions * FIELD_DEFINITION_SIZE));
      file.LoadVariableTableInfo(Int32At(tail), Int32At(tail + 4), 45000.5, Int32At(tail + 8));
      file.CalculateCapacity();
      file.GetHeaderSize();
      file.GetIOBlocksUsed();
      file.GetNextFreeRecordNumber();
      file.GetNextRecordID();
      file.GetNextBlobSignature();
      for (int32_t i = 1; i <= file.GetFieldCount(); ++i) {
        TFieldDefinition* field = file.GetFieldDefinitionByPos(i);
        if (field == nullptr) std::abort();
        file.GetFieldDefinitionByNumber(field->FieldNum);
        file.GetFieldNumber(field->FieldName);
      }
    });
  }
  {
    // The index file: its header, and the definitions of its slots 0 to IndexCount and of
    // the full-text slot.
    TIndexFile file(&owner);
    const std::vector<uint8_t>& bytes = images.Files[1];
    std::vector<uint8_t> definitions;
    for (int32_t slot = 0; slot < INDEX_SLOT_COUNT; ++slot) {
      const size_t from = TABLE_HEADER_SIZE + static_cast<size_t>(slot) * INDEX_DEFINITION_SIZE;
      if (from + INDEX_DEFINITION_SIZE > bytes.size()) break;
      if (slot < tail[13] % 9 || slot == TEXT_INDEX_POS) {
        definitions.insert(definitions.end(), bytes.begin() + from,
                           bytes.begin() + from + INDEX_DEFINITION_SIZE);
      }
    }
    TryStep([&] {
      file.LoadStaticTableInfo(bytes.data(), definitions.data(),
                               static_cast<int32_t>(definitions.size()));
      file.CalculateCapacity();
      file.GetIOBlocksUsed();
      for (int32_t slot = 0; slot <= file.GetIndexCount(); ++slot) file.GetIndexDefinition(slot);
    });
  }
  {
    TBlobFile file(&owner);
    TryStep([&] {
      file.LoadStaticTableInfo(images.Files[2].data());
      file.CalculateCapacity();
      file.GetIOBlocksUsed();
      const int32_t next = file.GetNextFreeBlockNumber();
      file.CheckBlockNumber(next);
      file.CheckBlockNumber(next - 1);
    });
  }
  if (at < size) {
    // Unpacks of the kinds the input lists, over the rest as the reply body.
    const size_t kinds = std::min<size_t>(data[at], size - at - 1);
    const uint8_t* kind = data + at + 1;
    TFuzzChannel channel(kind + kinds, size - at - 1 - kinds);
    TryStep([&] {
      TRemoteRequest request(channel, 0);
      request.Exchange();
      for (size_t i = 0; i < kinds; ++i) {
        switch (kind[i] % 6) {
          case 0:
            request.UnpackBool();
            break;
          case 1:
            request.UnpackUInt8();
            break;
          case 2:
            request.UnpackUInt16();
            break;
          case 3:
            request.UnpackInt32();
            break;
          case 4:
            request.UnpackDouble();
            break;
          default:
            request.UnpackString();
            break;
        }
      }
    });
  }
  return 0;
}
