// fuzz-libs: norvik_cursor norvik_storage norvik_library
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

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace {

using namespace norvik;

template <typename F>
void Try(F&& operation) {
  try {
    operation();
  } catch (const ENORVIKEngineError&) {
  }
}

std::string Text(int32_t value) {
  return "key" + std::to_string(value) + std::string(value % 40, 'x');
}

// A record buffer holding a value's text.
std::vector<uint8_t> Values(TDataCursor& cursor, int32_t value) {
  std::vector<uint8_t> record(cursor.FRecordSize, 0);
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

void Damage(TDataCursor& cursor, const uint8_t* damage) {
  const int32_t pages = cursor.GetPhysicalPagesUsed();
  const int32_t value = GetInt32(damage + 2);
  if (damage[1] % 8 == 7) {
    cursor.SetRootPageNumber(static_cast<int32_t>(static_cast<uint32_t>(value) % (pages + 2)));
    return;
  }
  THeldPage page;
  if (pages == 0 || !cursor.GetPage(1 + damage[0] % pages, page)) return;
  const int32_t keys = page->GetNumberOfKeys();
  const int32_t k = keys > 0 ? 1 + static_cast<int32_t>(static_cast<uint32_t>(value) % keys) : 0;
  switch (damage[1] % 8) {
    case 0:
      page->SetPageType(static_cast<uint8_t>(static_cast<uint32_t>(value) % 5));
      break;
    case 1:
      page->SetNumberOfKeys(static_cast<uint16_t>(static_cast<uint32_t>(value) % 120));
      break;
    case 2:
      page->SetLeftNumber(static_cast<int32_t>(static_cast<uint32_t>(value) % (pages + 3)));
      break;
    case 3:
      page->SetRightNumber(static_cast<int32_t>(static_cast<uint32_t>(value) % (pages + 3)));
      break;
    case 4:
      if (k > 0) page->SetRecordNumber(k, value % (pages + 60));
      break;
    case 5:
      if (k > 0) page->SetLowerKeyCount(k, value);
      break;
    case 6:
      if (k > 0) {
        std::vector<uint8_t> key(page->GetKey(k), page->GetKey(k) + cursor.FKeySize);
        key[static_cast<uint32_t>(value) % key.size()] ^= static_cast<uint8_t>(value >> 8);
        page->UpdateKey(key.data(), k);
      }
      break;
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
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  static TDataSession* session = DataEngine().StartDataSession();
  static TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  static int run = 0;
  const std::string name = "Nav" + std::to_string(++run);

  auto* cursor = new TDataCursor(memory);
  cursor->SetTableName(name);
  cursor->FExclusive = true;
  TTableStructure structure;
  TFieldDefinition field;
  field.FieldNum = 1;
  field.FieldName = "I";
  field.DataType = TYPE_ZSTRING;
  field.Length = 60;
  structure.FieldDefinitions = {field};
  structure.NewIndexPageSize = 1024;
  structure.NumberOfIndexes = 1;
  structure.IndexDefinitions[1].IndexName = "ByI";
  structure.IndexDefinitions[1].KeyFields[0] = 1;
  Try([&] { cursor->CreateTable(structure, true, true); });
  if (!cursor->FIsOpen) {
    delete cursor;
    return 0;
  }
  const int records = data[0] % 121;
  for (int i = 0; i < records; ++i) AddRecord(*cursor, (i * 7919) % 1000);
  cursor->InternalSetIndexPos(1);
  cursor->RefreshRangeAndFilters();

  size_t at = 2;
  for (int d = 0; d < data[1] && at + 6 <= size; ++d, at += 6) {
    Try([&] { Damage(*cursor, data + at); });
  }
  for (int moves = 0; moves < 40 && at + 3 <= size; ++moves, at += 3) {
    const int32_t value = data[at + 1] | (data[at + 2] << 8);
    Try([&] { Move(*cursor, data[at], value); });
  }

  // The damaged pages are dropped, not written; the table goes.
  Try([&] { cursor->FDataTable->FreeBuffers(false, false, false); });
  Try([&] { cursor->CloseCursor(true); });
  Try([&] { cursor->DeleteTable(); });
  delete cursor;
  return 0;
}
