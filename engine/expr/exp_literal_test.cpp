/*
 * Parses expression texts, prints the resulting trees and checks both the exact spelling and
 * whether the printed text gives the same tree again. The main table holds forms that survive the
 * round trip, and a separate short table holds forms for which only the spelling is checked. The
 * remaining tests change a parsed CAST node by hand, or use no tree and a very deep one.
 */
#include "engine/expr/exp_literal.h"

#include <gtest/gtest.h>

#include "engine/expr/exp_testutil.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::DescribeTree;
using testing::ParseFilterText;

// The first parse and the parse of the printed text share these options, so a difference between
// the two trees comes from the printing and not from the parsing rules.
constexpr TParseOptions kSQL = {pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                                pmAllowParameters, pmAllowTableQualifier};

// Printed is compared character by character, spaces included: "A IS NULL" is expected to print
// with a trailing space.
struct LiteralCase {
  const char* Text;
  const char* Printed;
};

// Printed texts that parse back into the same tree.
const LiteralCase kReparsable[] = {
    {"A IN (1, 2, 3)", "A IN (1 , 2 , 3)"},
    {"A BETWEEN 1 AND 5", "A BETWEEN 1 AND 5"},
    {"-5", "-5"},
    {"NOT A", "NOT A"},
    {"A || B", "A || B"},
    {"EXTRACT(YEAR FROM D)", "EXTRACT(YEAR,D)"},
    {"TRIM(LEADING 'x' FROM A)", "TRIM(LEADING 'x',A)"},
    {"A=1", "A = 1"},
    {"A < > 1", "A < > 1"},
    {"A IS NULL", "A IS NULL "},
    {"A IS  NOT NULL", "A IS  NOT NULL "},
    {"A NOT LIKE 'x%'", "A NOT LIKE 'x%'"},
    {"A NOT IN (1)", "A NOT IN (1)"},
    {"A NOT BETWEEN 1 AND 2", "A NOT BETWEEN 1 AND 2"},
    {"A = 1 OR B = 2 AND C = 3", "A = 1 OR B = 2 AND C = 3"},
    {"NOT A = 1 AND B", "NOT A = 1 AND B"},
    {"1 - 2 - 3", "1 - 2 - 3"},
    {"a * -b", "a * -b"},
    {"SUBSTRING(N FROM 2 FOR 3)", "SUBSTRING(N,2,3)"},
    {"REPLACE('a' WITH 'b' IN N)", "REPLACE('a','b',N)"},
    {"CAST(A AS SMALLINT)", "CAST(A,SMALLINT)"},
    {"UPPER(t.[N]) = 'X'", "UPPER(t.[N]) = 'X'"},
    {"COUNT(*) > ?", "COUNT(*) > ?"},
    {"IF(A > 1 THEN B ELSE C)", "IF(A > 1,B,C)"},
    {"ROUND(X TO 2)", "ROUND(X,2)"},
    {"CURRENT_DATE", "CURRENT_DATE()"},
    {"RAND(RANGE 10)", "RAND(10)"},
    {"#65 + ''", "#65 + ''"},
    // Parentheses only where the tree needs them to read back the same way.
    {"(A + B) * C", "(A + B) * C"},
    {"A - (B - C)", "A - (B - C)"},
    {"A - (B + C)", "A - (B + C)"},
    {"(A - B) - C", "A - B - C"},
    {"(A OR B) AND C", "(A OR B) AND C"},
    {"A OR (B OR C)", "A OR (B OR C)"},
    {"NOT (A AND B)", "NOT (A AND B)"},
    {"NOT (NOT A)", "NOT (NOT A)"},
    {"(A = B) = C", "(A = B) = C"},
    {"-(A + 1)", "-(A + 1)"},
    {"-(-5)", "-(-5)"},
    {"-UPPER(N)", "-UPPER(N)"},
    {"UPPER((A OR B))", "UPPER((A OR B))"},
    {"A BETWEEN (B OR C) AND D", "A BETWEEN (B OR C) AND D"},
    {"A IN ((1 = 1), 2)", "A IN ((1 = 1) , 2)"},
    {"ROUND(X, (-2))", "ROUND(X,(-2))"},
    // Written as parsed: the escape character after ESCAPE.
    {"A LIKE 'x!%' ESCAPE '!'", "A LIKE 'x!%' ESCAPE '!'"},
};

TEST(ExpressionLiteral, PrintedTextsParseBackIntoTheSameTree) {
  for (const LiteralCase& c : kReparsable) {
    SCOPED_TRACE(c.Text);
    TExpTree tree = ParseFilterText(c.Text, kSQL);
    const std::string printed = BuildExpressionLiteral(tree.get());
    EXPECT_EQ(printed, c.Printed);
    // The second parse starts from the printed text. "(A - B) - C" loses its parentheses in print,
    // and only this parse shows that "A - B - C" still nests to the left.
    TExpTree again = ParseFilterText(printed, kSQL);
    EXPECT_EQ(DescribeTree(again.get()), DescribeTree(tree.get()));
    EXPECT_TRUE(CompareExpressionTokens(again.get(), tree.get()));
  }
}

TEST(ExpressionLiteral, FormsThatDoNotParseAgainPrintAsTheyAlwaysHave) {
  const LiteralCase cases[] = {
      {"LTRIM(A)", "LTRIM(LEADING  ,A)"},
      {"CASE A WHEN 1 THEN 'x' END", "CASE(CASE A(A = 1),CASE A('x',NULL))"},
  };
  // No second parse here, because these printed texts are not valid input.
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(BuildExpressionLiteral(ParseFilterText(c.Text, kSQL).get()), c.Printed);
  }
}

TEST(ExpressionLiteral, CastPrintsTheVerifiedTargetType) {
  TExpTree tree = ParseFilterText("CAST(A AS VARCHAR(10))");
  // The printed length is one less than the node's data size, so 11 prints as VARCHAR(10).
  tree->SetDataSize(11);
  EXPECT_EQ(BuildExpressionLiteral(tree.get()), "CAST(A,VARCHAR(10))");
  // Changing the node after parsing shows that the type is printed from its fields and not from
  // the words of the source text.
  tree->FDataType = TYPE_BCD;
  tree->FDataDecimals = 2;
  EXPECT_EQ(BuildExpressionLiteral(tree.get()), "CAST(A,DECIMAL(0,2))");
}

TEST(ExpressionLiteral, EmptyForNoTreeAndWorksOnVeryDeepTrees) {
  EXPECT_EQ(BuildExpressionLiteral(nullptr), "");
  TExpTree root = testing::BuildDeepChain(50000);
  // One character plus four for each of the 50000 levels gives 200001.
  EXPECT_EQ(BuildExpressionLiteral(root.get()).size(), 1 + 50000 * 4u);
}

}  // namespace
}  // namespace norvik
