// TTableExport: writes a cursor's records to a delimited text file.
//
// Lines end with CR LF; values are separated by the options' delimiter. An optional first line
// holds the field names. String values are written in double quotes with every inner double
// quote doubled; other values bare: FLOAT and BCD with the options' decimal separator, DATE,
// TIME and TIMESTAMP in the options' formats, everything else as its text form (booleans "True"
// and "False"). Null and BLOB values are empty.
//
// The job uses the cursor's public entry points only. A remote cursor hands the job to its peer.
#pragma once

#include <cstdint>

#include "engine/cursor/delimited_text.h"

namespace norvik {

class TDataCursor;

class TTableExport {
 public:
  TTableExport(TDataCursor& cursor, const TDelimitedTextOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // Writes the set's records, from the first, to a new (or truncated) file: the number of
  // records written. No field, or more than a table holds, raises NORVIK_EXPORTERROR.
  int32_t Run();

 private:
  TDataCursor& FCursor;
  const TDelimitedTextOptions& FOptions;
};

}  // namespace norvik
