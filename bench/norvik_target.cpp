/*
 * Runs the benchmark workload on the table Items through three long-lived cursors, one for each
 * index the timed calls need. The constructors start a session and open the database, but the
 * cursors and record buffers exist only after CreateTable or OpenTable, which must come before any
 * read or write. A search puts its key into FKey, lets Find position the cursor and fill FRecord,
 * and then decodes FRecord into a TBenchRecord. Maintenance work needs the table exclusively, so
 * it goes through WithExclusiveCursor, which closes the three cursors and opens them again
 * afterwards. The buffers are shared by all methods, so each call overwrites what the one before
 * left there.
 */
#include "bench/norvik_target.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik::bench {

namespace {

constexpr char TABLE_NAME[] = "Items";
// Field numbers of the table.
constexpr uint16_t FIELD_ID = 1;
constexpr uint16_t FIELD_COUNT = 2;
constexpr uint16_t FIELD_NAME = 3;
constexpr uint16_t FIELD_NOTE = 4;

void PutInteger(TDataCursor& cursor, uint8_t* buffer, uint16_t field, int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  cursor.PutField(field, buffer, bytes);
}

// A blank field gives 0, so the uninitialised bytes are never decoded.
int32_t GetInteger(TDataCursor& cursor, const uint8_t* buffer, uint16_t field) {
  uint8_t bytes[4];
  bool blank = false;
  cursor.GetField(field, buffer, bytes, blank);
  return blank ? 0 : GetInt32(bytes);
}

void PutText(TDataCursor& cursor, uint8_t* buffer, uint16_t field, const char* text) {
  cursor.PutField(field, buffer, reinterpret_cast<const uint8_t*>(text));
}

// Taking the array by reference limits this to real character arrays, not pointers. A blank field
// becomes an empty string, so text of an earlier record cannot remain.
template <size_t Size>
void GetText(TDataCursor& cursor, const uint8_t* buffer, uint16_t field, char (&text)[Size]) {
  bool blank = false;
  cursor.GetField(field, buffer, reinterpret_cast<uint8_t*>(text), blank);
  if (blank) text[0] = 0;
}

}  // namespace

TFieldDefinition Field(uint16_t number, const std::string& name, uint8_t type, uint16_t length,
                       uint8_t subType) {
  TFieldDefinition field;
  field.FieldNum = number;
  field.FieldName = name;
  field.DataType = type;
  field.Length = length;
  field.SubType = subType;
  return field;
}

void UseMatchedCacheBudget() {
  // Only the presence of the variable counts: set to an empty value, it still keeps the engine's
  // defaults.
  if (std::getenv("NORVIK_BENCH_DEFAULT_CACHES")) return;
  TDataEngine& engine = DataEngine();
  engine.FMaxDataBufferSize = MATCHED_DATA_CACHE_BYTES;
  engine.FMaxIndexBufferSize = MATCHED_INDEX_CACHE_BYTES;
  engine.FMaxBlobBufferSize = MATCHED_BLOB_CACHE_BYTES;
}

TTableStructure ItemsStructure() {
  TTableStructure structure;
  structure.FieldDefinitions = {
      Field(FIELD_ID, "Id", TYPE_INT32, 0, SUBTYPE_AUTOINC),
      Field(FIELD_COUNT, "Count", TYPE_INT32, 0),
      Field(FIELD_NAME, "Name", TYPE_ZSTRING, NAME_LENGTH),
      Field(FIELD_NOTE, "Note", TYPE_ZSTRING, NOTE_LENGTH),
  };
  structure.IndexDefinitions[0].KeyFields[0] = FIELD_ID;
  // Counts the secondary indexes only. Slot 0 is the primary index, so a value of 2 goes with the
  // three slots 0, 1 and 2 filled here.
  structure.NumberOfIndexes = 2;
  structure.IndexDefinitions[1].IndexName = "ByCount";
  structure.IndexDefinitions[1].KeyFields[0] = FIELD_COUNT;
  structure.IndexDefinitions[2].IndexName = "ByName";
  structure.IndexDefinitions[2].KeyFields[0] = FIELD_NAME;
  return structure;
}

TNorvikTarget::TNorvikTarget(bool forceFlush)
    : FDirectory(MakeBenchDirectory("norvik-")), FForceFlush(forceFlush) {
  // OpenDatabase reads FDirectory and FForceFlush, so it runs in the body, after both are set.
  OpenDatabase();
}

// Clearing FOwnsDirectory keeps the destructor from deleting a directory that other processes
// still use.
TNorvikTarget::TNorvikTarget(std::string sharedDirectory)
    : FDirectory(std::move(sharedDirectory)), FOwnsDirectory(false) {
  OpenDatabase();
}

void TNorvikTarget::OpenDatabase() {
  // The engine object is shared by the whole process, so only the first target initialises it.
  if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  FSession = DataEngine().StartDataSession();
  FSession->SetForceBufferFlush(FForceFlush);
  FDatabase = FSession->OpenDataDirectory("Bench", FDirectory + "/", false, false, false);
}

void TNorvikTarget::SetLockPatience(uint32_t milliseconds) {
  const uint32_t wait = FSession->GetLockWait();
  // Rounds the number of retries up, so that the waits add up to at least the time asked for:
  // 1,000 ms at a wait of 300 ms gives 1,299 / 300 = 4 retries. The count is held to 255 because
  // the session takes it as one byte; 60,000 ms at 100 ms would be 600 and becomes 255. The inner
  // max keeps a wait of 0 from dividing by zero.
  FSession->SetLockRetries(static_cast<uint8_t>(
      std::min<uint32_t>((milliseconds + wait - 1) / std::max<uint32_t>(wait, 1), 255)));
}

TNorvikTarget::~TNorvikTarget() {
  // The cursors work on the session's database, so they go before the session, and the files go
  // last.
  CloseCursors();
  DataEngine().CloseDataSession(FSession);
  if (FOwnsDirectory) std::filesystem::remove_all(FDirectory);
}

void TNorvikTarget::CloseCursors() {
  FById.reset();
  FByName.reset();
  FByCount.reset();
}

std::unique_ptr<TDataCursor> TNorvikTarget::OpenCursor(const std::string& indexName) {
  auto cursor = std::make_unique<TDataCursor>(FDatabase);
  cursor->SetTableName(TABLE_NAME);
  cursor->OpenCursor();
  // An empty name leaves the cursor on the index it opens with, which the lookups by Id rely on as
  // the primary one.
  if (!indexName.empty()) cursor->SetIndexName(indexName);
  return cursor;
}

void TNorvikTarget::OpenCursors() {
  FById = OpenCursor("");
  FByName = OpenCursor("ByName");
  FByCount = OpenCursor("ByCount");
}

void TNorvikTarget::WithExclusiveCursor(const std::function<void(TDataCursor&)>& work) {
  // This target's own shared cursors would stand in the way of an exclusive opening. The block
  // ends the exclusive cursor before OpenCursors opens the table shared again. Work receives a
  // cursor that is set up but not yet open.
  CloseCursors();
  {
    TDataCursor cursor(FDatabase);
    cursor.SetTableName(TABLE_NAME);
    cursor.SetExclusive(true);
    work(cursor);
  }
  OpenCursors();
}

void TNorvikTarget::Optimize() {
  WithExclusiveCursor([](TDataCursor& cursor) { cursor.OptimizeTable("", true, false); });
}

bool TNorvikTarget::Verify() {
  // Work returns nothing, so the result comes out through this captured variable.
  bool sound = false;
  WithExclusiveCursor([&](TDataCursor& cursor) {
    sound = cursor.RepairTable(true, false, false, false, false, false);
  });
  return sound;
}

void TNorvikTarget::RebuildIndexes() {
  WithExclusiveCursor(
      [](TDataCursor& cursor) { cursor.RepairTable(false, false, false, false, true, false); });
}

void TNorvikTarget::AddNoteIndex() {
  WithExclusiveCursor([](TDataCursor& cursor) {
    // Index changes are made on an open table, so the work opens the cursor itself, unlike
    // Optimize and Verify, which call straight on the unopened one.
    cursor.OpenCursor();
    TIndexDefinition index;
    index.IndexName = "ByNote";
    index.KeyFields[0] = FIELD_NOTE;
    cursor.AddSecondaryIndex(index, false, false, false);
    cursor.CloseCursor(false);
  });
}

void TNorvikTarget::DropNoteIndex() {
  WithExclusiveCursor([](TDataCursor& cursor) {
    cursor.OpenCursor();
    cursor.DeleteIndex("ByNote");
    cursor.CloseCursor(false);
  });
}

void TNorvikTarget::CreateTable() {
  CloseCursors();
  {
    TDataCursor creator(FDatabase);
    creator.SetTableName(TABLE_NAME);
    creator.SetExclusive(true);
    TTableStructure structure = ItemsStructure();
    creator.CreateTable(structure, true, false);
  }
  // Opening the new table also sizes the buffers for it, so a caller can insert at once.
  OpenTable();
}

void TNorvikTarget::OpenTable() {
  CloseCursors();
  OpenCursors();
  // Search keys are laid out as whole records with only the key fields filled in, so the key
  // buffers need the full record size too.
  FKey.assign(FById->RecordSize(), 0);
  FHighKey.assign(FById->RecordSize(), 0);
  FRecord.assign(FById->RecordSize(), 0);
}

void TNorvikTarget::BeginTransaction() {
  FDatabase->StartTransaction(false, {});
}

void TNorvikTarget::CommitTransaction() {
  FDatabase->CommitTransaction(false, true, false);
}

void TNorvikTarget::RollbackTransaction() {
  FDatabase->RollbackTransaction(false);
}

void TNorvikTarget::Insert(const TBenchRecord& record) {
  TDataCursor& cursor = *FById;
  uint8_t* buffer = FRecord.data();
  // Clears what the last read or write left in the shared buffer. The Id is not put, as the engine
  // assigns it.
  cursor.InitRecord(buffer);
  PutInteger(cursor, buffer, FIELD_COUNT, record.Count);
  PutText(cursor, buffer, FIELD_NAME, record.Name);
  PutText(cursor, buffer, FIELD_NOTE, record.Note);
  cursor.AppendRecord(buffer, true);
}

bool TNorvikTarget::Find(TDataCursor& cursor) {
  // The caller must first put the key into FKey, in the field that the cursor's active index is
  // on. On success FRecord holds the record found.
  return cursor.Find(false, FKey.data(), 0, false, 0, FRecord.data());
}

void TNorvikTarget::ReadRecord(TDataCursor& cursor, const uint8_t* buffer,
                               TBenchRecord& record) const {
  record.Id = GetInteger(cursor, buffer, FIELD_ID);
  record.Count = GetInteger(cursor, buffer, FIELD_COUNT);
  GetText(cursor, buffer, FIELD_NAME, record.Name);
  GetText(cursor, buffer, FIELD_NOTE, record.Note);
}

bool TNorvikTarget::FindById(int32_t id, TBenchRecord& record) {
  PutInteger(*FById, FKey.data(), FIELD_ID, id);
  if (!Find(*FById)) return false;
  ReadRecord(*FById, FRecord.data(), record);
  return true;
}

bool TNorvikTarget::FindByName(const std::string& name, TBenchRecord& record) {
  PutText(*FByName, FKey.data(), FIELD_NAME, name.c_str());
  if (!Find(*FByName)) return false;
  ReadRecord(*FByName, FRecord.data(), record);
  return true;
}

uint64_t TNorvikTarget::ReadToEnd(TDataCursor& cursor, int32_t& records) {
  // The cursor stays open between calls and may stand anywhere, so each scan goes back to the
  // beginning first.
  cursor.SetToBegin();
  return DigestRecords(
      [&](TBenchRecord& record) {
        if (cursor.GetNextRecord(FRecord.data()) != 0) return false;
        ReadRecord(cursor, FRecord.data(), record);
        return true;
      },
      records);
}

uint64_t TNorvikTarget::ScanCountRange(int32_t low, int32_t high, int32_t& records) {
  TDataCursor& cursor = *FByCount;
  PutInteger(cursor, FKey.data(), FIELD_COUNT, low);
  PutInteger(cursor, FHighKey.data(), FIELD_COUNT, high);
  // Each bound uses one key field, Count. The range stays on FByCount after the scan, which
  // disturbs nothing else, as no other method reads through that cursor.
  cursor.SetRange(false, FKey.data(), 1, FHighKey.data(), 1);
  return ReadToEnd(cursor, records);
}

uint64_t TNorvikTarget::ScanAll(int32_t& records) {
  return ReadToEnd(*FById, records);
}

bool TNorvikTarget::UpdateCount(int32_t id, int32_t count) {
  TDataCursor& cursor = *FById;
  PutInteger(cursor, FKey.data(), FIELD_ID, id);
  // Find must succeed first, since GetCurrentRecord works on the record the cursor stands on. It
  // reads that record again and opens the edit that ModifyRecord posts, so the other fields are
  // written back as they were. A missing record and a nonzero result both return false.
  if (!Find(cursor) || cursor.GetCurrentRecord(FRecord.data(), true) != 0) return false;
  PutInteger(cursor, FRecord.data(), FIELD_COUNT, count);
  try {
    cursor.ModifyRecord(FRecord.data(), true, true);
  } catch (...) {
    // A failed post leaves the edit open, and under pessimistic locking its record locked.
    cursor.CancelRecord();
    throw;
  }
  return true;
}

bool TNorvikTarget::DeleteById(int32_t id) {
  TDataCursor& cursor = *FById;
  PutInteger(cursor, FKey.data(), FIELD_ID, id);
  if (!Find(cursor)) return false;
  // Deletes the record that Find has just put the cursor on and read into FRecord; without a match
  // nothing is deleted and the result is false.
  cursor.DeleteRecord(FRecord.data(), true);
  return true;
}

}  // namespace norvik::bench
