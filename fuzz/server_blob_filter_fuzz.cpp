// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_expr norvik_library
// fuzz-runs: 30
// The server's BLOB and filter requests of a client's cursor on untrusted values: opening,
// reading, writing, truncating, sizing and freeing BLOBs (640-700, with record reads and writes
// that carry BLOB buffers), the full-text parameters (710), and adding (from a packed tree the
// client sends, or as a callback filter), dropping, activating and deactivating filters
// (720-760), several in a row on one cursor of a fresh copy of a table with an index and BLOB
// values. Whatever the values, every reply is a whole, well-formed frame and nothing crashes.
// Input and body language: server_cursor_fuzz.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/server_cursor_fuzz.h"

namespace {

using namespace norvik;

constexpr uint16_t kCodes[] = {
    REQUEST_OPENBLOB,          REQUEST_FREEBLOB,        REQUEST_FREEALLBLOBS,
    REQUEST_GETBLOB,           REQUEST_PUTBLOB,         REQUEST_TRUNCATEBLOB,
    REQUEST_GETBLOBSIZE,       REQUEST_TEXTINDEXPARAMS, REQUEST_ADDEXPRFILTER,
    REQUEST_ADDCALLBACKFILTER, REQUEST_DROPFILTER,      REQUEST_ACTIVATEFILTER,
    REQUEST_DEACTIVATEFILTER,  REQUEST_GETCURRECORD,    REQUEST_GETNEXTRECORD,
    REQUEST_APPENDRECORD,      REQUEST_MODIFYRECORD};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvik::fuzzing::RunCursorRequests(data, size, kCodes, 6);
  return 0;
}
