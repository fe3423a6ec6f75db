// TNORVIKSession: the database components of a session, and databases opened by name.

#include <algorithm>

#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"

namespace norvik {

namespace {

// A name that says where the database lies is compared as a file name.
bool IsPathName(const std::string& name) {
  // A colon is enough even without a directory part, while a memory directory is left out and so
  // compared as plain text.
  return (ContainsDirectory(name) || name.find(':') != std::string::npos) && !MemoryDirectory(name);
}

}  // namespace

// Returns the first match in FDatabases order, or null. With namedOnly set, non-temporary
// components without a name are passed over, so an empty databaseName cannot find them;
// OpenDatabase passes false and can.
TNORVIKDatabase* TNORVIKSession::FindDatabaseAmong(const std::string& databaseName,
                                                   bool namedOnly) const {
  const std::string name = ConvertSlashes(databaseName);
  const bool asPath = IsPathName(name);
  for (TNORVIKDatabase* database : FDatabases) {
    if (namedOnly && database->FDatabaseName.empty() && !database->FTemporary) continue;
    const bool match = asPath ? OSCompareFileNames(database->FDatabaseName, name) == 0
                              : AnsiSameText(database->FDatabaseName, name);
    if (match) return database;
  }
  return nullptr;
}

TNORVIKDatabase* TNORVIKSession::FindDatabase(const std::string& databaseName) const {
  return FindDatabaseAmong(databaseName, true);
}

// Each successful call adds one reference, which the caller gives back through CloseDatabase. A
// name that matches nothing gets a temporary database, owned by this session's bookkeeping rather
// than by the caller.
TNORVIKDatabase* TNORVIKSession::OpenDatabase(const std::string& databaseName) {
  SetActive(true);
  TNORVIKDatabase* database = FindDatabaseAmong(databaseName, false);
  const bool made = database == nullptr;
  if (made) {
    database = new TNORVIKDatabase(this);
    try {
      database->FTemporary = true;
      database->SetDatabaseName(databaseName);
      // The name is read back from the component, so the remote name or directory follows what
      // SetDatabaseName stored.
      const std::string name = database->GetDatabaseName();
      if (FSessionType == stRemote) {
        database->SetRemoteDatabase(name);
      } else if (ContainsDirectory(name) && !MemoryDirectory(name)) {
        database->SetDirectory(name);
      }
      database->SetKeepConnection(FKeepConnections);
    } catch (...) {
      delete database;
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    // A database that was there before the call stays when its Open fails; just the one made above
    // is deleted.
    if (made) delete database;
    throw;
  }
  // Counted after Open succeeded, so a failed call leaves no reference to give back.
  ++database->FRefCount;
  return database;
}

// The pointer may be dangling afterwards: the last release deletes a temporary database unless its
// connection is kept. With two references the first call just counts down to 1 and returns.
void TNORVIKSession::CloseDatabase(TNORVIKDatabase* database) {
  if (database->FRefCount > 0) --database->FRefCount;
  if (database->FRefCount > 0 || database->FKeepConnection || database->FClosingDataSets) return;
  if (!database->FTemporary) {
    database->Close();
  } else if (!database->IsDestroying()) {
    delete database;
  }
}

// Removes temporary databases that FKeepConnection held on to after their last release.
void TNORVIKSession::DropConnections() {
  for (size_t i = FDatabases.size(); i > 0; --i) {
    // Deleting one database may shrink the list by more than one entry. If five entries became
    // two, i = 4 and i = 3 are skipped here.
    if (i > FDatabases.size()) continue;
    TNORVIKDatabase* database = FDatabases[i - 1];
    if (database->FTemporary && database->FRefCount == 0) delete database;
  }
}

void TNORVIKSession::GetDatabaseNames(std::vector<std::string>& list) const {
  list.clear();
  for (const TNORVIKDatabase* database : FDatabases) {
    if (!database->FTemporary) list.push_back(database->FDatabaseName);
  }
  std::sort(list.begin(), list.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
}

// The reference taken by OpenDatabase is released on both paths, so a database made just for this
// listing does not stay referenced. The list stays empty when the database has no engine handle.
void TNORVIKSession::GetTableNames(const std::string& databaseName,
                                   std::vector<std::string>& list) {
  list.clear();
  TNORVIKDatabase* database = OpenDatabase(databaseName);
  try {
    if (database->FHandle) database->FHandle->ListTableNames(list);
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
}

}  // namespace norvik
