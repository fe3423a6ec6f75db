/*
 * Turns a row count into calls of the query's AbortProgress, made by NextRow when the percentage
 * has grown by FStep and by Finish for a closing 100.
 */
#include "engine/sql/dml_progress.h"

#include <algorithm>

#include "engine/sql/data_query.h"

namespace norvik {

TDmlProgress::TDmlProgress(TDataQuery& Query, int64_t Total)
    : FQuery(Query), FTotal(Total), FStep(std::max<uint16_t>(Query.GetProgressPercent(), 1)) {}

bool TDmlProgress::NextRow() {
  const auto percent =
      static_cast<uint16_t>(FTotal > 0 ? std::min<int64_t>(FSeen * 100 / FTotal, 100) : 100);
  ++FSeen;
  // With FTotal 200 and FStep 5, row 9 is silent and row 10 reports 5.
  if (percent < FReported + FStep) return true;
  FReported = percent;
  bool abort = false;
  FQuery.AbortProgress(percent, abort);
  return !abort;
}

void TDmlProgress::Finish() {
  if (FReported == 100) return;
  FReported = 100;
  // A request to stop once everything is written changes nothing any more.
  bool ignored = false;
  FQuery.AbortProgress(100, ignored);
}

}  // namespace norvik
