// fuzz-libs: norvik_storage norvik_library
// Table files with untrusted headers and definitions opened as a table: the normal open either
// opens or raises an engine error; the open for repair lets in what the header repair mends,
// and the verify and the repair that follow, the reads of the records the repaired header
// counts and the write-back never read or write outside a buffer. After the repair the table
// opens normally or raises an engine error.
//
// Input: the data file image's length (2 bytes), that image, then the index file image. Both
// get a valid version and signature and the data file says "not encrypted", so that the checks
// behind them run; the BLOB file is an empty valid one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/engine_instance.h"

namespace {

using namespace norvik;

// An in-memory database of a local session without passwords.
class TFuzzDatabase : public TDataTableOwner, public TDataTableSession {
 public:
  TDataTableSession& GetDataSession() const override { return const_cast<TFuzzDatabase&>(*this); }
  std::string GetDirectoryPath() const override { return ""; }
  bool GetInMemory() const override { return true; }
  std::string GetProperDataDirectoryName() const override { return "Memory"; }
  bool GetKeepTablesOpen() const override { return false; }
  bool GetRestrictedTransaction() const override { return false; }
  TDataDirectoryLocks* GetLocks() const override { return nullptr; }

  bool GetIsRemote() const override { return false; }
  bool GetConnected() const override { return false; }
  uint8_t GetLockRetries() const override { return 0; }
  uint16_t GetLockWait() const override { return 0; }
  bool GetStrictChangeDetection() const override { return false; }
  bool GetForceBufferFlush() const override { return false; }
  void AddPassword(const std::string&) override {}
  TDataPassword* CheckForDigest(const TMD5Digest&) const override { return nullptr; }
  TDataPassword* GetDataPassword(const std::string&) const override { return nullptr; }
  bool AskForPassword() override { return false; }
};

class TFuzzCursor : public TCacheCursor {
 public:
  bool InternalReadLockTable() override { return false; }
  bool GetStrictChangeDetection() const override { return true; }
  int32_t GetNumReadAheadRecords(int32_t maximum, int32_t) override { return maximum; }
  int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t) override { return maximum; }
  void DoLog(const std::string&) override {}
};

void PutFile(const std::string& name, std::vector<uint8_t> image, size_t minimum) {
  image.resize(std::max(image.size(), minimum), 0);
  if (image.size() >= 25) {
    image[8] = 6;
    std::memcpy(&image[9], DataEngine().FSignatureDigest.v.data(), 16);
  }
  TEngineFile file;
  file.FInMemory = true;
  file.FFileName = name;
  file.CreateFile();
  if (!image.empty()) file.Write(image.data(), static_cast<int32_t>(image.size()));
  file.CloseFile();
}

// Runs an engine operation; an engine error is an answer, anything else a failure.
template <typename F>
bool Try(F&& operation) {
  try {
    operation();
    return true;
  } catch (const ENORVIKEngineError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  const size_t dataSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  std::vector<uint8_t> dataImage(data + 2, data + 2 + dataSize);
  dataImage.resize(std::max<size_t>(dataImage.size(), 512), 0);
  dataImage[172] = 0;  // not encrypted
  PutFile("Fuzz.dat", dataImage, 512);
  PutFile("Fuzz.idx", std::vector<uint8_t>(data + 2 + dataSize, data + size), 0);
  PutFile("Fuzz.blb", {}, 512);

  TFuzzDatabase database;
  TDataTable table(&database);
  table.FTableName = "Fuzz";
  table.FExclusive = true;
  if (Try([&] { table.OpenTable(false, true); })) table.CloseTable(true, false);

  if (Try([&] { table.OpenTable(false, false, true); })) {
    Try([&] {
      TFuzzCursor log;
      bool dataValid, indexValid, blobValid;
      table.RepairHeaders(&log, true, dataValid, indexValid, blobValid);
      table.RepairHeaders(&log, false, dataValid, indexValid, blobValid);
      const int32_t records = std::min(table.GetPhysicalRecordsUsed(), 32);
      for (int32_t n = 1; n <= records; ++n) {
        TRecord* record = nullptr;
        table.GetRecord(&log, n, true, 1, record);
        table.PutRecord(record);
      }
    });
    Try([&] { table.CloseTable(true, false); });
  }
  if (Try([&] { table.OpenTable(false, true); })) Try([&] { table.CloseTable(true, false); });
  return 0;
}
