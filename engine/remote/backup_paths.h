// Where a client's backup and restore may name their files: only inside the server's backup
// root for that database (TServerSettings::BackupRoot, one folder per database below it).
//
// A client names a file relative to that folder ("daily/orders.nbk"; "/" or "\" between
// parts). Refused: an empty name, an absolute name, a drive letter, a NUL, a part that is
// ".." or ".", and any name whose folder, or the file itself when it exists, leads outside the
// root through a symbolic link. The folder of the name must exist (the root itself is made
// when missing).
#pragma once

#include <string>

namespace norvik {

// The backup folder of a database below BackupRoot: BackupRoot/DatabaseName, or for the
// in-memory database BackupRoot/Memory/SessionPath. Empty when BackupRoot is empty (backups
// are then refused) or the database name is not a bare name.
std::string DatabaseBackupRoot(const std::string& backupRoot, const std::string& databaseName,
                               bool inMemory, const std::string& sessionPath);

// The full path of Name inside Root, or empty when it is refused: the real path of its folder
// followed by its last part, or the real path of the file when it exists. Root is made when
// missing.
std::string ResolveBackupPath(const std::string& root, const std::string& name);

}  // namespace norvik
