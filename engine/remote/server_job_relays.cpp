/*
 * Wires a cursor's callbacks to the client for the length of one scope, which the caller opens
 * just round the job. The constructor installs lambdas that pack the event, send it through the
 * connection and turn the answer into the result the cursor expects. The destructor also runs when
 * the job throws.
 */
#include "engine/remote/server_job_relays.h"

#include "engine/library/silent_abort.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"

namespace norvik {
namespace {

// The connection the session has now (none after a lost connection).
TMainConnection* ConnectionOf(TServerSession* session) {
  // A null connection and one of another type both give null, so callers need a single test.
  return dynamic_cast<TMainConnection*>(session->GetConnection());
}

}  // namespace

TJobRelayScope::TJobRelayScope(TServerSession& session, TDataCursor& cursor, TJobRelays relays)
    : FCursor(cursor) {
  // The lambdas hold the session, not its connection, as the connection may change during the job;
  // the session must outlive the scope.
  TServerSession* owner = &session;
  if (relays.Progress) {
    cursor.SetProgressCallback(nullptr, [owner](TClientObject*, uint16_t percent) {
      TMainConnection* connection = ConnectionOf(owner);
      if (!connection) return;
      TFrameReader answer(nullptr, 0);
      const bool answered = connection->RelayCallback(
          ckAbortProgress,
          [percent](TFrameWriter& out) {
            out.PackUInt16(percent);
            out.PackBool(false);
          },
          answer);
      // The answer is read only when one came. The exception leaves through the cursor's running
      // job, which is how the stop gets there.
      if (answered && answer.UnpackBool()) throw EAbort();
    });
  }
  if (relays.SteppedProgress) {
    cursor.SetSteppedProgressCallback(
        nullptr, [owner](TClientObject*, const std::string& step, uint16_t percent) {
          TMainConnection* connection = ConnectionOf(owner);
          TFrameReader none(nullptr, 0);
          if (connection) {
            connection->RelayCallback(
                ckSteppedProgress,
                [&](TFrameWriter& out) {
                  out.PackString(step);
                  out.PackUInt16(percent);
                },
                none);
          }
          // True is returned whether or not the client was reached, so a lost connection does not
          // alter the job.
          return true;
        });
  }
  if (relays.Log) {
    cursor.SetLogCallback(nullptr, [owner](TClientObject*, const std::string& line) {
      TMainConnection* connection = ConnectionOf(owner);
      TFrameReader none(nullptr, 0);
      if (connection) {
        connection->RelayCallback(
            ckLog, [&](TFrameWriter& out) { out.PackString(line); }, none);
      }
      return true;
    });
  }
  if (relays.DataLost) {
    cursor.SetDataLostCallback(
        nullptr, [owner](TClientObject*, TDataLossCause cause, const std::string& contextInfo,
                         bool& continueOperation, bool& stopAsking) {
          TMainConnection* connection = ConnectionOf(owner);
          TFrameReader answer(nullptr, 0);
          // The flags' incoming values are copied for sending; the references are overwritten only
          // once the answer is in.
          const bool asked = continueOperation;
          const bool stop = stopAsking;
          if (!connection || !connection->RelayCallback(
                                 ckDataLost,
                                 [&](TFrameWriter& out) {
                                   out.PackUInt8(static_cast<uint8_t>(cause));
                                   out.PackString(contextInfo);
                                   out.PackBool(asked);
                                   out.PackBool(stop);
                                 },
                                 answer)) {
            // Unlike progress, silence here ends the operation. stopAsking keeps the value it came
            // with.
            continueOperation = false;
            return;
          }
          // The two flags are read in the order the client packs them.
          continueOperation = answer.UnpackBool();
          stopAsking = answer.UnpackBool();
        });
  }
}

TJobRelayScope::~TJobRelayScope() {
  // All four are cleared, installed or not; a callback set before the scope is not restored.
  FCursor.SetProgressCallback(nullptr, nullptr);
  FCursor.SetSteppedProgressCallback(nullptr, nullptr);
  FCursor.SetLogCallback(nullptr, nullptr);
  FCursor.SetDataLostCallback(nullptr, nullptr);
}

}  // namespace norvik
