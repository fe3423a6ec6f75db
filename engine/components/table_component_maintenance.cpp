// TNORVIKTable: creating and altering the table from the structure definitions, adding and
// deleting indexes, and the whole-table jobs (empty, delete, rename, copy, optimise), each on
// its working cursor with its progress and data-lost events.
#include <algorithm>

#include "engine/components/table_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/string_helpers.h"
#include "platform/data/data_errors.h"
#include "platform/data/field.h"

namespace norvik {

namespace {

// Turns the component's field and index definitions into the structure the engine takes, and runs
// jobs that create, change, check or remove a whole table. CreateTable and AlterTable go through
// BuildStructure, which also renumbers and reorders the component's own definitions. Jobs that
// need the dataset closed call CheckInactive and use a temporary cursor; index changes, emptying
// and copying take a TWorkingCursor, which may be the dataset's open cursor. Event handlers are
// installed on the cursor before the job starts, and the installer's result tells the engine
// whether to report. After a change of structure the definitions are marked as not updated.
constexpr std::string_view SOnePrimaryIndex = "Only one primary index allowed per table";
// Index definitions that fit before the full-text slot.
constexpr int MAX_INDEX_DEFINITIONS = TEXT_INDEX_POS;

TCharSet CharSetOf(const std::string& text) {
  TCharSet set;
  // The cast matters where char is signed: byte 0xE9 would otherwise be -23 and not the position
  // 233.
  for (const char c : text) set.set(static_cast<uint8_t>(c));
  return set;
}

// Clears the callbacks a job installed on a cursor that outlives it.
class TJobCallbacksScope {
 public:
  explicit TJobCallbacksScope(TDataCursor& cursor) : FCursor(cursor) {}
  // Runs when a job throws as well, for example when a progress handler raises to stop it, so the
  // open cursor does not keep callbacks from a finished job.
  ~TJobCallbacksScope() {
    FCursor.SetProgressCallback(nullptr, nullptr);
    FCursor.SetDataLostCallback(nullptr, nullptr);
  }
  // A copy would clear the callbacks when it was destroyed, possibly while the job was still
  // running.
  TJobCallbacksScope(const TJobCallbacksScope&) = delete;
  TJobCallbacksScope& operator=(const TJobCallbacksScope&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

// --- Structure ---------------------------------------------------------------------------------

void TNORVIKTable::CheckForEmptyFieldDefs() {
  // Definitions the caller filled in win; the field objects and then the base dataset's
  // definitions are only fallbacks.
  if (FFieldDefs.Count() > 0) return;
  for (TField* field : Fields()) {
    // Fields of other kinds hold no stored data, so they must not become columns.
    if (field->FieldKind() != fkData) continue;
    TDecodedField values;
    values.FieldNo = field->FieldNo();
    values.Name = field->FieldName();
    values.DataType = field->DataType();
    values.Size = static_cast<uint16_t>(field->Size());
    values.Required = field->Required();
    FFieldDefs.Add(values);
  }
  if (FFieldDefs.Count() > 0) return;
  // The qualified call reaches the base class's own list, which is separate from FFieldDefs.
  TFieldDefs& platform = TDataSet::FieldDefs();
  for (int i = 0; i < platform.Count(); ++i) {
    FFieldDefs.Add(TDecodedField{})->Assign(*platform.Items(i));
  }
}

void TNORVIKTable::BuildStructure(TTableStructure& structure, const TTableCreateSettings& settings,
                                  bool alter) {
  CheckForEmptyFieldDefs();
  const int fieldCount = FFieldDefs.Count();
  if (fieldCount > MAX_NUM_FIELDS) RaiseError(NORVIK_FLDLIMIT);
  if (FIndexDefs.Count() > MAX_INDEX_DEFINITIONS) RaiseError(NORVIK_INDEXLIMIT);

  // Field numbers: a new table numbers its fields in order; an altered one keeps them, so
  // that the engine can match old and new fields, and new fields count on from the highest.
  if (alter) {
    // Two passes are needed because a new field may stand before the one with the highest number.
    // Numbers 1, 0, 4 give a highest of 4, and the new field becomes 5.
    int highest = 0;
    for (int i = 0; i < fieldCount; ++i)
      highest = std::max(highest, FFieldDefs.Items(i)->FieldNo());
    for (int i = 0; i < fieldCount; ++i) {
      if (FFieldDefs.Items(i)->FieldNo() == 0) FFieldDefs.Items(i)->SetFieldNo(++highest);
    }
  } else {
    // Overwrites whatever numbers the definitions carried, so a list taken from another table
    // starts again at 1.
    for (int i = 0; i < fieldCount; ++i) FFieldDefs.Items(i)->SetFieldNo(i + 1);
  }
  structure.FieldDefinitions.assign(static_cast<size_t>(fieldCount), TFieldDefinition{});
  for (int i = 0; i < fieldCount; ++i) {
    EncodeFieldDefinition(structure.FieldDefinitions[static_cast<size_t>(i)],
                          FFieldDefs.Items(i)->Values());
  }

  // The primary index goes first.
  int primary = -1;
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    if (!FIndexDefs.Items(i)->Options().Contains(ixPrimary)) continue;
    // Raised before CreateTable or AlterTable gets a cursor, so the table on disk is not touched.
    if (primary >= 0) DatabaseError(SOnePrimaryIndex, this);
    primary = i;
  }
  // Neither -1 (no primary) nor 0 (already first) needs moving. With ByTitle then a primary
  // ByCode, primary is 1 and the list becomes ByCode, ByTitle.
  if (primary > 0) {
    std::vector<TDecodedIndex> ordered;
    // The values are copied out before FIndexDefs is cleared below. The component's own list is
    // rebuilt, so callers see the new order afterwards.
    ordered.push_back(FIndexDefs.Items(primary)->Values());
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
      if (i != primary) ordered.push_back(FIndexDefs.Items(i)->Values());
    }
    FIndexDefs.Clear();
    for (TDecodedIndex& index : ordered) {
      // A new table's definitions are made anew without that setting; an alter keeps them.
      if (!alter) index.NoKeyStats = false;
      FIndexDefs.Add(index);
    }
  }

  // Index definitions name their fields while the engine wants numbers, so this lookup has to come
  // after the numbering above.
  const TFieldNumberOf numberOf = [this](const std::string& name) {
    return FFieldDefs.FieldNumberOf(name);
  };
  TDecodedIndex text;
  text.Name = TEXT_INDEX_NAME;
  text.Fields = settings.TextIndexFields;
  text.Compression = icFull;
  text.NoKeyStats = true;
  EncodeIndexDefinition(structure.IndexDefinitions[TEXT_INDEX_POS], text, numberOf);

  const int count = FIndexDefs.Count();
  const bool hasPrimary = count > 0 && FIndexDefs.Items(0)->Options().Contains(ixPrimary);
  // Slot 0 belongs to the primary index. A primary ByCode with ByTitle fills slots 0 and 1;
  // ByTitle alone goes to slot 1 and leaves slot 0 as it was.
  const int firstSlot = hasPrimary ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    EncodeIndexDefinition(structure.IndexDefinitions[static_cast<size_t>(firstSlot + i)],
                          FIndexDefs.Items(i)->Values(), numberOf);
  }
  // Counts the secondary indexes only: both examples above give 1.
  structure.NumberOfIndexes = hasPrimary ? count - 1 : count;

  structure.NewLocaleID = settings.LocaleID;
  structure.NewUserMajorVersion = settings.UserMajorVersion;
  structure.NewUserMinorVersion = settings.UserMinorVersion;
  structure.NewEncrypted = settings.Encrypted;
  structure.NewPassword = settings.Password;
  structure.NewDescription = settings.Description;
  structure.NewIndexPageSize = settings.IndexPageSize;
  structure.NewBlobBlockSize = settings.BlobBlockSize;
  structure.NewLastAutoIncID = settings.LastAutoIncValue;
  // Unset stop words leave the structure's member as it was constructed; a list that is set but
  // empty replaces it with an empty one in the table's locale.
  if (settings.TextIndexStopWords) {
    TLocaleStringList words(settings.LocaleID);
    for (const std::string& word : *settings.TextIndexStopWords) words.Add(word);
    structure.NewTextIndexStopWords = std::move(words);
  }
  structure.NewTextIndexSpaceChars = CharSetOf(settings.TextIndexSpaceChars);
  structure.NewTextIndexIncludeChars = CharSetOf(settings.TextIndexIncludeChars);
}

void TNORVIKTable::CreateTable(const TTableCreateSettings& settings) {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  TTableStructure structure;
  // Built before the cursor is obtained, so a bad definition or an exceeded limit raises while
  // nothing has been created.
  BuildStructure(structure, settings, false);
  std::unique_ptr<TDataCursor> cursor = GetTempCursor(false, true);
  cursor->SetReadOnly(false);
  cursor->CreateTable(structure, false, false);
  // Reached only on success. After a failure the caller's definitions keep their state and can be
  // used for another try.
  FFieldDefs.SetUpdated(false);
  FIndexDefs.SetUpdated(false);
}

void TNORVIKTable::AlterTable(const TTableCreateSettings& settings, bool suppressBackups) {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  TTableStructure structure;
  BuildStructure(structure, settings, true);
  std::unique_ptr<TDataCursor> cursor = GetTempCursor(false, true);
  // Declared after the cursor and so destroyed before it; the destructor still has a live cursor
  // to clear.
  TJobCallbacksScope callbacks(*cursor);
  const bool sendProgress = InstallProgress(*cursor, &TNORVIKDataSet::OnAlterProgress);
  const bool sendDataLost = InstallDataLost(*cursor);
  // An exception from a progress handler leaves through here, and the lines below are then
  // skipped.
  cursor->AlterTable(structure, suppressBackups, sendProgress, sendDataLost);
  FFieldDefs.SetUpdated(false);
  FIndexDefs.SetUpdated(false);
}

// --- Indexes
// -----------------------------------------------------------------------------------------

void TNORVIKTable::AddIndex(const std::string& name, const std::string& fields,
                            TIndexOptions options, std::string descFields,
                            TIndexCompression compression, bool noKeyStatistics) {
  TDBFlagScope flag(*this, dbfIndexList);
  // The encoding below looks field numbers up by name, so the definitions must be current first.
  if (!FFieldDefs.Updated()) InitFieldDefs();
  // A descending index that names no descending fields is descending on the whole of its field
  // list: "Title" alone gives descFields "Title".
  if (options.Contains(ixDescending) && descFields.empty()) descFields = fields;
  TIndexDefinition definition{};
  EncodeIndexDefinition(
      definition, TDecodedIndex{name, fields, options, descFields, compression, noKeyStatistics},
      [this](const std::string& field) { return FFieldDefs.FieldNumberOf(field); });
  TWorkingCursor cursor(*this, true, true, true);
  // An open cursor is the one the dataset shows, so a pending edit has to be dealt with before the
  // engine changes the indexes under it.
  if (cursor.IsOpenCursor()) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  TJobCallbacksScope callbacks(*cursor);
  const bool sendProgress = InstallProgress(*cursor, &TNORVIKDataSet::OnIndexProgress);
  const bool sendDataLost = InstallDataLost(*cursor);
  // Marked before the engine call, unlike in AlterTable, so the index definitions count as out of
  // date even if the call raises.
  FIndexDefs.SetUpdated(false);
  if (options.Contains(ixPrimary)) {
    cursor->AddPrimaryIndex(definition, false, sendProgress, sendDataLost);
  } else {
    cursor->AddSecondaryIndex(definition, false, sendProgress, sendDataLost);
  }
}

void TNORVIKTable::DeleteIndex(const std::string& name) {
  TDBFlagScope flag(*this, dbfIndexList);
  TWorkingCursor cursor(*this, true, true, true);
  if (cursor.IsOpenCursor()) CheckBrowseMode();
  FIndexDefs.SetUpdated(false);
  cursor->DeleteIndex(name);
  // Comes after the deletion, so a failed one leaves IndexName alone. The comparison ignores case:
  // deleting "bycode" clears an IndexName of "ByCode". A closed table keeps its IndexName.
  if (cursor.IsOpenCursor() && AnsiSameText(FIndexName, name)) SetIndexName({});
}

void TNORVIKTable::DeleteAllIndexes() {
  TDBFlagScope flag(*this, dbfIndexList);
  TWorkingCursor cursor(*this, true, true, true);
  if (cursor.IsOpenCursor()) CheckBrowseMode();
  FIndexDefs.SetUpdated(false);
  cursor->DeleteAllIndexes();
  // No name is compared here, since whichever index the open dataset was using is gone.
  if (cursor.IsOpenCursor()) SetIndexName({});
}

// --- Whole-table jobs
// ----------------------------------------------------------------------------------

void TNORVIKTable::EmptyTable() {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, true);
  // A closed dataset has no buffers or attached views to bring up to date.
  if (!cursor.IsOpenCursor()) {
    cursor->EmptyTable();
    return;
  }
  CheckBrowseMode();
  cursor->EmptyTable();
  // The buffers still hold records that no longer exist; they must go before the event makes
  // listeners read again.
  ClearBuffers();
  DataEvent(deDataSetChange);
}

void TNORVIKTable::DeleteTable() {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  // The temporary cursor lives until the end of this statement, so it is released before the flag
  // scope ends.
  GetTempCursor(false, true)->DeleteTable();
}

void TNORVIKTable::RenameTable(const std::string& newTableName) {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  std::unique_ptr<TDataCursor> cursor = GetTempCursor(false, true);
  // If this raises, the component's table name stays unchanged and still matches the table.
  cursor->RenameTable(newTableName);
  // The cursor keeps the name it was opened with; the component follows the table.
  SetTableName(newTableName);
}

void TNORVIKTable::CopyTable(const std::string& newDatabaseName, const std::string& newTableName) {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  // Copying is allowed on an open dataset, whose cursor lives on after the job.
  TJobCallbacksScope callbacks(*cursor);
  const bool sendProgress = InstallProgress(*cursor, &TNORVIKDataSet::OnCopyProgress);
  cursor->CopyTable(newDatabaseName, newTableName, true, sendProgress);
}

void TNORVIKTable::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups) {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  std::unique_ptr<TDataCursor> cursor = GetTempCursor(false, true);
  // No callback scope is needed here, since the cursor and its callbacks go together on return.
  const bool sendProgress = InstallProgress(*cursor, &TNORVIKDataSet::OnOptimizeProgress);
  cursor->OptimizeTable(optimizeIndexName, suppressBackups, sendProgress);
}

bool TNORVIKTable::VerifyTable() {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  std::unique_ptr<TDataCursor> cursor = GetTempCursor(false, true);
  const bool sendProgress = InstallSteppedProgress(*cursor, &TNORVIKDataSet::OnVerifyProgress);
  const bool sendLog = InstallLog(*cursor, &TNORVIKDataSet::OnVerifyLog);
  // Same engine job as RepairTable, but the first argument true makes it report problems without
  // mending them. The result is true when nothing was found.
  return cursor->RepairTable(true, false, sendProgress, sendLog, false, false);
}

bool TNORVIKTable::RepairTable(bool forceIndexRebuild) {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  std::unique_ptr<TDataCursor> cursor = GetTempCursor(false, true);
  const bool sendProgress = InstallSteppedProgress(*cursor, &TNORVIKDataSet::OnRepairProgress);
  const bool sendLog = InstallLog(*cursor, &TNORVIKDataSet::OnRepairLog);
  // False means something was found, even when it has been mended; a second run tells whether the
  // table is now in order.
  return cursor->RepairTable(false, false, sendProgress, sendLog, forceIndexRebuild, false);
}

void TNORVIKTable::UpgradeTable() {
  CheckInactive();
  TDBFlagScope flag(*this, dbfTable);
  std::unique_ptr<TDataCursor> cursor = GetTempCursor(false, true);
  const bool sendProgress = InstallSteppedProgress(*cursor, &TNORVIKDataSet::OnUpgradeProgress);
  const bool sendLog = InstallLog(*cursor, &TNORVIKDataSet::OnUpgradeLog);
  // Returns nothing: that the table is already at the highest version is told only through the log
  // event.
  cursor->UpgradeTable(sendProgress, sendLog);
}

}  // namespace norvik
