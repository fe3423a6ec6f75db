// fuzz-libs: norvik_storage norvik_library
// Opening a database whose lock file holds untrusted bytes: the registry is either read
// whole (at most 4096 names) or refused with an engine error, never read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/storage/directory_locks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"

namespace {

class TMemoryDatabase : public norvik::TDataDirectoryLocksOwner {
 public:
  std::string GetDirectoryPath() const override { return "Memory/"; }
  bool GetInMemory() const override { return true; }
  void GetTableNames(std::vector<std::string>& names) override { names.clear(); }
  std::string GetProperDataDirectoryName() const override { return "Memory"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvik::TDataEngine& engine = norvik::DataEngine();
  if (!engine.FInitialized) engine.Initialize(std::string(norvik::DEFAULT_LOCK_FILE_NAME));
  const std::string name = "Memory/" + engine.FLockFileName;
  norvik::TBaseFile* file = nullptr;
  const int32_t handle = engine.CreateFile(name, true, true, false, false, file);
  if (handle < 0) std::abort();
  file->Write(handle, data, static_cast<int32_t>(size));
  engine.CloseFile(file, true, handle);
  TMemoryDatabase database;
  {
    norvik::TDataDirectoryLocks locks(&database);
    try {
      locks.Open();
      if (locks.GetTableCount() > norvik::MAX_NUM_TABLES) std::abort();
      locks.AddDataTable("Fuzz");
    } catch (const norvik::ENORVIKEngineError&) {
    }
  }
  engine.DeleteFile(name, true);
  return 0;
}
