// What a table object (TDataTable, data_table.h) needs of the database directory that owns it
// and of that directory's session. The directory (TDataDirectory) implements TDataTableOwner
// and its session (TDataSession) implements TDataTableSession. The names and signatures are
// the directory's and session's own: implementing them is deriving from these classes, marking
// those functions override (GetDataSession returns the session itself, a covariant reference)
// and adding the directory's GetRestrictedTransaction. The table object only calls them, from
// the one thread that uses the directory at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/md5.h"

namespace norvik {

class TDataDirectoryLocks;
class TDataPassword;

class TDataTableSession {
 public:
  virtual ~TDataTableSession() = default;

  // A remote session: the server holds the files and takes the locks, the table object keeps
  // the bookkeeping only.
  virtual bool GetIsRemote() const = 0;
  virtual bool GetConnected() const = 0;

  // Record and table lock attempts after the first (FLockRetries, default 15) and the
  // milliseconds between attempts (FLockWait, default 100).
  virtual uint8_t GetLockRetries() const = 0;
  virtual uint16_t GetLockWait() const = 0;
  // Every cursor operation takes the table read lock first (FStrictChangeDetection).
  virtual bool GetStrictChangeDetection() const = 0;
  // Every flush of a table also makes the operating system write its buffers
  // (FForceBufferFlush).
  virtual bool GetForceBufferFlush() const = 0;

  // The session's passwords in force. The objects live as long as the session (a deleted
  // password is kept for reuse), so a table may keep referring to the cipher of the one that
  // opened it.
  // Puts a password in force (nothing when empty or already in force).
  virtual void AddPassword(const std::string& password) = 0;
  // The first password in force whose key opens a stored digest (TDataPassword::CompareDigest),
  // or null.
  virtual TDataPassword* CheckForDigest(const TMD5Digest& digest) const = 0;
  // The password in force with exactly this text, or null.
  virtual TDataPassword* GetDataPassword(const std::string& password) const = 0;
  // Asks the session's password handler (the application's event, or the remote client) for
  // another password, which it puts in force; true when one was given. False without a
  // handler.
  virtual bool AskForPassword() = 0;
};

class TDataTableOwner {
 public:
  virtual ~TDataTableOwner() = default;

  // The directory's session.
  virtual TDataTableSession& GetDataSession() const = 0;
  // The directory path that table file names start with, ending in a separator (empty for the
  // in-memory database opened without a path, and for a remote directory).
  virtual std::string GetDirectoryPath() const = 0;
  // The in-memory database "Memory": its table files are memory files.
  virtual bool GetInMemory() const = 0;
  // The database name used in error messages.
  virtual std::string GetProperDataDirectoryName() const = 0;
  // Table files stay open when their last user closes them (FKeepTablesOpen).
  virtual bool GetKeepTablesOpen() const = 0;
  // The directory's transaction covers named tables only (FRestrictedTransaction); otherwise
  // a transaction of the directory holds the database transaction lock.
  virtual bool GetRestrictedTransaction() const = 0;
  // The lock file of a local directory (null for a remote one).
  virtual TDataDirectoryLocks* GetLocks() const = 0;
};

}  // namespace norvik
