// The filter benchmark on this engine: the table Filtered in a database directory and session
// of its own, one cursor on the primary index; each run adds the filter from its text,
// activates it, takes the set's record count, reads the set and drops the filter.

#include <cstring>
#include <filesystem>

#include "bench/bench_target.h"
#include "bench/filter_bench.h"
#include "bench/norvik_target.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_limits.h"

namespace norvik::bench {

namespace {

constexpr char TABLE_NAME[] = "Filtered";
constexpr uint16_t FIELD_ID = 1;
constexpr uint16_t FIELD_AMOUNT = 2;
constexpr uint16_t FIELD_NAME = 3;
constexpr uint16_t FIELD_NOTE = 4;
constexpr uint16_t FIELD_WORDS = 5;

// The Items structure with Count named Amount, and Words under the full-text index.
TTableStructure FilteredStructure() {
  // Builds on the Items fields and indexes, so field numbers 1 to 4 keep their meaning.
  // FieldDefinitions counts from 0 and field numbers from 1, so FIELD_AMOUNT, number 2, is slot 1.
  TTableStructure structure = ItemsStructure();
  structure.FieldDefinitions[FIELD_AMOUNT - 1].FieldName = "Amount";
  // Words has to be appended right after the four Items fields: it lands in slot 4, which matches
  // its field number 5.
  structure.FieldDefinitions.push_back(Field(FIELD_WORDS, "Words", TYPE_ZSTRING, WORDS_LENGTH));
  // Only the name changes. The key of this index is field number 2, which is still the same column
  // after its renaming.
  structure.IndexDefinitions[1].IndexName = "ByAmount";
  structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = FIELD_WORDS;
  return structure;
}

class TNorvikFilterTarget : public TFilterTarget {
 public:
  TNorvikFilterTarget() : FDirectory(MakeBenchDirectory("norvik-filter-")) {
    if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
    FSession = DataEngine().StartDataSession();
    FDatabase = FSession->OpenDataDirectory("Filters", FDirectory + "/", false, false, false);
  }
  // Teardown runs against the order of construction: the cursor was made on FDatabase, which came
  // from the session, so it goes first, and the directory is removed once the session is closed.
  ~TNorvikFilterTarget() override {
    FCursor.reset();
    DataEngine().CloseDataSession(FSession);
    std::filesystem::remove_all(FDirectory);
  }

  std::string Name() const override { return "norvik"; }

  void Load() override {
    FCursor.reset();
    {
      // The exclusive creator lives in a block of its own, so it is gone before the shared cursor
      // below opens the same table.
      TDataCursor creator(FDatabase);
      creator.SetTableName(TABLE_NAME);
      creator.SetExclusive(true);
      TTableStructure structure = FilteredStructure();
      creator.CreateTable(structure, true, false);
    }
    FCursor = std::make_unique<TDataCursor>(FDatabase);
    FCursor->SetTableName(TABLE_NAME);
    FCursor->OpenCursor();
    // One buffer of the table's record size serves both the inserts and the reads, so it has to be
    // sized after OpenCursor and before the first Insert.
    FRecord.assign(FCursor->RecordSize(), 0);
    // All the inserts share one transaction, so the load is committed once and not record by
    // record.
    FDatabase->StartTransaction(false, {});
    for (int32_t i = 0; i < RecordCount(); ++i) Insert(MakeRecord(i), MakeWords(i));
    FDatabase->CommitTransaction(false, true, false);
  }

  uint64_t Filter(const TFilterCase& filter, int32_t key, int32_t& count, int32_t& read) override {
    TDataCursor& cursor = *FCursor;
    const std::string text = filter.FilterText(key);
    TFilter* handle = cursor.AddFilter(nullptr, text, nullptr, nullptr,
                                       {.FreeTokens = true, .CalculateCosts = true});
    try {
      cursor.ActivateFilter(handle);
      count = cursor.GetRecordCount();
      cursor.SetToBegin();
      // Any nonzero result of GetNextRecord ends the digest. SetToBegin comes first so that the
      // read starts at the first record of the filtered set.
      const uint64_t digest = DigestRecords(
          [&](TBenchRecord& record) {
            if (cursor.GetNextRecord(FRecord.data()) != 0) return false;
            ReadRecord(FRecord.data(), record);
            return true;
          },
          read);
      cursor.DropFilter(handle);
      return digest;
    } catch (...) {
      // The cursor is reused by the next run, so the filter must not stay on it when a step
      // throws.
      cursor.DropFilter(handle);
      throw;
    }
  }

 private:
  void PutText(uint16_t field, const char* text) {
    FCursor->PutField(field, FRecord.data(), reinterpret_cast<const uint8_t*>(text));
  }

  void Insert(const TBenchRecord& record, const std::string& words) {
    TDataCursor& cursor = *FCursor;
    // The Id is left unset because the field is autoincrement and the engine numbers it.
    cursor.InitRecord(FRecord.data());
    uint8_t bytes[4];
    PutInt32(bytes, record.Count);
    cursor.PutField(FIELD_AMOUNT, FRecord.data(), bytes);
    PutText(FIELD_NAME, record.Name);
    PutText(FIELD_NOTE, record.Note);
    PutText(FIELD_WORDS, words.c_str());
    cursor.AppendRecord(FRecord.data(), true);
  }

  void ReadRecord(const uint8_t* buffer, TBenchRecord& record) const {
    TDataCursor& cursor = *FCursor;
    uint8_t bytes[4];
    // GetField reports a blank field through this flag. Blank integers become 0 and blank texts
    // empty, so the digest never depends on bytes left from the record before.
    bool blank = false;
    cursor.GetField(FIELD_ID, buffer, bytes, blank);
    record.Id = blank ? 0 : GetInt32(bytes);
    cursor.GetField(FIELD_AMOUNT, buffer, bytes, blank);
    record.Count = blank ? 0 : GetInt32(bytes);
    cursor.GetField(FIELD_NAME, buffer, reinterpret_cast<uint8_t*>(record.Name), blank);
    if (blank) record.Name[0] = 0;
    cursor.GetField(FIELD_NOTE, buffer, reinterpret_cast<uint8_t*>(record.Note), blank);
    if (blank) record.Note[0] = 0;
  }

  std::string FDirectory;
  // Session and database are plain pointers got from the engine. The destructor closes the session
  // and deletes neither.
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<uint8_t> FRecord;
};

}  // namespace

// The class is local to this source, so callers reach it only through the TFilterTarget interface.
std::unique_ptr<TFilterTarget> MakeNorvikFilterTarget() {
  return std::make_unique<TNorvikFilterTarget>();
}

}  // namespace norvik::bench
