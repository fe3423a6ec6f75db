// TTableStreamLoad: loads a table stream into a cursor's table (table_stream.h has the format).
//
// A load reads the stream twice. The first pass checks everything the stream says (header,
// descriptions, every record's prefix, has-value bytes, lengths and value conversions) without
// touching the table; only a stream that passes is applied in the second pass. So a short,
// damaged or hostile stream changes nothing; what can still stop a load halfway is a write
// that fails (a key violation, a lock), and the records written before it stay.

//
// Mode 0 appends the records, mode 1 appends them keeping their numbers, IDs and hashes, mode 2
// applies the changes they describe, asking the cursor's CacheError about each that fails.
// Progress goes to the progress callback.
//
// The job uses the cursor's public entry points only.
#pragma once

#include <cstdint>
#include <vector>

namespace norvik {

struct TAppliedChange;
class TDataCursor;

struct TTableStreamLoadOptions {
  // STREAM_MODE_*.
  uint8_t Mode = 0;
};

class TTableStreamLoad {
 public:
  TTableStreamLoad(TDataCursor& cursor, const TTableStreamLoadOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // Loads the stream (nothing for an empty one). A short or damaged stream raises
  // NORVIK_LOADSTREAMERROR (a field the table lacks 9985) and leaves the table as it was.
  // Applied (for a change stream; may be null) collects each change as it is written.
  void Run(const uint8_t* sourceBuffer, int32_t sourceBufferSize,
           std::vector<TAppliedChange>* applied);

 private:
  TDataCursor& FCursor;
  const TTableStreamLoadOptions& FOptions;
};

}  // namespace norvik
