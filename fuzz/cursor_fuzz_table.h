// What the fuzz targets over a cursor's B-tree share: a table in the in-memory database with a
// non-unique index on a text field, damage to its index pages as the input describes it, and
// the table's removal. Each target is a program of its own, so each has its own session.
#pragma once

#include <cstdint>
#include <map>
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
#include "fuzz/damaged_table.h"

namespace norvik::fuzzing {

// Runs an engine operation; an engine error is an answer, anything else a failure.
template <typename F>
void Try(F&& operation) {
  try {
    operation();
  } catch (const ENORVIKEngineError&) {
  }
}

// The table's structure: the text field 1 "I" of 60 characters and the index "ByI" on it.
inline TTableStructure FuzzTableStructure() {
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
  return structure;
}

// A new table (named Prefix and a run number) written from Images and opened exclusively;
// null when it can't be opened.
inline TDataCursor* OpenFuzzTableCopy(const std::string& prefix, const TTableImages& images) {
  static int run = 0;
  const std::string name = prefix + std::to_string(++run);
  for (int f = 0; f < 3; ++f) {
    if (!images.Files[f].empty()) WriteMemoryFile(FuzzFileName(name, f), images.Files[f]);
  }
  auto* cursor = new TDataCursor(FuzzMemoryDirectory());
  cursor->SetTableName(name);
  cursor->SetExclusive(true);
  Try([&] { cursor->OpenCursor(); });
  if (!cursor->IsOpen()) {
    delete cursor;
    return nullptr;
  }
  return cursor;
}

// A new empty fuzz table (see OpenFuzzTableCopy). The table is created once per program (as
// "CursorTemplate") and each call writes a copy of its three files: creating a table for every
// input was much of an input's time, and how a table is created does not depend on the input.
inline TDataCursor* CreateFuzzTable(const std::string& prefix) {
  static const TTableImages empty =
      BuildTableImages("CursorTemplate", FuzzTableStructure(), [](TDataCursor&) {});
  return OpenFuzzTableCopy(prefix, empty);
}

// A new fuzz table holding what Fill(cursor, Count) writes, where Fill depends on Count alone.
// Each count's table is built once per program (its files kept, the table itself removed) and
// each call writes a copy: writing the same records and keys again for every input took most
// of an input's time.
inline TDataCursor* CreateFilledFuzzTable(const std::string& prefix, int count,
                                          void (*fill)(TDataCursor&, int)) {
  static std::map<int, TTableImages> built;
  auto it = built.find(count);
  if (it == built.end()) {
    const std::string name = "Filled" + std::to_string(count);
    TTableImages images = BuildTableImages(name, FuzzTableStructure(),
                                           [&](TDataCursor& cursor) { fill(cursor, count); });
    auto* drop = new TDataCursor(FuzzMemoryDirectory());
    drop->SetTableName(name);
    drop->SetExclusive(true);
    Try([&] { drop->DeleteTable(); });
    delete drop;
    it = built.emplace(count, std::move(images)).first;
  }
  return OpenFuzzTableCopy(prefix, it->second);
}

// The ranges of damaged key counts (0 to KeyCounts - 1) and record numbers (below the pages
// used + RecordSpread).
struct TPageDamageRanges {
  uint32_t KeyCounts;
  int32_t RecordSpread;
};

// Damages the index as 6 input bytes say: the root number, or on one page (byte 0) the page
// type, key count, sibling links, a record number, a lower-key count or a key byte (byte 1)
// from the 4-byte value.
inline void DamageIndexPage(TDataCursor& cursor, const uint8_t* damage,
                            const TPageDamageRanges& ranges) {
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
      page->SetNumberOfKeys(static_cast<uint16_t>(static_cast<uint32_t>(value) % ranges.KeyCounts));
      break;
    case 2:
      page->SetLeftNumber(static_cast<int32_t>(static_cast<uint32_t>(value) % (pages + 3)));
      break;
    case 3:
      page->SetRightNumber(static_cast<int32_t>(static_cast<uint32_t>(value) % (pages + 3)));
      break;
    case 4:
      if (k > 0) page->SetRecordNumber(k, value % (pages + ranges.RecordSpread));
      break;
    case 5:
      if (k > 0) page->SetLowerKeyCount(k, value);
      break;
    case 6:
      if (k > 0) {
        std::vector<uint8_t> key(page->GetKey(k), page->GetKey(k) + cursor.KeySize());
        key[static_cast<uint32_t>(value) % key.size()] ^= static_cast<uint8_t>(value >> 8);
        page->UpdateKey(key.data(), k);
      }
      break;
  }
}

// The damaged pages are dropped, not written; the table goes.
inline void DropFuzzTable(TDataCursor* cursor) {
  Try([&] { cursor->DataTable()->FreeBuffers(false, false, false); });
  Try([&] { cursor->CloseCursor(true); });
  Try([&] { cursor->DeleteTable(); });
  delete cursor;
}

}  // namespace norvik::fuzzing
