// The trace of a remote session: one record per step of its connection, handed to the
// session's trace handler when tracing is on (the session component passes it on to
// OnRemoteTrace). Never holds a password.
//
//   | Field                 | Meaning                                                       |
//   |-----------------------|---------------------------------------------------------------|
//   | DateTime              | local time when the step ended                                |
//   | EventType             | teConnect 0, teReconnect 1, teDisconnect 2, teRequest 3,      |
//   |                       | teReply 4                                                     |
//   | ElapsedTime           | milliseconds the step took (a reply: from the start of the    |
//   |                       | wait)                                                         |
//   | RemoteEncryption      | the connection is encrypted                                   |
//   | RemoteCompression     | configured compression level                                  |
//   | RemoteHost, Address   | host name, address                                            |
//   | RemotePort            | port                                                          |
//   | RemoteService, User   | service name, user name                                       |
//   | RemoteRequestID, Name,| request code, its constant name and its frame's size          |
//   | Size                  | (teRequest only, else 0 and empty)                            |
//   | RemoteReplyResultID,  | result code, its constant name ("NORVIK_NONE" for 0) and the  |
//   | Name, Size            | reply's size (teReply only)                                   |
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/library/date_time.h"

namespace norvik {

enum TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

struct TDataTraceRecord {
  TDateTime DateTime = 0;
  TTraceEventType EventType = teConnect;
  uint32_t ElapsedTime = 0;
  bool RemoteEncryption = false;
  uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress;
  int32_t RemotePort = 0;
  std::string RemoteService;
  std::string RemoteUser;
  uint16_t RemoteRequestID = 0;
  std::string RemoteRequestName;
  int32_t RemoteRequestSize = 0;
  uint16_t RemoteReplyResultID = 0;
  std::string RemoteReplyResultName;
  int32_t RemoteReplySize = 0;
};

using TRemoteTraceHandler = std::function<void(const TDataTraceRecord& record)>;

}  // namespace norvik
