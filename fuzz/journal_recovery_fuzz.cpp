// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-runs: 150
// fuzz-max-len: 64
// fuzz-flags: -entropic=0
// A table on disk recovered from what a stopped commit left, with its journal and commit mark
// damaged as the input says. Once per program, a table of 40 records is written on disk and a
// transaction (inserts, an update, deletes; large enough to write blocks early) is committed
// with a forced flush while a model of the disk (os_write_back_system.h) records every change.
// Each input picks a point of that commit, a way the power went (or the process stopped
// there), and damages; the image is written to a folder and opened in a fresh session. The open
// either raises an engine error (a damaged journal or mark is reported, never cleared) or finds
// the records exactly as before the commit or exactly as after it.
//
// Input:
//   | Byte | Meaning                                                                        |
//   |------|--------------------------------------------------------------------------------|
//   | 0-1  | the point of the commit (little-endian, mod the changes it made plus one)       |
//   | 2    | mod 4: every unsynced write lost, some kept, sectors torn, the process stopped |
//   | 3-4  | the seed of the kept writes or sectors                                          |
//   | 5... | damages of 3 bytes each: A mod 4 = 0 xor the journal's header byte B mod 48     |
//   |      | with C or 1; 1 xor byte B mod 4 of a commit mark that is set with C or 1 (kept  |
//   |      | when it would clear the mark); 2 no journal; 3 the journal cut to B mod 48 bytes |
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/os_write_back_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace {

using namespace norvik;
namespace fs = std::filesystem;

constexpr int kFieldSize = 16;

TTableStructure ItemsStructure() {
  TTableStructure structure;
  structure.NewIndexPageSize = 1024;
  TFieldDefinition name;
  name.FieldNum = 1;
  name.FieldName = "Name";
  name.DataType = TYPE_ZSTRING;
  name.Length = kFieldSize;
  TFieldDefinition count;
  count.FieldNum = 2;
  count.FieldName = "Count";
  count.DataType = TYPE_INT32;
  structure.FieldDefinitions = {name, count};
  TIndexDefinition& byName = structure.IndexDefinitions[++structure.NumberOfIndexes];
  byName = TIndexDefinition{};
  byName.IndexName = "ByName";
  byName.KeyUnique = true;
  byName.KeyFields[0] = 1;
  return structure;
}

void PutCount(TDataCursor& cursor, std::vector<uint8_t>& record, int32_t count) {
  uint8_t bytes[4];
  PutInt32(bytes, count);
  cursor.PutField(2, record.data(), bytes);
}

std::vector<uint8_t> Row(TDataCursor& cursor, const std::string& name, int32_t count) {
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.InitRecord(record.data());
  cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
  PutCount(cursor, record, count);
  return record;
}

// The records, by name: "name=count".
std::vector<std::string> Records(TDataCursor& cursor) {
  std::vector<std::string> records;
  cursor.SetIndexName("ByName");
  cursor.SetToBegin();
  std::vector<uint8_t> record(cursor.RecordSize());
  while (cursor.GetNextRecord(record.data()) == 0) {
    uint8_t name[kFieldSize + 2] = {};
    uint8_t count[4] = {};
    bool blank = false;
    cursor.GetField(1, record.data(), name, blank);
    cursor.GetField(2, record.data(), count, blank);
    records.push_back(std::string(reinterpret_cast<const char*>(name)) + "=" +
                      std::to_string(GetInt32(count)));
  }
  return records;
}

bool Seek(TDataCursor& cursor, const std::string& name, std::vector<uint8_t>& record) {
  cursor.SetIndexName("ByName");
  std::vector<uint8_t> key = Row(cursor, name, 0);
  record.assign(cursor.RecordSize(), 0);
  return cursor.Find(false, key.data(), 0, false, 0, nullptr) &&
         cursor.GetCurrentRecord(record.data(), false) == 0;
}

// A session of its own on Path, closed with this object.
class TScopedDatabase {
 public:
  explicit TScopedDatabase(const std::string& path, bool forced = false)
      : FSession(DataEngine().StartDataSession()) {
    FSession->SetForceBufferFlush(forced);
    FDirectory = FSession->OpenDataDirectory("Db", path, false, false, false);
  }
  ~TScopedDatabase() { DataEngine().CloseDataSession(FSession); }
  TScopedDatabase(const TScopedDatabase&) = delete;
  TScopedDatabase& operator=(const TScopedDatabase&) = delete;
  TDataDirectory* Get() const { return FDirectory; }

 private:
  TDataSession* FSession;
  TDataDirectory* FDirectory = nullptr;
};

struct TRecordedCommit {
  std::string Root;
  std::string Database;
  std::string Image;
  std::unique_ptr<TWriteBackOSSystem> Disk;
  int64_t Start = 0;
  int64_t End = 0;
  std::vector<std::string> Before;
  std::vector<std::string> After;

  TRecordedCommit() {
    if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
    Root = (fs::temp_directory_path() / ("norvik-journal-fuzz-" + std::to_string(::getpid())))
               .string();
    Database = Root + "/db/";
    Image = Root + "/image/";
    fs::remove_all(Root);
    fs::create_directories(Database);
    {
      TScopedDatabase database(Database);
      TDataCursor cursor(database.Get());
      cursor.SetTableName("Items");
      cursor.SetExclusive(true);
      TTableStructure structure = ItemsStructure();
      cursor.CreateTable(structure, false, false);
      cursor.OpenCursor();
      for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> record = Row(cursor, "n" + std::to_string(i), i % 7);
        cursor.AppendRecord(record.data(), true);
      }
      cursor.CloseCursor(false);
    }
    Disk = std::make_unique<TWriteBackOSSystem>(std::vector<std::string>{Database});
    const int32_t bufferSize = DataEngine().FTransactionBufferSize;
    {
      TScopedOSSystem use(*Disk);
      TScopedDatabase database(Database);
      TDataCursor cursor(database.Get());
      cursor.SetTableName("Items");
      cursor.OpenCursor();
      Before = Records(cursor);
      Start = Disk->Changes();
      // Small enough for the transaction to write blocks before its commit.
      DataEngine().FTransactionBufferSize = 2048;
      database.Get()->StartTransaction(false, {});
      for (int i = 0; i < 120; ++i) {
        std::vector<uint8_t> record = Row(cursor, "t" + std::to_string(i), i);
        cursor.AppendRecord(record.data(), true);
      }
      std::vector<uint8_t> record;
      for (const char* name : {"n3", "n17"}) {
        if (Seek(cursor, name, record)) cursor.DeleteRecord(record.data(), true);
      }
      if (Seek(cursor, "n8", record)) {
        cursor.GetCurrentRecord(record.data(), true);
        PutCount(cursor, record, 808);
        cursor.ModifyRecord(record.data(), true, true);
      }
      database.Get()->CommitTransaction(true, true, false);
      End = Disk->Changes();
      DataEngine().FTransactionBufferSize = bufferSize;
      After = Records(cursor);
      cursor.CloseCursor(false);
    }
    if (Before == After || End <= Start) std::abort();
  }
  ~TRecordedCommit() {
    std::error_code error;
    fs::remove_all(Root, error);
  }
  TRecordedCommit(const TRecordedCommit&) = delete;
  TRecordedCommit& operator=(const TRecordedCommit&) = delete;
};

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void Damage(const std::string& image, const uint8_t* data, size_t size) {
  const std::string journalName = image + "Items.dat.jrn";
  const std::string dataName = image + "Items.dat";
  for (size_t at = 0; at + 3 <= size; at += 3) {
    const uint8_t what = data[at] % 4;
    const uint8_t where = data[at + 1];
    const auto with = static_cast<uint8_t>(data[at + 2] | 1);
    const bool journal = fs::exists(journalName);
    if (what == 0 && journal) {
      std::vector<uint8_t> bytes = ReadFile(journalName);
      if (bytes.size() > where % 48u) bytes[where % 48u] ^= with;
      WriteFile(journalName, bytes);
    } else if (what == 1) {
      std::vector<uint8_t> bytes = ReadFile(dataName);
      if (bytes.size() < DATA_HEADER_COMMIT_MARK + 4) continue;
      uint8_t* mark = bytes.data() + DATA_HEADER_COMMIT_MARK;
      const bool set = (mark[0] | mark[1] | mark[2] | mark[3]) != 0;
      mark[where % 4] ^= with;
      // A mark damaged to 0 reads as a sound commit point: no damage a reader could see.
      if (!set || (mark[0] | mark[1] | mark[2] | mark[3]) == 0) continue;
      WriteFile(dataName, bytes);
    } else if (what == 2) {
      std::error_code error;
      fs::remove(journalName, error);
    } else if (what == 3 && journal) {
      std::vector<uint8_t> bytes = ReadFile(journalName);
      bytes.resize(std::min<size_t>(bytes.size(), where % 48u));
      WriteFile(journalName, bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TRecordedCommit commit;
  if (size < 5) return 0;
  const int64_t cut = commit.Start + (data[0] | data[1] << 8) % (commit.End - commit.Start + 1);
  const auto kind = static_cast<TPowerLossKind>(data[2] % 4);
  const uint64_t seed = data[3] | data[4] << 8;
  fs::remove_all(commit.Image);
  fs::create_directories(commit.Image);
  commit.Disk->Image(cut, kind, seed, {{commit.Database, commit.Image}});
  Damage(commit.Image, data + 5, size - 5);
  std::vector<std::string> found;
  try {
    TScopedDatabase database(commit.Image);
    TDataCursor cursor(database.Get());
    cursor.SetTableName("Items");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    found = Records(cursor);
    cursor.CloseCursor(false);
  } catch (const ENORVIKEngineError&) {
    // Reported: a table the journal could not take back is never opened.
    return 0;
  }
  // A table that opens is the one before the commit or the one after it.
  if (found != commit.Before && found != commit.After) std::abort();
  return 0;
}
