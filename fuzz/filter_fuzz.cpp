// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-flags: -entropic=0
// Filters over a damaged table. A table of records with an index on a text field is built from
// the input's record count; its index pages (page types, key counts, sibling links, record and
// lower-key counts, key bytes, the root number) and its records (status bytes, field bytes and
// the zero that ends a text) are damaged as the input says; then filters of every shape that
// the optimiser answers through the index or record by record are added, activated, walked,
// written under, deactivated and dropped, record callbacks among them. Every step either works
// or raises an engine error; none reads outside a page or record, and none loops forever.
//
// Input: the number of records (1 byte, at most 60 taken), the number of damages (1 byte), 6
// bytes per damage (target, kind, 4-byte value: a kind with its high bit set damages a record,
// otherwise an index page), then 3 bytes per step (kind, 2-byte value; at most 16 steps).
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

std::vector<uint8_t> Values(TDataCursor& cursor, const std::string& text) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
  return record;
}

// Damages the record 1 + Damage[0] mod the records used: its status, one byte, or a run of
// bytes that leaves a text without its ending zero.
void DamageRecord(TDataCursor& cursor, const uint8_t* damage) {
  const int32_t records = cursor.GetPhysicalRecordsUsed();
  if (records <= 0) return;
  THeldRecord record;
  if (!cursor.GetRecord(1 + damage[0] % records, false, READ_FORWARD, record, false)) return;
  const uint32_t value = GetInt32(damage + 2);
  uint8_t* bytes = record->GetBuffer();
  const uint32_t size = static_cast<uint32_t>(record->GetSize());
  switch (damage[1] % 3) {
    case 0:
      record->SetStatus(static_cast<uint8_t>(value % 5));
      break;
    case 1:
      bytes[value % size] ^= static_cast<uint8_t>(value >> 8 | 1);
      break;
    default:
      for (uint32_t at = value % size; at < size; ++at) bytes[at] = 'y';
      break;
  }
}

// The filter texts of the steps: comparisons, IN, BETWEEN, LIKE, UPPER, partial matches, NOT,
// AND, OR and a constant filter, around the value of a step.
std::string FilterText(uint8_t shape, int32_t value) {
  const std::string c = "'" + Text(value % 1000) + "'";
  switch (shape % 12) {
    case 0:
      return "I = " + c;
    case 1:
      return "I > " + c;
    case 2:
      return "I <> " + c;
    case 3:
      return "I IN (" + c + ", 'key7', 'key100xx')";
    case 4:
      return "I BETWEEN " + c + " AND 'key5'";
    case 5:
      return "I LIKE 'key" + std::to_string(value % 100) + "%'";
    case 6:
      return "UPPER(I) = 'KEY" + std::to_string(value % 1000) + "'";
    case 7:
      return "I IS NULL OR I < " + c;
    case 8:
      return "NOT (I >= " + c + ") AND I <> 'key3'";
    case 9:
      return "I = 'key" + std::to_string(value % 10) + "*'";
    case 10:
      return value % 2 ? "TRUE" : "1 = 2";
    default:
      return "I = " + c + " OR I LIKE '%x%'";
  }
}

// A callback that keeps records by their number and raises an engine error on some.
bool Callback(int32_t value, const uint8_t* recordBuffer, int32_t recordNumber) {
  if (!recordBuffer) return false;
  if (value % 7 == 0 && recordNumber % 5 == 0) RaiseError(NORVIK_INVALIDFILTER, {});
  return recordNumber % (1 + value % 4) == 0;
}

struct TFilterRun {
  TDataCursor& Cursor;
  std::vector<TFilter*> Filters;

  TFilter* Pick(int32_t value) {
    return Filters.empty() ? nullptr : Filters[static_cast<size_t>(value) % Filters.size()];
  }
  void Forget(TFilter* filter) { std::erase(Filters, filter); }

  void Walk(int32_t value) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.GetRecordCount();
    if (value % 2) {
      Cursor.SetToBegin();
      for (int n = 0; n < 150 && Cursor.GetNextRecord(record.data()) == 0; ++n) {
      }
    } else {
      Cursor.SetToEnd();
      for (int n = 0; n < 150 && Cursor.GetPriorRecord(record.data()) == 0; ++n) {
      }
    }
  }

  void Step(uint8_t kind, int32_t value) {
    switch (kind % 10) {
      case 0:
      case 1:
      case 2: {
        const bool useExisting = value & 0x100;
        TFilter* filter = Cursor.AddFilter(nullptr, FilterText(kind / 10, value), nullptr, nullptr,
                                           {.FreeTokens = true,
                                            .UseExisting = useExisting,
                                            .CalculateCosts = (value & 0x200) != 0,
                                            .CaseInsensitive = (value & 0x400) != 0,
                                            .NoPartialMatch = (value & 0x800) != 0});
        Filters.push_back(filter);
        Cursor.ActivateFilter(filter);
        break;
      }
      case 3: {
        TFilter* filter =
            Cursor.AddFilter(nullptr, {}, nullptr,
                             [value](TClientObject*, int32_t, const uint8_t* buffer,
                                     int32_t number) { return Callback(value, buffer, number); },
                             {.UseExisting = (value & 0x100) != 0});
        Filters.push_back(filter);
        Cursor.ActivateFilter(filter);
        break;
      }
      case 4:
        Walk(value);
        break;
      case 5:
        Cursor.DeactivateFilter(Pick(value));
        break;
      case 6:
        Cursor.ActivateFilter(Pick(value));
        break;
      case 7: {
        TFilter* filter = Pick(value);
        if (filter) Forget(filter);
        if (!filter) Filters.clear();
        Cursor.DropFilter(filter);
        break;
      }
      case 8: {
        std::vector<uint8_t> record = Values(Cursor, Text(value % 1000));
        Cursor.AppendRecord(record.data(), true);
        break;
      }
      default: {
        std::vector<uint8_t> record(Cursor.RecordSize(), 0);
        if (Cursor.GetCurrentRecord(record.data(), false) == 0) {
          Cursor.DeleteRecord(record.data(), true);
        }
        break;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TDataCursor* cursor =
      CreateFilledFuzzTable("Filter", data[0] % 61, [](TDataCursor& table, int records) {
        for (int i = 0; i < records; ++i) {
          Try([&] {
            std::vector<uint8_t> record = Values(table, Text((i * 7919) % 1000));
            table.AppendRecord(record.data(), true);
          });
        }
      });
  if (!cursor) return 0;

  size_t at = 2;
  for (int d = 0; d < data[1] && at + 6 <= size; ++d, at += 6) {
    Try([&] {
      if (data[at + 1] & 0x80) {
        DamageRecord(*cursor, data + at);
      } else {
        DamageIndexPage(*cursor, data + at, {.KeyCounts = 120, .RecordSpread = 60});
      }
    });
  }
  TFilterRun run{*cursor, {}};
  for (int steps = 0; steps < 16 && at + 3 <= size; ++steps, at += 3) {
    const int32_t value = data[at + 1] | (data[at + 2] << 8);
    Try([&] { run.Step(data[at], value); });
  }

  DropFuzzTable(cursor);
  return 0;
}
