// Statement items: the records that parsing a statement fills and that preparation and
// execution complete. A query (TDataQuery, data_query.h) owns them in its lists; each item
// owns its token trees.
//
//   TResultField       one select-list column (also the hidden helper columns of aggregates
//                      nested in expressions)
//   TUpdateField       a target column of INSERT or UPDATE
//   TUpdateValue       a value of INSERT ... VALUES or UPDATE ... SET
//   TOrderByField,     an ORDER BY or GROUP BY item: a column, or a 1-based select-list
//   TGroupByField      position
//   TJoinExpression    one parsed JOIN clause, until preparation turns it into a join
//   TCreateField       a column definition of CREATE TABLE or a column change of ALTER TABLE
//   TCreateIndex,      an index definition of CREATE TABLE, ALTER TABLE or CREATE INDEX, the
//   TCreateIndexField  TEXT INDEX clause, and their columns
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/query_plan_texts.h"

namespace norvik {

class TDataQuery;
class TSourceTable;

// How a result column is computed from the source rows.
enum TResultCalculation : uint8_t {
  rcNone = 0,
  rcSum = 1,
  rcRunSum = 2,
  rcMin = 3,
  rcMax = 4,
  rcAvg = 5,
  rcStdDev = 6,
  rcStdDevSum = 7,
  rcCount = 8,
  rcList = 9,
};

// A result column. An aggregate call nested in a select expression names its hidden helper
// column through the call node's FDataSource, so a column is an expression context.
class TResultField : public TExpContext {
 public:
  explicit TResultField(TDataQuery* Owner) : FDataQuery(Owner) {}

  // Stores Value as the field name when it differs; while no result name is set and Value is
  // not "*", it becomes the result name too.
  void SetFieldName(const std::string& Value);

  TDataQuery* FDataQuery;
  TSourceTable* FSourceTable = nullptr;
  std::string FFieldName;
  // Physical field number in the source table; -1 for the record-ID pseudo-field.
  int32_t FFieldNum = 0;
  std::string FAliasName;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FResultName;
  bool FAutoResultName = true;
  uint16_t FResultNum = 0;
  uint8_t FResultDataType = 0;
  uint8_t FResultSubType = 0;
  uint16_t FResultDataSize = 0;
  uint8_t FResultDataDecimals = 0;
  bool FIsExpression = false;
  TResultCalculation FCalculationType = rcNone;
  uint16_t FCountNum = 0;
  uint16_t FSumNum = 0;
  bool FCountAll = false;
  std::string FListSeparator = ",";
  bool FIsHidden = false;
  bool FIsAggregateExpression = false;
  std::string FExpressionLiteral;
  TExpTree FExpressionTokens;
  // The result-name token (AS name), kept for error positions.
  TExpTree FResultExpressionTokens;
};

class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  TSourceTable* FSourceTable = nullptr;
  std::string FFieldName;
  uint16_t FFieldNum = 0;
  std::string FAliasName;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FExpressionLiteral;
  TExpTree FExpressionTokens;
};

class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  std::string FExpressionLiteral;
  TExpTree FExpressionTokens;
};

class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  std::string FFieldName;
  std::string FAliasName;
  // The 1-based select-list position: written as a number, or found by preparation.
  uint16_t FFieldNum = 0;
  std::string FExpressionLiteral;
  TExpTree FExpressionTokens;
};

class TOrderByField : public TGroupByField {
 public:
  explicit TOrderByField(TDataQuery* Owner) : TGroupByField(Owner) {}

  bool FDescending = false;
};

class TJoinExpression {
 public:
  TJoinExpression(TDataQuery* Owner, TJoinType JoinType, TExpTree NextJoinToken,
                  TSourceTable* TargetTable)
      : FDataQuery(Owner),
        FJoinType(JoinType),
        FTargetTable(TargetTable),
        FJoinTokens(std::move(NextJoinToken)) {}

  TDataQuery* FDataQuery;
  TJoinType FJoinType;
  // The table named after JOIN; owned by the query's source tables.
  TSourceTable* FTargetTable;
  // The ON condition.
  TExpTree FJoinTokens;
};

class TCreateField {
 public:
  explicit TCreateField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  std::string FFieldName;
  // REDEFINE: the new name, when one is given.
  std::string FNewFieldName;
  uint16_t FFieldNum = 0;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  // Characters of string types, bytes of BYTES and VARBYTES, otherwise 0.
  uint16_t FLength = 0;
  uint8_t FDecimals = 0;
  std::string FDescription;
  bool FDescriptionSet = false;
  bool FRequired = false;
  bool FRequiredSet = false;
  // 0 no change, 1 lower, 2 upper.
  uint8_t FCharCase = 0;
  bool FCharCaseSet = false;
  uint8_t FCompression = 0;
  bool FCompressionSet = false;
  std::string FMinimumValue;
  bool FMinimumValueSet = false;
  std::string FMaximumValue;
  bool FMaximumValueSet = false;
  std::string FDefaultValue;
  bool FDefaultValueSet = false;
  bool FAddField = false;
  bool FRedefineField = false;
  bool FDropField = false;
  // AT position; 0 when not given.
  uint16_t FAtPos = 0;
  std::string FExpressionLiteral;
  // The column token; it also carries the parsed type (and its length and scale arguments).
  TExpTree FExpressionTokens;
  std::string FNewExpressionLiteral;
  TExpTree FNewExpressionTokens;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
};

class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  std::string FFieldName;
  bool FDescending = false;
  std::string FExpressionLiteral;
  TExpTree FExpressionTokens;
};

class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  // Empty for a primary key.
  std::string FIndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> FFieldsList;
  bool FUnique = false;
  bool FCaseInsensitive = false;
  // 0 none, 1 duplicate bytes, 2 trailing bytes, 3 full.
  uint8_t FCompressionLevel = 0;
  bool FNoKeyStats = false;
  // The ALTER TABLE action on the primary key.
  bool FAddIndex = false;
  bool FRedefineIndex = false;
  bool FDropIndex = false;
  bool FTextIndex = false;
  // Position of the clause, for the errors of preparation.
  int32_t FLine = 0;
  int32_t FColumn = 0;
};

}  // namespace norvik
