// The relays from a statement's target cursor to the statement's callbacks.
#include "engine/sql/target_callbacks.h"

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik {

TProgressRelay::TProgressRelay(TDataCursor& Cursor, TDataQuery& Query) : FCursor(Cursor) {
  // The query is handed over as client data and cast back in each callback, so it must stay alive
  // as long as this relay does.
  Cursor.SetProgressCallback(&Query, [](TClientObject* ClientData, uint16_t PercentDone) {
    static_cast<TDataQuery*>(ClientData)->Progress(PercentDone);
  });
  Cursor.SetSteppedProgressCallback(
      &Query, [](TClientObject* ClientData, const std::string& Step, uint16_t PercentDone) {
        static_cast<TDataQuery*>(ClientData)->SteppedProgress(Step, PercentDone);
        return true;
      });
  Cursor.SetLogCallback(&Query, [](TClientObject* ClientData, const std::string& LogMessage) {
    static_cast<TDataQuery*>(ClientData)->Log(LogMessage);
    return true;
  });
}

TProgressRelay::~TProgressRelay() {
  // Clears the slots instead of putting back what they held, so callbacks set before this relay
  // are not restored.
  FCursor.SetProgressCallback(nullptr, {});
  FCursor.SetSteppedProgressCallback(nullptr, {});
  FCursor.SetLogCallback(nullptr, {});
}

TDataLostRelay::TDataLostRelay(TDataCursor& Cursor, TDataQuery& Query, bool ContinueWithoutHandler)
    : FCursor(Cursor) {
  const bool handled = static_cast<bool>(Query.GetQueryStatement().FDataLostCallback);
  // The lambda captures this and writes the relay's fields, so the relay must live until its
  // destructor empties the slot. Whether a handler exists is settled once, at construction.
  Cursor.SetDataLostCallback(
      &Query, [this, handled, ContinueWithoutHandler](
                  TClientObject* ClientData, TDataLossCause Cause, const std::string& ContextInfo,
                  bool& Continue, bool& StopAsking) {
        FLastCause = Cause;
        FLastContext = ContextInfo;
        if (handled) {
          static_cast<TDataQuery*>(ClientData)->DataLost(Cause, ContextInfo, Continue, StopAsking);
        } else {
          Continue = ContinueWithoutHandler;
        }
        // Each answer overwrites the one before: a Continue of false followed by one of true
        // leaves Stopped() false.
        FStopped = !Continue;
      });
}

TDataLostRelay::~TDataLostRelay() {
  FCursor.SetDataLostCallback(nullptr, {});
}

}  // namespace norvik
