// ALTER TABLE: preparation applies the statement's clauses to copies of the table's field and
// index definitions, in the order written; execution hands the result to the cursor's alter,
// which rebuilds as little as the changes need.
//
// A field definition's FieldNum tells the alter where its values come from: kept fields keep
// their numbers, added ones get numbers above every old one, so a dropped field's number is
// carried by no definition.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/expr/exp_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/target_callbacks.h"
#include "engine/storage/data_directory.h"

namespace norvik {

namespace {

using TFieldList = std::vector<TFieldDefinition>;

TFieldList::iterator FindField(TFieldList& Fields, const std::string& Name) {
  return std::find_if(Fields.begin(), Fields.end(), [&](const TFieldDefinition& field) {
    return SameFieldName(field.FieldName, Name);
  });
}

// Gives a column the type written in its clause.
void SetFieldType(TFieldDefinition& Field, const TCreateField& Column) {
  Field.DataType = Column.FDataType;
  Field.SubType = Column.FSubType;
  Field.Length = 0;
  Field.Decimals = 0;
  if (Column.FDataType == TYPE_ZSTRING || Column.FDataType == TYPE_BYTES ||
      Column.FDataType == TYPE_VARBYTES) {
    Field.Length = Column.FLength;
  }
  if (Column.FDataType == TYPE_BCD) Field.Decimals = Column.FDecimals;
}

// Applies the attribute clauses given for a column; true when any was given.
bool SetFieldAttributes(TFieldDefinition& Field, const TCreateField& Column) {
  bool changed = false;
  if (Column.FDescriptionSet) {
    Field.Description = Column.FDescription.substr(0, MAX_FIELDTEXT_SIZE);
    changed = true;
  }
  if (Column.FCharCaseSet) {
    Field.CharCase = Column.FCharCase;
    changed = true;
  }
  if (Column.FRequiredSet) {
    Field.Required = Column.FRequired;
    changed = true;
  }
  if (Column.FDefaultValueSet) {
    Field.Default = Column.FDefaultValue.substr(0, MAX_FIELDTEXT_SIZE);
    changed = true;
  }
  if (Column.FMinimumValueSet) {
    Field.Minimum = Column.FMinimumValue.substr(0, MAX_FIELDTEXT_SIZE);
    changed = true;
  }
  if (Column.FMaximumValueSet) {
    Field.Maximum = Column.FMaximumValue.substr(0, MAX_FIELDTEXT_SIZE);
    changed = true;
  }
  if (Column.FCompressionSet) {
    Field.Compression = Column.FCompression;
    changed = true;
  }
  return changed;
}

}  // namespace

void TDataQuery::PrepareAlterTableQuery() {
  AssignResultTableParams();
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  if (PrepareTargetTable(true)) return;
  TDataCursor& cursor = *FResultTable;
  cursor.SetSystemOpen(true);
  cursor.OpenCursor();
  TCloseCursorScope close(cursor);

  // Table options: given ones change the table, the others keep its values.
  if (FEncryptedSet) {
    FStructureAltered = true;
  } else {
    FEncrypted = cursor.GetEncrypted();
    FEncryptionPassword = FEncrypted ? cursor.GetPassword() : std::string();
  }
  const auto keep = [this](bool Given, auto& Value, auto Current) {
    if (Given)
      FStructureAltered = true;
    else
      Value = Current;
  };
  keep(FLocaleIDSet, FLocaleID, cursor.GetLocaleID());
  keep(FIndexPageSizeSet, FIndexPageSize, cursor.GetIndexPageSize());
  keep(FBlobBlockSizeSet, FBlobBlockSize, cursor.GetBlobBlockSize());
  keep(FDescriptionSet, FDescription, cursor.GetDescription());
  keep(FUserMajorVersionSet, FUserMajorVersion, cursor.GetUserMajorVersion());
  keep(FUserMinorVersionSet, FUserMinorVersion, cursor.GetUserMinorVersion());
  if (FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet) FStructureAltered = true;

  // The fields as they are, up to the first hidden one.
  uint16_t highest = 0;
  const uint16_t count = cursor.GetPhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = *cursor.GetPhysicalFieldDefinitionByPos(position);
    if (field.Hidden) break;
    FFieldDefinitions.push_back(field);
    highest = std::max(highest, field.FieldNum);
  }
  for (const std::unique_ptr<TCreateField>& column : FCreateFields) {
    if (column->FAddField) {
      if (FindField(FFieldDefinitions, column->FFieldName) != FFieldDefinitions.end()) {
        if (column->FOnlyIfNotExists) continue;
        Verifier().GeneralError(column->FExpressionTokens.get(),
                                "Duplicate " + column->FFieldName + " column not allowed");
      }
      if (FFieldDefinitions.size() >= MAX_QUERY_FIELDS || highest == UINT16_MAX - 2) {
        Verifier().GeneralError(
            column->FExpressionTokens.get(),
            "Maximum number of columns (" + std::to_string(MAX_QUERY_FIELDS) + ") exceeded");
      }
      TFieldDefinition field;
      field.FieldNum = ++highest;
      field.FieldName = column->FFieldName.substr(0, MAX_FIELDNAME_SIZE);
      SetFieldType(field, *column);
      SetFieldAttributes(field, *column);
      const size_t at = column->FAtPos;
      if (at > 0 && at <= FFieldDefinitions.size())
        FFieldDefinitions.insert(FFieldDefinitions.begin() + static_cast<ptrdiff_t>(at - 1), field);
      else
        FFieldDefinitions.push_back(field);
      FStructureAltered = true;
      continue;
    }
    auto found = FindField(FFieldDefinitions, column->FFieldName);
    if (found == FFieldDefinitions.end()) {
      if (column->FOnlyIfExists) continue;
      Verifier().ExpectedTokenTypesError(column->FExpressionTokens.get(), {etFIELD});
    }
    if (column->FDropField) {
      FFieldDefinitions.erase(found);
      FStructureAltered = true;
      continue;
    }
    if (column->FAtPos > 0) {
      TFieldDefinition moved = *found;
      FFieldDefinitions.erase(found);
      const size_t at = std::min<size_t>(column->FAtPos, FFieldDefinitions.size() + 1);
      found = FFieldDefinitions.insert(FFieldDefinitions.begin() + static_cast<ptrdiff_t>(at - 1),
                                       moved);
      FStructureAltered = true;
    }
    if (column->FDataType != 0) {
      SetFieldType(*found, *column);
      FStructureAltered = true;
    }
    if (!column->FNewFieldName.empty()) {
      found->FieldName = column->FNewFieldName.substr(0, MAX_FIELDNAME_SIZE);
      FStructureAltered = true;
    }
    if (SetFieldAttributes(*found, *column)) FStructureAltered = true;
  }

  // Indexes: the table's, then the primary key clauses.
  FIndexCount = cursor.GetIndexCount();
  for (int slot = 0; slot <= FIndexCount; ++slot)
    FIndexDefinitions[slot] = cursor.GetIndexDefinition(slot);
  bool primaryDropped = false;
  for (const std::unique_ptr<TCreateIndex>& clause : FCreateIndexes) {
    FStructureAltered = true;
    if (clause->FDropIndex) {
      FIndexDefinitions[0] = AutoPrimaryIndex();
      primaryDropped = true;
      continue;
    }
    if (clause->FAddIndex && !primaryDropped && !IsAutoPrimaryIndex(cursor.GetIndexDefinition(0))) {
      Verifier().GeneralError(clause->FLine, clause->FColumn,
                              "Cannot REDEFINE an existing primary index using the ADD keyword");
    }
    FIndexDefinitions[0] = BuildIndexDefinition(*clause, FFieldDefinitions);
  }
  FIndexDefinitions[TEXT_INDEX_POS] = cursor.GetIndexDefinition(TEXT_INDEX_POS);
  if (FCreateTextIndex) {
    FIndexDefinitions[TEXT_INDEX_POS] = BuildTextIndexDefinition(FFieldDefinitions);
    FStructureAltered = true;
  }
}

void TDataQuery::ExecuteAlterTableQuery() {
  if (PrepareTargetTable(true) || !FStructureAltered) return;
  TDataCursor& cursor = *FResultTable;
  TTableStructure structure = BuildTableStructure();
  TProgressRelay progress(cursor, *this);
  // Records that cannot be carried over are given up unless the statement's handler stops
  // the alter; stopped, the table stays as it was.
  TDataLostRelay lost(cursor, *this, true);
  cursor.AlterTable(structure, FNoBackups, true, true);
  if (lost.Stopped()) {
    ExecuteError("The alteration of the " + cursor.GetProperTableName() +
                 " table was stopped because data would be lost, and the table was not changed");
  }
}

}  // namespace norvik
