// Callback frames: what the server asks the client while it runs a request.
//
// A callback is a reply frame whose result code is NORVIK_REMOTECALLBACK (11284) and whose
// first value is the callback kind (2 bytes), followed by the kind's values. For the one-way
// kinds the client handles the frame and keeps waiting for its reply; for the others the
// server waits for the client's answer, a request REQUEST_CALLBACKRESPONSE (780) carrying the
// answer's values, and serves any other request that arrives meanwhile (a password handler
// adds a table password with request 80, say). A wait that ends without an answer (time-out,
// broken connection) takes the default answer.
//
//   | Kind | Meaning              | Values after the kind              | Answer (780)     | Default
//   |
//   |------|----------------------|------------------------------------|------------------|------------|
//   | 0    | table password       | none                               | 1 byte: supplied | false |
//   |      | missing              |                                    |                  | | | 1
//   | record filter        | record (record size), int32 record | 1 byte: passes   | false      |
//   |      |                      | number                             |                  | | | 2
//   | progress             | uint16 percent                     | one-way          | -          |
//   | 3    | progress with abort  | uint16 percent, 1 byte abort       | 1 byte: abort    | abort |
//   | 4    | stepped progress     | string step, uint16 percent        | one-way          | - | | 5
//   | log message          | string message                     | one-way          | -          |
//   | 6    | data lost            | 1 byte cause, string context,      | 1 byte continue, | do not
//   | |      |                      | 1 byte continue, 1 byte stop asking| 1 byte stop      |
//   continue   | | 7    | procedure progress   | string status, uint16 percent,     | 1 byte: abort
//   | abort      | |      |                      | 1 byte abort                       | | | | 8 |
//   cached update failed | record, old record, int32 record   | 1 byte: action   | 0 (raise)  | |
//   |                      | number, 1 byte operation, 1 byte   |                  |            |
//   |      |                      | retrying (4.19 on), error values   |                  | |
//
// The session answers kinds 0 and 7; the cursor, statement or directory that made the request
// answers the others.
#pragma once

#include <cstdint>

#include "engine/remote/frame_body.h"

namespace norvik {

enum TCallbackKind : uint16_t {
  ckPassword = 0,
  ckFilter = 1,
  ckProgress = 2,
  ckAbortProgress = 3,
  ckSteppedProgress = 4,
  ckLog = 5,
  ckDataLost = 6,
  ckProcedureProgress = 7,
  ckCacheError = 8,
};

// True for the kinds the server asks without waiting for an answer.
bool IsOneWayCallback(uint16_t kind);

// Starts the body of a callback frame of Kind (sealed with result code 11284).
void BeginCallbackFrame(TFrameWriter& writer, uint16_t kind);

// The reply that a request's handler is building, put aside while a callback frame and the
// nested requests served during its wait use the send buffer, and put back, as it was, when
// the guard ends (whatever happened meanwhile).
class TSavedReply {
 public:
  explicit TSavedReply(TFrameBuffer& sendBuffer) : FSendBuffer(sendBuffer) {
    FSaved.swap(FSendBuffer);
  }
  ~TSavedReply() { FSendBuffer.swap(FSaved); }
  TSavedReply(const TSavedReply&) = delete;
  TSavedReply& operator=(const TSavedReply&) = delete;

 private:
  TFrameBuffer& FSendBuffer;
  TFrameBuffer FSaved;
};

}  // namespace norvik
