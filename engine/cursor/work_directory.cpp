/*
 * Chooses the directory in the constructor and holds one use of it, which the destructor returns
 * through the session whichever way it was obtained.
 */
#include "engine/cursor/work_directory.h"

#include <string>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik {

TWorkDirectory::TWorkDirectory(TDataDirectory& tableDirectory, bool privateDirectory)
    : FSession(tableDirectory.GetDataSession()) {
  if (tableDirectory.GetInMemory()) {
    FDirectory =
        FSession.OpenDataDirectory(std::string(MEMORY_DATABASE_NAME), "Temp", false, false, false);
  } else if (privateDirectory) {
    const std::string path = FSession.GetPrivateDirectory();
    FDirectory = FSession.OpenDataDirectory(path, path, false, false, false);
  } else {
    FDirectory = &tableDirectory;
    // This branch opens nothing, so the use is counted by hand; without it the destructor's close
    // would give back a use that belongs to the table.
    FDirectory->IncUseCount();
  }
}

TWorkDirectory::~TWorkDirectory() {
  try {
    FSession.CloseDataDirectory(FDirectory, false);
  } catch (...) {
    // The operation's own outcome stands.
  }
}

}  // namespace norvik
