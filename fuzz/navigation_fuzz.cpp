// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-flags: -entropic=0
// Navigation of a cursor over damaged index pages. A table of records with an index on a text
// field is built from the input's record count, its index pages are damaged as the input says
// (page types, key counts, sibling links, child and record numbers, lower-key counts, key
// bytes, the root number), and the cursor then moves: to the first and last record, by skips,
// to record numbers, onto keys found exactly, by prefix or softly, inside ranges, to
// bookmarks, by locating values, and in physical order. Every move either works or raises an
// engine error; none reads outside a page or record, and none walks a damaged level forever.
//
// Input: the number of records (1 byte, at most 120 taken), the number of damages (1 byte), 6
// bytes per damage (page, kind, 4-byte value), then 3 bytes per move (kind, 2-byte value; at most
// 40 moves).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/record_layout.h"
#include "fuzz/cursor_fuzz_table.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

std::string Text(int32_t value) {
  return "key" + std::to_string(value) + std::string(value % 40, 'x');
}

// A record buffer holding a value's text.
std::vector<uint8_t> Values(TDataCursor& cursor, int32_t value) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  const std::string text = Text(value);
  cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
  return record;
}

// Writes a record and its keys (record slot, record ID, every index).
void AddRecord(TDataCursor& cursor, int32_t value) {
  const std::vector<uint8_t> values = Values(cursor, value);
  THeldRecord slot;
  cursor.GetNextFreeRecord(slot);
  slot->CopyBuffer(values.data());
  slot->SetStatus(RECORD_VALID);
  slot->SetID(cursor.GetNextRecordID());
  cursor.IncTotalRecordCount();
  for (uint8_t index : {uint8_t{1}, uint8_t{0}}) {
    cursor.InternalSetIndexPos(index);
    TKeyBuffer key{};
    cursor.GetKeyValues(slot->GetBuffer(), key.data());
    cursor.AddIndexKey(key.data(), slot->GetNumber());
  }
}

void Move(TDataCursor& cursor, uint8_t kind, int32_t value) {
  const std::vector<uint8_t> values = Values(cursor, value % 1000);
  switch (kind % 14) {
    case 0:
      cursor.SetToBegin();
      break;
    case 1:
      cursor.SetToEnd();
      break;
    case 2:
      cursor.SkipIndexKeys(value % 64 - 32);
      cursor.RefreshCurrentRecord(1);
      cursor.VerifyCurrentRecord(1);
      break;
    case 3:
      cursor.SetToRecordNumber(value % 300 - 10);
      break;
    case 4:
      cursor.Find(false, values.data(), 0, value % 2 == 0, 0, nullptr);
      break;
    case 5:
      cursor.Find(false, values.data(), 0, false, static_cast<uint16_t>(value % 6), nullptr);
      break;
    case 6: {
      const std::vector<uint8_t> end = Values(cursor, (value + 37) % 1000);
      cursor.SetRange(false, values.data(), 0, end.data(), 0);
      break;
    }
    case 7:
      cursor.ResetRange();
      break;
    case 8: {
      TKeyBuffer bookmark{};
      cursor.GetBookmark(bookmark.data());
      cursor.SkipIndexKeys(3);
      cursor.SetToBookmark(bookmark.data(), value % 2 == 0, false);
      break;
    }
    case 9: {
      const uint16_t fields[] = {1};
      cursor.Locate(1, fields, values.data(), value % 3 == 0, 0, nullptr);
      break;
    }
    case 10:
      cursor.SetIndexPos(value % 3 == 0 ? PHYSICAL_INDEX_POS : static_cast<uint8_t>(value % 2));
      break;
    case 11:
      cursor.ExactFind(values.data(), nullptr);
      break;
    case 12:
      cursor.CompareFind(values.data(), 1);
      break;
    default:
      cursor.RepositionCurrentRecord();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TDataCursor* cursor =
      CreateFilledFuzzTable("Nav", data[0] % 121, [](TDataCursor& table, int records) {
        for (int i = 0; i < records; ++i) AddRecord(table, (i * 7919) % 1000);
      });
  if (!cursor) return 0;
  cursor->InternalSetIndexPos(1);
  cursor->RefreshRangeAndFilters();

  size_t at = 2;
  for (int d = 0; d < data[1] && at + 6 <= size; ++d, at += 6) {
    Try([&] { DamageIndexPage(*cursor, data + at, {.KeyCounts = 120, .RecordSpread = 60}); });
  }
  for (int moves = 0; moves < 40 && at + 3 <= size; ++moves, at += 3) {
    const int32_t value = data[at + 1] | (data[at + 2] << 8);
    Try([&] { Move(*cursor, data[at], value); });
  }

  DropFuzzTable(cursor);
  return 0;
}
