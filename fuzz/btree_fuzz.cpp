// fuzz-libs: norvik_cursor norvik_storage norvik_library
// B-tree maintenance and checks of a cursor over damaged index pages. A tree is built from the
// input's keys, its pages are then damaged as the input says (page types, key counts, sibling
// links, child and record numbers, lower-key counts, key bytes, the root number), and keys are
// searched, verified, inserted and removed. Every operation either works or raises an engine
// error; none reads or writes outside a page or walks a damaged tree forever.
//
// Input: the number of keys to build the tree from (1 byte), the number of damages
// (1 byte), 6 bytes per damage (page, kind, 4-byte value), then 3 bytes per operation (kind,
// 2-byte key value).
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

namespace {

using namespace norvik;

// Runs an engine operation; an engine error is an answer, anything else a failure.
template <typename F>
void Try(F&& operation) {
  try {
    operation();
  } catch (const ENORVIKEngineError&) {
  }
}

// The key of a value under the cursor's non-unique index on a string (record ID = Record):
// texts long enough that the tree gets a few levels.
std::vector<uint8_t> Key(TDataCursor& cursor, int32_t value, int32_t record) {
  uint8_t* buffer = cursor.FScratchRecord->GetBuffer();
  const std::string text = "key" + std::to_string(value) + std::string(value % 50, 'x');
  cursor.PutField(1, buffer, reinterpret_cast<const uint8_t*>(text.c_str()));
  TDataCursor::PutRecordID(buffer, record);
  std::vector<uint8_t> key(cursor.FKeySize);
  cursor.GetKeyValues(buffer, key.data());
  return key;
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
      page->SetPageType(static_cast<uint8_t>(value % 5 < 0 ? -(value % 5) : value % 5));
      break;
    case 1:
      page->SetNumberOfKeys(static_cast<uint16_t>(static_cast<uint32_t>(value) % 200));
      break;
    case 2:
      page->SetLeftNumber(static_cast<int32_t>(static_cast<uint32_t>(value) % (pages + 3)));
      break;
    case 3:
      page->SetRightNumber(static_cast<int32_t>(static_cast<uint32_t>(value) % (pages + 3)));
      break;
    case 4:
      if (k > 0) page->SetRecordNumber(k, value % (pages + 40));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  static TDataSession* session = DataEngine().StartDataSession();
  static TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  static int run = 0;
  const std::string name = "Fuzz" + std::to_string(++run);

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
  cursor->InternalSetIndexPos(1);
  constexpr int32_t kRecords = 16;
  for (int32_t r = 0; r < kRecords; ++r) {
    THeldRecord record;
    cursor->GetNextFreeRecord(record);
  }
  const int keys = data[0];
  for (int i = 0; i < keys; ++i) {
    cursor->AddIndexKey(Key(*cursor, (i * 7919) % 1000, i + 1).data(), 1 + i % kRecords);
  }

  size_t at = 2;
  for (int d = 0; d < data[1] && at + 6 <= size; ++d, at += 6) {
    Try([&] { Damage(*cursor, data + at); });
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

  // The damaged pages are dropped, not written; the table goes.
  Try([&] { cursor->FDataTable->FreeBuffers(false, false, false); });
  Try([&] { cursor->CloseCursor(true); });
  Try([&] { cursor->DeleteTable(); });
  delete cursor;
  return 0;
}
