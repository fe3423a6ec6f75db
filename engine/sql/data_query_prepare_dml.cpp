// Preparing INSERT, UPDATE and DELETE: the target (the first source table) and the other
// source tables opened, the joins and WHERE of UPDATE and DELETE planned as for a SELECT, the
// target columns resolved and the values checked against them.
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/storage/data_session.h"

namespace norvik {

namespace {

constexpr const char* kOnlyTargetColumns =
    "Only columns from the table being updated can be assigned a value";
// The text as the engine has always given it.
constexpr const char* kColumnCountMismatch =
    "The number of columns must match match the number of values";

}  // namespace

// PrepareQuery prepares the sub-queries first, so the columns of an INSERT ... SELECT are already
// named and typed here. Its values must be built before VerifyUpdateFields, which compares the
// number of columns with FUpdateValues; VerifyUpdateValues then pairs the two lists by index.
void TDataQuery::PrepareInsertQuery() {
  OpenSourceTables();
  InitializeSourceRecordBuffers();
  FTargetTable = GetMasterSourceTable();
  TSourceTable& target = *FTargetTable;
  if (GetDataSession().GetIsServer()) CheckResultRights(*target.FDataDirectory);
  for (const std::unique_ptr<TDataQuery>& query : FSubQueries)
    if (query->FSubSelectType == stInsertSelect) ProcessSubSelectUpdateValues();
  VerifyUpdateFields(true);
  VerifyUpdateValues(true);
  OpenExtraTables();
}

// PrepareDeleteQuery does the work both statements share: tables, target, joins and rights. It
// opens the extra tables for DELETE alone; for UPDATE that waits until the assigned columns and
// values have been verified.
void TDataQuery::PrepareUpdateQuery() {
  PrepareDeleteQuery();
  VerifyUpdateFields(false);
  VerifyUpdateValues(true);
  OpenExtraTables();
}

void TDataQuery::PrepareDeleteQuery() {
  OpenSourceTables();
  InitializeSourceRecordBuffers();
  // Taken before PrepareJoins, since the planning may move the target away from the first place
  // among the source tables.
  FTargetTable = GetMasterSourceTable();
  PrepareJoins();
  TSourceTable& target = *FTargetTable;
  if (GetDataSession().GetIsServer()) CheckResultRights(*target.FDataDirectory);
  if (FQueryType == DELETE_STATEMENT) OpenExtraTables();
}

// Appends one column for each field that is not hidden and keeps its physical number: with field 2
// of 3 hidden, the new columns carry 1 and 3. Types are left unset because VerifyUpdateFields
// reaches the appended columns later in its own loop. The tokens get the star's line and column,
// so an error points at text that stands in the statement.
void TDataQuery::AddAllUpdateFields(TSourceTable& Table, int32_t Line, int32_t Column) {
  TDataCursor& cursor = *Table.FDataCursor;
  for (uint16_t number = 1; number <= cursor.GetPhysicalFieldCount(); ++number) {
    const TFieldDefinition& field = *cursor.GetPhysicalFieldDefinition(number);
    if (field.Hidden) continue;
    auto column = std::make_unique<TUpdateField>(this);
    column->FSourceTable = &Table;
    column->FAliasName = Table.FAliasName;
    column->FFieldName = field.FieldName;
    column->FFieldNum = number;
    column->FExpressionLiteral = field.FieldName;
    column->FExpressionTokens = StarFieldToken(Table, field.FieldName, Line, Column);
    FUpdateFields.push_back(std::move(column));
  }
}

// Binds the assigned columns to physical fields of the target and copies the field's type into
// both the column and its token, which VerifyUpdateValues reads when it checks the value.
// FTargetTable must be set and its cursor open.
void TDataQuery::VerifyUpdateFields(bool AllowStar) {
  TExpressionVerifier& verifier = Verifier();
  TSourceTable* target = FTargetTable;
  for (size_t i = 0; i < FUpdateFields.size();) {
    TUpdateField& column = *FUpdateFields[i];
    TExpToken* token = column.FExpressionTokens.get();
    if (column.FFieldName == "*") {
      if (!AllowStar) verifier.ExpectedTokenTypesError(token, {etFIELD});
      if (FindSourceTable(column.FAliasName) != target)
        verifier.GeneralError(token, kOnlyTargetColumns);
      // Copied first, because the erase destroys the column that owns this token. The expansion
      // goes to the end of the list and i stays put, so the loop goes on to resolve the new
      // columns like the others.
      const int32_t line = token->FLine;
      const int32_t position = token->FColumn;
      FUpdateFields.erase(FUpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
      AddAllUpdateFields(*target, line, position);
      continue;
    }
    // An unqualified name is the target's column when the target has one, wherever the join
    // planning put the target among the source tables.
    int32_t number = column.FAliasName.empty() ? target->FindField(column.FFieldName) : 0;
    // When the target lacks the name, the search covers the other source tables too, so a column
    // of a joined table is reported as not assignable instead of as unknown.
    TSourceTable* table =
        number > 0 ? target
                   : FindSourceTableForField(column.FAliasName, column.FFieldName, number, false);
    if (!table) verifier.ExpectedTokenTypesError(token, {etFIELD});
    if (table != target) verifier.GeneralError(token, kOnlyTargetColumns);
    const TFieldDefinition& field =
        *table->FDataCursor->GetPhysicalFieldDefinition(static_cast<uint16_t>(number));
    column.FSourceTable = table;
    column.FAliasName = table->FAliasName;
    column.FFieldName = field.FieldName;
    column.FFieldNum = static_cast<uint16_t>(number);
    column.FDataType = field.DataType;
    column.FSubType = field.SubType;
    column.FDataSize = static_cast<uint16_t>(field.DataSize);
    column.FDataDecimals = field.DataDecimals;
    token->FDataSource = table;
    token->FSourceAlias = table->FAliasName;
    token->FFieldName = field.FieldName;
    token->FFieldNumber = column.FFieldNum;
    token->FDataType = field.DataType;
    token->FSubType = field.SubType;
    token->SetDataSize(field.DataSize);
    token->FDataDecimals = field.DataDecimals;
    ++i;
  }
  if (FUpdateFields.size() < FUpdateValues.size()) {
    verifier.GeneralError(FUpdateFields.back()->FExpressionTokens.get(), kColumnCountMismatch);
  }
  // Points at the first column without a value: with three columns and two values, index 2 is the
  // third column.
  if (FUpdateFields.size() > FUpdateValues.size()) {
    verifier.GeneralError(FUpdateFields[FUpdateValues.size()]->FExpressionTokens.get(),
                          kColumnCountMismatch);
  }
  for (const std::unique_ptr<TUpdateField>& column : FUpdateFields)
    if (column->FDataType == TYPE_BLOB) FHasBlobFields = true;
}

// Relies on VerifyUpdateFields having found both lists equally long and having typed the column
// tokens, since value i is checked against column i. The values of an INSERT ... SELECT skip
// VerifyExpression, as ProcessSubSelectUpdateValues has already typed their tokens.
void TDataQuery::VerifyUpdateValues(bool AllowUnknownTypes) {
  TExpressionVerifier& verifier = Verifier();
  const bool insertSelect = FQueryType == INSERT_STATEMENT && !FSubQueries.empty();
  for (size_t i = 0; i < FUpdateValues.size(); ++i) {
    TExpToken* value = FUpdateValues[i]->FExpressionTokens.get();
    TExpToken* column = FUpdateFields[i]->FExpressionTokens.get();
    if (FQueryType == INSERT_STATEMENT && !insertSelect) {
      // A row of VALUES is computed before any row exists: a column has nothing to read.
      if (TExpToken* field = GetFieldToken(value)) verifier.CheckConstantTokenType(field);
      verifier.SetFieldCallback(this, nullptr);
      verifier.VerifyExpression(value, false, AllowUnknownTypes);
    } else if (!insertSelect) {
      // An UPDATE value may read columns, so names in it are resolved by the same callback that
      // serves the WHERE clause.
      verifier.SetFieldCallback(this, VerifyWhereExpressionFieldData);
      verifier.VerifyExpression(value, false, AllowUnknownTypes);
    }
    verifier.VerifyDateTimeLiteral(column, value);
    verifier.CheckArgumentTypes(column, value, AllowUnknownTypes);
  }
}

// Builds one value for each visible column of the SELECT, in select-list order. Hidden columns are
// skipped so that they do not count against the target's columns: a SELECT with two visible
// columns and one hidden yields two values, reading result columns 1 and 2.
void TDataQuery::ProcessSubSelectUpdateValues() {
  TDataQuery* select = nullptr;
  for (const std::unique_ptr<TDataQuery>& query : FSubQueries)
    if (query->FSubSelectType == stInsertSelect) select = query.get();
  if (!select) return;
  FUpdateValues.clear();
  for (const std::unique_ptr<TResultField>& column : select->FResultFields) {
    if (column->FIsHidden) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->FExpressionLiteral = column->FExpressionLiteral;
    // The value is read from the SELECT's result row; the token carries its type for the
    // checks against the target column.
    TExpTree token(new TExpToken());
    token->FTokenType = etFIELD;
    token->FTokenOperator = eoFIELD;
    token->FSourceObject = select;
    token->FFieldName = column->FResultName;
    token->FTokenLiteral = column->FExpressionLiteral;
    token->FFieldNumber = column->FResultNum;
    token->FDataType = column->FResultDataType;
    token->FSubType = column->FResultSubType;
    token->SetDataSize(column->FResultDataSize);
    token->FDataDecimals = column->FResultDataDecimals;
    if (column->FExpressionTokens) {
      token->FLine = column->FExpressionTokens->FLine;
      token->FColumn = column->FExpressionTokens->FColumn;
    }
    value->FExpressionTokens = std::move(token);
    FUpdateValues.push_back(std::move(value));
  }
}

}  // namespace norvik
