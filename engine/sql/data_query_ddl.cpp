// CREATE TABLE and CREATE INDEX, the placement of a data-definition or maintenance statement's
// target table, and the field and index definitions built from the statement's clauses.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/ascii_text.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/target_callbacks.h"
#include "engine/storage/data_directory.h"

namespace norvik {

namespace {

// Secondary index slots of a table: 1 to 30 (slot 31 is the full-text index).
constexpr size_t kMaxSecondaryIndexes = TEXT_INDEX_POS - 1;

// Turns a parsed column clause into a stored definition under the number the caller assigns.
// Length is copied only for string and byte types and decimals only for BCD; other types keep the
// defaults of TFieldDefinition. Overlong texts are cut to their limits without an error.
TFieldDefinition BuildFieldDefinition(const TCreateField& Column, uint16_t FieldNum) {
  TFieldDefinition field;
  field.FieldNum = FieldNum;
  field.DataType = Column.FDataType;
  field.SubType = Column.FSubType;
  if (Column.FDataType == TYPE_ZSTRING || Column.FDataType == TYPE_BYTES ||
      Column.FDataType == TYPE_VARBYTES) {
    field.Length = Column.FLength;
  }
  if (Column.FDataType == TYPE_BCD) field.Decimals = Column.FDecimals;
  field.FieldName = Column.FFieldName.substr(0, MAX_FIELDNAME_SIZE);
  field.Description = Column.FDescription.substr(0, MAX_FIELDTEXT_SIZE);
  field.ExpressionField = false;
  field.CharCase = Column.FCharCase;
  field.Required = Column.FRequired;
  field.Default = Column.FDefaultValue.substr(0, MAX_FIELDTEXT_SIZE);
  field.Minimum = Column.FMinimumValue.substr(0, MAX_FIELDTEXT_SIZE);
  field.Maximum = Column.FMaximumValue.substr(0, MAX_FIELDTEXT_SIZE);
  field.Compression = Column.FCompression;
  return field;
}

}  // namespace

// Sets the cursor's open modes, so it must run before OpenCursor. The result is true only when IF
// EXISTS was given and the table is absent, which tells a caller there is nothing to do; without
// that clause the directory is not consulted.
bool TDataQuery::PrepareTargetTable(bool Exclusive) {
  TDataCursor& cursor = *FResultTable;
  cursor.SetSystemOpen(false);
  cursor.SetExclusive(Exclusive);
  cursor.SetTemporary(false);
  cursor.SetResultSet(false);
  return FOnlyIfExists && !FResultDataDirectory->DataTableExists(cursor.TableName(), false, false);
}

// Resolves the key column names of an index clause to field numbers by searching Fields, so the
// numbers stored there must be the ones the table uses.
TIndexDefinition TDataQuery::BuildIndexDefinition(
    const TCreateIndex& CreateIndex, const std::vector<TFieldDefinition>& Fields) const {
  TIndexDefinition index;
  index.IndexName = CreateIndex.FIndexName.substr(0, MAX_INDEXNAME_SIZE);
  index.KeyUnique = CreateIndex.FUnique;
  index.KeyCaseInsensitive = CreateIndex.FCaseInsensitive;
  // A compression level above icFull is lowered to icFull, which keeps the cast within the
  // enumeration's upper end.
  index.KeyCompressionType =
      static_cast<TIndexCompression>(std::min<uint8_t>(CreateIndex.FCompressionLevel, icFull));
  index.NoKeyStatistics = CreateIndex.FNoKeyStats;
  // Checked before the loop fills the key arrays by position. The zero-based subscript
  // MAX_NUM_FLDSINKEY picks the first column beyond the limit for the error's location.
  if (CreateIndex.FFieldsList.size() > MAX_NUM_FLDSINKEY) {
    Verifier().GeneralError(
        CreateIndex.FFieldsList[MAX_NUM_FLDSINKEY]->FExpressionTokens.get(),
        "Maximum number of index columns (" + std::to_string(MAX_NUM_FLDSINKEY) + ") exceeded");
  }
  for (const std::unique_ptr<TCreateIndexField>& key : CreateIndex.FFieldsList) {
    const auto found = std::find_if(Fields.begin(), Fields.end(), [&](const TFieldDefinition& f) {
      return SameFieldName(f.FieldName, key->FFieldName);
    });
    uint16_t number = 0;
    // The table's own columns are searched first, so a real column named RecordID or RecordHash
    // takes precedence over the built-in one.
    if (found != Fields.end()) {
      number = found->FieldNum;
    } else if (AsciiEqualsIgnoreCase(key->FFieldName, "RecordID")) {
      number = RECORDID_FIELD_NUM;
    } else if (AsciiEqualsIgnoreCase(key->FFieldName, "RecordHash")) {
      number = RECORDHASH_FIELD_NUM;
    } else {
      Verifier().ExpectedTokenTypesError(key->FExpressionTokens.get(), {etFIELD});
    }
    const uint8_t position = index.KeyFieldCount++;
    index.KeyFields[position] = number;
    // KeyDescending is set as soon as one column descends. For the key (A, B DESC), only entry 1
    // of KeyDescendingFields is set, yet the whole index is flagged.
    if (key->FDescending) {
      index.KeyDescendingFields[position] = true;
      index.KeyDescending = true;
    }
  }
  return index;
}

// Reuses the ordinary builder to resolve and check the columns, then overwrites the name and
// options, so whatever the clause gave for these has no effect. FCreateTextIndex must not be null.
TIndexDefinition TDataQuery::BuildTextIndexDefinition(
    const std::vector<TFieldDefinition>& Fields) const {
  TIndexDefinition index = BuildIndexDefinition(*FCreateTextIndex, Fields);
  index.IndexName = TEXT_INDEX_NAME;
  index.KeyUnique = false;
  index.KeyCaseInsensitive = false;
  index.KeyCompressionType = icFull;
  index.NoKeyStatistics = true;
  index.KeyDescending = false;
  index.KeyDescendingFields = {};
  return index;
}

// Gathers the statement's settings for CreateTable. The field and index definitions must already
// have been filled by PrepareCreateTableQuery.
TTableStructure TDataQuery::BuildTableStructure() const {
  TTableStructure structure;
  structure.NewLocaleID = FLocaleID;
  structure.NewUserMajorVersion = FUserMajorVersion;
  structure.NewUserMinorVersion = FUserMinorVersion;
  structure.NewEncrypted = FEncrypted;
  structure.NewPassword = FEncryptionPassword;
  structure.NewDescription = FDescription;
  structure.NewIndexPageSize = FIndexPageSize;
  structure.NewBlobBlockSize = FBlobBlockSize;
  structure.NewLastAutoIncID = FLastAutoInc;
  // Stop words replace the table's (or the engine's default) words only when given; empty
  // character sets keep the current ones.
  if (FStopWordsSet) {
    // The list is created with the statement's own locale, the same one given to the new table.
    TLocaleStringList words(FLocaleID);
    for (const std::string& word : FStopWords) words.Add(word);
    structure.NewTextIndexStopWords = std::move(words);
  }
  if (FSpaceCharsSet) structure.NewTextIndexSpaceChars = FSpaceChars;
  if (FIncludeCharsSet) structure.NewTextIndexIncludeChars = FIncludeChars;
  structure.FieldDefinitions = FFieldDefinitions;
  structure.NumberOfIndexes = FIndexCount;
  structure.IndexDefinitions = FIndexDefinitions;
  return structure;
}

// --- CREATE TABLE ---------------------------------------------------------------------------

void TDataQuery::PrepareCreateTableQuery() {
  AssignResultTableParams();
  // Definitions left from an earlier preparation are dropped first, since the loop below appends
  // and would otherwise list every column twice.
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  uint16_t position = 0;
  for (const std::unique_ptr<TCreateField>& column : FCreateFields) {
    // The increment comes before the call, so columns are numbered from 1 in the order they were
    // declared.
    FFieldDefinitions.push_back(BuildFieldDefinition(*column, ++position));
  }
  // The PRIMARY KEY clause is the primary index wherever it stands; without one the first
  // index clause is, and without any the automatic index on the record ID.
  std::vector<const TCreateIndex*> indexes;
  for (const std::unique_ptr<TCreateIndex>& index : FCreateIndexes) indexes.push_back(index.get());
  // An empty index name is what marks the PRIMARY KEY clause.
  const auto primaryKey = std::find_if(indexes.begin(), indexes.end(),
                                       [](const TCreateIndex* i) { return i->FIndexName.empty(); });
  // Rotating keeps the other indexes in their written order: A, B, key becomes key, A, B. Only the
  // local pointers move; FCreateIndexes is unchanged.
  if (primaryKey != indexes.end()) std::rotate(indexes.begin(), primaryKey, primaryKey + 1);
  // One primary plus 30 secondary indexes fill slots 0 to 30. A 32nd clause would land in slot 31,
  // which belongs to the full-text index.
  if (indexes.size() > kMaxSecondaryIndexes + 1) {
    const TCreateIndex& extra = *indexes[kMaxSecondaryIndexes + 1];
    Verifier().GeneralError(
        extra.FLine, extra.FColumn,
        "Maximum number of indexes (" + std::to_string(kMaxSecondaryIndexes) + ") exceeded");
  }
  // This stands only when there are no index clauses; otherwise the first pass of the loop
  // replaces it.
  FIndexDefinitions[0] = AutoPrimaryIndex();
  for (size_t slot = 0; slot < indexes.size(); ++slot) {
    FIndexDefinitions[slot] = BuildIndexDefinition(*indexes[slot], FFieldDefinitions);
  }
  // The count leaves out the primary index, so three clauses give 2. The empty case is handled
  // apart because subtracting from an unsigned zero would wrap around.
  FIndexCount = static_cast<uint8_t>(indexes.empty() ? 0 : indexes.size() - 1);
  if (FCreateTextIndex) {
    FIndexDefinitions[TEXT_INDEX_POS] = BuildTextIndexDefinition(FFieldDefinitions);
  }
}

void TDataQuery::ExecuteCreateTableQuery() {
  PrepareTargetTable(true);
  TDataCursor& cursor = *FResultTable;
  // IF NOT EXISTS ends the statement quietly when the table is present. Without the clause,
  // CreateTable is called whether or not the table exists.
  if (FOnlyIfNotExists && FResultDataDirectory->DataTableExists(cursor.TableName(), false, false))
    return;
  TTableStructure structure = BuildTableStructure();
  cursor.CreateTable(structure, false, false);
}

// --- CREATE INDEX ---------------------------------------------------------------------------

void TDataQuery::PrepareCreateIndexQuery() {
  AssignResultTableParams();
  FreeIndexDefinitions();
  TDataCursor& cursor = *FResultTable;
  PrepareTargetTable(true);
  // Must follow PrepareTargetTable, which switches system open off.
  cursor.SetSystemOpen(true);
  cursor.OpenCursor();
  // Closes the cursor on every way out, including an error raised for an unknown key column.
  TCloseCursorScope close(cursor);
  std::vector<TFieldDefinition> fields;
  const uint16_t count = cursor.GetPhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    TFieldDefinition field = *cursor.GetPhysicalFieldDefinitionByPos(position);
    // Fields are renumbered by physical position, because BuildIndexDefinition copies FieldNum
    // into the key.
    field.FieldNum = position;
    fields.push_back(std::move(field));
  }
  // FIndexCount selects both the clause and the slot. Execution reads the same slot, so the value
  // must not change in between.
  FIndexDefinitions[FIndexCount] = BuildIndexDefinition(*FCreateIndexes[FIndexCount], fields);
}

void TDataQuery::ExecuteCreateIndexQuery() {
  // The first open is not exclusive, so an IF NOT EXISTS statement whose index is already present
  // finishes without exclusive use of the table.
  PrepareTargetTable(false);
  TDataCursor& cursor = *FResultTable;
  TIndexDefinition index = FIndexDefinitions[FIndexCount];
  {
    cursor.OpenCursor();
    TCloseCursorScope close(cursor);
    if (FOnlyIfNotExists && cursor.IndexExists(index.IndexName)) return;
  }
  // The inner block has closed the cursor by now, so the new mode applies to the second open.
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  TCloseCursorScope close(cursor);
  // The relays are declared after the closing scope and are therefore destroyed before it, while
  // the cursor is still open.
  TProgressRelay progress(cursor, *this);
  // A unique index over duplicate values fails unless the statement's handler chooses to give
  // up the duplicate records.
  TDataLostRelay lost(cursor, *this, false);
  cursor.AddSecondaryIndex(index, false, true, true);
  // A build that was not stopped is complete. Otherwise the last cause decides the error: a key
  // violation names the index in a NORVIK_KEYVIOL error, and any other cause gives the general
  // message below.
  if (!lost.Stopped()) return;
  if (lost.LastCause() == dlKeyViolation) {
    TErrorArgs args = cursor.Names();
    args.IndexName = index.IndexName;
    RaiseError(NORVIK_KEYVIOL, args);
  }
  ExecuteError("The index " + index.IndexName + " could not be built and was not added to the " +
               cursor.GetProperTableName() + " table");
}

}  // namespace norvik
