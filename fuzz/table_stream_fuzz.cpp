// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-flags: -entropic=0
// fuzz-max-len: 1024
// Loading arbitrary bytes as a table stream. Input: the mode (first byte mod 3) and the records
// the table holds before the load (first byte / 3 mod 4: none, 2, 8 or 30), then the stream.
// Every load either works or raises an engine error, and a load that the stream's own checks
// refuse (a damaged header, description or record) leaves the table as it was.
// Each input loads into a table of its own (a copy of a fuzz table built once per count,
// removed afterwards): a table kept across inputs made every input allocate more than it freed,
// which libFuzzer answers by running the input again and scanning the process for leaks, and
// made a finding depend on the inputs before it.
// Inputs stay within 1 KiB: a stream's records (of the one 60-character field) repeat the
// same checks, and longer inputs only made each run slower (a third of the rate at 4 KiB).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cursor/table_stream.h"
#include "engine/library/silent_abort.h"
#include "fuzz/cursor_fuzz_table.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

// Count records "row 0", "row 1", ...
void Fill(TDataCursor& cursor, int count) {
  std::vector<uint8_t> record(cursor.RecordSize());
  for (int n = 0; n < count; ++n) {
    cursor.InitRecord(record.data());
    const std::string text = "row " + std::to_string(n);
    cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
    cursor.AppendRecord(record.data(), true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The fuzz table: "I", a text field of 60 characters with an index.
  static constexpr int kCounts[] = {0, 2, 8, 30};
  TDataCursor* cursor = CreateFilledFuzzTable("Stream", kCounts[data[0] / 3 % 4], Fill);
  if (!cursor) std::abort();
  const int32_t before = cursor->GetTotalRecordCount();
  try {
    cursor->LoadFromStream(data + 1, static_cast<int32_t>(size - 1), false, false, data[0] % 3);
  } catch (const ENORVIKEngineError& e) {
    const bool refused =
        e.ErrorCode() == NORVIK_LOADSTREAMERROR || e.ErrorCode() == NORVIK_OUTOFRANGE;
    if (refused && cursor->GetTotalRecordCount() != before) std::abort();
  } catch (const EAbort&) {
  }
  DropFuzzTable(cursor);
  return 0;
}
