// The database server's log: its records and the one thread that writes them.
//
// A record (`TDataLogRecord`) is 416 bytes when handed on or sent (packed, little-endian):
//
//   | Offset | Width | Field               | Meaning                                          |
//   |--------|-------|---------------------|--------------------------------------------------|
//   | 0      | 8     | `DateTime`          | double: local time, days since 1899-12-30        |
//   | 8      | 1     | `Category`          | 0 information, 1 warning, 2 error                |
//   | 9      | 1     | `EventType`         | TLogEventType                                    |
//   | 10     | 256   | `Text`              | length byte + up to 255 characters               |
//   | 266    | 8     | `ServerVersion`     | signed 64-bit, version x 10000 (43100)           |
//   | 274    | 8     | `ClientVersion`     | the same for the client; 0 without one           |
//   | 282    | 61    | `ClientAddress`     | length byte + up to 60 characters                |
//   | 343    | 1     | `ClientEncrypted`   | the connection is encrypted                      |
//   | 344    | 31    | `ClientUser`        | length byte + up to 30 characters                |
//   | 375    | 2     | `ClientRequest`     | request code of the client's last request        |
//   | 377    | 31    | `ClientRequestName` | its constant name, up to 30 characters           |
//   | 408    | 4     | `ClientThread`      | the serving thread's identifier; 0 without one   |
//   | 412    | 4     | `ClientSession`     | the session's identifier; 0 without one          |
//
// Texts longer than their field are cut; bytes beyond a text's length are zero.
//
// Writing: TServerLog takes records from any thread into a bounded queue and hands them, in
// order, to its sink on a writer thread of its own, so that no sink ever runs under the
// server's locks and a slow sink never holds a request up. When the queue is full, records
// are dropped and counted, and the count is logged once there is room again. A record never
// holds a password.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace norvik {

inline constexpr size_t DATA_LOG_RECORD_SIZE = 416;

enum TLogCategory : uint8_t { lcInformation = 0, lcWarning = 1, lcError = 2 };

enum TLogEventType : uint8_t {
  leNone = 0,
  leServerStart = 1,
  leServerStop = 2,
  leConnect = 3,
  leReconnect = 4,
  leDisconnect = 5,
  leLogin = 6,
  leLogout = 7,
  leDeadSession = 8,
  leNoSession = 9,
  leAddressBlock = 10,
  leMaxConnect = 11,
  leInvalidLogin = 12,
  leLoginDenied = 13,
  leConfiguration = 14,
  leScheduledEvent = 15,
  leEncryptionMismatch = 16,
  leVersionMismatch = 17,
};

struct TDataLogRecord {
  double DateTime = 0;
  TLogCategory Category = lcInformation;
  TLogEventType EventType = leNone;
  std::string Text;
  int64_t ServerVersion = 0;
  int64_t ClientVersion = 0;
  std::string ClientAddress;
  bool ClientEncrypted = false;
  std::string ClientUser;
  uint16_t ClientRequest = 0;
  std::string ClientRequestName;
  int32_t ClientThread = 0;
  int32_t ClientSession = 0;
};

using TLogRecordBytes = std::array<uint8_t, DATA_LOG_RECORD_SIZE>;

TLogRecordBytes EncodeLogRecord(const TDataLogRecord& record);
TDataLogRecord DecodeLogRecord(const TLogRecordBytes& bytes);

// One line of text for a log file: time, category, text and the client's context.
std::string FormatLogRecord(const TDataLogRecord& record);

using TLogSink = std::function<void(const TDataLogRecord& record)>;

class TServerLog {
 public:
  // Sink may be empty (records are then only counted).
  explicit TServerLog(TLogSink sink, size_t capacity = 4096);
  // Writes what is queued, then ends the writer thread.
  ~TServerLog();
  TServerLog(const TServerLog&) = delete;
  TServerLog& operator=(const TServerLog&) = delete;

  // Queues a record (never waits); a full queue drops it.
  void Write(TDataLogRecord record);
  // Waits until every record queued so far has reached the sink.
  void Flush();
  uint64_t Dropped() const;

 private:
  void Run();

  TLogSink FSink;
  size_t FCapacity;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TDataLogRecord> FQueue;
  uint64_t FQueued = 0;   // records taken in
  uint64_t FWritten = 0;  // records handed to the sink
  uint64_t FDropped = 0;
  uint64_t FDroppedReported = 0;
  bool FStopping = false;
  std::thread FWriter;
};

}  // namespace norvik
