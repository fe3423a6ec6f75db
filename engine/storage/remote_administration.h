// TRemoteAdministration: what a remote session asks its server about the server itself: its
// users, databases and their users, procedures and their users, scheduled events, settings
// and log, starting and stopping its main port, facts about it and its sessions, and the
// running of server procedures. Each method is one request (remote_request.h); the server's
// error is raised with its code and names. Most of these requests are served only on the
// administration port to an administrator (encrypted); the database and procedure names, a
// user's own database rights, the server's name, description and times, and server procedures
// are served on the main port too. Any other request on the main port ends in 11308.
//
// On a session that is not remote every method does nothing: lists are cleared, functions
// give 0, false or an empty string, and out values stay as they were.
//
// Rights words: database rights bit i for right i (read 0 .. restore 10), procedure rights
// bit 0 for execute. A user's password never comes back (GetRemoteUser leaves it empty).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace norvik {

class TDataSession;
class TNativeParamBuffer;

// A scheduled event's values as they travel: the day of month 1 to 31 (32 to 36: the first to
// fourth and the last of the day of week), the day of week 1 = Sunday .. 7.
struct TRemoteEvent {
  uint8_t RunType = 0;  // 0 once, 1 hourly, 2 daily, 3 weekly, 4 monthly, 5 minutes
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
  uint16_t Interval = 0;
  std::array<bool, 7> Days{};  // Sunday first
  uint8_t DayOfMonth = 1;
  uint8_t DayOfWeek = 1;
  std::array<bool, 12> Months{};  // January first
  double LastRun = 0;             // read only
  friend bool operator==(const TRemoteEvent&, const TRemoteEvent&) = default;
};

struct TRemoteServerConfig {
  bool DenyLogins = false;
  uint16_t MaxConnections = 0;
  uint16_t ConnectTimeout = 0;       // seconds
  uint16_t DeadSessionInterval = 0;  // seconds
  uint16_t DeadSessionExpires = 0;   // seconds
  uint16_t MaxDeadSessions = 0;
  std::string TemporaryDirectory;
  std::vector<std::string> AuthorizedAddresses;
  std::vector<std::string> BlockedAddresses;
};

struct TRemoteSessionInfo {
  int32_t SessionID = 0;
  double CreatedOn = 0;
  double LastConnectedOn = 0;
  std::string UserName;
  std::string UserAddress;
  bool Encrypted = false;
  std::string LastUserAddress;
};

inline constexpr size_t REMOTE_LOG_RECORD_SIZE = 416;
using TRemoteLogRecord = std::array<uint8_t, REMOTE_LOG_RECORD_SIZE>;

class TRemoteAdministration {
 public:
  explicit TRemoteAdministration(TDataSession& session) : FSession(session) {}

  // --- Users ------------------------------------------------------------------------------
  void GetRemoteUserNames(std::vector<std::string>& list);
  void GetRemoteUser(const std::string& userName, std::string& password, std::string& description,
                     bool& administrator, uint16_t& maxConnections);
  void AddRemoteUser(const std::string& userName, const std::string& password,
                     const std::string& description, bool administrator, uint16_t maxConnections);
  // An empty password keeps the present one.
  void ModifyRemoteUser(const std::string& userName, const std::string& password,
                        const std::string& description, bool administrator,
                        uint16_t maxConnections);
  // The session's own password: the old one must be given (request 840 on the main port).
  void ModifyRemoteUserPassword(const std::string& userName, const std::string& newPassword,
                                const std::string& oldPassword);
  void DeleteRemoteUser(const std::string& userName);

  // --- Databases --------------------------------------------------------------------------
  void GetRemoteDatabaseNames(std::vector<std::string>& list);
  void GetRemoteDatabase(const std::string& databaseName, std::string& description,
                         std::string& serverPath);
  void AddRemoteDatabase(const std::string& databaseName, const std::string& description,
                         const std::string& serverPath);
  void ModifyRemoteDatabase(const std::string& databaseName, const std::string& description,
                            const std::string& serverPath);
  void DeleteRemoteDatabase(const std::string& databaseName);
  void GetRemoteDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list);
  void GetRemoteDatabaseUser(const std::string& databaseName, const std::string& userName,
                             int32_t& rights);
  void AddRemoteDatabaseUser(const std::string& databaseName, const std::string& userName,
                             int32_t rights);
  void ModifyRemoteDatabaseUser(const std::string& databaseName, const std::string& userName,
                                int32_t rights);
  void DeleteRemoteDatabaseUser(const std::string& databaseName, const std::string& userName);

  // --- Procedures -------------------------------------------------------------------------
  void GetRemoteProcedureNames(std::vector<std::string>& list);
  void GetRemoteProcedure(const std::string& procedureName, std::string& description);
  void AddRemoteProcedure(const std::string& procedureName, const std::string& description);
  void ModifyRemoteProcedure(const std::string& procedureName, const std::string& description);
  void DeleteRemoteProcedure(const std::string& procedureName);
  void GetRemoteProcedureUserNames(const std::string& procedureName,
                                   std::vector<std::string>& list);
  void GetRemoteProcedureUser(const std::string& procedureName, const std::string& userName,
                              int32_t& rights);
  void AddRemoteProcedureUser(const std::string& procedureName, const std::string& userName,
                              int32_t rights);
  void ModifyRemoteProcedureUser(const std::string& procedureName, const std::string& userName,
                                 int32_t rights);
  void DeleteRemoteProcedureUser(const std::string& procedureName, const std::string& userName);

  // --- Scheduled events -------------------------------------------------------------------
  void GetRemoteEventNames(std::vector<std::string>& list);
  void GetRemoteEvent(const std::string& eventName, std::string& description, TRemoteEvent& event);
  void AddRemoteEvent(const std::string& eventName, const std::string& description,
                      const TRemoteEvent& event);
  void ModifyRemoteEvent(const std::string& eventName, const std::string& description,
                         const TRemoteEvent& event);
  void DeleteRemoteEvent(const std::string& eventName);

  // --- Settings and log -------------------------------------------------------------------
  // The two address lists are appended to.
  void GetRemoteConfig(TRemoteServerConfig& config);
  void ModifyRemoteConfig(const TRemoteServerConfig& config);
  int32_t GetRemoteLogCount();
  // Number 1 is the oldest entry the server keeps; the record is zero-filled first.
  void GetRemoteLogRecord(int32_t number, TRemoteLogRecord& record);

  // --- The server -------------------------------------------------------------------------
  void StartRemoteServer();
  void StopRemoteServer();
  // The server's version as "4.31 Build 3" (no request).
  std::string GetRemoteEngineVersion();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  std::string GetRemoteMainAddress();
  std::string GetRemoteAdminAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteAdminPort();
  // No server serves these: both end in 11308.
  int32_t GetRemoteMainThreadCacheSize();
  int32_t GetRemoteAdminThreadCacheSize();

  // --- Sessions of the main port ----------------------------------------------------------
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // Number 1 is the oldest session; false (Info unchanged) when there is none.
  bool GetRemoteSessionInfo(int32_t sessionNumber, TRemoteSessionInfo& info);
  bool DisconnectRemoteSession(int32_t sessionID);
  bool RemoveRemoteSession(int32_t sessionID);

  // Deletes the in-memory tables of this session's server session (request 41, main port).
  void RemoveAllRemoteMemoryTables();

  // --- Server procedures ------------------------------------------------------------------
  // Runs a server procedure with Input (none when null); Result is emptied first and takes
  // the parameters the procedure gives back. What the server sends is checked before it is
  // taken: at most 1,024 parameters, slots inside one value buffer of at most 65,535 bytes,
  // values of exactly their sizes, a BLOB of exactly the length its slot states (else 15002).
  void CallRemoteProcedure(const std::string& procedureName, const TNativeParamBuffer* input,
                           TNativeParamBuffer& result);

 private:
  TDataSession& FSession;
};

}  // namespace norvik
