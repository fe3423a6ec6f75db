// fuzz-libs: norvik_storage norvik_library
// Restoring untrusted backup files: the input is a backup file, restored (tables "T" and
// "Customer") into the in-memory database under the path "Fuzz" and read by BackupInfo. Any
// input either restores or is refused with a false result; nothing raises, and no file is
// written outside the database.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvik::TDataEngine& engine = norvik::DataEngine();
  if (!engine.FInitialized) engine.Initialize(std::string(norvik::DEFAULT_LOCK_FILE_NAME));
  // One backup file per process, removed at exit.
  static const struct TBackupFileName {
    std::string Name = norvik::OSGetPrivateTempDirectory() + "fuzz-backup-" +
                       std::to_string(norvik::OSGetProcessID()) + ".bk";
    ~TBackupFileName() { norvik::OSFileDelete(Name); }
  } backupFile;
  const std::string& backupName = backupFile.Name;
  std::ofstream(backupName, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  norvik::TDataSession* session = engine.StartDataSession();
  norvik::TDataDirectory* database =
      session->OpenDataDirectory("Memory", "Fuzz", false, false, false);
  database->SetLogCallback(nullptr,
                           [](norvik::TClientObject*, const std::string&) { return true; });
  try {
    database->Restore(backupName, {"T", "Customer"}, false, false);
    std::string description;
    norvik::TDateTime date = 0;
    std::vector<std::string> tables;
    database->BackupInfo(backupName, description, date, tables);
  } catch (...) {
    std::abort();  // backup and restore never raise
  }
  engine.CloseDataSession(session);

  std::vector<std::string> names;
  engine.GetFileNames(true, "*", names, true, true);
  for (const std::string& name : names) {
    if (name.rfind("Fuzz/", 0) != 0) std::abort();
  }
  engine.FreeMemoryFiles();
  return 0;
}
