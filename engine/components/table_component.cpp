// TNORVIKTable: names and settings, opening, index selection, structure information, locks,
// keys and ranges, and master-detail linking.
#include "engine/components/table_component.h"

#include <algorithm>
#include <filesystem>

#include "engine/components/database_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_source.h"

namespace norvik {

namespace {

constexpr std::string_view SMissingTableName = "Missing table name";

// Leaves a single separator to look for, so SetTableName can split and GotoCurrent can compare
// paths written either way.
std::string NormalisedPath(std::string value) {
  std::replace(value.begin(), value.end(), '\\', '/');
  return value;
}

// Lists the members of the set in ascending character code. The counter is an int because an 8-bit
// one could not reach 256 and the loop would not end.
std::string CharSetText(const TCharSet& set) {
  std::string text;
  for (int c = 0; c < 256; ++c) {
    if (set.test(static_cast<size_t>(c))) text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace

// --- Working cursors ---------------------------------------------------------------------------

TNORVIKTable::TWorkingCursor::TWorkingCursor(TNORVIKTable& table, bool useOpen, bool performOpen,
                                             bool exclusive) {
  // While opening, the new cursor already serves (its field definitions are read on it).
  if (useOpen && table.OwnCursor()) {
    // FTemp stays empty here, which marks the cursor as borrowed: the destructor then leaves it
    // open and IsOpenCursor returns true.
    FCursor = table.OwnCursor();
    return;
  }
  FTemp = table.GetTempCursor(performOpen, exclusive);
  FCursor = FTemp.get();
}

// Closes just the cursor this scope created. The catch is needed because an exception leaving a
// destructor ends the program.
TNORVIKTable::TWorkingCursor::~TWorkingCursor() {
  if (!FTemp) return;
  try {
    FTemp->CloseCursor(true);
  } catch (const std::exception&) {
    // Closing a temporary cursor has nothing left to save; the cursor goes anyway.
  }
}

// The name and both modes are set before OpenCursor, which works from them. Exclusive use is the
// caller's choice and not taken from FExclusive, so a single operation can ask for a different
// mode than the table's setting.
std::unique_ptr<TDataCursor> TNORVIKTable::GetTempCursor(bool performOpen, bool openExclusive) {
  auto cursor = std::make_unique<TDataCursor>(DBHandle());
  cursor->SetTableName(FTableName);
  cursor->SetExclusive(openExclusive);
  cursor->SetReadOnly(FReadOnly);
  if (performOpen) cursor->OpenCursor();
  return cursor;
}

// A null result is what sends TWorkingCursor to a temporary cursor.
TDataCursor* TNORVIKTable::OwnCursor() const {
  return CachingUpdates() ? CachedHandle() : FHandle;
}

// --- Construction and settings ------------------------------------------------------------------

TNORVIKTable::TNORVIKTable(TComponent* owner)
    : TNORVIKDBDataSet(owner), FFieldDefs(this, this), FIndexDefs(this, this), FMasterLink(this) {
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

// Closing happens here, while the definitions, the master link and this class's overrides still
// exist; in a base destructor they would already be gone.
TNORVIKTable::~TNORVIKTable() {
  Destroying();
  Close();
  FMasterLink.SetDataSource(nullptr);
}

// Splits at the last slash: "sales\orders" gives database "sales" and table "orders". The early
// return compares the whole normalised value with the bare table name, so setting "sales/orders"
// again still requires a closed table.
void TNORVIKTable::SetTableName(const std::string& value) {
  const std::string name = NormalisedPath(value);
  if (name == FTableName) return;
  CheckInactive();
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    SetDatabaseName(name.substr(0, slash));
    FTableName = name.substr(slash + 1);
  } else {
    FTableName = name;
  }
  DataEvent(dePropertyChange);
}

void TNORVIKTable::SetExclusive(bool value) {
  if (value == FExclusive) return;
  CheckInactive();
  FExclusive = value;
}

void TNORVIKTable::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

// Marks both definition lists out of date before the base class passes the event on, so that
// UpdateIndexDefs reads the table again instead of returning its old list.
void TNORVIKTable::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == dePropertyChange) {
    FFieldDefs.SetUpdated(false);
    FIndexDefs.SetUpdated(false);
  }
  TNORVIKDBDataSet::DataEvent(event, field, distance);
}

// --- Opening
// ----------------------------------------------------------------------------------------

TDataCursor* TNORVIKTable::CreateHandle() {
  if (FTableName.empty()) DatabaseError(SMissingTableName, this);
  // The list may describe an earlier table or hold edits made while closed, so a lookup by fields
  // below must read it afresh.
  FIndexDefs.SetUpdated(false);
  auto cursor = GetTempCursor(true, FExclusive);
  // A table whose files cannot be written opens read-only.
  FReadOnly = cursor->IsReadOnly();
  const std::string indexName = GetIndexParams(FIndexName, FFieldsIndex);
  if (!indexName.empty()) cursor->SetIndexName(indexName);
  // Ownership passes to the caller only now; if the index selection above throws, the unique_ptr
  // still frees the cursor.
  return cursor.release();
}

void TNORVIKTable::PrepareCursor() {
  GetIndexParams(FIndexName, FFieldsIndex);
  CheckMasterRange();
}

// With fieldsIndex the text is a field list: "Name;ID" returns "ByName" if that is the index on
// those fields. An empty text returns before the definitions are touched, so it needs no table
// name.
std::string TNORVIKTable::GetIndexParams(const std::string& indexName, bool fieldsIndex) {
  if (indexName.empty()) return {};
  if (!fieldsIndex) return indexName;
  UpdateIndexDefs();
  return FIndexDefs.FindIndexForFields(indexName)->Name();
}

// On a closed table this just stores the choice, which CreateHandle resolves later. On an open one
// the switch comes before the store, so an index that cannot be selected leaves the old setting in
// place. Both values are compared because the same text can be an index name or a field list.
void TNORVIKTable::SetIndex(const std::string& value, bool fieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (value == FIndexName && fieldsIndex == FFieldsIndex) return;
  if (Active()) {
    SwitchToIndex(GetIndexParams(value, fieldsIndex));
    // The master's values limit the fields of the current index, so the range has to be built
    // again for the new one.
    CheckMasterRange();
  }
  FIndexName = value;
  FFieldsIndex = fieldsIndex;
  if (Active()) Resync({});
}

// --- Structure definitions
// -------------------------------------------------------------------------

std::vector<std::string> TNORVIKTable::TableFieldNames(TDataCursor& cursor) const {
  std::vector<std::string> names;
  // Field numbers start at 1 and the vector at 0, so field 3 is at position 2. Hidden fields are
  // included, unlike in InitFieldDefs, because leaving one out would shift the names after it.
  for (uint16_t number = 1; number <= cursor.FieldCount(); ++number) {
    names.push_back(cursor.GetFieldDefinition(number)->FieldName);
  }
  return names;
}

// Each field goes into two lists, the base dataset's and this table's own. The flag is lowered on
// failure too, so a refused field does not leave it raised.
void TNORVIKTable::AddFieldDefinition(const TDecodedField& field) {
  TNORVIKDBDataSet::AddFieldDefinition(field);
  FAddingTableDef = true;
  try {
    FFieldDefs.Add(field);
  } catch (...) {
    FAddingTableDef = false;
    throw;
  }
  FAddingTableDef = false;
}

void TNORVIKTable::InternalClearFieldDefs() {
  TNORVIKDBDataSet::InternalClearFieldDefs();
  FClearingTableDef = true;
  FFieldDefs.Clear();
  FClearingTableDef = false;
}

void TNORVIKTable::InitFieldDefs() {
  if (FTableName.empty()) DatabaseError(SMissingTableName, this);
  TDBFlagScope flag(*this, dbfFieldList);
  // The cursor is obtained before the lists are cleared, so a table that cannot be opened keeps
  // its previous definitions.
  TWorkingCursor cursor(*this, true, true, false);
  InternalClearFieldDefs();
  for (uint16_t number = 1; number <= cursor->FieldCount(); ++number) {
    const TFieldDefinition* definition = cursor->GetFieldDefinition(number);
    if (definition && !definition->Hidden) AddFieldDefinition(DecodeFieldDefinition(*definition));
  }
  // The qualified call reaches the base dataset's list, since FieldDefs() in this class returns
  // FFieldDefs. Both were filled above and both must be marked.
  TDataSet::FieldDefs().SetUpdated(true);
  FFieldDefs.SetUpdated(true);
}

void TNORVIKTable::UpdateIndexDefs() {
  // Makes repeated calls cheap; whoever changes the table's indexes must reset this mark to have
  // them read again.
  if (FIndexDefs.Updated()) return;
  if (FTableName.empty()) DatabaseError(SMissingTableName, this);
  TDBFlagScope flag(*this, dbfIndexList);
  TWorkingCursor cursor(*this, true, true, false);
  const std::vector<std::string> names = TableFieldNames(*cursor);
  FIndexDefs.Clear();
  // The bound is inclusive: an index count of 2 reads slots 0, 1 and 2.
  for (int32_t slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
    const TIndexDefinition& definition = cursor->GetIndexDefinition(slot);
    FIndexDefs.Add(DecodeIndexDefinition(definition, static_cast<uint8_t>(slot), names));
  }
  // Set after the last slot, so a failure part-way leaves the list marked out of date and the next
  // call starts over.
  FIndexDefs.SetUpdated(true);
}

void TNORVIKTable::GetIndexNames(std::vector<std::string>& list) {
  UpdateIndexDefs();
  list.clear();
  for (int i = 0; i < FIndexDefs.Count(); ++i) list.push_back(FIndexDefs.Items(i)->Name());
}

// --- Structure information
// --------------------------------------------------------------------------

bool TNORVIKTable::Exists() {
  if (Active()) return true;
  // A missing name answers false here, where InitFieldDefs and UpdateIndexDefs raise an error.
  if (FTableName.empty()) return false;
  TDBFlagScope flag(*this, dbfTable);
  TDataDirectory* directory = DBHandle();
  return directory && directory->DataTableExists(FTableName, false, false);
}

std::string TNORVIKTable::FullTableName() {
  CheckActive();
  std::string directory = Database()->GetDirectory();
  // The empty test must come first, as back() on an empty string is undefined. Both "/data" and
  // "/data/" with table "orders" give "/data/orders".
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  return directory + FTableName;
}

int64_t TNORVIKTable::TableSize() {
  CheckActive();
  // An open dataset can be without FHandle; it then reports 0, as PhysicalRecordCount does, while
  // a closed one is refused by CheckActive.
  return FHandle ? FHandle->GetTableSize() : 0;
}

int32_t TNORVIKTable::PhysicalRecordCount() {
  CheckActive();
  return FHandle ? FHandle->GetTotalRecordCount() : 0;
}

// Defines one getter per header value. The third cursor argument is false, so on a closed table
// the value is read through a temporary cursor without OpenCursor being called.
#define NORVIK_HEADER_GETTER(type, name, call)        \
  type TNORVIKTable::name() {                         \
    TDBFlagScope flag(*this, dbfTable);               \
    TWorkingCursor cursor(*this, true, false, false); \
    return cursor->call();                            \
  }
NORVIK_HEADER_GETTER(std::string, VersionNum, GetVersionNum)
NORVIK_HEADER_GETTER(uint16_t, UserMajorVersion, GetUserMajorVersion)
NORVIK_HEADER_GETTER(uint16_t, UserMinorVersion, GetUserMinorVersion)
NORVIK_HEADER_GETTER(int32_t, LocaleID, GetLocaleID)
NORVIK_HEADER_GETTER(bool, Encrypted, GetEncrypted)
NORVIK_HEADER_GETTER(std::string, Password, GetPassword)
NORVIK_HEADER_GETTER(std::string, Description, GetDescription)
NORVIK_HEADER_GETTER(double, LastUpdated, GetLastUpdated)
NORVIK_HEADER_GETTER(int32_t, IndexPageSize, GetIndexPageSize)
NORVIK_HEADER_GETTER(int32_t, BlobBlockSize, GetBlobBlockSize)
NORVIK_HEADER_GETTER(int32_t, LastAutoIncValue, GetLastAutoIncID)
#undef NORVIK_HEADER_GETTER

std::string TNORVIKTable::TextIndexFields() {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  return DecodeIndexDefinition(cursor->GetIndexDefinition(TEXT_INDEX_POS), TEXT_INDEX_POS,
                               TableFieldNames(*cursor))
      .Fields;
}

const std::vector<std::string>& TNORVIKTable::TextIndexStopWords() {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  const TLocaleStringList& words = cursor->GetTextStopWords();
  // The words are copied because the list belongs to the cursor, which may be a temporary one that
  // ends with this call; the returned reference needs a member that outlives it.
  FTempStopWords.clear();
  for (int i = 0; i < words.Count(); ++i) FTempStopWords.push_back(words.Strings(i));
  return FTempStopWords;
}

std::string TNORVIKTable::TextIndexSpaceChars() {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  return CharSetText(cursor->GetTextSpaceChars());
}

std::string TNORVIKTable::TextIndexIncludeChars() {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  return CharSetText(cursor->GetTextIncludeChars());
}

// --- Locks
// ------------------------------------------------------------------------------------------

void TNORVIKTable::LockTable() {
  CheckActive();
  // Without FHandle this does nothing and raises no error, so a caller who must know the outcome
  // should ask TableIsLocked.
  if (FHandle) FHandle->LockTable();
}

void TNORVIKTable::UnlockTable() {
  CheckActive();
  if (FHandle) FHandle->UnlockTable();
}

bool TNORVIKTable::TableIsLocked() {
  CheckActive();
  return FHandle && FHandle->TableIsLocked();
}

bool TNORVIKTable::RecordIsLocked() {
  CheckActive();
  if (!FHandle) return false;
  // The cursor can stand on another record than the active one, and the lock test below applies to
  // the cursor's position.
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

bool TNORVIKTable::LockSemaphore(int32_t value) {
  CheckActive();
  // False means either that the engine did not grant the semaphore or that there is no FHandle to
  // ask.
  return FHandle && FHandle->LockSemaphore(value);
}

bool TNORVIKTable::UnlockSemaphore(int32_t value) {
  CheckActive();
  return FHandle && FHandle->UnlockSemaphore(value);
}

// --- Keys and ranges
// ----------------------------------------------------------------------------------

bool TNORVIKTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (!FHandle) return false;
  const TDataSetKeyBuffer& buffer = GetKeyBuffer(kiLookup);
  TKeyBuffer key{};
  // Turns the lookup buffer, filled by SetKey, EditKey or FindKey, into key values of the current
  // index. Find then compares just the first buffer.FieldCount key fields, which allows a search
  // on part of a key.
  FHandle->GetKeyValues(buffer.Data.data(), key.data());
  if (!FHandle->Find(true, key.data(), buffer.FieldCount, false, 0, nullptr)) return false;
  try {
    Resync({rmExact, rmCenter});
  } catch (const ENORVIKEngineError& e) {
    // A record that can no longer be read after Find located it counts as not found; other engine
    // errors go on to the caller.
    if (e.ErrorCode() != NORVIK_NOCURRREC) throw;
    return false;
  }
  DoAfterScroll();
  return true;
}

void TNORVIKTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  if (FHandle) {
    const TDataSetKeyBuffer& buffer = GetKeyBuffer(kiLookup);
    TKeyBuffer key{};
    FHandle->GetKeyValues(buffer.Data.data(), key.data());
    // The result is ignored, because the nearest position is wanted whether or not the key
    // matches. For the same reason the Resync below leaves out rmExact, which GotoKey uses.
    FHandle->Find(true, key.data(), buffer.FieldCount, true, 0, nullptr);
  }
  Resync({rmCenter});
  DoAfterScroll();
}

bool TNORVIKTable::FindKey(const std::vector<TVariant>& keyValues) {
  CheckBrowseMode();
  // The values stay in the lookup buffer, the same one SetKey and EditKey work on, and GotoKey
  // reads them from there.
  SetKeyFields(kiLookup, keyValues);
  return GotoKey();
}

void TNORVIKTable::FindNearest(const std::vector<TVariant>& keyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  GotoNearest();
}

void TNORVIKTable::SetRange(const std::vector<TVariant>& startValues,
                            const std::vector<TVariant>& endValues) {
  CheckBrowseMode();
  // Both ends are stored before ApplyRange, so the cursor goes straight to the new range and not
  // through one with a new start and an old end.
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  ApplyRange();
}

void TNORVIKTable::ApplyRange() {
  CheckBrowseMode();
  // The move to the first record depends on the result of SetCursorRange; when that is false the
  // position stays.
  if (SetCursorRange()) First();
}

void TNORVIKTable::CancelRange() {
  CheckBrowseMode();
  // Brings the cursor onto the active record first, so that the Resync after the range is lifted
  // stays there.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

void TNORVIKTable::GotoCurrent(TNORVIKTable& table) {
  CheckBrowseMode();
  table.CheckBrowseMode();
  // Adds the data file extension where it is missing, so a table named with it and one named
  // without it compare equal. The size test comes first because the subtraction would wrap around
  // for a shorter name.
  const auto fileName = [](std::string name) {
    name = NormalisedPath(name);
    const std::string extension(DATA_FILE_EXT);
    if (name.size() < extension.size() ||
        !AnsiSameText(name.substr(name.size() - extension.size()), extension)) {
      name += extension;
    }
    return name;
  };
  const bool sameTable = AnsiSameText(fileName(FTableName), fileName(table.FTableName));
  bool sameDatabase;
  if (DatabaseName().find('/') != std::string::npos &&
      !AnsiSameText(DatabaseName(), MEMORY_DATABASE_NAME)) {
    // Directories are compared by their text alone, without reading the disk: "data/./sales"
    // equals "data/sales", but a symbolic link and its target differ. Database names without a
    // slash are compared below, ignoring case.
    sameDatabase = std::filesystem::path(NormalisedPath(DatabaseName())).lexically_normal() ==
                   std::filesystem::path(NormalisedPath(table.DatabaseName())).lexically_normal();
  } else {
    sameDatabase = AnsiSameText(DatabaseName(), table.DatabaseName());
  }
  if (!sameTable || !sameDatabase) {
    DatabaseError("Source and destination tables are incompatible", this);
  }
  // The other table's cursor must stand on its active record before its position is copied.
  table.UpdateCursorPos();
  FHandle->SetToDataCursor(*table.FHandle);
  DoBeforeScroll();
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TNORVIKTable::Ranged() const {
  return FHandle && FHandle->RangeInEffect();
}

// --- Master-detail
// -------------------------------------------------------------------------------------

void TNORVIKTable::SetMasterSource(TDataSource* value) {
  // Checked before the link changes, so a refused source leaves the old one in place. Null skips
  // the check and removes the link.
  if (value && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  FMasterLink.SetDataSource(value);
}

void TNORVIKTable::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                       std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* source = FMasterLink.DataSource();
  if (!source || !source->DataSet() || FMasterLink.FieldNames().empty()) return;
  source->DataSet()->GetFieldList(masterFields, FMasterLink.FieldNames());
  UpdateIndexDefs();
  TIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = FIndexDefs.Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = FIndexDefs.GetIndexForFields(IndexFieldNames(), false);
  }
  // Runs when neither setting gave an index, including when no index fits IndexFieldNames, and
  // stops at the first primary one. If there is none, masterFields is filled but detailFields
  // stays empty.
  for (int i = 0; !index && i < FIndexDefs.Count(); ++i) {
    if (FIndexDefs.Items(i)->Options().Contains(ixPrimary)) index = FIndexDefs.Items(i);
  }
  if (index) GetFieldList(detailFields, index->Fields());
}

// Sets the range without moving to a record, unlike MasterChanged; SetIndex does its own Resync
// afterwards. An inactive link or one without fields leaves the current range alone.
void TNORVIKTable::CheckMasterRange() {
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    SetLinkRanges(FMasterLink.Fields());
    SetCursorRange();
  }
}

// Settles a pending edit before the range moves away from its record, then goes to the first
// detail record through ApplyRange.
void TNORVIKTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink.Fields());
  ApplyRange();
}

void TNORVIKTable::MasterDisabled() {
  CancelRange();
}

void TNORVIKTable::DoOnNewRecord() {
  if (FMasterLink.Active()) {
    const std::vector<TField*>& masters = FMasterLink.Fields();
    for (size_t i = 0; i < masters.size(); ++i) {
      // Pairs by position: the first master field fills the first index field, and so on. This
      // puts the new record inside the master's range, and it precedes the base call so that
      // handling there already sees the values.
      GetIndexField(static_cast<int>(i))->SetValue(masters[i]->Value());
    }
  }
  TNORVIKDBDataSet::DoOnNewRecord();
}

// --- Filter and range state around cached updates ------------------------------------------------

void TNORVIKTable::SaveRangeAndFilterData() {
  TNORVIKDBDataSet::SaveRangeAndFilterData();
  FSaveMasterFields = FMasterLink.FieldNames();
  FSaveMasterSource = FMasterLink.DataSource();
  // Unlinked after both values are saved, so a move in the master cannot change the range until
  // RestoreRangeAndFilterData links it again.
  FMasterLink.SetFieldNames({});
  FMasterLink.SetDataSource(nullptr);
}

void TNORVIKTable::RestoreRangeAndFilterData() {
  TNORVIKDBDataSet::RestoreRangeAndFilterData();
  FMasterLink.SetFieldNames(FSaveMasterFields);
  FMasterLink.SetDataSource(FSaveMasterSource);
  // Cleared so that no pointer is kept to a source that may be destroyed before the next save.
  FSaveMasterSource = nullptr;
  FSaveMasterFields.clear();
}

}  // namespace norvik
