// Test helpers for evaluating expressions: a fake record of typed fields that serves as the
// verifier's and the evaluator's client data (counting every field read), a fake sub-query,
// and short ways to parse, verify and evaluate a text and to describe a node's value.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/custom_functions.h"

namespace norvik::testing {

// One field of the fake record: its type and its current value in native form.
struct TFakeField {
  uint16_t Number = 0;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t DataSize = 0;  // the declared size; a memo's value has its own
  uint8_t Decimals = 0;
  std::vector<uint8_t> Value;
  bool IsNull = true;
  int Reads = 0;
};

// A record with these fields, all NULL at first:
//   A INTEGER, B INTEGER, S SMALLINT, W WORD, L LARGEINT, F FLOAT, C BCD(2), C4 BCD(4),
//   N VARCHAR(20), N2 VARCHAR(20), LN VARCHAR(600), FX CHAR(10), M and M2 memos, G graphic,
//   D and D2 DATE, T TIME, TS TIMESTAMP, OK BOOLEAN, BY BYTES(4), VB VARBYTES(4).
// Field nodes are resolved by name when verified and read by number when evaluated; the
// reader refuses a number it does not have and a node whose type differs from the field's.
// The column node of a sub-select is an INTEGER.
// As a data source it answers text searches (every blank-separated word of the search text
// occurs in the field's text) and the last autoincrement value.
class TFakeRecord : public TExpContext {
 public:
  TFakeRecord();

  // Sets a field from the ANSI text of its value (strings and memos take the text itself).
  void Set(const std::string& Name, std::string_view Text);
  void SetNull(const std::string& Name);
  TFakeField& Field(const std::string& Name);

  int Reads(const std::string& Name);
  void ResetReads();

  bool TextSearch(const TExpToken& Field, std::string_view SearchText) override;
  int32_t TextOccurs(const TExpToken& Field, std::string_view SearchText) override;
  int32_t GetLastAutoIncID() override { return FLastAutoInc; }
  std::string GetTableName() const override { return "Items"; }

  static bool VerifyField(TExpContext* ClientData, TExpToken* Token);
  static bool ReadField(TExpContext* ClientData, const uint8_t* RecordBuffer, TExpToken* Token);

  int32_t FLastAutoInc = 0;

 private:
  std::map<std::string, TFakeField> FFields;  // by upper-case name
};

// A sub-select's query over one column of integers; counts how often it is asked. Its parse
// consumes the text up to the closing parenthesis.
class TFakeSubQuery : public TExpContext {
 public:
  explicit TFakeSubQuery(std::vector<int32_t> Values) : FValues(std::move(Values)) {}
  void ParseSubSelect(TExpressionParser& Parser, TExpContext* CallingQuery) override;
  int64_t CountSubSelectMatches(TExpToken* SubSelectToken) override;
  int FCalls = 0;

 private:
  std::vector<int32_t> FValues;
};

// A statement that owns one sub-select query.
class TFakeStatement : public TExpContext {
 public:
  explicit TFakeStatement(TFakeSubQuery& Query) : FQuery(Query) {}
  TExpContext* CreateSubSelect(TExpContext* ContextQuery) override { return &FQuery; }

 private:
  TFakeSubQuery& FQuery;
};

// Parses Text with the SQL-like options (extended predicates, parameters; sub-selects and
// aggregates when an owner is given) and verifies it against the record without turning lone
// booleans into comparisons.
TExpTree PrepareExpression(std::string_view Text, TFakeRecord& Record,
                           TCustomFunctionHost* Functions = nullptr, TExpContext* Owner = nullptr);

// Evaluates a tree over the record.
void EvaluateOver(TExpToken* Tree, TFakeRecord& Record, TCustomFunctionHost* Functions = nullptr);

// Prepares and evaluates Text over the record and describes the root's value.
std::string EvaluateText(std::string_view Text, TFakeRecord& Record,
                         TCustomFunctionHost* Functions = nullptr);

// An expression text and the description of its value (DescribeValue).
struct TEvalCase {
  const char* Text;
  std::string Value;
};

// A fixture over a fake record whose values the test sets: Check evaluates each case's text
// over the record and expects its value.
class TFakeRecordTest : public ::testing::Test {
 protected:
  void Check(std::initializer_list<TEvalCase> cases) {
    for (const TEvalCase& c : cases) EXPECT_EQ(EvaluateText(c.Text, Record), c.Value) << c.Text;
  }

  TFakeRecord Record;
};

// A node's value as "TYPE value": "NULL", "TRUE", "INTEGER 7", "FLOAT 3.5", "BCD 3.5",
// "'text'", "MEMO 'text'", "DATE 2024-01-31", "TIME 10:20:30.4",
// "TIMESTAMP 2024-01-31 10:20", "BYTES 61620000".
std::string DescribeValue(const TExpToken& Token);

}  // namespace norvik::testing
