// Records, record headers, the table's counters, BLOB blocks and the table facts, on behalf of
// the cursor.
//
// Record and block numbers may come from index pages and BLOB fields, that is from files:
// every number is checked before the cache is asked for it, because a number just past the
// end would make a new record or block instead of reading one.

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

// Fetches records and BLOB blocks from the table for the cursor and passes the table's counters
// and facts through. A fetch empties the caller's holder, checks the number against the table's
// used count, asks the table, and wraps the result in a holder tied to FDataTable. Free records
// form a chain: GetNextFreeRecord takes its head, SetNextFreeRecord puts a record in front of it,
// and both tell the table's free-record set the state before and after. Most methods need
// FDataTable to be set; a few getters of table facts fall back on DataHeader() without it.
std::unique_ptr<TRecord> TDataCursor::CreateRecord() const {
  std::unique_ptr<TRecord> record = FDataTable->CreateRecord();
  record->SetSize(FRecordSize);
  return record;
}

// A false return means the table did not deliver the record this time. The holder is then empty
// and the caller may ask again, as ReadWalkRecord does in a loop. A number out of range raises
// instead, so such a loop can't spin on it.
bool TDataCursor::GetRecord(int32_t recordNum, bool readAhead, int32_t direction,
                            THeldRecord& record, bool assignNumber) {
  // Released first, so that a raise or a false return leaves the caller with nothing rather than
  // with the previous record.
  record.Release();
  if (recordNum < 1 || recordNum > GetPhysicalRecordsUsed()) RaiseCursorError(NORVIK_FILECORRUPT);
  TRecord* read = nullptr;
  if (!FDataTable->GetRecord(this, recordNum, readAhead, direction, read)) return false;
  record = THeldRecord(FDataTable, read);
  if (assignNumber && !FCachedUpdates && read->GetStatus() != RECORD_DELETED) {
    read->SetOriginalNumber(recordNum);
  }
  return true;
}

// Fills FCurrentRecord straight from the data file's window, without a holder. A number out of
// range gives false here, not an error: ReadWalkRecord then falls back to GetRecord, which raises
// for it.
bool TDataCursor::ReadCurrentFromWindow(int32_t recordNum) {
  if (recordNum < 1 || recordNum > GetPhysicalRecordsUsed()) return false;
  TRecord& current = *FCurrentRecord;
  if (!FDataTable->GetDataFile().ReadFromWindowInto(recordNum, current)) return false;
  if (!FCachedUpdates && current.GetStatus() != RECORD_DELETED) {
    current.SetOriginalNumber(recordNum);
  }
  return true;
}

void TDataCursor::ReadWalkRecord(int32_t recordNum) {
  if (ReadCurrentFromWindow(recordNum)) return;
  THeldRecord record;
  while (!GetRecord(recordNum, true, READ_FORWARD, record, true)) {
  }
  // The holder lasts only for this call, so the contents are copied to where the window read would
  // have put them.
  FCurrentRecord->Copy(*record);
}

int32_t TDataCursor::GetNextFreeRecordNumber() const {
  return FDataTable->GetNextFreeRecordNumber();
}

void TDataCursor::SetNextFreeRecordNumber(int32_t recordNumber) {
  FDataTable->SetNextFreeRecordNumber(recordNumber);
}

// Takes the head of the free chain, or adds a record when the head is one past the end. With 10
// records used, a head of 4 reuses record 4, 11 adds a record, and 0 or 12 raises.
void TDataCursor::GetNextFreeRecord(THeldRecord& record) {
  record.Release();
  const int32_t number = GetNextFreeRecordNumber();
  // Kept from before the read: the comparisons below must tell a reused record from an added one
  // by the old count.
  const int32_t used = GetPhysicalRecordsUsed();
  if (number < 1 || number > used + 1) RaiseCursorError(NORVIK_FILECORRUPT);
  TRecord* read = nullptr;
  while (!FDataTable->GetRecord(this, number, false, 0, read)) {
  }
  record = THeldRecord(FDataTable, read);
  // Must be taken before the head moves, because the free-record set is given both states.
  const TFreeRecordState before = FDataTable->GetFreeRecordState();
  // With 10 records used and record 4 at the head, a link of 0 ends the chain and 7 continues it,
  // while 4, -1 or 11 raises. An added record skips this check.
  const int32_t next = read->GetNextFreeNumber();
  // A record of the chain is free and names another free record (or none): anything else
  // would hand out a live record.
  if (number <= used &&
      (read->GetStatus() != RECORD_DELETED || next == number || next < 0 || next > used)) {
    // The caller's holder already has the record, so it is given back before the raise. The head
    // has not moved yet.
    record.Release();
    RaiseCursorError(NORVIK_FILECORRUPT);
  }
  SetNextFreeRecordNumber(next);
  read->SetOriginalNumber(number);
  // The header already counts a record added at the end: it is written whatever its taker does
  // with it, so that the file never ends before the records its header counts.
  if (number > used) read->SetIsDirty(true);
  FDataTable->GetFreeRecords().Taken(number, before, FDataTable->GetFreeRecordState());
}

// Marks the record deleted and, unless updates are cached, makes it the new head, so the record
// freed last is reused first.
void TDataCursor::SetNextFreeRecord(TRecord& record) {
  record.SetStatus(RECORD_DELETED);
  TFreeRecordSet& known = FDataTable->GetFreeRecords();
  if (FCachedUpdates) {
    // A slot freed off the chain: the set no longer mirrors it.
    known.Invalidate();
    return;
  }
  const TFreeRecordState before = FDataTable->GetFreeRecordState();
  const int32_t head = GetNextFreeRecordNumber();
  // A head one past the end means that no record is free, which a link stores as 0. With 10
  // records used and head 11, freeing record 4 links it to 0; freeing 7 next links it to 4 and
  // makes 7 the head.
  record.SetNextFreeNumber(head == GetPhysicalRecordsUsed() + 1 ? 0 : head);
  SetNextFreeRecordNumber(record.GetNumber());
  known.Pushed(record.GetNumber(), before, FDataTable->GetFreeRecordState());
}

// --- Record headers ------------------------------------------------------------------------------

uint8_t TDataCursor::GetRecordStatus(const uint8_t* recordBuffer) {
  // The namespace is needed: the bare name would find this member and call it again without end.
  return norvik::GetRecordStatus(recordBuffer);
}

void TDataCursor::PutRecordStatus(uint8_t* recordBuffer, uint8_t status) {
  norvik::SetRecordStatus(recordBuffer, status);
}

// A record's number and its free-chain link share one header field, so PutRecordNo overwrites a
// link and the value's meaning depends on how the record is used.
int32_t TDataCursor::GetRecordNo(const uint8_t* recordBuffer) {
  return GetRecordNextFreeNumber(recordBuffer);
}

void TDataCursor::PutRecordNo(uint8_t* recordBuffer, int32_t recordNumber) {
  SetRecordNextFreeNumber(recordBuffer, recordNumber);
}

int32_t TDataCursor::GetRecordID(const uint8_t* recordBuffer) {
  return norvik::GetRecordID(recordBuffer);
}

void TDataCursor::PutRecordID(uint8_t* recordBuffer, int32_t id) {
  norvik::SetRecordID(recordBuffer, id);
}

TMD5Digest TDataCursor::GetRecordHash(const uint8_t* recordBuffer) {
  return norvik::GetRecordHash(recordBuffer);
}

void TDataCursor::PutRecordHash(uint8_t* recordBuffer, const TMD5Digest& hash) {
  norvik::SetRecordHash(recordBuffer, hash);
}

// --- Counters ------------------------------------------------------------------------------------

int32_t TDataCursor::GetLastRecordID() const {
  return FDataTable->GetLastRecordID();
}

void TDataCursor::SetLastRecordID(int32_t id) {
  FDataTable->SetLastRecordID(id);
}

int32_t TDataCursor::GetNextRecordID() {
  return FDataTable->GetNextRecordID();
}

int32_t TDataCursor::GetLastAutoIncID() {
  if (FDataTable) return FDataTable->GetLastAutoIncID();
  return DataHeader().LastAutoIncID;
}

// Needs the table, unlike the getter, which can answer from the data header.
void TDataCursor::SetLastAutoIncID(int32_t id) {
  FDataTable->SetLastAutoIncID(id);
}

int32_t TDataCursor::GetLastBlobSignature() const {
  return FDataTable->GetLastBlobSignature();
}

void TDataCursor::SetLastBlobSignature(int32_t signature) {
  FDataTable->SetLastBlobSignature(signature);
}

int32_t TDataCursor::GetNextBlobSignature() {
  return FDataTable->GetNextBlobSignature();
}

int32_t TDataCursor::GetTotalRecordCount() const {
  return FDataTable->GetRecordCount();
}

void TDataCursor::SetTotalRecordCount(int32_t count) {
  FDataTable->SetRecordCount(count);
}

void TDataCursor::IncTotalRecordCount() {
  FDataTable->IncRecordCount();
}

void TDataCursor::DecTotalRecordCount() {
  FDataTable->DecRecordCount();
}

// --- BLOB fields and blocks ----------------------------------------------------------------------

namespace {

// The signature follows the block number (or open handle) in a BLOB field's value.
constexpr int BLOB_SIGNATURE_OFFSET = 1 + 4;

}  // namespace

// The buffer must have the layout that usePhysicalFields selects, since the field's offset comes
// from that definition.
int32_t TDataCursor::GetBlobSignature(uint16_t fieldNum, const uint8_t* recordBuffer,
                                      bool usePhysicalFields) {
  const TFieldDefinition& field = usePhysicalFields ? *GetPhysicalFieldDefinition(fieldNum)
                                                    : GetFieldDefinitionByNumber(fieldNum);
  // For a field at offset 20, byte 20 is the flag, 21 to 24 the block number and 25 to 28 the
  // signature. The flag is not looked at, so a signature is returned for an empty field too.
  return GetInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET);
}

// Changes the signature alone: the flag and block number before it stay as they were.
void TDataCursor::PutBlobSignature(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields,
                                   int32_t signature) {
  const TFieldDefinition& field = usePhysicalFields ? *GetPhysicalFieldDefinition(fieldNum)
                                                    : GetFieldDefinitionByNumber(fieldNum);
  PutInt32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET, signature);
}

int32_t TDataCursor::GetNextFreeBlockNumber() const {
  return FDataTable->GetNextFreeBlockNumber();
}

void TDataCursor::SetNextFreeBlockNumber(int32_t blockNumber) {
  FDataTable->SetNextFreeBlockNumber(blockNumber);
}

// Repeats until the BLOB file delivers a block, so on return the holder has one; a failure leaves
// by exception.
void TDataCursor::GetNextFreeBlock(THeldBlock& block) {
  block.Release();
  TBlock* taken = nullptr;
  while (!FDataTable->GetBlobFile().GetNextFreeBlock(this, taken)) {
  }
  block = THeldBlock(FDataTable, taken);
}

// False leaves the holder empty, as in GetRecord. Block 0, which a BLOB field without data
// carries, raises, so callers must test for it first.
bool TDataCursor::GetBlock(int32_t blockNum, bool readAhead, THeldBlock& block,
                           int32_t readAheadBlocks) {
  block.Release();
  if (blockNum < 1 || blockNum > GetPhysicalBlocksUsed()) RaiseCursorError(NORVIK_MEMOCORRUPT);
  // The count is not an argument of the table's call: it is left on the cursor, which is passed,
  // and stays set afterwards.
  FReadAheadBlocks = readAheadBlocks;
  TBlock* read = nullptr;
  if (!FDataTable->GetBlock(this, blockNum, readAhead, 1, read)) return false;
  block = THeldBlock(FDataTable, read);
  return true;
}

// --- Table facts ---------------------------------------------------------------------------------

int32_t TDataCursor::GetBlobBlockSize() {
  if (FDataTable) return FDataTable->GetBlobBlockSize();
  return DataHeader().BlobBlockSize;
}

// The bytes of a block left for data once its header is taken off.
int32_t TDataCursor::GetBlobBlockBufferSize() {
  return GetBlobBlockSize() - BLOCK_HEADER_SIZE;
}

int32_t TDataCursor::GetIndexPageSize() {
  if (FDataTable) return FDataTable->GetIndexPageSize();
  return DataHeader().IndexPageSize;
}

int32_t TDataCursor::GetIndexPageBufferSize() {
  return GetIndexPageSize() - PAGE_HEADER_SIZE;
}

// With a table the cursor's own FLocaleID answers, not the table's.
int32_t TDataCursor::GetLocaleID() {
  if (FDataTable) return FLocaleID;
  return DataHeader().LocaleID;
}

uint16_t TDataCursor::GetUserMajorVersion() {
  if (FDataTable) return FDataTable->GetUserMajorVersion();
  return DataHeader().UserMajorVersion;
}

uint16_t TDataCursor::GetUserMinorVersion() {
  if (FDataTable) return FDataTable->GetUserMinorVersion();
  return DataHeader().UserMinorVersion;
}

std::string TDataCursor::GetVersionNum() {
  uint8_t version;
  if (FDataTable) {
    version = FDataTable->GetVersionNum();
  } else {
    version = DataHeader().VersionNum;
  }
  return std::string(TDataEngine::VersionToStr(version));
}

// The upper bound for the record number checks above; it has no fallback, so FDataTable must be
// set.
int32_t TDataCursor::GetPhysicalRecordsUsed() const {
  return FDataTable->GetPhysicalRecordsUsed();
}

int32_t TDataCursor::GetPhysicalPagesUsed() const {
  return FDataTable->GetPagesUsed();
}

int32_t TDataCursor::GetPhysicalBlocksUsed() const {
  return FDataTable->GetBlocksUsed();
}

}  // namespace norvik
