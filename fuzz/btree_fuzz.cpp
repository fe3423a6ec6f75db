// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-flags: -entropic=0
// fuzz-max-len: 640
// B-tree maintenance and checks of a cursor over damaged index pages. A tree is built from the
// input's keys, its pages are then damaged as the input says (page types, key counts, sibling
// links, child and record numbers, lower-key counts, key bytes, the root number), and keys are
// searched, verified, inserted and removed. Every operation either works or raises an engine
// error; none reads or writes outside a page or walks a damaged tree forever.
//
// Input: the number of keys to build the tree from (1 byte), the number of damages
// (1 byte), 6 bytes per damage (page, kind, 4-byte value), then 3 bytes per operation (kind,
// 2-byte key value). Inputs stay below 640 bytes (some 200 operations after a few dozen
// damages): longer ones only repeat operations, and each took milliseconds, so that a run got
// through a quarter as many inputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/cursor_fuzz_table.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

constexpr int32_t kRecords = 16;

// The key of a value under the cursor's non-unique index on a string (record ID = Record):
// texts long enough that the tree gets a few levels.
std::vector<uint8_t> Key(TDataCursor& cursor, int32_t value, int32_t record) {
  uint8_t* buffer = cursor.FScratchRecord->GetBuffer();
  const std::string text = "key" + std::to_string(value) + std::string(value % 50, 'x');
  cursor.PutField(1, buffer, reinterpret_cast<const uint8_t*>(text.c_str()));
  TDataCursor::PutRecordID(buffer, record);
  std::vector<uint8_t> key(cursor.KeySize());
  cursor.GetKeyValues(buffer, key.data());
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int keys = data[0];
  TDataCursor* cursor = CreateFilledFuzzTable("Fuzz", keys, [](TDataCursor& table, int count) {
    table.InternalSetIndexPos(1);
    for (int32_t r = 0; r < kRecords; ++r) {
      THeldRecord record;
      table.GetNextFreeRecord(record);
    }
    for (int i = 0; i < count; ++i) {
      table.AddIndexKey(Key(table, (i * 7919) % 1000, i + 1).data(), 1 + i % kRecords);
    }
  });
  if (!cursor) return 0;
  cursor->InternalSetIndexPos(1);

  size_t at = 2;
  for (int d = 0; d < data[1] && at + 6 <= size; ++d, at += 6) {
    Try([&] { DamageIndexPage(*cursor, data + at, {.KeyCounts = 200, .RecordSpread = 40}); });
  }
  for (int32_t record = keys + 1; at + 3 <= size; at += 3, ++record) {
    const int32_t value = data[at + 1] | (data[at + 2] << 8);
    const std::vector<uint8_t> key = Key(*cursor, value % 1000, value % (keys + 1) + 1);
    Try([&] {
      switch (data[at] % 5) {
        case 0:
          cursor->SearchIndexKeys(key.data());
          break;
        case 1:
          cursor->AddIndexKey(Key(*cursor, value % 1000, record).data(), 1 + record % kRecords);
          break;
        case 2:
          cursor->RemoveIndexKey(key.data());
          break;
        case 3:
          cursor->VerifyIndexKey(key.data(), 1 + value % kRecords);
          break;
        default:
          cursor->VerifyNextIndexPage(cursor->GetRootPageNumber(), nullptr, keys);
          break;
      }
    });
  }

  DropFuzzTable(cursor);
  return 0;
}
