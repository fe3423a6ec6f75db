// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-flags: -entropic=0
// Loading arbitrary bytes as a table stream. Input: the mode (first byte, taken modulo 3), then
// the stream. Every load either works or raises an engine error, and a load that the stream's
// own checks refuse (a damaged header, description or record) leaves the table as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/cursor/table_stream.h"
#include "engine/library/silent_abort.h"
#include "fuzz/cursor_fuzz_table.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

// The fuzz table ("I", a text field of 60 characters with an index) with a few records.
TDataCursor* Table() {
  static TDataCursor* cursor = [] {
    TDataCursor* table = CreateFuzzTable("Stream");
    if (!table) std::abort();
    return table;
  }();
  return cursor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TDataCursor* cursor = Table();
  if (cursor->GetTotalRecordCount() > 200) Try([&] { cursor->EmptyTable(); });
  const int32_t before = cursor->GetTotalRecordCount();
  try {
    cursor->LoadFromStream(data + 1, static_cast<int32_t>(size - 1), false, false, data[0] % 3);
  } catch (const ENORVIKEngineError& e) {
    const bool refused = e.ErrorCode() == NORVIK_LOADSTREAMERROR ||
                         e.ErrorCode() == NORVIK_OUTOFRANGE;
    if (refused && cursor->GetTotalRecordCount() != before) std::abort();
  } catch (const EAbort&) {
  }
  return 0;
}
