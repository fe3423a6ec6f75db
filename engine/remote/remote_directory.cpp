/*
 * Turns each directory operation into one exchange with the server over the session's channel. A
 * method opens a request with its code, packs the remote database ID and then its arguments in the
 * order the server reads them, and calls Exchange with Receive as the function that waits for the
 * reply. Receive passes progress and log callbacks on to the directory and returns once something
 * else arrives; only then does the method unpack its results, in wire order. No result is kept
 * here between calls, so the only shared state is the directory and its channel.
 */
#include "engine/remote/remote_directory.h"

#include "engine/library/engine_errors.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_request.h"

namespace norvik {

// Servers from this version on take the tables of a restricted transaction.
constexpr TEngineVersion kTransactionTablesVersion = 40600;

TSessionRequestChannel& TRemoteDirectory::Channel() const {
  return FDirectory.GetDataSession().Channel();
}

// Loops because the server may send several callbacks before the reply. Neither kind served here
// is answered: the client hands the values to the directory and waits again.
void TRemoteDirectory::Receive() {
  TSessionRequestChannel& channel = Channel();
  for (;;) {
    uint8_t kind = 0;
    channel.Receive(kind);
    // Another result code means the reply itself is in; its values stay unread for the method that
    // made the request.
    if (channel.GetResultCode() != NORVIK_REMOTECALLBACK) return;
    if (kind == CALLBACK_STEPPED_PROGRESS) {
      std::string step;
      channel.UnpackString(step);
      // The percentage travels low byte first: 300 arrives as 44 and 1, and 44 | (1 << 8) gives
      // 300 again. Fewer than two bytes raise an error before the directory's callback is called.
      uint8_t percent[2] = {};
      if (channel.Unpack(percent, 2) != 2) RaiseError(NORVIK_UNCOMPRESS);
      FDirectory.DoSteppedProgress(step, static_cast<uint16_t>(percent[0] | (percent[1] << 8)));
    } else if (kind == CALLBACK_LOG) {
      std::string message;
      channel.UnpackString(message);
      FDirectory.DoLog(message);
    } else {
      return;
    }
  }
}

void TRemoteDirectory::ListTableNames(std::vector<std::string>& tableNameList) {
  TRemoteRequest request(Channel(), REQUEST_GETTABLENAMES);
  request.PackInt32(FDirectory.GetRemoteID());
  request.Exchange([this] { Receive(); });
  const int32_t count = request.UnpackInt32();
  // Names are added behind those already in the list; a count of zero adds none.
  for (int32_t i = 0; i < count; ++i) tableNameList.push_back(request.UnpackString());
}

bool TRemoteDirectory::DataTableExists(const std::string& searchTableName) {
  TRemoteRequest request(Channel(), REQUEST_TABLEEXISTS);
  request.PackInt32(FDirectory.GetRemoteID());
  request.PackString(searchTableName);
  request.Exchange([this] { Receive(); });
  return request.UnpackBool();
}

void TRemoteDirectory::StartTransaction(const std::vector<std::string>& tablesList) {
  TRemoteRequest request(Channel(), REQUEST_STARTTRANS);
  request.PackInt32(FDirectory.GetRemoteID());
  // An older server, say 40500, gets the database ID alone, so the table list never reaches it.
  if (FDirectory.GetRemoteEngineVersion() >= kTransactionTablesVersion) {
    request.PackStrings(tablesList);
  }
  request.Exchange([this] { Receive(); });
}

void TRemoteDirectory::CommitTransaction(bool releaseLocks, bool forceFlush) {
  TRemoteRequest request(Channel(), REQUEST_COMMITTRANS);
  request.PackInt32(FDirectory.GetRemoteID());
  request.PackBool(releaseLocks);
  request.PackBool(forceFlush);
  request.Exchange([this] { Receive(); });
}

void TRemoteDirectory::RollbackTransaction() {
  TRemoteRequest request(Channel(), REQUEST_ROLLBACKTRANS);
  request.PackInt32(FDirectory.GetRemoteID());
  request.Exchange([this] { Receive(); });
}

bool TRemoteDirectory::Backup(const std::string& backupName, const std::string& backupDescription,
                              uint8_t compression, const std::vector<std::string>& backupTables,
                              bool sendProgress, bool sendLog) {
  TRemoteRequest request(Channel(), REQUEST_BACKUP);
  request.PackInt32(FDirectory.GetRemoteID());
  request.PackString(backupName);
  request.PackString(backupDescription);
  request.PackUInt8(compression);
  request.PackStrings(backupTables);
  request.PackBool(sendProgress);
  request.PackBool(sendLog);
  request.Exchange([this] { Receive(); });
  return request.UnpackBool();
}

bool TRemoteDirectory::Restore(const std::string& backupName,
                               const std::vector<std::string>& backupTables, bool sendProgress,
                               bool sendLog) {
  TRemoteRequest request(Channel(), REQUEST_RESTORE);
  request.PackInt32(FDirectory.GetRemoteID());
  request.PackString(backupName);
  request.PackStrings(backupTables);
  request.PackBool(sendProgress);
  request.PackBool(sendLog);
  request.Exchange([this] { Receive(); });
  return request.UnpackBool();
}

// The description and date-time are overwritten, while the table names are appended to what the
// caller passes in.
bool TRemoteDirectory::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                  TDateTime& backupDateTime,
                                  std::vector<std::string>& backupTables) {
  TRemoteRequest request(Channel(), REQUEST_BACKUPINFO);
  request.PackInt32(FDirectory.GetRemoteID());
  request.PackString(backupName);
  request.Exchange([this] { Receive(); });
  // The outcome comes first on the wire but is returned last: the other values are unpacked
  // whether it is true or false.
  const bool result = request.UnpackBool();
  backupDescription = request.UnpackString();
  backupDateTime = request.UnpackDouble();
  const int32_t count = request.UnpackInt32();
  for (int32_t i = 0; i < count; ++i) backupTables.push_back(request.UnpackString());
  return result;
}

}  // namespace norvik
