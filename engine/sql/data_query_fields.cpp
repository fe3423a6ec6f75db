// The column callbacks of a query: at verification a column of a WHERE, scan or join
// condition is resolved to its source table and takes the field's type; at evaluation it
// reads its value from the current row of that table.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"

namespace norvik {

namespace {

// Resolves Token in Query's source tables and describes it from the table's field.
bool DescribeSourceColumn(TDataQuery& Query, TExpToken* Token) {
  int32_t number = 0;
  TSourceTable* table =
      Query.FindSourceTableForField(Token->FSourceAlias, Token->FFieldName, number, false);
  Token->FDataSource = table;
  if (!table) return false;
  const TFieldDefinition* field =
      table->FDataCursor->GetPhysicalFieldDefinition(static_cast<uint16_t>(number));
  if (!field) return false;
  Token->FFieldNumber = static_cast<uint16_t>(number);
  Token->FSourceAlias = table->FAliasName;
  Token->FDataType = field->DataType;
  Token->FSubType = field->SubType;
  Token->SetDataSize(field->DataSize);
  Token->FDataDecimals = field->DataDecimals;
  return true;
}

}  // namespace

bool TDataQuery::VerifyWhereExpressionFieldData(TExpContext* ClientData, TExpToken* Token) {
  auto* client = dynamic_cast<TDataQuery*>(ClientData);
  auto* query = dynamic_cast<TDataQuery*>(Token->FSourceObject);
  if (!query) query = client;
  if (!query) return false;
  const bool subSelect = query != client && query->FSubSelectType == stSubSelect;
  if (subSelect && !query->FResultFields.empty()) {
    const TResultField& column = *query->FResultFields.front();
    if (!query->FLiveResult) {
      // A canned sub-select's column is its result column, whatever table it came from.
      Token->FDataSource = nullptr;
      Token->FSourceAlias = column.FAliasName;
      Token->FFieldNumber = column.FResultNum;
      Token->FFieldName = column.FResultName;
      Token->FDataType = column.FDataType;
      Token->FSubType = column.FSubType;
      Token->SetDataSize(column.FDataSize);
      Token->FDataDecimals = column.FDataDecimals;
      return true;
    }
    Token->FFieldName = column.FFieldName;
  }
  return DescribeSourceColumn(*query, Token);
}

bool TDataQuery::EvaluateExpressionFieldData(TExpContext* ClientData, const uint8_t* RecordBuffer,
                                             TExpToken* Token) {
  (void)ClientData;
  (void)RecordBuffer;
  // Verification resolved the column to its source table, which reads it from its current row.
  if (!Token->FDataSource || !Token->FDataSource->ReadCurrentFieldValue(*Token))
    Token->FIsNull = true;
  return true;
}

}  // namespace norvik
