// What the fuzz targets over damaged table files share: a sound table built once per program
// through a cursor in the in-memory database (its three file images kept), the input's damage
// applied to copies of those images, the copies written as the table "Fuzz", and the reads a
// cursor makes of such a table: the open (definitions, index activation, key descriptions,
// full-text parameters), every record in physical and in index order with every field and
// every BLOB value, a record written and one deleted (the free-record chain), then the header
// check and repair of an open for repair, and the open once more. Every step either works or
// raises an engine error.
//
// Damage: 6 bytes each, until the input runs out or a damage byte 0xff comes:
//   | Byte | Meaning                                                                        |
//   |------|--------------------------------------------------------------------------------|
//   | 0    | file (mod 3: data, index, BLOB) and kind (/ 3 mod 4: xor a byte, set a byte,    |
//   |      | set a 16-bit value, set a 32-bit value)                                        |
//   | 1-3  | offset (little-endian, mod the file's size)                                     |
//   | 4-5  | value (a 32-bit value: 0, 1, -1, INT32_MIN, INT32_MAX or the 16-bit value,      |
//   |      | chosen by byte 5 mod 8)                                                         |
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"

namespace norvik::fuzzing {

struct TTableImages {
  std::vector<uint8_t> Files[3];  // data, index, BLOB
};

// Runs an engine operation; an engine error is an answer, anything else a failure.
template <typename F>
bool TryStep(F&& operation) {
  try {
    operation();
    return true;
  } catch (const ENORVIKEngineError&) {
    return false;
  }
}

// The session of the program (with the passwords the table needs) and its in-memory database.
inline TDataDirectory* FuzzMemoryDirectory(const std::string& password = "") {
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  static TDataSession* session = [&] {
    TDataSession* s = DataEngine().StartDataSession();
    if (!password.empty()) s->AddPassword(password);
    return s;
  }();
  static TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  return memory;
}

inline std::string FuzzFileName(const std::string& table, int file) {
  const TDataEngine& engine = DataEngine();
  const std::string& ext = file == 0   ? engine.FDataExtension
                           : file == 1 ? engine.FIndexExtension
                                       : engine.FBlobExtension;
  return FuzzMemoryDirectory()->GetDirectoryPath() + table + ext;
}

// The bytes of an in-memory file; none when there is no such file.
inline std::vector<uint8_t> ReadMemoryFile(const std::string& name) {
  if (!DataEngine().FileExists(name, true, false)) return {};
  TEngineFile file;
  file.FInMemory = true;
  file.FFileName = name;
  file.OpenFile();
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
  file.Seek(0, 0);
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  file.CloseFile();
  return bytes;
}

inline void WriteMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  TEngineFile file;
  file.FInMemory = true;
  file.FFileName = name;
  file.CreateFile();
  if (!bytes.empty()) file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  file.CloseFile();
}

// Creates the table Name with Structure, lets Fill write its records and returns its files.
inline TTableImages BuildTableImages(const std::string& name, TTableStructure structure,
                                     const std::function<void(TDataCursor&)>& fill) {
  auto* cursor = new TDataCursor(FuzzMemoryDirectory());
  cursor->SetTableName(name);
  cursor->SetExclusive(true);
  cursor->CreateTable(structure, true, true);
  fill(*cursor);
  cursor->CloseCursor(false);
  delete cursor;
  TTableImages images;
  for (int f = 0; f < 3; ++f) images.Files[f] = ReadMemoryFile(FuzzFileName(name, f));
  return images;
}

// Notes: a name (indexed), a count (unique index), a memo and a date; 1024-byte index pages,
// 64-byte BLOB blocks.
inline TTableStructure SampleStructure() {
  TTableStructure structure;
  const struct {
    const char* Name;
    uint8_t Type;
    uint16_t Length;
    uint8_t SubType;
  } fields[] = {{"Name", TYPE_ZSTRING, 40, 0},
                {"Count", TYPE_INT32, 0, 0},
                {"Notes", TYPE_BLOB, 0, SUBTYPE_MEMO},
                {"Day", TYPE_DATE, 0, 0}};
  for (const auto& f : fields) {
    TFieldDefinition field;
    field.FieldNum = static_cast<uint16_t>(structure.FieldDefinitions.size() + 1);
    field.FieldName = f.Name;
    field.DataType = f.Type;
    field.Length = f.Length;
    field.SubType = f.SubType;
    structure.FieldDefinitions.push_back(field);
  }
  structure.NewIndexPageSize = 1024;
  structure.NewBlobBlockSize = 64;
  structure.NumberOfIndexes = 2;
  structure.IndexDefinitions[1].IndexName = "ByName";
  structure.IndexDefinitions[1].KeyFields[0] = 1;
  structure.IndexDefinitions[2].IndexName = "ByCount";
  structure.IndexDefinitions[2].KeyFields[0] = 2;
  structure.IndexDefinitions[2].KeyUnique = true;
  return structure;
}

// 24 notes whose memos run from empty to several blocks, every fifth deleted again so that
// the data file has a free-record chain and the BLOB file free blocks.
inline void FillSample(TDataCursor& cursor) {
  static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "data", "base", "the"};
  std::vector<uint8_t> record(cursor.RecordSize());
  for (int32_t n = 1; n <= 24; ++n) {
    cursor.InitRecord(record.data());
    const std::string name = "note " + std::to_string(n) + std::string(n % 7, 'x');
    cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    cursor.PutField(2, record.data(), reinterpret_cast<const uint8_t*>(&n));
    const int32_t day = 730000 + n;
    cursor.PutField(4, record.data(), reinterpret_cast<const uint8_t*>(&day));
    std::string memo;
    for (int32_t w = 0; w < (n * 7) % 40; ++w) memo += std::string(kWords[(n + w) % 7]) + " ";
    int32_t size = 0;
    cursor.OpenBlob(3, record.data(), BLOB_OPENREADWRITE, false, false, size);
    cursor.PutBlob(3, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
    cursor.AppendRecord(record.data(), true);
    cursor.FreeBlob(3, record.data(), false, false);
  }
  cursor.SetToBegin();
  int32_t n = 0;
  while (cursor.GetNextRecord(record.data()) == 0) {
    if (++n % 5 == 0 && cursor.GetCurrentRecord(record.data(), true) == 0) {
      cursor.DeleteRecord(record.data(), true);
    }
  }
}

// Applies the input's damages (see the table above); the bytes read.
inline size_t ApplyDamage(TTableImages& images, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 6 <= size && data[at] != 0xff) {
    const uint8_t* d = data + at;
    at += 6;
    std::vector<uint8_t>& file = images.Files[d[0] % 3];
    if (file.empty()) continue;
    const size_t offset = (d[1] | (d[2] << 8) | (static_cast<size_t>(d[3]) << 16)) % file.size();
    const uint16_t value16 = static_cast<uint16_t>(d[4] | (d[5] << 8));
    switch ((d[0] / 3) % 4) {
      case 0:
        file[offset] ^= d[4];
        break;
      case 1:
        file[offset] = d[4];
        break;
      case 2:
        for (size_t i = 0; i < 2 && offset + i < file.size(); ++i) file[offset + i] = d[4 + i];
        break;
      default: {
        static const int32_t kValues[] = {0, 1, -1, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()};
        const int32_t value = d[5] % 8 < 5 ? kValues[d[5] % 8] : value16;
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        for (size_t i = 0; i < 4 && offset + i < file.size(); ++i) file[offset + i] = bytes[i];
      }
    }
  }
  if (at < size && data[at] == 0xff) ++at;
  return at;
}

inline void WriteFuzzTable(const TTableImages& images) {
  for (int f = 0; f < 3; ++f) WriteMemoryFile(FuzzFileName("Fuzz", f), images.Files[f]);
}

// Room for any field's value, taken once per walk rather than once per record: zero-filling
// a record's worth of bytes for every record read was most of an input's time.
inline std::unique_ptr<uint8_t[]> FieldScratch() {
  return std::make_unique_for_overwrite<uint8_t[]>(MAX_RECORD_SIZE + 1);
}

// Reads every field of the record (BLOB values whole) as the cursor gives them, into Field
// (room from FieldScratch).
inline void ReadFields(TDataCursor& cursor, std::vector<uint8_t>& record, uint8_t* field) {
  for (int32_t i = 1; i <= cursor.FieldCount(); ++i) {
    const TFieldDefinition& definition = cursor.GetFieldDefinitionByPos(i);
    if (definition.DataType == TYPE_BLOB) {
      TryStep([&] {
        int32_t size = 0;
        cursor.OpenBlob(definition.FieldNum, record.data(), BLOB_OPENREADONLY, false, false, size);
        std::vector<uint8_t> value(static_cast<size_t>(std::clamp(size, 0, 1 << 20)));
        int32_t actual = 0;
        if (!value.empty()) {
          cursor.GetBlob(definition.FieldNum, record.data(), 0, value.data(),
                         static_cast<int32_t>(value.size()), actual, false);
        }
        cursor.FreeBlob(definition.FieldNum, record.data(), false, false);
      });
    } else {
      TryStep([&] {
        bool isBlank = false;
        cursor.GetField(definition.FieldNum, record.data(), field, isBlank);
      });
    }
  }
}

// The record images whose fields a cursor has read: the fields of the same bytes read the same
// again (while the files stay unchanged), so each walk after the first reads only records it
// has not met yet, such as one that a damaged index leads to. Ordered by size, then bytes: the
// library's ordering of byte vectors inlines into a memcmp whose bound GCC 12 cannot see is
// small, and warns of it (-Wstringop-overread).
struct TRecordImageLess {
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
  }
};
using TRecordsRead = std::set<std::vector<uint8_t>, TRecordImageLess>;

// Walks the table in the active order (at most Limit records), reading every record's fields
// (those of records not in Read, which then holds them, when there is one).
inline void WalkRecords(TDataCursor& cursor, int limit, TRecordsRead* read = nullptr) {
  std::vector<uint8_t> record(cursor.RecordSize());
  const std::unique_ptr<uint8_t[]> field = FieldScratch();
  TryStep([&] {
    cursor.SetToBegin();
    for (int n = 0; n < limit && cursor.GetNextRecord(record.data()) == 0; ++n) {
      if (!read || read->insert(record).second) ReadFields(cursor, record, field.get());
    }
  });
  TryStep([&] {
    cursor.SetToEnd();
    for (int n = 0; n < limit && cursor.GetPriorRecord(record.data()) == 0; ++n) {
    }
  });
}

// What a cursor reads of the damaged table "Fuzz"; Extra runs on the open cursor.
inline void ExerciseFuzzTable(const std::function<void(TDataCursor&)>& extra = {}) {
  TDataDirectory* memory = FuzzMemoryDirectory();
  {
    auto* cursor = new TDataCursor(memory);
    cursor->SetTableName("Fuzz");
    cursor->SetExclusive(true);
    if (TryStep([&] { cursor->OpenCursor(); })) {
      TryStep([&] { cursor->GetRecordCount(); });
      TRecordsRead read;
      WalkRecords(*cursor, 64, &read);
      for (int32_t i = 1; i <= cursor->GetIndexCount() && i <= 4; ++i) {
        const std::string name = cursor->GetIndexDefinition(i).IndexName;
        if (TryStep([&] { cursor->SetIndexName(name); })) WalkRecords(*cursor, 64, &read);
      }
      TryStep([&] { cursor->SetIndexName(""); });
      if (extra) TryStep([&] { extra(*cursor); });
      // A record written over the free-record chain and the BLOB file's free blocks, and one
      // deleted.
      TryStep([&] {
        std::vector<uint8_t> record(cursor->RecordSize());
        cursor->InitRecord(record.data());
        for (int32_t i = 1; i <= cursor->FieldCount(); ++i) {
          const TFieldDefinition& definition = cursor->GetFieldDefinitionByPos(i);
          if (definition.DataType != TYPE_BLOB) continue;
          int32_t size = 0;
          const std::string value(300, 'n');
          cursor->OpenBlob(definition.FieldNum, record.data(), BLOB_OPENREADWRITE, false, false,
                           size);
          cursor->PutBlob(definition.FieldNum, record.data(), 0, value.data(),
                          static_cast<int32_t>(value.size()), false);
        }
        cursor->AppendRecord(record.data(), true);
      });
      TryStep([&] { cursor->FreeAllBlobs(true); });
      TryStep([&] {
        std::vector<uint8_t> record(cursor->RecordSize());
        cursor->SetToBegin();
        if (cursor->GetNextRecord(record.data()) == 0 &&
            cursor->GetCurrentRecord(record.data(), true) == 0) {
          cursor->DeleteRecord(record.data(), true);
        }
      });
      TryStep([&] { cursor->FreeAllBlobs(true); });
      // Unwritten damage is dropped with the table.
      TryStep([&] { cursor->DataTable()->FreeBuffers(false, false, false); });
    }
    TryStep([&] { cursor->CloseCursor(false); });
    delete cursor;
  }
  {
    auto* repair = new TDataCursor(memory);
    repair->SetTableName("Fuzz");
    repair->SetExclusive(true);
    repair->SetRepairing(true);
    if (TryStep([&] { repair->OpenCursor(); })) {
      TryStep([&] {
        bool dataValid = false, indexValid = false, blobValid = false;
        repair->DataTable()->RepairHeaders(repair, true, dataValid, indexValid, blobValid);
        repair->DataTable()->RepairHeaders(repair, false, dataValid, indexValid, blobValid);
      });
    }
    TryStep([&] { repair->CloseCursor(false); });
    delete repair;
  }
  {
    auto* again = new TDataCursor(memory);
    again->SetTableName("Fuzz");
    again->SetExclusive(true);
    if (TryStep([&] { again->OpenCursor(); })) WalkRecords(*again, 16);
    TryStep([&] { again->CloseCursor(false); });
    delete again;
  }
}

}  // namespace norvik::fuzzing
