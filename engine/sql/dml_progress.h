// TDmlProgress: the progress of a statement that writes a known number of rows (INSERT ...
// SELECT, UPDATE, DELETE). Before each row it reports the share of rows reached, in steps of
// the session's progress step, through the query's abort-progress callback, which may ask
// the statement to stop; after the last row it reports 100 once.
#pragma once

#include <cstdint>

namespace norvik {

class TDataQuery;

class TDmlProgress {
 public:
  TDmlProgress(TDataQuery& Query, int64_t Total);

  // Called before each row; false when the callback asked to stop.
  bool NextRow();
  // Every row is written: 100 when that was not reported yet.
  void Finish();

 private:
  TDataQuery& FQuery;
  int64_t FTotal;
  uint16_t FStep;
  uint16_t FReported = 0;
  int64_t FSeen = 1;
};

}  // namespace norvik
