// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library
// fuzz-runs: 20
// The server's table maintenance and index requests (470-630) and SQL statement requests
// (790-830) on untrusted values, several in a row from a client whose cursor is open on a
// fresh copy of a table with an index and a BLOB field (the cursor may be closed and opened
// again, 160 and 150, for jobs that want a closed table), with an exchange folder for import
// and export files: structures, settings, names, parameter lists and statement texts as they
// come. Whatever the values, every reply is a whole, well-formed frame and nothing crashes.
// Input and body language: server_cursor_fuzz.h. A statement request's body has no cursor
// handle first: its handle is a value like any other (0xF3 k: the handle an earlier reply
// gave, the database's two replies before the first request, or a statement's).
#include <cstddef>
#include <cstdint>

#include "fuzz/server_cursor_fuzz.h"

namespace {

using namespace norvik;

constexpr uint16_t kCodes[] = {
    REQUEST_CREATETABLE,       REQUEST_ALTERTABLE,    REQUEST_REPAIRTABLE,
    REQUEST_UPGRADETABLE,      REQUEST_EMPTYTABLE,    REQUEST_DELETETABLE,
    REQUEST_RENAMETABLE,       REQUEST_OPTIMIZETABLE, REQUEST_COPYTABLE,
    REQUEST_IMPORTTABLE,       REQUEST_EXPORTTABLE,   REQUEST_ADDPRIMARYINDEX,
    REQUEST_ADDSECONDARYINDEX, REQUEST_DELETEINDEX,   REQUEST_DELETEALLINDEXES,
    REQUEST_CREATESTMT,        REQUEST_PREPARESTMT,   REQUEST_EXECUTESTMT,
    REQUEST_FREESTMT,          REQUEST_SAVERESULT,    REQUEST_CLOSECURSOR,
    REQUEST_OPENCURSOR};
constexpr uint16_t kStatementCodes[] = {REQUEST_CREATESTMT, REQUEST_PREPARESTMT,
                                        REQUEST_EXECUTESTMT, REQUEST_FREESTMT, REQUEST_SAVERESULT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvik::fuzzing::RunCursorRequests(data, size, kCodes, 6, kStatementCodes);
  return 0;
}
