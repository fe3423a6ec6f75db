/*
 * Converts log records to a fixed byte layout and back, renders them as text, and runs the queue
 * between logging threads and the writer. Write, Run, Flush and the destructor share one mutex and
 * one condition variable: Write queues and wakes Run, which calls the sink with the mutex
 * released, then raises FWritten and wakes Flush. The sink receives the record itself, so encoding
 * and formatting are left to whoever needs them.
 */
#include "engine/remote/server_log.h"

#include <cmath>
#include <cstdio>

#include "engine/library/date_time.h"
#include "engine/library/stored_bytes.h"

namespace norvik {
namespace {

// Field offsets and text capacities of the record.
constexpr size_t kDateTime = 0, kCategory = 8, kEventType = 9, kText = 10, kServerVersion = 266,
                 kClientVersion = 274, kClientAddress = 282, kClientEncrypted = 343,
                 kClientUser = 344, kClientRequest = 375, kClientRequestName = 377,
                 kClientThread = 408, kClientSession = 412;
// Capacities count characters; each field is one byte wider for its length. Text starts at 10, so
// 10 + 1 + 255 = 266, where the server version begins.
constexpr size_t kTextCapacity = 255, kAddressCapacity = 60, kNameCapacity = 30;

std::string ShortText(const uint8_t* field, size_t capacity) {
  std::string text;
  GetDamagedShortString(field, capacity, false, text);
  return text;
}

const char* CategoryName(TLogCategory category) {
  switch (category) {
    case lcWarning:
      return "Warning";
    case lcError:
      return "Error";
    default:
      return "Information";
  }
}

// Splits the value into whole days and a fraction taken as milliseconds: 45000.5 gives day 45000
// and 43200000 ms, shown as 12:00:00. Milliseconds are decoded but not printed.
std::string TimeText(double dateTime) {
  const double whole = std::floor(dateTime);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDay(static_cast<int32_t>(whole) + DATE_DELTA, year, month, day);
  DecodeTimeOfDay(static_cast<int32_t>(std::lround((dateTime - whole) * 86400000.0)) % 86400000,
                  hour, minute, second, msec);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return text;
}

}  // namespace

TLogRecordBytes EncodeLogRecord(const TDataLogRecord& record) {
  // Zeroed first, so the bytes after a short text have a fixed value.
  TLogRecordBytes bytes{};
  uint8_t* p = bytes.data();
  PutFloat64(p + kDateTime, record.DateTime);
  PutUInt8(p + kCategory, record.Category);
  PutUInt8(p + kEventType, record.EventType);
  PutShortString(p + kText, kTextCapacity, record.Text);
  PutUInt64(p + kServerVersion, static_cast<uint64_t>(record.ServerVersion));
  PutUInt64(p + kClientVersion, static_cast<uint64_t>(record.ClientVersion));
  PutShortString(p + kClientAddress, kAddressCapacity, record.ClientAddress);
  PutBool(p + kClientEncrypted, record.ClientEncrypted);
  PutShortString(p + kClientUser, kNameCapacity, record.ClientUser);
  PutUInt16(p + kClientRequest, record.ClientRequest);
  PutShortString(p + kClientRequestName, kNameCapacity, record.ClientRequestName);
  PutInt32(p + kClientThread, record.ClientThread);
  PutInt32(p + kClientSession, record.ClientSession);
  return bytes;
}

TDataLogRecord DecodeLogRecord(const TLogRecordBytes& bytes) {
  const uint8_t* p = bytes.data();
  TDataLogRecord record;
  record.DateTime = GetFloat64(p + kDateTime);
  record.Category = static_cast<TLogCategory>(GetUInt8(p + kCategory));
  record.EventType = static_cast<TLogEventType>(GetUInt8(p + kEventType));
  record.Text = ShortText(p + kText, kTextCapacity);
  record.ServerVersion = static_cast<int64_t>(GetUInt64(p + kServerVersion));
  record.ClientVersion = static_cast<int64_t>(GetUInt64(p + kClientVersion));
  record.ClientAddress = ShortText(p + kClientAddress, kAddressCapacity);
  record.ClientEncrypted = GetBool(p + kClientEncrypted);
  record.ClientUser = ShortText(p + kClientUser, kNameCapacity);
  record.ClientRequest = GetUInt16(p + kClientRequest);
  record.ClientRequestName = ShortText(p + kClientRequestName, kNameCapacity);
  record.ClientThread = GetInt32(p + kClientThread);
  record.ClientSession = GetInt32(p + kClientSession);
  return record;
}

std::string FormatLogRecord(const TDataLogRecord& record) {
  std::string line =
      TimeText(record.DateTime) + " [" + CategoryName(record.Category) + "] " + record.Text;
  // The address decides whether any client context is shown; without it, user, request and session
  // are left out too.
  if (!record.ClientAddress.empty()) {
    line += " (client " + record.ClientAddress;
    if (record.ClientEncrypted) line += ", encrypted";
    if (!record.ClientUser.empty()) line += ", user " + record.ClientUser;
    if (!record.ClientRequestName.empty()) line += ", request " + record.ClientRequestName;
    if (record.ClientSession != 0) {
      char session[16];
      // The cast prints a negative identifier as its bit pattern: -2 becomes FFFFFFFE.
      std::snprintf(session, sizeof session, "%08X", static_cast<uint32_t>(record.ClientSession));
      line += std::string(", session ") + session;
    }
    line += ")";
  }
  return line;
}

// The thread starts in the initialiser list. FWriter is declared last in the class, so the mutex,
// queue and counters exist before Run uses them.
TServerLog::TServerLog(TLogSink sink, size_t capacity)
    : FSink(std::move(sink)), FCapacity(capacity), FWriter([this] { Run(); }) {}

TServerLog::~TServerLog() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Set under the lock, so that Run cannot miss it between testing its condition and going to
    // sleep.
    FStopping = true;
  }
  FChanged.notify_all();
  FWriter.join();
}

void TServerLog::Write(TDataLogRecord record) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Dropped records do not raise FQueued, so Flush never waits for them.
    if (FQueue.size() >= FCapacity) {
      ++FDropped;
      return;
    }
    FQueue.push_back(std::move(record));
    ++FQueued;
  }
  // Writer and flushing threads wait on the same condition; waking just one could wake the wrong
  // one.
  FChanged.notify_all();
}

void TServerLog::Flush() {
  std::unique_lock<std::mutex> guard(FLock);
  // The target is fixed on entry, so records queued later do not prolong the wait. A sink must not
  // call Flush, as FWritten rises only after the sink returns.
  const uint64_t target = FQueued;
  FChanged.wait(guard, [&] { return FWritten >= target; });
}

uint64_t TServerLog::Dropped() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FDropped;
}

void TServerLog::Run() {
  std::unique_lock<std::mutex> guard(FLock);
  for (;;) {
    // A stop ends the wait but not the loop: the thread returns only once the queue is empty.
    FChanged.wait(guard, [&] { return FStopping || !FQueue.empty(); });
    if (FQueue.empty()) return;  // stopping, everything written
    TDataLogRecord record = std::move(FQueue.front());
    FQueue.pop_front();
    // FDropped is a running total, so the difference is what was lost since the last note: 12
    // dropped with 5 reported gives 7.
    const uint64_t dropped = FDropped - FDroppedReported;
    FDroppedReported = FDropped;
    guard.unlock();
    if (FSink && dropped > 0) {
      // The note borrows the time and client context of the record it precedes. It is not counted
      // in FWritten, which must match FQueued.
      TDataLogRecord note = record;
      note.Category = lcWarning;
      note.EventType = leNone;
      note.Text = std::to_string(dropped) + " log records were dropped: the log could not keep up";
      FSink(note);
    }
    if (FSink) FSink(record);
    guard.lock();
    ++FWritten;
    FChanged.notify_all();
  }
}

}  // namespace norvik
