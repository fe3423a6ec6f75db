/*
 * Gives tests a session with its own password list, a database over a directory that hands out
 * opened or newly created tables, and helpers that put known values into them. Constructing the
 * database sets up the engine and then opens the directory's locks, so it comes before any table.
 * The write helpers change a buffer, mark it dirty and put it back; they neither lock nor flush,
 * which is left to the caller.
 */
#include "engine/storage/data_table_testutil.h"

#include <cstring>

#include "engine/library/native_types.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik::testing {

// An empty password or one already held is ignored, so the list keeps each password once.
void TTestSession::AddPassword(const std::string& password) {
  if (password.empty() || GetDataPassword(password)) return;
  auto p = std::make_unique<TDataPassword>(nullptr);
  p->Initialize(password);
  FPasswords.push_back(std::move(p));
}

// The session keeps ownership of the result. Growing the list moves only the owning pointers, so a
// result stays valid when more passwords are added.
TDataPassword* TTestSession::CheckForDigest(const TMD5Digest& digest) const {
  for (const auto& p : FPasswords) {
    if (p->CompareDigest(digest)) return p.get();
  }
  return nullptr;
}

TDataPassword* TTestSession::GetDataPassword(const std::string& password) const {
  for (const auto& p : FPasswords) {
    if (p->ComparePassword(password)) return p.get();
  }
  return nullptr;
}

// The request is counted even without a handler, in which case the answer is false.
bool TTestSession::AskForPassword() {
  ++FPasswordRequests;
  return FPasswordHandler && FPasswordHandler(*this);
}

TTestDatabase::TTestDatabase(std::string path, TTestSession& session, bool inMemory)
    : FPath(std::move(path)), FSession(session), FInMemory(inMemory) {
  TTestTable::InitializeEngine();
  FLocks = std::make_unique<TDataDirectoryLocks>(this);
  FLocks->Open();
}

TTestDatabase::~TTestDatabase() = default;

std::unique_ptr<TDataTable> TTestDatabase::Open(const std::string& name, bool exclusive,
                                                bool headerChecks) {
  auto table = std::make_unique<TDataTable>(this);
  table->FTableName = name;
  table->FExclusive = exclusive;
  // The last argument is the reverse of headerChecks, so this never passes false for both;
  // OpenForAlter does.
  table->OpenTable(false, headerChecks, !headerChecks);
  return table;
}

std::unique_ptr<TDataTable> TTestDatabase::OpenForAlter(const std::string& name) {
  auto table = std::make_unique<TDataTable>(this);
  table->FTableName = name;
  table->FExclusive = true;
  table->OpenTable(false, false, false);
  return table;
}

// The table comes back open and exclusive, so close it before opening the same name elsewhere.
std::unique_ptr<TDataTable> TTestDatabase::Create(const std::string& name,
                                                  const TNewTable& definition) {
  auto table = std::make_unique<TDataTable>(this);
  table->FTableName = name;
  table->FExclusive = true;
  table->CreateTable(definition, true, false);
  return table;
}

TShortEngineLockWaits::TShortEngineLockWaits() {
  TTestTable::InitializeEngine();
  TDataEngine& e = DataEngine();
  uint16_t* values[] = {&e.FReadLockRetries,  &e.FWriteLockRetries,  &e.FTransLockRetries,
                        &e.FReadLockWaitTime, &e.FWriteLockWaitTime, &e.FTransLockWaitTime};
  // Entries 0 to 2 are retry counts, set to 20; entries 3 to 5 are wait times, set to 1.
  for (int i = 0; i < 6; ++i) {
    FSaved[i] = *values[i];
    *values[i] = i < 3 ? 20 : 1;
  }
}

TShortEngineLockWaits::~TShortEngineLockWaits() {
  TDataEngine& e = DataEngine();
  // Must list the fields in the constructor's order, because FSaved is matched by position.
  uint16_t* values[] = {&e.FReadLockRetries,  &e.FWriteLockRetries,  &e.FTransLockRetries,
                        &e.FReadLockWaitTime, &e.FWriteLockWaitTime, &e.FTransLockWaitTime};
  for (int i = 0; i < 6; ++i) *values[i] = FSaved[i];
}

TNewTable IntegerTable(int fields, bool withBlob) {
  std::vector<TFieldDefinition> definitions;
  for (int i = 1; i <= fields; ++i) {
    definitions.push_back(MakeField(static_cast<uint16_t>(i), "F" + std::to_string(i), TYPE_INT32));
  }
  if (withBlob) {
    definitions.push_back(
        MakeField(static_cast<uint16_t>(fields + 1), "Memo", TYPE_BLOB, SUBTYPE_MEMO));
  }
  TNewTable table;
  table.Description = "Test table";
  table.IndexPageSize = 1024;
  table.BlobBlockSize = 512;
  table.FieldDefinitions = LayOut(definitions);
  // Stands at position 0, so the first index a test appends is definition 1.
  table.IndexDefinitions = {AutoPrimaryIndex()};
  table.TextIndexDefinition.IndexName = TEXT_INDEX_NAME;
  table.TextIndexDefinition.KeySize = TEXT_KEY_SIZE;
  table.TextIndexDefinition.KeyCompressionType = icFull;
  table.TextIndexDefinition.NoKeyStatistics = true;
  return table;
}

TIndexDefinition IntegerIndex(const std::string& name, uint16_t field) {
  TIndexDefinition index;
  index.IndexName = name;
  index.KeyFieldCount = 1;
  index.KeyFields[0] = field;
  index.KeySize = 9;
  return index;
}

void WriteRecord(TDataTable& table, int32_t number, int32_t value) {
  // Worked out before the fetch: with 2 records used, number 3 is an addition and 1 or 2 a
  // rewrite, which keeps its status and ID and isn't counted again.
  const bool added = number == table.GetPhysicalRecordsUsed() + 1;
  TRecord* record = nullptr;
  // On false nothing is written and the caller isn't told.
  if (!table.GetRecord(nullptr, number, false, 0, record)) return;
  if (added) {
    record->SetStatus(RECORD_VALID);
    record->SetID(table.GetNextRecordID());
    table.IncRecordCount();
  }
  const uint16_t offset = table.GetFieldDefinitionByPos(1)->Offset;
  uint8_t* bytes = record->GetBuffer();
  // A leading 1, then the value with its low byte first: 1234 becomes 1, D2, 04, 00, 00 in hex.
  bytes[offset] = 1;
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[offset + 1 + i] = static_cast<uint8_t>(u >> (8 * i));
  record->SetIsDirty(true);
  table.PutRecord(record);
}

int32_t ReadRecord(TDataTable& table, int32_t number, TCacheCursor* cursor) {
  TRecord* record = nullptr;
  // False means the record wasn't delivered, as when a change dropped the caches, so it is asked
  // for again.
  while (!table.GetRecord(cursor, number, false, 0, record)) {
  }
  const uint16_t offset = table.GetFieldDefinitionByPos(1)->Offset;
  const uint8_t* bytes = record->GetBuffer();
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(bytes[offset + 1 + i]) << (8 * i);
  table.PutRecord(record);
  return static_cast<int32_t>(u);
}

void AddPage(TDataTable& table) {
  TPage* page = nullptr;
  // One past the pages in use, so this adds a page instead of fetching an existing one.
  table.GetPage(nullptr, 0, table.GetPagesUsed() + 1, page);
  page->SetIsDirty(true);
  table.PutPage(page);
}

void WriteBlock(TDataTable& table, int32_t number, uint8_t fill) {
  TBlock* block = nullptr;
  if (!table.GetBlock(nullptr, number, false, 0, block)) return;
  // Only the first 100 bytes are filled, which fits the 512-byte blocks of IntegerTable.
  const std::vector<uint8_t> bytes(100, fill);
  block->PutBlockData(0, static_cast<int32_t>(bytes.size()), bytes.data());
  block->SetIsDirty(true);
  table.PutBlock(block);
}

}  // namespace norvik::testing
