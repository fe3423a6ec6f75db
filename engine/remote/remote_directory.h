// TRemoteDirectory: the remote peer of a directory of a remote session (a database open on the
// server as database FRemoteID). Each operation is one request; the server's stepped-progress
// and log callbacks that arrive while a reply is awaited reach the directory's own callbacks.
//
//   request 50  table names      database ID (4)          -> count (4), names
//   request 110 start trans.     database ID (4), [4.06+: count (4), table names] -> nothing
//   request 120 commit           database ID (4), release locks (1), forced flush (1) -> nothing
//   request 130 rollback         database ID (4)          -> nothing
//   request 131 backup           database ID (4), file, description, compression (1),
//                                count (4), tables, relay progress (1), relay log (1) -> done (1)
//   request 132 backup info      database ID (4), file
//                                -> done (1), description, date-time (8), count (4), tables
//   request 133 restore          database ID (4), file, count (4), tables, relay progress (1),
//                                relay log (1)            -> done (1)
//   request 450 table exists     database ID (4), name    -> exists (1)
#pragma once

#include "engine/storage/remote_peers.h"

namespace norvik {

class TSessionRequestChannel;

class TRemoteDirectory final : public TRemoteDirectoryPeer {
 public:
  explicit TRemoteDirectory(TDataDirectory& directory) : FDirectory(directory) {}

  void ListTableNames(std::vector<std::string>& tableNameList) override;
  bool DataTableExists(const std::string& searchTableName) override;
  void StartTransaction(const std::vector<std::string>& tablesList) override;
  void CommitTransaction(bool releaseLocks, bool forceFlush) override;
  void RollbackTransaction() override;
  bool Backup(const std::string& backupName, const std::string& backupDescription,
              uint8_t compression, const std::vector<std::string>& backupTables, bool sendProgress,
              bool sendLog) override;
  bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables,
               bool sendProgress, bool sendLog) override;
  bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                  TDateTime& backupDateTime, std::vector<std::string>& backupTables) override;

 private:
  TSessionRequestChannel& Channel() const;
  // Receives the reply of the request being made, serving the server's progress and log
  // callbacks until another reply arrives.
  void Receive();

  TDataDirectory& FDirectory;
};

}  // namespace norvik
