// The main server's procedure request.
//
//   | Code | Request   | Values                                  | Reply (success)            |
//   |------|-----------|-----------------------------------------|----------------------------|
//   | 1251 | procedure | name (string), input parameter list     | result parameter list      |
//
// Parameter lists as server_parameters.h has them. The session's user must hold the execute
// right on a configured procedure (an administrator may run every one); otherwise 11300 with
// the procedure's name, before the parameters are read. The engine's procedure handler
// (TDataEngine::ServerProcedure) runs on this connection's thread; without a handler the
// result list is empty. While it runs, its progress reports go to the client as callback
// kind 7 (status (string), per cent done (2), abort (1)), whose answer (1) is the new abort
// flag; a client that does not answer aborts. The relay lasts for the request only, whatever
// its outcome; a handler's exception is the request's error reply.
#include "engine/library/engine_errors.h"
#include "engine/remote/data_server.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/server_item_errors.h"
#include "engine/remote/server_parameters.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/storage/data_session.h"

namespace norvik {
namespace {

// Takes the session's procedure-progress relay off when the request ends.
class TProcedureProgressRelay {
 public:
  explicit TProcedureProgressRelay(TDataSession& session) : FSession(session) {}
  ~TProcedureProgressRelay() { FSession.SetProcedureProgressCallback(nullptr, {}); }
  TProcedureProgressRelay(const TProcedureProgressRelay&) = delete;
  TProcedureProgressRelay& operator=(const TProcedureProgressRelay&) = delete;

 private:
  TDataSession& FSession;
};

}  // namespace

void TMainConnection::DoServerProcedure() {
  TFrameReader& in = Reader();
  const std::string procedureName = in.UnpackString();
  TServerSession& session = ServerSession();
  if (!Server().Configuration().CheckForProcedure(session.FUserName, procedureName)) {
    RaiseError(REMOTE_NO_PROCEDURE,
               {.RemoteName = Server().Settings().Name, .ProcedureName = procedureName});
  }
  const TNativeParamBuffer input = ReadParameterList(in);
  TNativeParamBuffer result;
  TDataSession& data = session.DataSession();
  data.SetServedUser(session.FUserName, session.FUserAddress);
  const TProcedureProgressRelay relay(data);
  data.SetProcedureProgressCallback(nullptr, [this](TClientObject*, const std::string& status,
                                                    uint16_t percentDone, bool& abort) {
    abort = CallbackSaysStop(ckProcedureProgress, [&](TFrameWriter& out) {
      out.PackString(status);
      out.PackUInt16(percentDone);
      out.PackBool(abort);
    });
  });
  data.ServerProcedure(procedureName, input, result);
  TFrameWriter reply = BeginReply();
  WriteParameterList(reply, result);
  EndReply();
}

}  // namespace norvik
