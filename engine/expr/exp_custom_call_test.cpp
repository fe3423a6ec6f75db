/*
 * Checks how a custom function call leaves the evaluator and how its answer comes back. A
 * recording host stands in for the engine: it copies the name, field definitions and record it
 * receives, then returns a value, returns nothing or throws, as FAnswer says. The fixture declares
 * three functions and fills the record; the tests prepare an expression, evaluate it and inspect
 * what the host recorded, the node's final value or both. Preparation needs the host to resolve
 * the function, and evaluation needs it to make the call.
 */
#include "engine/expr/exp_custom_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/expr/exp_eval_testutil.h"
#include "engine/expr/exp_testutil.h"
#include "engine/expr/exp_value.h"
#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeValue;
using testing::EvaluateOver;
using testing::PrepareExpression;
using testing::TFakeRecord;

// Custom functions that record their last call and answer as told.
class TRecordingFunctions : public testing::TFakeCustomFunctions {
 public:
  // Nothing is a missing answer (nullopt), which differs from Value with an empty FResult; an
  // INTEGER function must end as NULL in both cases.
  enum class TAnswer { Value, Nothing, EngineError, OtherError };

  // Counts the lookup and lets the base class answer, so a test can tell whether a node reuses the
  // definition it already holds.
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view Name) const override {
    ++FLookups;
    return TFakeCustomFunctions::GetFunctionDefinitionByName(Name);
  }

  std::optional<std::vector<uint8_t>> CustomFunction(std::string_view Name, uint16_t Count,
                                                     const TFieldDefinition* Definitions,
                                                     const uint8_t* Values, uint8_t& ResultType,
                                                     uint8_t& ResultSubType) override {
    ++FCalls;
    FName = Name;
    FParams.assign(Definitions, Definitions + Count);
    size_t size = 0;
    // The host is given no record length, so it is derived as the furthest end of a parameter:
    // offset, has-value byte and data. For Tax the last parameter gives 27 + 8 + 1 = 36 bytes.
    for (const TFieldDefinition& p : FParams)
      size = std::max<size_t>(size, p.Offset + p.DataSize + 1);
    // Copied because the checks run after the call has returned.
    FRecord.assign(Values, Values + size);
    switch (FAnswer) {
      case TAnswer::Nothing:
        return std::nullopt;
      case TAnswer::EngineError:
        RaiseError(NORVIK_SQLPARSE, {.Message = "bad call"});
      case TAnswer::OtherError:
        throw std::runtime_error("bad call");
      default:
        return FResult;
    }
  }

  TAnswer FAnswer = TAnswer::Value;
  std::vector<uint8_t> FResult;
  int FCalls = 0;
  // Mutable because the lookup method that counts is const.
  mutable int FLookups = 0;
  std::string FName;
  std::vector<TFieldDefinition> FParams;
  std::vector<uint8_t> FRecord;
};

class ExpressionCustomFunctions : public ::testing::Test {
 protected:
  ExpressionCustomFunctions() {
    Functions.AddFunction("Tax", TYPE_INT32, 0,
                          {{TYPE_INT32, 0}, {TYPE_ZSTRING, 0}, {TYPE_FLOAT, 0}});
    Functions.AddFunction("Echo", TYPE_ZSTRING, 0, {{TYPE_ZSTRING, 0}});
    Functions.AddFunction("Pair", TYPE_INT32, 0, {{TYPE_INT32, 0}, {TYPE_INT32, 0}});
    Record.Set("A", "7");
    // The trailing blanks make it visible that the parameter's copy loses them.
    Record.Set("N", "ab  ");
    // The little-endian bytes of the 32-bit integer 42.
    Functions.FResult = {42, 0, 0, 0};
  }
  TExpTree Evaluated(const std::string& text) {
    TExpTree tree = PrepareExpression(text, Record, &Functions);
    EvaluateOver(tree.get(), Record, &Functions);
    return tree;
  }

  TFakeRecord Record;
  TRecordingFunctions Functions;
};

TEST_F(ExpressionCustomFunctions, ParametersTravelAsFieldDefinitionsAndARecord) {
  TExpTree tree = Evaluated("Tax(A, N, 1.5)");
  EXPECT_EQ(DescribeValue(*tree), "INTEGER 42");
  ASSERT_EQ(Functions.FCalls, 1);
  EXPECT_EQ(Functions.FName, "TAX");
  ASSERT_EQ(Functions.FParams.size(), 3u);
  // Each offset is the previous one plus a has-value byte and the previous size: 0 + 1 + 4 = 5,
  // then 5 + 1 + 21 = 27. The field names start with an underscore because the function node has
  // no data source and the arguments have no qualifier, which leaves the table part empty.
  struct Expected {
    uint16_t Number;
    const char* Name;
    uint8_t Type;
    uint16_t Size;
    uint16_t Offset;
  } expected[] = {{1, "_A_1", TYPE_INT32, 4, 0},
                  {2, "_N_2", TYPE_ZSTRING, 21, 5},
                  {3, "Param_3", TYPE_FLOAT, 8, 27}};
  for (size_t i = 0; i < 3; ++i) {
    const TFieldDefinition& p = Functions.FParams[i];
    EXPECT_EQ(p.FieldNum, expected[i].Number);
    EXPECT_EQ(p.FieldName, expected[i].Name);
    EXPECT_EQ(p.DataType, expected[i].Type);
    EXPECT_EQ(p.DataSize, expected[i].Size);
    EXPECT_EQ(p.Offset, expected[i].Offset);
  }
  // The record, byte by byte: has-value byte, then the value; the string lost its blanks.
  std::vector<uint8_t> record(36, 0);
  // Bytes not set here stay zero, so the comparison also shows that the unused rest of N's 21
  // bytes arrives as zeros.
  record[0] = 1;
  record[1] = 7;
  record[5] = 1;
  record[6] = 'a';
  record[7] = 'b';
  record[27] = 1;
  const double half = 1.5;
  std::memcpy(&record[28], &half, 8);
  EXPECT_EQ(Functions.FRecord, record);

  // With a data source of its own the function sees the tables of its field arguments.
  tree->FDataSource = &Record;
  // Evaluating the same tree again rebuilds the parameters; a constant has no table, so its name
  // stays as it was.
  EvaluateOver(tree.get(), Record, &Functions);
  EXPECT_EQ(Functions.FParams[0].FieldName, "Items_A_1");
  EXPECT_EQ(Functions.FParams[2].FieldName, "Param_3");
}

TEST_F(ExpressionCustomFunctions, HasValueBytes) {
  struct Case {
    const char* Value;  // of N; nullptr for NULL
    uint8_t HasValue;
  } cases[] = {{"x", 1}, {"   ", 0}, {"", 0}, {" x ", 1}, {nullptr, 0}};
  // Leading blanks do not matter, so " x " counts as a value. Blanks alone, empty text and NULL
  // all give 0, and the byte does not tell them apart.
  for (const Case& c : cases) {
    // The null pointer needs its own branch, because a string_view cannot be built from it.
    if (c.Value)
      Record.Set("N", c.Value);
    else
      Record.SetNull("N");
    Evaluated("Echo(N)");
    ASSERT_FALSE(Functions.FRecord.empty());
    EXPECT_EQ(Functions.FRecord[0], c.HasValue) << (c.Value ? c.Value : "NULL");
  }
  // A fixed-length CHAR keeps its blanks and its value.
  Record.Set("FX", "   ");
  Evaluated("Echo(FX)");
  EXPECT_EQ(Functions.FRecord[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Functions.FRecord[1])), "   ");
}

TEST_F(ExpressionCustomFunctions, LongStringsTravelLikeMemos) {
  // 600 characters and the terminator fill LN's 601 bytes exactly, hence the length of 601
  // expected below.
  Record.Set("LN", std::string(600, 'z'));
  TExpTree tree = Evaluated("Echo(LN)");
  const TFieldDefinition& p = Functions.FParams.at(0);
  EXPECT_EQ(p.DataType, TYPE_BLOB);
  EXPECT_EQ(p.SubType, SUBTYPE_MEMO);
  EXPECT_EQ(p.DataSize, PARAM_BLOB_SLOT_SIZE);
  int32_t length = 0;
  const uint8_t* address = nullptr;
  // The length takes bytes 1 to 4 and the pointer starts at byte 5, where it is not aligned, so
  // both are copied out instead of being read in place.
  std::memcpy(&length, &Functions.FRecord[1], 4);
  std::memcpy(&address, &Functions.FRecord[5], sizeof address);
  EXPECT_EQ(length, 601);
  // The pointer refers to the argument's own buffer and not to a copy, so the tree has to stay
  // alive up to here.
  EXPECT_EQ(address, tree->GetArgumentExpToken(0)->GetValue());
}

TEST_F(ExpressionCustomFunctions, FailuresGiveNullAndEvaluationGoesOn) {
  using TAnswer = TRecordingFunctions::TAnswer;
  for (TAnswer answer : {TAnswer::Nothing, TAnswer::EngineError, TAnswer::OtherError}) {
    Functions.FAnswer = answer;
    // TRUE needs both halves: the failed call must yield NULL, and the comparison after it must
    // still be evaluated.
    EXPECT_EQ(DescribeValue(*Evaluated("Tax(A, N, 1) IS NULL AND A = 7")), "TRUE");
  }
  Functions.FAnswer = TAnswer::Value;
  Functions.FResult = {};
  EXPECT_EQ(DescribeValue(*Evaluated("Tax(A, N, 1)")), "NULL");
  // No terminator is supplied; the string must end after these two bytes all the same.
  Functions.FResult = {'h', 'i'};
  EXPECT_EQ(DescribeValue(*Evaluated("Echo(N)")), "'hi'");
  Functions.FResult = {5};  // shorter than an INTEGER: the rest reads as zero
  EXPECT_EQ(DescribeValue(*Evaluated("Tax(A, N, 1)")), "INTEGER 5");
}

TEST_F(ExpressionCustomFunctions, CallsThatCannotBeMadeAreNull) {
  TExpTree tree = PrepareExpression("Pair(A, 1)", Record, &Functions);
  // A peer's node may carry fewer arguments than the function has parameters.
  TExpTree dropped(tree->FArgumentExpTokens.back());
  // The tree was verified with both arguments, so the shortage first shows at evaluation.
  tree->FArgumentExpTokens.pop_back();
  EvaluateOver(tree.get(), Record, &Functions);
  EXPECT_EQ(DescribeValue(*tree), "NULL");
  EXPECT_EQ(Functions.FCalls, 0);

  // Without the engine's functions there is nothing to call.
  TExpTree other = PrepareExpression("Pair(A, 1)", Record, &Functions);
  EvaluateOver(other.get(), Record, nullptr);
  EXPECT_EQ(DescribeValue(*other), "NULL");

  // The definition is looked up once and kept.
  TExpTree kept = PrepareExpression("Pair(A, 1)", Record, &Functions);
  EvaluateOver(kept.get(), Record, &Functions);
  // Verification may have looked the name up as well, so the count is taken after the first
  // evaluation and only its growth is tested.
  const int lookups = Functions.FLookups;
  EvaluateOver(kept.get(), Record, &Functions);
  EXPECT_EQ(Functions.FLookups, lookups);
  // Both calls come from this last tree; the two before it made none.
  EXPECT_EQ(Functions.FCalls, 2);
}

}  // namespace
}  // namespace norvik
