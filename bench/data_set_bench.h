// The dataset benchmark: what the engine's dataset layer costs on top of its cursor. One table
// of 100,000 records (the table benchmark's first records) is read from beginning to end, three
// fields (Id, Count, Name) of each record, three ways in the same run:
//
//   "Walk ..., cursor"   this engine's cursor directly (SetToBegin, GetNextRecord, GetField)
//   "Walk ..., dataset"  this engine's dataset over the same cursor (First, Next, the fields'
//                        AsInteger and AsString)
//   both against SQLite stepping through SELECT id, count, name of the same records.
//
// The ratio table gets one row per way, and a line that sets the dataset's walk against the
// cursor's.
#pragma once

#include "bench/ratio_reporter.h"

namespace norvik::bench {

// Registers the walks; the databases live until the process ends.
void RegisterDataSetBenchmarks(TRatioReporter& reporter);

}  // namespace norvik::bench
