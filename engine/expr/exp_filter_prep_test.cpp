/*
 * Checks filter preparation in two ways. Table tests render the prepared tree as text through
 * Shape and compare it with the expected structure, while another test evaluates source and
 * prepared tree over the same record values and requires equal results. The fixture parses against
 * a fake record and keeps the latest source tree, so that both trees can be evaluated after
 * Prepare. EvaluateConstant and EndsWithWildCard are also called directly, for results that a
 * whole prepared filter would not show.
 */
#include "engine/expr/exp_filter_prep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/exp_eval_testutil.h"
#include "engine/expr/exp_testutil.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeValue;
using testing::EvaluateOver;
using testing::PrepareExpression;
using testing::TFakeRecord;

// The prepared tree: fields by name, constants by value (marked when invalid), other nodes as
// OPERATOR(children), comparison nodes prefixed "C:", with {ci} and {partial n} marks.
std::string Shape(const TExpToken* node) {
  if (!node) return "nil";
  if (node->FTokenType == etFIELD) return node->FFieldName;
  // The invalid mark is part of the text, so a row fails when a constant has the right value but
  // the wrong FInvalidValue.
  if (node->FTokenType == etCONST)
    return DescribeValue(*node) + (node->FInvalidValue ? " invalid" : "");
  std::string text = node->FTokenType == etCOMPARE ? "C:" : "";
  text += testing::OperatorName(node->FTokenOperator) + "(";
  bool first = true;
  auto add = [&](const TExpToken* child) {
    if (!first) text += ",";
    first = false;
    text += Shape(child);
  };
  // Links come before arguments, so a LIKE rewritten as a comparison and one kept as written both
  // list the value first. Absent links print nothing.
  if (node->FLeftExpToken) add(node->FLeftExpToken);
  if (node->FRightExpToken) add(node->FRightExpToken);
  for (const TExpToken* argument : node->FArgumentExpTokens) add(argument);
  text += ")";
  // Zero and false print nothing, so an expected shape without marks also asserts that neither is
  // set.
  if (node->FCaseInsensitive) text += "{ci}";
  if (node->FPartialLength) text += "{partial " + std::to_string(node->FPartialLength) + "}";
  return text;
}

// The defaults leave case significant and prefix matching on; a table row names only the option it
// changes.
struct TOptions {
  bool CaseInsensitive = false;
  bool NoPartialMatch = false;
};

class FilterPreparation : public ::testing::Test {
 protected:
  // Source is replaced on each call and must stay in the fixture, because the evaluation test
  // reads the tree that belongs to the latest Prepare. Record serves both for parsing and as the
  // client data for folding.
  TExpTree Prepare(const std::string& text, TOptions options = {}) {
    Source = PrepareExpression(text, Record);
    return BuildNextFilterExpression(Source.get(), &Record, TFakeRecord::ReadField, 0,
                                     options.CaseInsensitive, options.NoPartialMatch, nullptr);
  }
  // The temporary tree lives until Shape has returned its string, so no pointer into it escapes.
  std::string Prepared(const std::string& text, TOptions options = {}) {
    return Shape(Prepare(text, options).get());
  }

  TFakeRecord Record;
  TExpTree Source;
};

// Covers "*" in equality and "%" in LIKE. 'a' + 'b*' shows that the wildcard is looked for after
// folding. N > 'ab*' stays a plain GT even when case is ignored, since only = and <> are prepared
// that way. With NoPartialMatch the node is still a comparison node, but its constant keeps the
// "*".
TEST_F(FilterPreparation, TrailingWildcardsBecomePrefixComparisons) {
  // Backslashes are doubled for C++: the row with ab\\%% is the pattern ab\%%, whose escaped "%"
  // belongs to the text. That gives the prefix ab% and length 3. In ab\% the only "%" is escaped,
  // so no trailing wildcard remains and the LIKE stays.
  struct Case {
    const char* Text;
    TOptions Options;
    const char* Shape;
  } cases[] = {
      {"N = 'ab*'", {}, "C:EQ(N,'ab'){partial 2}"},
      {"N <> 'ab**'", {}, "C:NE(N,'ab'){partial 2}"},
      {"N = 'a*b'", {}, "EQ(N,'a*b')"},
      {"N = '*a'", {}, "EQ(N,'*a')"},
      {"N = '*'", {}, "EQ(TRUE,TRUE)"},
      {"N <> '**'", {}, "NE(TRUE,TRUE)"},
      {"N = '*'", {.NoPartialMatch = true}, "C:EQ(N,'*')"},
      {"N = 'ab*'", {.NoPartialMatch = true}, "C:EQ(N,'ab*')"},
      {"N = 'ab'", {.CaseInsensitive = true}, "C:EQ(N,'ab'){ci}"},
      {"N = 'ab*'", {.CaseInsensitive = true}, "C:EQ(N,'ab'){ci}{partial 2}"},
      {"N > 'ab*'", {.CaseInsensitive = true}, "GT(N,'ab*')"},
      {"N = 'a' + 'b*'", {}, "C:EQ(N,'ab'){partial 2}"},
      {"N LIKE 'ab%'", {}, "C:EQ(N,'ab'){partial 2}"},
      {"N NOT LIKE 'ab%%'", {}, "C:NE(N,'ab'){partial 2}"},
      {"N LIKE 'a_b%'", {}, "LIKE(N,'a_b%')"},
      {"N LIKE '%ab'", {}, "LIKE(N,'%ab')"},
      {"N LIKE 'a%b%'", {}, "LIKE(N,'a%b%')"},
      {"N LIKE 'ab\\%%' ESCAPE '\\'", {}, "C:EQ(N,'ab%'){partial 3}"},
      {"N LIKE 'a\\\\b%' ESCAPE '\\'", {}, "C:EQ(N,'a\\b'){partial 3}"},
      {"N LIKE 'ab\\%' ESCAPE '\\'", {}, "LIKE(N,'ab\\%','\\')"},
      {"N LIKE '%'", {}, "NE(N,NULL)"},
      {"N NOT LIKE '%%'", {}, "EQ(N,NULL)"},
      {"M LIKE 'x%'", {}, "C:EQ(M,'x'){partial 1}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Prepared(c.Text, c.Options), c.Shape) << c.Text;
}

// The mark needs the same case call on both sides. UPPER against LOWER, or against a bare 'ABC',
// stays unmarked although the constant folds either way. In an IN list one entry without the call
// is enough to lose the mark. The LIKE row shows that the mark does not depend on the rewrite to a
// prefix comparison, as 'A_' prevents that.
TEST_F(FilterPreparation, CaseFunctionsMarkComparisonsCaseInsensitive) {
  struct Case {
    const char* Text;
    const char* Shape;
  } cases[] = {
      {"UPPER(N) = UPPER('abc')", "EQ(UPPER(N),'ABC'){ci}"},
      {"UPPER(N) = LOWER('abc')", "EQ(UPPER(N),'abc')"},
      {"LOWER(N) = LOWER(N2)", "EQ(LOWER(N),LOWER(N2)){ci}"},
      {"UPPER(N) = 'ABC'", "EQ(UPPER(N),'ABC')"},
      {"UPPER(N) LIKE UPPER('a_')", "LIKE(UPPER(N),'A_'){ci}"},
      {"UPPER(N) IN (UPPER('a'), UPPER('b'))", "IN(UPPER(N),'A','B'){ci}"},
      {"UPPER(N) IN (UPPER('a'), 'b')", "IN(UPPER(N),'A','b')"},
      {"UPPER(N) BETWEEN UPPER('a') AND UPPER('c')", "BETWEEN(UPPER(N),'A','C'){ci}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Prepared(c.Text), c.Shape) << c.Text;
}

// Follows a constant through conversion and operator adjustment. A >= 1.5 takes 1, which lies
// below 1.5, so the operator becomes >. A > -1.5 takes -1, which lies above, so it becomes >=. C >
// 1.23456 takes 1.2346, again above, so it becomes >= as well. Equality with a value the type
// cannot hold turns into NE(TRUE,TRUE), and <> into EQ(TRUE,TRUE).
TEST_F(FilterPreparation, ConstantsFoldToTheFieldsTypeWithoutChangingMeaning) {
  // Rows with "invalid" fall into two groups. Constants beyond the type's range are converted to
  // its limit, as 70000 to SMALLINT 32767. Constants in IN and BETWEEN that do not convert exactly
  // keep their own type, as FLOAT 1.5 beside INTEGER 1, because no operator can be adjusted for
  // them.
  struct Case {
    const char* Text;
    const char* Shape;
  } cases[] = {
      {"NOT (1 = 2)", "TRUE"},
      {"A + (1 + 2) > B", "GT(ADD(A,INTEGER 3),B)"},
      {"A = 2.0", "EQ(A,INTEGER 2)"},
      {"A = 1.5", "NE(TRUE,TRUE)"},
      {"A <> 1.5", "EQ(TRUE,TRUE)"},
      {"A > 1.5", "GT(A,INTEGER 1)"},
      {"A >= 1.5", "GT(A,INTEGER 1)"},
      {"A < 1.5", "LE(A,INTEGER 1)"},
      {"A <= 1.5", "LE(A,INTEGER 1)"},
      {"A > -1.5", "GE(A,INTEGER -1)"},
      {"A <= -1.5", "LT(A,INTEGER -1)"},
      {"S = 70000", "NE(TRUE,TRUE)"},
      {"S < 70000", "LE(S,SMALLINT 32767 invalid)"},
      {"S > 70000", "GT(S,SMALLINT 32767 invalid)"},
      {"S >= -70000", "GE(S,SMALLINT -32768 invalid)"},
      {"W = -1", "NE(TRUE,TRUE)"},
      {"W > -1", "GE(W,WORD 0 invalid)"},
      {"L < 1E19", "LE(L,LARGEINT 9223372036854775807 invalid)"},
      {"C = 1.25", "EQ(C,BCD 1.25)"},
      {"C = 1.23456", "NE(TRUE,TRUE)"},
      {"C > 1.23456", "GE(C,BCD 1.2346)"},
      {"F = 2", "EQ(F,FLOAT 2)"},
      {"D = CAST('2024-03-01 00:00' AS TIMESTAMP)", "EQ(D,DATE 2024-03-01)"},
      {"D < CAST('2024-03-01 12:00' AS TIMESTAMP)", "LE(D,DATE 2024-03-01)"},
      {"D = CAST('2024-03-01 12:00' AS TIMESTAMP)", "NE(TRUE,TRUE)"},
      {"TS > CAST('2024-03-01' AS DATE)", "GT(TS,TIMESTAMP 2024-03-01 00:00)"},
      // An integer compares with a BOOLEAN by truth: no integer stands for TRUE.
      {"A = TRUE", "EQ(A,TRUE invalid)"},
      {"OK = 5", "EQ(OK,TRUE)"},
      {"A IN (1, 1.5, 1 + 1)", "IN(A,INTEGER 1,FLOAT 1.5 invalid,INTEGER 2)"},
      {"A BETWEEN 0.5 AND 2 * 2", "BETWEEN(A,FLOAT 0.5 invalid,INTEGER 4)"},
      {"A = NULL", "EQ(A,NULL)"},
      {"5 < A", "LT(INTEGER 5,A)"},
      {"CASE WHEN 1 = 1 THEN N ELSE 'x' END = 'abc'",
       "EQ(CASE(CASEOPTION(TRUE),CASERESULT(N,'x')),'abc')"},
      {"SUBSTRING(N, 1 + 1) = UPPER('b')", "EQ(SUBSTRING(N,INTEGER 2),'B')"},
  };
  for (const Case& c : cases) EXPECT_EQ(Prepared(c.Text), c.Shape) << c.Text;
}

// Guards the meaning instead of the structure. The values sit on the edges where a wrong operator
// would show: S < 70000 is prepared with the constant 32767, so a record holding 32767 tells <=
// from <. NULL is tried in every row, since a node such as TRUE <> TRUE no longer reads the field.
// The rows with ESCAPE '%' and ESCAPE '_' cover patterns that must remain a LIKE.
TEST_F(FilterPreparation, PreparedFiltersSelectWhatTheirSourceSelects) {
  struct Case {
    const char* Text;
    const char* Field;
    std::vector<const char*> Values;  // nullptr for NULL
  } cases[] = {
      {"A > 1.5", "A", {nullptr, "0", "1", "2", "3"}},
      {"A >= 1.5", "A", {nullptr, "1", "2"}},
      {"A < 1.5", "A", {nullptr, "1", "2"}},
      {"A <= 1.5", "A", {nullptr, "1", "2"}},
      {"A = 1.5", "A", {nullptr, "1", "2"}},
      {"A <> 1.5", "A", {nullptr, "1", "2"}},
      {"A > -1.5", "A", {nullptr, "-2", "-1"}},
      {"A <= -1.5", "A", {nullptr, "-2", "-1"}},
      {"A = TRUE", "A", {nullptr, "0", "1", "5"}},
      {"A IN (1.5, 2)", "A", {nullptr, "1", "2"}},
      {"A BETWEEN 0.5 AND 2.5", "A", {nullptr, "0", "1", "2", "3"}},
      {"S < 70000", "S", {nullptr, "-32768", "32767"}},
      {"S >= 70000", "S", {nullptr, "32767"}},
      {"S <> -70000", "S", {nullptr, "-32768"}},
      {"W > -1", "W", {nullptr, "0", "65535"}},
      {"W <= -1", "W", {nullptr, "0"}},
      {"L < 1E19", "L", {nullptr, "9223372036854775807", "-1"}},
      {"C = 1.23456", "C", {nullptr, "1.23"}},
      {"C4 > 1.23456", "C4", {nullptr, "1.2345", "1.2346"}},
      {"C4 <= 1.23456", "C4", {nullptr, "1.2345", "1.2346"}},
      {"D < CAST('2024-03-01 12:00' AS TIMESTAMP)", "D", {nullptr, "2024-03-01", "2024-03-02"}},
      {"D >= CAST('2024-03-01 12:00' AS TIMESTAMP)", "D", {nullptr, "2024-03-01", "2024-03-02"}},
      {"D = CAST('2024-03-01 12:00' AS TIMESTAMP)", "D", {nullptr, "2024-03-01"}},
      {"N LIKE 'ab%'", "N", {nullptr, "", "a", "ab", "abc", "AB", "b"}},
      {"N NOT LIKE 'ab%'", "N", {nullptr, "", "a", "ab", "abc"}},
      {"N LIKE 'ab\\%%' ESCAPE '\\'", "N", {nullptr, "ab", "ab%", "ab%x", "abx"}},
      {"N LIKE 'a\\\\b%' ESCAPE '\\'", "N", {nullptr, "a\\b", "a\\bc", "a\\\\b", "ab"}},
      {"N LIKE '%'", "N", {nullptr, "", "x"}},
      {"N NOT LIKE '%'", "N", {nullptr, "", "x"}},
      {"N LIKE 'a%' ESCAPE '%'", "N", {nullptr, "", "a", "ab", "a%"}},
      {"N NOT LIKE 'a%' ESCAPE '%'", "N", {nullptr, "a", "ab", "a%"}},
      {"N LIKE 'a_%' ESCAPE '_'", "N", {nullptr, "a", "a_", "a_b", "ab"}},
      {"N > NULL", "N", {nullptr, "", "a"}},
      {"N < NULL", "N", {nullptr, "", "a"}},
      {"N >= NULL", "N", {nullptr, "", "a"}},
      {"N <= NULL", "N", {nullptr, "", "a"}},
  };
  for (const Case& c : cases) {
    // Prepared once and evaluated for all values of the row, so a result left over from the
    // previous record would show up as a difference.
    TExpTree prepared = Prepare(c.Text);
    for (const char* value : c.Values) {
      if (value)
        Record.Set(c.Field, value);
      else
        Record.SetNull(c.Field);
      // Prepare has stored the matching source tree in the fixture. Evaluation leaves each result
      // in the root node, where DescribeValue reads it.
      EvaluateOver(Source.get(), Record);
      EvaluateOver(prepared.get(), Record);
      // The source's own result is the expected value, so the table needs none. The message prints
      // the prepared shape to show which rewrite went wrong.
      EXPECT_EQ(DescribeValue(*prepared), DescribeValue(*Source))
          << c.Text << " with " << c.Field << " = " << (value ? value : "NULL") << "; prepared "
          << Shape(prepared.get());
    }
  }
}

// Calls EvaluateConstant with and without a fit for the same SMALLINT field and the value 70000,
// then with a value that fits and with a string.
TEST_F(FilterPreparation, EvaluateConstantKeepsInexactValuesInTheirOwnType) {
  TExpTree field = PrepareExpression("S", Record);
  TExpTree constant = PrepareExpression("70000", Record);
  // Without a fit the caller could not learn that the value moved, so 70000 stays INTEGER and is
  // only marked.
  TExpTree kept = EvaluateConstant(field.get(), constant.get(), nullptr, &Record,
                                   TFakeRecord::ReadField, 0, nullptr);
  EXPECT_EQ(Shape(kept.get()), "INTEGER 70000 invalid");
  // Starts as ctExact, so the ctBelow expected later proves that the call wrote it: 32767 lies
  // below 70000.
  TConstantFit fit = TConstantFit::ctExact;
  TExpTree nearest = EvaluateConstant(field.get(), constant.get(), nullptr, &Record,
                                      TFakeRecord::ReadField, 0, nullptr, &fit);
  EXPECT_EQ(Shape(nearest.get()), "SMALLINT 32767 invalid");
  EXPECT_EQ(fit, TConstantFit::ctBelow);
  // The size comes from the field, not from the constant that was evaluated.
  EXPECT_EQ(nearest->GetDataSize(), 2);
  // The literal still shows the source text although the value is now 32767.
  EXPECT_EQ(nearest->FTokenLiteral, "70000");

  TExpTree small = PrepareExpression("12", Record);
  // An exact value takes the field's type even when no fit is requested.
  TExpTree exact = EvaluateConstant(field.get(), small.get(), nullptr, &Record,
                                    TFakeRecord::ReadField, 0, nullptr);
  EXPECT_EQ(Shape(exact.get()), "SMALLINT 12");
  TExpTree text = PrepareExpression("'x' + 'y'", Record);
  // Strings are returned before any conversion, so even a SMALLINT destination leaves 'xy' as it
  // is.
  EXPECT_EQ(Shape(EvaluateConstant(field.get(), text.get(), nullptr, &Record,
                                   TFakeRecord::ReadField, 0, nullptr)
                      .get()),
            "'xy'");
}

// Needs no record, hence no fixture. Three rows differ only in their backslashes once the C++
// doubling is removed: ab\% ends in an escaped "%" and is false, ab\%% has one more unescaped "%"
// and is true, and a\\% is true because the first backslash escapes the second and leaves the "%"
// free.
TEST(FilterWildcards, EndsWithWildCard) {
  struct Case {
    const char* Value;
    char Wildcard, Escape;
    bool Expected;
  } cases[] = {
      {"", '*', 0, false},         {"*", '*', 0, true},         {"***", '*', 0, true},
      {"*a", '*', 0, false},       {"*a*", '*', 0, false},      {"ab*", '*', 0, true},
      {"ab**", '*', 0, true},      {"a*b*", '*', 0, false},     {"ab", '*', 0, false},
      {"ab%", '%', '\\', true},    {"ab\\%", '%', '\\', false}, {"ab\\%%", '%', '\\', true},
      {"a%\\%", '%', '\\', false}, {"a\\\\%", '%', '\\', true}, {"ab\\", '%', '\\', false},
      {"%%", '%', '\\', true},     {"%a%", '%', '\\', false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EndsWithWildCard(c.Value, c.Wildcard, c.Escape), c.Expected) << c.Value;
}

}  // namespace
}  // namespace norvik
