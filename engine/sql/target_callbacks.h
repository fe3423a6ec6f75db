// The callbacks a data-definition or maintenance statement installs on its target cursor:
// progress, stepped progress and log lines go to the statement's own callbacks, and the
// data-lost questions of an index build or an alter to the statement's data-lost handler.
// Each scope takes its callbacks off the cursor again when it ends.
#pragma once

#include "engine/cursor/cursor_callbacks.h"

namespace norvik {

class TDataCursor;
class TDataQuery;

// Progress, stepped progress and log lines of the cursor reach the query's statement.
class TProgressRelay {
 public:
  TProgressRelay(TDataCursor& Cursor, TDataQuery& Query);
  ~TProgressRelay();
  TProgressRelay(const TProgressRelay&) = delete;
  TProgressRelay& operator=(const TProgressRelay&) = delete;

 private:
  TDataCursor& FCursor;
};

// Data-lost questions go to the statement's handler. A statement without one answers with
// ContinueWithoutHandler (true: the records are given up as the cursor's own rule says; false:
// the operation stops and the table stays as it was). Stopped tells whether the last answer
// stopped the operation.
class TDataLostRelay {
 public:
  TDataLostRelay(TDataCursor& Cursor, TDataQuery& Query, bool ContinueWithoutHandler);
  ~TDataLostRelay();
  TDataLostRelay(const TDataLostRelay&) = delete;
  TDataLostRelay& operator=(const TDataLostRelay&) = delete;

  bool Stopped() const { return FStopped; }
  // The cause of the last question (dlUnknown before any).
  TDataLossCause LastCause() const { return FLastCause; }
  const std::string& LastContext() const { return FLastContext; }

 private:
  TDataCursor& FCursor;
  bool FStopped = false;
  TDataLossCause FLastCause = dlUnknown;
  std::string FLastContext;
};

}  // namespace norvik
