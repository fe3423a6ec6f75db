// TConfiguration: everything an administrator sets up on the database server, in memory and in
// its configuration file (configuration_file.h has the layout).
//
// Which client addresses may connect (an address must match an allowed pattern and no blocked
// one; "*" is any run of characters, case ignored; no pattern allows nothing), whether new
// logins are refused, the connection, time-out and dead-session limits, the temporary
// directory, the users with their passwords, the databases (a name standing for a directory)
// with the rights each user has in them, the server procedures with the users who may run
// them, and the scheduled events.
//
// Names of users, databases, procedures and events, and the patterns of authorized users, are
// compared without regard to case ("admin" and "Admin" are one user); each list is kept sorted
// that way and a name keeps the case it was added in. A database's rights for a user are those
// of the first of its authorized-user patterns (in sorted order) that matches the user's name;
// none matching gives none. Administrators hold every database right and may run every
// procedure. Rights words: database rights bit i for drRead 0 .. drRestore 10, procedure
// rights bit 0 for prExecute.
//
// Passwords are kept only as salted slow hashes (password_hash.h), compared in constant time,
// never logged and never handed out (GetUser gives an empty password).
//
// Every change is saved before the operation returns. A save writes the whole file under a
// new name, flushes it and puts it in place in one step; the file it replaces goes to the
// backup (the same name with ".scb" for ".scf") first, unless that file is itself damaged,
// so the backup always holds the last good configuration. A save that fails is logged and the
// change stays in memory, to be written by the next change or at shutdown.
//
// Every operation runs under the configuration's one lock, held from start to end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/library/date_time.h"
#include "engine/library/password_hash.h"
#include "engine/remote/configuration_file.h"

namespace norvik {

class TCryptoState;

inline constexpr int32_t ADMINISTRATOR_RIGHTS = 0x7FF;  // database rights 0 .. 10
inline constexpr int32_t PROCEDURE_EXECUTE_RIGHT = 1;

class TConfiguration {
 public:
  // Logs a failure to save (the server's log, event type leConfiguration).
  using TLogFailure = std::function<void(const std::string& text)>;

  // FileName is the configuration file (".scf" added when it has another extension); a
  // non-empty Password enciphers the file's body. New password hashes take
  // PasswordIterations rounds (password_hash.h).
  TConfiguration(const std::string& fileName, const std::string& password,
                 TLogFailure logFailure = {},
                 uint32_t passwordIterations = kDefaultPasswordIterations);
  ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  const std::string& GetFileName() const { return FFileName; }
  std::string GetBackupFileName() const;

  // --- The file ----------------------------------------------------------------------------

  // Reads the file. A missing, unreadable or damaged file raises EConfigurationError, whose
  // message names the file and the backup to restore; nothing is taken from it then. Plain
  // passwords of an older file are hashed and the file saved again.
  void ReadFromFile();
  // Starts a new configuration with Data (its passwords already hashed) and writes it; raises
  // EConfigurationError when the file exists or cannot be written.
  void CreateFile(const TConfigurationData& data);
  // Saves now when a change is unsaved; false (logged) when the save failed.
  bool WriteToFile();
  // Makes the temporary directory when it is missing; falls back to the system's when it
  // cannot be made (not saved).
  void CheckTemporaryDirectory();

  // --- Connection checks -------------------------------------------------------------------

  bool CheckIPAddress(std::string_view address) const;
  // The user exists and the password is its own.
  bool LoginUser(const std::string& userName, const std::string& password) const;
  // Counts one more connection of the user when it stays within the user's most; false
  // otherwise (or for an unknown user).
  bool CheckUserMaxConnections(const std::string& userName);
  void DisconnectUser(const std::string& userName);
  bool CheckForAdministrator(const std::string& userName) const;
  // True when some administrator exists (the administration port opens only then).
  bool HasAdministrator() const;
  int32_t GetAdminRights() const { return ADMINISTRATOR_RIGHTS; }
  // False for an unknown database; true for an administrator or a user with read rights,
  // with the database's path made absolute.
  bool CheckForDatabase(const std::string& userName, const std::string& databaseName,
                        std::string& dataPath) const;
  int32_t GetDatabaseRights(const std::string& userName, const std::string& databaseName) const;
  bool CheckForProcedure(const std::string& userName, const std::string& procedureName) const;

  // --- Lists (sorted) ----------------------------------------------------------------------

  std::vector<std::string> GetUserList() const;
  std::vector<std::string> GetAllDatabaseList() const;
  std::vector<std::string> GetAllProcedureList() const;
  std::vector<std::string> GetEventList() const;
  // With CheckForAdmin, only those the user may read (run); all for an administrator.
  std::vector<std::string> GetDatabaseList(const std::string& userName, bool checkForAdmin) const;
  std::vector<std::string> GetProcedureList(const std::string& userName, bool checkForAdmin) const;
  bool GetDatabaseUserList(const std::string& databaseName, std::vector<std::string>& list) const;
  bool GetProcedureUserList(const std::string& procedureName, std::vector<std::string>& list) const;

  // --- Changes and queries: false when the item is missing (or, for an Add, present) --------

  bool AddUser(const std::string& userName, const std::string& password,
               const std::string& description, bool administrator, uint16_t maxConnections);
  // Password empty keeps the present one.
  bool ModifyUser(const std::string& userName, const std::string& password,
                  const std::string& description, bool administrator, uint16_t maxConnections);
  bool ModifyUserPassword(const std::string& userName, const std::string& password);
  // The user's own change: false unless OldPassword is the present one.
  bool ChangeUserPassword(const std::string& userName, const std::string& oldPassword,
                          const std::string& newPassword);
  bool DeleteUser(const std::string& userName);
  // The password never leaves the configuration: UserPassword comes back empty.
  bool GetUser(const std::string& userName, std::string& userPassword, std::string& description,
               bool& administrator, uint16_t& maxConnections) const;

  // DirectoryError is set when DataPath's directory neither exists nor can be made.
  bool AddDatabase(const std::string& databaseName, const std::string& description,
                   const std::string& dataPath, bool& directoryError);
  bool ModifyDatabase(const std::string& databaseName, const std::string& description,
                      const std::string& dataPath, bool& directoryError);
  bool DeleteDatabase(const std::string& databaseName);
  bool GetDatabase(const std::string& databaseName, std::string& description,
                   std::string& dataPath) const;
  bool AddDatabaseUser(const std::string& databaseName, const std::string& pattern, int32_t rights);
  bool ModifyDatabaseUser(const std::string& databaseName, const std::string& pattern,
                          int32_t rights);
  bool DeleteDatabaseUser(const std::string& databaseName, const std::string& pattern);
  bool GetDatabaseUser(const std::string& databaseName, const std::string& pattern,
                       int32_t& rights) const;

  bool AddProcedure(const std::string& procedureName, const std::string& description);
  bool ModifyProcedure(const std::string& procedureName, const std::string& description);
  bool DeleteProcedure(const std::string& procedureName);
  bool GetProcedure(const std::string& procedureName, std::string& description) const;
  bool AddProcedureUser(const std::string& procedureName, const std::string& pattern,
                        int32_t rights);
  bool ModifyProcedureUser(const std::string& procedureName, const std::string& pattern,
                           int32_t rights);
  bool DeleteProcedureUser(const std::string& procedureName, const std::string& pattern);
  bool GetProcedureUser(const std::string& procedureName, const std::string& pattern,
                        int32_t& rights) const;

  // Event is taken whole (its name, values and, for a new one, last run 0).
  bool AddEvent(const TConfigEvent& event);
  // Replaces every value but the last run.
  bool ModifyEvent(const TConfigEvent& event);
  bool DeleteEvent(const std::string& eventName);
  bool GetEvent(const std::string& eventName, TConfigEvent& event, bool& inProgress) const;
  // Marks a run as begun (recording its start) or ended; not saved.
  bool ModifyEventInProgress(const std::string& eventName, bool inProgress);
  // Marks a run as begun at Now when the event is not in progress and Due says so, all under
  // the one lock, so that no two checks start the same event; false when not begun.
  bool BeginEventRun(const std::string& eventName, TDateTime now,
                     const std::function<bool(const TConfigEvent&)>& due);
  // The last run becomes the recorded start of the run; saved.
  bool ModifyEventLastRun(const std::string& eventName);

  // The settings and address lists (Data's named lists are left empty).
  TConfigurationData GetServer() const;
  void ModifyServer(const TConfigurationData& settings);

  bool GetDenyLogins() const;
  uint16_t GetMaxConnections() const;
  uint16_t GetTimeout() const;
  uint16_t GetDeadSessionInterval() const;
  uint16_t GetDeadSessionExpires() const;
  uint16_t GetMaxDeadSessions() const;
  std::string GetTemporaryDirectory() const;

 private:
  // Sets the change as unsaved and saves.
  void Changed();
  TConfigUser* FindUser(const std::string& userName);
  const TConfigUser* FindUser(const std::string& userName) const;
  int32_t RightsOf(const std::vector<TConfigAuthorizedUser>& users,
                   const std::string& userName) const;
  // Puts the loaded data in sorted order, dropping later duplicates.
  void SortData();

  mutable std::recursive_mutex FSection;
  std::string FFileName;
  std::unique_ptr<TCryptoState> FKey;
  TLogFailure FLogFailure;
  uint32_t FPasswordIterations;
  TConfigurationData FData;
  bool FIsDirty = false;
  std::string FSaveFailure;  // why the last save failed
  // Run-time only: connections per user, runs in progress per event and their starts.
  std::map<std::string, uint16_t> FCurConnections;
  std::map<std::string, double> FRunsInProgress;
};

}  // namespace norvik
