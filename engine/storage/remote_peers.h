// The seam between the engine's objects and the remote-access layer.
//
// Every object that can stand for an object of a server (the session, a directory, a cursor, a
// statement) holds, when its session is remote, a small peer of the remote-access layer
// (engine/remote) that owns the object's requests: their packing, the reading of their
// replies, the callbacks the server sends while a reply is awaited, and any read-ahead. The
// object's method hands the call to its peer in one line and keeps no protocol of its own.
//
// Each layer declares the peer of its objects beside them (the session's and the directory's
// here, the cursor's in engine/cursor, the statement's in engine/sql) together with a factory
// interface for it; the remote-access layer implements every peer and one factory object that
// implements every factory interface (engine/remote/remote_peers.h). A remote session holds
// that object (TDataSession::SetRemotePeers), installed with its request channel, and a layer
// above storage reaches its own factory from it by a cross-cast, so that no layer below the
// remote-access layer names it and the lower layers build without the network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/library/date_time.h"

namespace norvik {

class TDataDirectory;
class TDataSession;

// The remote half of a session's own requests.
class TRemoteSessionPeer {
 public:
  virtual ~TRemoteSessionPeer() = default;

  // What the server answers to the opening of a database.
  struct TOpenedDirectory {
    int32_t RemoteID = 0;
    bool ReadOnly = false;
  };
  // Opens (or opens once more) the database Name on the server: its ID and read-only flag, or
  // nothing (the reply's values unread) when AlreadyOpen says the session has it open.
  virtual std::optional<TOpenedDirectory> OpenDataDirectory(
      const std::string& name, bool keepSharedTablesOpen,
      const std::function<bool()>& alreadyOpen) = 0;
  // Closes the server's database; never fails (the local directory goes whatever the answer).
  virtual void CloseDataDirectory(int32_t remoteID) noexcept = 0;
  // Sends the lock, flush, change-detection and progress settings to the server.
  virtual void SetSessionParams() = 0;
  virtual void AddPassword(const std::string& value) = 0;
  virtual void DeletePassword(const std::string& value) = 0;
  virtual void DeleteAllPasswords() = 0;
};

// The remote half of a directory's requests; the server's progress and log callbacks reach the
// directory's own while a reply is awaited.
class TRemoteDirectoryPeer {
 public:
  virtual ~TRemoteDirectoryPeer() = default;

  virtual void ListTableNames(std::vector<std::string>& tableNameList) = 0;
  virtual bool DataTableExists(const std::string& searchTableName) = 0;
  virtual void StartTransaction(const std::vector<std::string>& tablesList) = 0;
  virtual void CommitTransaction(bool releaseLocks, bool forceFlush) = 0;
  virtual void RollbackTransaction() = 0;
  virtual bool Backup(const std::string& backupName, const std::string& backupDescription,
                      uint8_t compression, const std::vector<std::string>& backupTables,
                      bool sendProgress, bool sendLog) = 0;
  virtual bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables,
                       bool sendProgress, bool sendLog) = 0;
  virtual bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                          TDateTime& backupDateTime, std::vector<std::string>& backupTables) = 0;
};

class TRemotePeerFactory {
 public:
  virtual ~TRemotePeerFactory() = default;
  virtual std::unique_ptr<TRemoteSessionPeer> NewSessionPeer(TDataSession& session) = 0;
  virtual std::unique_ptr<TRemoteDirectoryPeer> NewDirectoryPeer(TDataDirectory& directory) = 0;
};

}  // namespace norvik
