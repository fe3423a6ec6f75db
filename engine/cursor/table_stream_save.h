// TTableStreamSave: saves a cursor's records to a table stream (table_stream.h has the format):
// the records of the set in the cursor's order, with or without their prefixes, or the changed
// records of a cached-update copy in physical order. Progress goes to the progress callback.
//
// The job uses the cursor's public entry points only.
#pragma once

#include <cstdint>

#include "engine/library/memory_buffer.h"

namespace norvik {

class TDataCursor;

struct TTableStreamSaveOptions {
  // STREAM_MODE_*: modes 0 and 1 the records of the set in the cursor's order (the cursor ends
  // after the last one), mode 2 the changed records in physical order.
  uint8_t Mode = 0;
  bool SendProgress = false;
};

class TTableStreamSave {
 public:
  TTableStreamSave(TDataCursor& cursor, const TTableStreamSaveOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // The stream in DestBuffer (replacing what it held), its size in DestBufferSize. A mode the
  // cursor can't save (an unknown one, or a closed cursor) raises NORVIK_SAVESTREAMERROR.
  void Run(TByteBuffer& destBuffer, int32_t& destBufferSize);

 private:
  TDataCursor& FCursor;
  const TTableStreamSaveOptions& FOptions;
};

}  // namespace norvik
