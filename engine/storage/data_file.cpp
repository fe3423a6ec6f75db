#include "engine/storage/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "engine/library/number_rounding.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file_locks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_file_version.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

// The bytes an open reads at once: the header and the definitions of up to ten fields; a table
// of more fields reads the rest on its own.
constexpr int32_t OPENING_READ_SIZE = TABLE_HEADER_SIZE + 10 * FIELD_DEFINITION_SIZE;

}  // namespace

TDataFile::TDataFile(TTableFileOwner* dataTable)
    : TTableFile(dataTable, false),
      FRecordIDField(RecordIDField()),
      FRecordHashField(RecordHashField()) {
  // A record buffer is its bytes alone: a table opened after another closed takes over its
  // buffers instead of making its own (CreateBuffer).
  UseBufferPool(&RecordBufferPool());
}

TDataFile::~TDataFile() {
  // Buffers refer to this object's sizes: free them while it is whole.
  CloseFile();
}

// --- Open, create, close ---------------------------------------------------------------------

namespace {

// A data file's kept state (kept_file_state.h): its header and field definitions.
struct TKeptDataState final : TKeptFileState {
  TDataHeader DataHeader;
  std::vector<TFieldDefinition> Fields;
};

}  // namespace

void TDataFile::OpenFile() {
  TTableFile::OpenFile();
  FHeader = TDataHeader{};
  FFieldDefinitions.clear();
  FLayoutDamaged = false;
  if (!FOpenForRepair && OpenFromKept()) return;
  // The header and the field definitions of most tables in one read.
  const TOpeningRead opening(*this, OPENING_READ_SIZE);
  uint8_t bytes[TABLE_HEADER_SIZE];
  ReadHeaderBytes(bytes);
  // The version decides the layout, so it is tested before anything else is read.
  CheckTableFileVersion(bytes, Names());
  if (!DecodeDataHeader(bytes, FHeader) || !DataHeaderLayoutValid(FHeader)) HeaderCorrupt();
  FHeader.IsDirty = false;
  NoteHeaderRead(bytes);
  if (FHeader.Encrypted && Owner()) Owner()->VerifyDigest(FHeader.Digest);
  ReadFields();
  InitializeBuffers();
}

bool TDataFile::OpenFromKept() {
  const std::shared_ptr<const TKeptDataState> kept = KeptState<TKeptDataState>();
  if (!kept) return false;
  OpenFromKeptState(*kept);
  FHeader = kept->DataHeader;
  FFieldDefinitions.reserve(kept->Fields.size());
  for (const TFieldDefinition& field : kept->Fields) {
    FFieldDefinitions.push_back(std::make_unique<TFieldDefinition>(field));
  }
  FFieldsAreDirty = false;
  InitializeBuffers();
  return true;
}

void TDataFile::KeepStaticState() {
  if (!GetIsOpen() || FOpenForRepair || FLayoutDamaged || FFieldsAreDirty || FHeader.IsDirty ||
      FHeader.Encrypted) {
    return;
  }
  auto state = std::make_shared<TKeptDataState>();
  state->DataHeader = FHeader;
  state->Fields.reserve(FFieldDefinitions.size());
  for (const auto& field : FFieldDefinitions) state->Fields.push_back(*field);
  KeepWithHandle(std::move(state));
}

void TDataFile::CloseFile() {
  FLastReadValid = false;
  FreeFieldDefinitions();
  FLayoutDamaged = false;
  TBufferedFile::CloseFile();
}

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TDataHeader{};
  FFieldDefinitions.clear();
  FLayoutDamaged = false;
  FHeader.NextEndingRecord = 1;
  StartNewHeader();
}

// --- Block cache ---------------------------------------------------------------------------------

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() {
  if (FLayoutDamaged) HeaderCorrupt();
  if (std::unique_ptr<TBuffer> pooled = TakePooledBuffer()) return pooled;
  return std::make_unique<TRecord>(this);
}

void TDataFile::CorruptError() {
  RaiseError(NORVIK_FILECORRUPT, Names());
}

void TDataFile::CheckMaxBuffers() {
  if (GetIOBlocksUsed() >= DataEngine().FMaximumNumRecords) RaiseError(NORVIK_TABLEFULL, Names());
  TTableFile::CheckMaxBuffers();
}

void TDataFile::IncNextBuffer() {
  ++FHeader.NextEndingRecord;
  SetHeaderDirty();
}

int32_t TDataFile::GetBufferMemory() {
  return TBufferedFile::GetBufferMemory() + static_cast<int32_t>(sizeof(TRecord) - sizeof(TBuffer));
}

int32_t TDataFile::CalculateCapacity() {
  const TDataEngine& engine = DataEngine();
  return std::max(1, CapacityFor(engine.FMaxDataBufferSize, engine.FMaxDataBufferCount,
                                 FHeader.RecordLength, static_cast<int32_t>(sizeof(TRecord))));
}

int32_t TDataFile::CalculateReadAhead() {
  return std::max(1, GetCapacity() / 4);
}

int64_t TDataFile::GetHeaderSize() {
  return TABLE_HEADER_SIZE + int64_t{FIELD_DEFINITION_SIZE} * FHeader.FieldCount;
}

int32_t TDataFile::GetReadAheadBuffers(TCacheCursor* cursor, int32_t direction) {
  FRunInWindow = false;
  if (!cursor) return 1;
  int32_t maximum = GetReadAheadAllowance();
  if (cursor->GetReadAheadRun() > 0) maximum = std::min(maximum, cursor->GetReadAheadRun());
  // A cursor that copies the records it reaches out of the read window needs only the record
  // asked for cached: the window that this read makes brings the rest of the run, and caching
  // them would cost a buffer, a copy and an eviction each. Not while windows go stale before
  // the cursor gets to their records (it, or another process, writes as it walks): the run is
  // then cached, as the window would be read again for every record. Such a read asks only
  // whether a run follows: counting it whole at every record of a leaf would cost a pass over
  // the rest of the leaf each time.
  int32_t markSize = 0;
  if (cursor->GetCopiesFromWindow() && !GetWindowWentStale() && FDataTable &&
      FDataTable->ViewChangeMark(markSize)) {
    FRunInWindow = cursor->GetReadAheadFollows(maximum, direction);
    return 1;
  }
  return cursor->GetNumReadAheadRecords(maximum, direction);
}

int32_t TDataFile::GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum) {
  return cursor ? cursor->GetWindowRecords(maximum, direction) : 0;
}

int32_t TDataFile::GetScatteredReadAhead(TCacheCursor* cursor, int32_t number, int32_t direction,
                                         int32_t* numbers, int32_t maximum) {
  // A run that the window brings has none.
  if (!cursor || FRunInWindow) return 0;
  // Each scattered record is a read of its own: they come once the run has grown beyond the
  // record asked for and its neighbour.
  if (cursor->GetReadAheadRun() > 0) maximum = std::min(maximum, cursor->GetReadAheadRun() - 2);
  return maximum > 0 ? cursor->GetNextRecordNumbers(number, direction, numbers, maximum) : 0;
}

// --- Header --------------------------------------------------------------------------------------

void TDataFile::ReadHeader() {
  uint8_t bytes[TABLE_HEADER_SIZE];
  ReadHeaderBytes(bytes);
  // The kept definitions go with another header: they are read again under this header.
  const bool reread = TakeKeptChange();
  if (reread) {
    FFieldDefinitions.clear();
    CheckTableFileVersion(bytes, Names());
  }
  TDataHeader header;
  if (!DecodeDataHeader(bytes, header) || !DataHeaderLayoutValid(header)) HeaderCorrupt();
  // Records and definitions in memory are laid out by the header they were read with; a
  // header that changed those sizes underneath them is damage.
  if (!FFieldDefinitions.empty() &&
      (header.FieldCount != FHeader.FieldCount || header.RecordLength != FHeader.RecordLength ||
       header.BlobFieldCount != FHeader.BlobFieldCount ||
       header.BlobBlockSize != FHeader.BlobBlockSize ||
       header.IndexPageSize != FHeader.IndexPageSize)) {
    HeaderCorrupt();
  }
  FHeader = std::move(header);
  FHeader.IsDirty = false;
  NoteHeaderRead(bytes);
  if (reread) {
    if (FHeader.Encrypted && Owner()) Owner()->VerifyDigest(FHeader.Digest);
    ReadFields();
    InitializeBuffers();
  }
}

void TDataFile::NoteHeaderRead(const uint8_t* bytes) {
  std::memcpy(FLastReadBytes.data(), bytes, TABLE_HEADER_SIZE);
  FLastReadHeader = FHeader;
  FLastReadValid = true;
}

bool TDataFile::CheckForChanges() {
  // The data header is stored as it is (never encrypted), so the mapped bytes compare as read.
  if (FLastReadValid && FHeader == FLastReadHeader) {
    const uint8_t* stored = HeadView(TABLE_HEADER_SIZE);
    if (stored && std::memcmp(stored, FLastReadBytes.data(), TABLE_HEADER_SIZE) == 0) {
      return false;
    }
  }
  return TTableFile::CheckForChanges();
}

void TDataFile::EncodeHeader(uint8_t* bytes) {
  // Every header write stamps the local time of the write.
  FHeader.LastUpdated = CurrentDateTime() - LAST_UPDATED_DELTA;
  // A header written here ends any flush: the mark is the journal's to set.
  FHeader.CommitMark = 0;
  EncodeDataHeader(FHeader, bytes);
}

void TDataFile::ClearHeader() {
  TTableFile::ClearHeader();
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
}

void TDataFile::UpdateHeader(int32_t localeID, uint16_t userMajorVersion, int32_t lastAutoIncID,
                             int32_t blobBlockSize, int32_t indexPageSize,
                             const std::string& description, const TMD5Digest& digest,
                             bool encrypted, uint16_t userMinorVersion) {
  FHeader.LocaleID = localeID;
  FHeader.UserMajorVersion = userMajorVersion;
  FHeader.LastAutoIncID = lastAutoIncID;
  FHeader.BlobBlockSize = blobBlockSize;
  FHeader.IndexPageSize = indexPageSize;
  FHeader.Description = description.substr(0, MAX_FIELDTEXT_SIZE);
  FHeader.Digest = digest;
  FHeader.Encrypted = encrypted;
  FHeader.UserMinorVersion = userMinorVersion;
  SetHeaderDirty();
}

double TDataFile::GetLastUpdated() const {
  return FHeader.LastUpdated + LAST_UPDATED_DELTA;
}

// --- Field definitions -----------------------------------------------------------------------

void TDataFile::AddFields(int count, const TFieldDefinition* definitions) {
  if (count < 0 || count > MAX_NUM_FIELDS) RaiseError(NORVIK_FLDLIMIT, Names());
  std::vector<const TFieldDefinition*> list;
  for (int i = 0; i < count; ++i) list.push_back(&definitions[i]);
  const uint16_t recordLength = CalculateRecordLength(list.data(), count, Names());
  FFieldDefinitions.clear();
  uint16_t blobFields = 0;
  for (int i = 0; i < count; ++i) {
    FFieldDefinitions.push_back(std::make_unique<TFieldDefinition>(definitions[i]));
    if (definitions[i].DataType == TYPE_BLOB) ++blobFields;
  }
  FHeader.FieldCount = static_cast<uint16_t>(count);
  FHeader.BlobFieldCount = blobFields;
  FHeader.RecordLength = recordLength;
  SetHeaderDirty();
  FFieldsAreDirty = true;
  FLayoutDamaged = false;
}

void TDataFile::ReadFields() {
  const int32_t count = FHeader.FieldCount;
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * FIELD_DEFINITION_SIZE);
  if (count > 0) ReadHeadAt(TABLE_HEADER_SIZE, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (FHeader.Encrypted && FDataTable) {
    FDataTable->Decrypt(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  DecodeFields(bytes.data());
}

void TDataFile::DecodeFields(const uint8_t* bytes) {
  const TDefinitionDecoding decoding =
      FOpenForRepair ? TDefinitionDecoding::Repair : TDefinitionDecoding::Strict;
  std::vector<std::unique_ptr<TFieldDefinition>> definitions;
  for (int32_t i = 0; i < FHeader.FieldCount; ++i) {
    auto definition = std::make_unique<TFieldDefinition>();
    if (!DecodeFieldDefinition(bytes + i * FIELD_DEFINITION_SIZE, *definition, decoding)) {
      HeaderCorrupt();
    }
    definitions.push_back(std::move(definition));
  }
  FFieldDefinitions = std::move(definitions);
  FFieldsAreDirty = false;
  FLayoutDamaged = !LayoutSound();
  if (FLayoutDamaged && !FOpenForRepair) {
    FreeFieldDefinitions();
    FLayoutDamaged = false;
    HeaderCorrupt();
  }
}

bool TDataFile::LayoutSound() const {
  if (FHeader.RecordLength < RECORD_HEADER_SIZE || FHeader.RecordLength > MAX_RECORD_SIZE) {
    return false;
  }
  return std::all_of(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                     [&](const auto& d) { return FieldFitsRecord(*d, FHeader.RecordLength); });
}

void TDataFile::LoadStaticTableInfo(const uint8_t* header, const uint8_t* definitions,
                                    int32_t definitionsSize) {
  TDataHeader decoded;
  if (!DecodeDataHeader(header, decoded) || !DataHeaderLayoutValid(decoded) ||
      definitionsSize != decoded.FieldCount * FIELD_DEFINITION_SIZE) {
    HeaderCorrupt();
  }
  FFieldDefinitions.clear();
  FHeader = std::move(decoded);
  FHeader.IsDirty = false;
  DecodeFields(definitions);
}

void TDataFile::LoadVariableTableInfo(int32_t physicalRecords, int32_t lastAutoIncID,
                                      double lastUpdated, int32_t recordCount) {
  if (physicalRecords < 0 || physicalRecords == INT32_MAX) HeaderCorrupt();
  FHeader.NextEndingRecord = physicalRecords + 1;
  FHeader.LastAutoIncID = lastAutoIncID;
  FHeader.LastUpdated = lastUpdated - LAST_UPDATED_DELTA;
  FHeader.RecordCount = recordCount;
}

bool TDataFile::WriteFields() {
  if (!FFieldsAreDirty) return false;
  std::vector<uint8_t> bytes(FFieldDefinitions.size() * FIELD_DEFINITION_SIZE);
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    EncodeFieldDefinition(*FFieldDefinitions[i], bytes.data() + i * FIELD_DEFINITION_SIZE);
  }
  if (FHeader.Encrypted && FDataTable) {
    FDataTable->Encrypt(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  if (!bytes.empty()) WriteAt(TABLE_HEADER_SIZE, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (FDataTable && FDataTable->GetForceBufferFlush()) Flush();
  FFieldsAreDirty = false;
  return true;
}

void TDataFile::FreeFieldDefinitions() {
  FFieldDefinitions.clear();
}

TFieldDefinition* TDataFile::GetFieldDefinitionByPos(int32_t position) {
  if (position == -1) return &FRecordIDField;
  if (position == -2) return &FRecordHashField;
  if (position < 1 || position > static_cast<int32_t>(FFieldDefinitions.size())) return nullptr;
  return FFieldDefinitions[position - 1].get();
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(uint16_t fieldNum) {
  if (fieldNum == RECORDID_FIELD_NUM) return &FRecordIDField;
  if (fieldNum == RECORDHASH_FIELD_NUM) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i]->FieldNum == fieldNum) {
      FFieldDefinitions[i]->FieldPos = static_cast<uint16_t>(i + 1);
      return FFieldDefinitions[i].get();
    }
  }
  return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(std::string_view name) {
  const int32_t position = GetFieldNumber(name);
  if (position == 0) return nullptr;
  TFieldDefinition* definition = GetFieldDefinitionByPos(position);
  if (position > 0) definition->FieldPos = static_cast<uint16_t>(position);
  return definition;
}

int32_t TDataFile::GetFieldNumber(std::string_view name) const {
  if (SameFieldName(name, RECORDID_FIELD_NAME)) return -1;
  if (SameFieldName(name, RECORDHASH_FIELD_NAME)) return -2;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (SameFieldName(FFieldDefinitions[i]->FieldName, name)) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void TDataFile::UpdateFieldDefinitionByPos(int32_t position, const TFieldDefinition& source) {
  TFieldDefinition* d = GetFieldDefinitionByPos(position);
  if (!d || position < 1) return;
  d->FieldNum = source.FieldNum;
  d->FieldName = source.FieldName;
  d->SubType = source.SubType;
  d->Description = source.Description;
  d->Required = source.Required;
  d->Minimum = source.Minimum;
  d->Maximum = source.Maximum;
  d->Default = source.Default;
  FFieldsAreDirty = true;
}

// --- Counters ------------------------------------------------------------------------------------

void TDataFile::SetRecordCount(int32_t count) {
  SetHeaderValue(FHeader.RecordCount, count);
}

// The count comes from the header and is not checked at open: a damaged one stays within
// 0 and INT32_MAX as records come and go instead of overflowing.
void TDataFile::IncRecordCount() {
  if (FHeader.RecordCount < std::numeric_limits<int32_t>::max()) ++FHeader.RecordCount;
  SetHeaderDirty();
}

void TDataFile::DecRecordCount() {
  if (FHeader.RecordCount > 0) --FHeader.RecordCount;
  SetHeaderDirty();
}

void TDataFile::SetLastRecordID(int32_t id) {
  SetHeaderValue(FHeader.LastRecordID, id);
}

int32_t TDataFile::GetNextRecordID() {
  FHeader.LastRecordID = WrapIncInteger(FHeader.LastRecordID);
  SetHeaderDirty();
  return FHeader.LastRecordID;
}

void TDataFile::SetLastAutoIncID(int32_t id) {
  SetHeaderValue(FHeader.LastAutoIncID, id);
}

void TDataFile::SetLastBlobSignature(int32_t signature) {
  SetHeaderValue(FHeader.LastBlobSignature, signature);
}

int32_t TDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = WrapIncInteger(FHeader.LastBlobSignature);
  SetHeaderDirty();
  return FHeader.LastBlobSignature;
}

int32_t TDataFile::GetNextFreeRecordNumber() const {
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecordNumber(int32_t number) {
  SetHeaderValue(FHeader.NextFreeRecord, number);
}

int32_t TDataFile::AppendRecordAside(const uint8_t* image) {
  int32_t number = 0;
  uint8_t* block = AppendAside(number);
  if (!block) return 0;
  // As a record's buffer writes itself (TRecord::Write).
  std::memcpy(block, image, FHeader.RecordLength);
  if (FDataTable) FDataTable->Encrypt(block, FHeader.RecordLength);
  return number;
}

// --- Locks ---------------------------------------------------------------------------------------

bool TDataFile::LockRecord(int32_t recordNumber) {
  return LockRecordRegion(*this, recordNumber, true);
}

bool TDataFile::UnlockRecord(int32_t recordNumber) {
  return LockRecordRegion(*this, recordNumber, false);
}

bool TDataFile::LockTable() {
  return LockTableRegion(*this, true);
}

bool TDataFile::UnlockTable() {
  return LockTableRegion(*this, false);
}

bool TDataFile::LockSemaphore(int32_t semaphoreNumber) {
  return LockSemaphoreRegion(*this, semaphoreNumber, true);
}

bool TDataFile::UnlockSemaphore(int32_t semaphoreNumber) {
  return LockSemaphoreRegion(*this, semaphoreNumber, false);
}

}  // namespace norvik
