// The main server's requests that add and delete whole indexes on the open cursor of the handle
// (4) that starts them; "pos" is the client's position (server_cursor_replies.h).
//
//   | Code | Request          | Right  | Values after the handle               | Reply   |
//   |------|------------------|--------|---------------------------------------|---------|
//   | 600  | add primary      | create | pos, index definition (768), progress | state   |
//   | 610  | add secondary    |        | (1), [clients from 4.25 on: data lost |         |
//   |      |                  |        | (1)]                                  |         |
//   | 620  | delete index     | drop   | pos, index name                       | state   |
//   | 630  | delete all       | drop   | pos                                   | state   |
//
// Key violations while an index is built go to the data-lost question when the client asks for
// it (server_job_relays.h); otherwise the build stops at the first and leaves the index file as
// it was.

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/remote/server_cursor_replies.h"
#include "engine/remote/server_job_relays.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/index_definition.h"

namespace norvik {
namespace {

// Clients from this version on say whether key violations are asked about.
constexpr int64_t kIndexDataLostVersion = 42500;

}  // namespace

void TMainConnection::DoIndexJob(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  const bool add = code == REQUEST_ADDPRIMARYINDEX || code == REQUEST_ADDSECONDARYINDEX;
  CheckCursorRight(cursor, add ? CREATE_RIGHT : DROP_RIGHT);
  ReadPosition(in, cursor);
  if (add) {
    uint8_t bytes[INDEX_DEFINITION_SIZE];
    in.UnpackExactly(bytes, INDEX_DEFINITION_SIZE);
    TIndexDefinition definition;
    if (!DecodeIndexDefinition(bytes, definition)) RaiseError(NORVIK_UNCOMPRESS);
    TJobRelays relays;
    relays.Progress = in.UnpackBool();
    relays.DataLost = FClientVersion >= kIndexDataLostVersion && in.UnpackBool();
    TJobRelayScope relay(ServerSession(), cursor, relays);
    if (code == REQUEST_ADDPRIMARYINDEX) {
      cursor.AddPrimaryIndex(definition, false, relays.Progress, relays.DataLost);
    } else {
      cursor.AddSecondaryIndex(definition, false, relays.Progress, relays.DataLost);
    }
  } else if (code == REQUEST_DELETEINDEX) {
    cursor.DeleteIndex(in.UnpackString());
  } else {
    cursor.DeleteAllIndexes();
  }
  TFrameWriter reply = BeginReply();
  PackCursorState(reply, cursor);
  EndReply();
}

}  // namespace norvik
