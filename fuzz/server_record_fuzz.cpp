// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library
// fuzz-runs: 30
// The server's record and record-block requests of a client's cursor on untrusted values:
// reading, writing, deleting and cancelling single records (220-300) and reading, refreshing,
// adding, updating and deleting blocks of records (1270-1360), several in a row on one cursor
// of a fresh copy of a table with an index and a BLOB field. Whatever the values, every reply
// is a whole, well-formed frame and nothing crashes. Input and body language:
// server_cursor_fuzz.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/server_cursor_fuzz.h"

namespace {

using namespace norvik;

constexpr uint16_t kCodes[] = {REQUEST_SETTOCURSOR,
                               REQUEST_GETCURRECORD,
                               REQUEST_CLONECURRECORD,
                               REQUEST_GETNEXTRECORD,
                               REQUEST_GETPRIORRECORD,
                               REQUEST_APPENDRECORD,
                               REQUEST_MODIFYRECORD,
                               REQUEST_DELETERECORD,
                               REQUEST_CANCELRECORD,
                               REQUEST_READNEXTRECORDBLOCK,
                               REQUEST_READPRIORRECORDBLOCK,
                               REQUEST_READFIRSTRECORDBLOCK,
                               REQUEST_READLASTRECORDBLOCK,
                               REQUEST_READABSOLUTERECORDBLOCK,
                               REQUEST_READBOOKMARKRECORDBLOCK,
                               REQUEST_REFRESHRECORDBLOCK,
                               REQUEST_ADDRECORDBLOCK,
                               REQUEST_UPDATERECORDBLOCK,
                               REQUEST_DELETERECORDBLOCK};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvik::fuzzing::RunCursorRequests(data, size, kCodes, 6);
  return 0;
}
