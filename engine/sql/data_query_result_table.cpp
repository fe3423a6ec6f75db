// Where a query's result (or target) table lives, and the canned result table itself.
//
// The canned result table of a SELECT:
//
//   field numbers        what they hold
//   -------------------  ------------------------------------------------------------------
//   1 .. n               the result columns in select-list order (hidden aggregate helpers
//                        of expressions last among them)
//   n+1 ..               per AVG column a hidden INTEGER "Sys__Avg__Count<k>"; per STDDEV
//                        column a hidden INTEGER "Sys__StdDev__Count<k>" and a hidden FLOAT
//                        "Sys__StdDev__Sum<k>" (k: the helper's own field number)
//   last                 with an INTERSECT part, a hidden BOOLEAN "Sys__Intersect__Mark<k>"
//
//   index slot   name        key
//   ----------   ----------  ---------------------------------------------------------------
//   0 (primary)  -           ORDER BY columns + record ID; without ORDER BY the columns that
//                            copy the first table's primary key fields + record ID (or the
//                            grouping columns + record ID for grouped rows)
//   secondary    "GroupBy"   the GROUP BY columns (grouped rows, not the single aggregate row)
//   secondary    "Distinct"  the record hash (DISTINCT rows)
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/path_helpers.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

// Fields of the canned table's primary key that ORDER BY or the source's key give it.
constexpr size_t kMaxOrderKeyFields = 127;
constexpr size_t kMaxGroupKeyFields = 128;

TFieldDefinition HiddenColumn(const std::string& Name, uint8_t DataType, uint16_t Number) {
  TFieldDefinition field;
  field.FieldNum = Number;
  field.FieldName = Name + std::to_string(Number);
  field.DataType = DataType;
  field.Hidden = true;
  return field;
}

}  // namespace

void TDataQuery::AssignResultTableParams() {
  TDataSession& session = GetDataSession();
  const std::string name = ConvertSlashes(FResultTableName);
  const bool keepOpen = GetDataDirectory().GetKeepTablesOpen();
  std::string tableName;
  if (name.empty()) {
    FResultDataDirectory =
        session.OpenDataDirectory("", session.GetPrivateDirectory(), false, false, false);
    FResultTable = new TDataCursor(FResultDataDirectory);
    tableName = StripFilePathAndExtension(FResultDataDirectory->GetTempDataTableName(),
                                          DataEngine().FDataExtension);
    FResultTable->SetTableName(tableName);
    FResultTable->SetErrorTableName("query (" + tableName + ")");
    FResultTable->SetTemporary(true);
    // The result is read through this cursor alone and made again by every execution.
    FResultTable->SetKeepWritesInMemory(true);
    return;
  }
  tableName = StripFilePathAndExtension(name, DataEngine().FDataExtension);
  const auto openServerDatabase = [&](const std::string& database, const std::string& path) {
    FResultDataDirectory = session.OpenDataDirectory(database, path, keepOpen, false, true);
    int32_t rights = 0;
    session.DoGetRights(database, rights);
    FResultDataDirectory->SetServerRights(rights);
    CheckResultRights(*FResultDataDirectory);
  };
  if (ContainsDirectory(name)) {
    const std::string directory(ExtractFilePath(name));
    if (session.GetIsServer()) {
      const std::string database = RemoveAllBS(directory);
      std::string path;
      session.DoGetPath(database, path);
      openServerDatabase(database, path);
    } else if (MemoryDirectory(directory)) {
      std::string path;
      session.DoGetPath(std::string(MEMORY_DATABASE_NAME), path);
      FResultDataDirectory = session.OpenDataDirectory(std::string(MEMORY_DATABASE_NAME), path,
                                                       keepOpen, false, false);
    } else {
      FResultDataDirectory =
          session.OpenDataDirectory("", RemoveAllTrailingBS(directory), keepOpen, false, false);
    }
  } else if (session.GetIsServer()) {
    // The statement's own database, where it already lives.
    openServerDatabase(GetDataDirectory().GetName(), GetDataDirectory().GetDirectory());
  } else {
    const TDataDirectory& own = GetDataDirectory();
    FResultDataDirectory =
        session.OpenDataDirectory(own.GetName(), own.GetDirectory(), keepOpen, false, false);
  }
  FResultTable = new TDataCursor(FResultDataDirectory);
  FResultTable->SetTableName(tableName);
}

void TDataQuery::CreateResultTable() {
  TTableStructure structure;
  std::vector<TFieldDefinition>& fields = structure.FieldDefinitions;
  if (FIdentityOnly) {
    TFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "Identity";
    field.DataType = TYPE_INT32;
    fields.push_back(field);
  }
  int32_t blockSize = FBlobBlockSize;
  const bool server = GetDataSession().GetIsServer();
  for (const std::unique_ptr<TResultField>& column : FResultFields) {
    TFieldDefinition field;
    if (!column->FIsExpression && column->FCalculationType == rcNone && column->FSourceTable &&
        column->FFieldNum < 0) {
      // A copy of the record ID is a plain integer column.
      field.DataType = TYPE_INT32;
    } else if (!column->FIsExpression && column->FCalculationType == rcNone &&
               column->FSourceTable) {
      TDataCursor& source = *column->FSourceTable->FDataCursor;
      field = *source.GetPhysicalFieldDefinition(static_cast<uint16_t>(column->FFieldNum));
      field.FieldOrigin =
          (column->FSourceTable->FTableName + "." + field.FieldName).substr(0, MAX_FIELDTEXT_SIZE);
      const TDataDirectory& directory = source.GetDataDirectory();
      field.FieldDatabaseOrigin =
          (server ? directory.GetName() : directory.GetDirectory()).substr(0, MAX_FIELDTEXT_SIZE);
      // A copied autoincrement column keeps the values it is given.
      if (field.SubType == SUBTYPE_AUTOINC) field.SubType = SUBTYPE_UNKNOWN;
      blockSize = std::max(blockSize, source.GetBlobBlockSize());
    } else {
      field.DataType = column->FResultDataType;
      field.SubType = column->FResultSubType;
      if (field.DataType == TYPE_ZSTRING) field.Length = column->FResultDataSize - 1;
      if (field.DataType == TYPE_BYTES || field.DataType == TYPE_VARBYTES)
        field.Length = column->FResultDataSize;
      if (field.DataType == TYPE_BCD) field.Decimals = column->FResultDataDecimals;
    }
    field.FieldNum = column->FResultNum;
    field.FieldName = column->FResultName.substr(0, MAX_FIELDNAME_SIZE);
    field.Hidden = column->FIsHidden;
    field.Required = false;
    field.CharCase = NO_CHANGE;
    field.Minimum.clear();
    field.Maximum.clear();
    field.Default.clear();
    field.Compression = 0;
    field.ExpressionField = false;
    field.ExpressionTokens = nullptr;
    field.Offset = 0;
    fields.push_back(std::move(field));
  }
  const auto next = [&] { return static_cast<uint16_t>(fields.size() + 1); };
  for (const std::unique_ptr<TResultField>& column : FResultFields) {
    if (column->FCalculationType == rcAvg) {
      column->FCountNum = next();
      fields.push_back(HiddenColumn("Sys__Avg__Count", TYPE_INT32, column->FCountNum));
      // Dates and times are summed in 64 bits beside their column, which holds one value.
      column->FSumNum = 0;
      if (column->FResultDataType == TYPE_DATE || column->FResultDataType == TYPE_TIME) {
        column->FSumNum = next();
        fields.push_back(HiddenColumn("Sys__Avg__Sum", TYPE_INT64, column->FSumNum));
      }
    } else if (column->FCalculationType == rcStdDev) {
      column->FCountNum = next();
      fields.push_back(HiddenColumn("Sys__StdDev__Count", TYPE_INT32, column->FCountNum));
      column->FSumNum = next();
      fields.push_back(HiddenColumn("Sys__StdDev__Sum", TYPE_FLOAT, column->FSumNum));
    }
  }
  FIntersectMarkNum = 0;
  for (const std::unique_ptr<TDataQuery>& merge : FMergeQueries) {
    if (merge->FMergeType == mtIntersect || merge->FMergeType == mtIntersectAll) {
      FIntersectMarkNum = next();
      fields.push_back(HiddenColumn("Sys__Intersect__Mark", TYPE_BOOL, FIntersectMarkNum));
      break;
    }
  }

  // Indexes.
  TIndexDefinition& primary = structure.IndexDefinitions[0];
  primary.KeyUnique = true;
  primary.KeyCompressionType = icFull;
  uint8_t keyCount = 0;
  const bool grouped = FGroupedResult && !FSingleRowResult;
  if (!FOrderByFields.empty()) {
    primary.KeyCaseInsensitive = FOrderByCaseInsensitive;
    bool allDescending = true;
    for (size_t i = 0; i < FOrderByFields.size() && i < kMaxOrderKeyFields; ++i) {
      primary.KeyFields[keyCount] = FOrderByFields[i]->FFieldNum;
      primary.KeyDescendingFields[keyCount++] = FOrderByFields[i]->FDescending;
      allDescending = allDescending && FOrderByFields[i]->FDescending;
    }
    primary.KeyDescending = allDescending;
  } else if (grouped) {
    for (size_t i = 0; i < FGroupByFields.size() && i < kMaxGroupKeyFields - 1; ++i)
      primary.KeyFields[keyCount++] = FGroupByFields[i]->FFieldNum;
  } else if (!FSourceTables.empty()) {
    TDataCursor& source = *GetMasterSourceTable()->FDataCursor;
    const TIndexDefinition& key = source.GetIndexDefinition(0);
    for (uint8_t k = 0; k < key.KeyFieldCount && keyCount < kMaxOrderKeyFields; ++k) {
      for (const std::unique_ptr<TResultField>& column : FResultFields) {
        if (column->FIsExpression || column->FCalculationType != rcNone ||
            column->FSourceTable != GetMasterSourceTable() || column->FFieldNum < 1 ||
            static_cast<uint16_t>(column->FFieldNum) != key.KeyFields[k] ||
            column->FResultDataType == TYPE_BLOB)
          continue;
        primary.KeyFields[keyCount] = column->FResultNum;
        primary.KeyDescendingFields[keyCount++] = key.KeyDescendingFields[k];
        break;
      }
    }
    primary.KeyDescending = key.KeyDescending && keyCount > 0;
    primary.KeyCaseInsensitive = key.KeyCaseInsensitive;
  }
  if (keyCount == 0) {
    primary = AutoPrimaryIndex();
  } else {
    primary.KeyFields[keyCount++] = RECORDID_FIELD_NUM;
    primary.KeyFieldCount = keyCount;
  }
  int indexes = 0;
  if (grouped) {
    TIndexDefinition& group = structure.IndexDefinitions[++indexes];
    group.IndexName = "GroupBy";
    group.KeyCompressionType = icFull;
    for (size_t i = 0; i < FGroupByFields.size() && i < kMaxGroupKeyFields; ++i)
      group.KeyFields[group.KeyFieldCount++] = FGroupByFields[i]->FFieldNum;
  } else if (FDistinctResult) {
    TIndexDefinition& distinct = structure.IndexDefinitions[++indexes];
    distinct.IndexName = "Distinct";
    distinct.KeyCompressionType = icDuplicateByte;
    distinct.KeyFields[distinct.KeyFieldCount++] = RECORDHASH_FIELD_NUM;
  }
  structure.NumberOfIndexes = indexes;
  structure.NewBlobBlockSize = blockSize;
  structure.NewIndexPageSize =
      TDataCursor::GetMaxPageSize(fields, indexes, structure.IndexDefinitions);
  structure.NewLocaleID = FLocaleID;
  structure.NewUserMajorVersion = FUserMajorVersion;
  structure.NewUserMinorVersion = FUserMinorVersion;
  structure.NewDescription = FDescription;
  structure.NewEncrypted = FEncrypted;
  structure.NewPassword = FEncryptionPassword;

  TDataCursor& result = *FResultTable;
  result.SetExclusive(true);
  result.SetResultSet(true);
  result.SetSuppressTriggers(true);
  // A password the session does not know is known to it while the table is made.
  TDataSession& session = GetDataSession();
  const bool addPassword =
      FEncrypted && !FEncryptionPassword.empty() && !session.CheckForPassword(FEncryptionPassword);
  if (addPassword) session.AddPassword(FEncryptionPassword);
  struct TPasswordScope {
    TDataSession& Session;
    const std::string& Password;
    bool Added;
    ~TPasswordScope() {
      if (Added) Session.DeletePassword(Password);
    }
  } password{session, FEncryptionPassword, addPassword};
  // A temporary table may replace a left-over one of its name; a named result never replaces
  // an existing table.
  result.CreateTable(structure, result.IsTemporary(), true);
}

}  // namespace norvik
