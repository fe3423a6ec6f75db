// TTableImport: appends the lines of a delimited text file (the export's format, table_export.h)
// to a cursor's table as records, with the line parser of import_parser.h.
//
// The file is read in windows of a fixed size. Each pass parses the whole lines of its window;
// the unfinished last line moves to the front of the next window. A line that does not fit a
// window, or a zero byte in the file, is an error. Line numbers count across windows, so an
// error names the line and column of the file where it lies.
//
// Columns map to fields through the options' entries (an entry without a name skips its column)
// or, with Headers, through the names of the first line. Each value is converted to the table
// field of the entry's name: FLOAT and BCD with the options' decimal separator, DATE, TIME and
// TIMESTAMP with the options' formats, booleans from TRUE or FALSE, anything else from its text;
// BLOB fields become null. A line with data becomes a record; an empty line does not. Records
// appended before an error stay in the table.
//
// The job uses the cursor's public entry points only. A remote cursor hands the job to its peer.
#pragma once

#include <cstdint>

#include "engine/cursor/delimited_text.h"

namespace norvik {

class TDataCursor;

class TTableImport {
 public:
  TTableImport(TDataCursor& cursor, const TDelimitedTextOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // The number of records appended. A read-only cursor raises before the file is opened.
  int32_t Run();

 private:
  TDataCursor& FCursor;
  const TDelimitedTextOptions& FOptions;
};

}  // namespace norvik
