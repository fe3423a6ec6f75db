// The search text's terms and the search's SQL: every operator, operators at the ends and in
// a row, blanks, and the user's "%", "_", "\" and quotes, which reach the statement only as
// escaped parameter values.
#include "app/search_terms.h"

#include <gtest/gtest.h>

#include "app/app_text.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

// Terms written as text: "+x" for a term joined by AND, "-x" by AND NOT, "*x" by OR.
std::string Written(const std::vector<TSearchTerm>& terms) {
  std::string text;
  for (const TSearchTerm& term : terms) {
    if (!text.empty()) text += ' ';
    text += term.Join == TSearchOperator::And      ? '+'
            : term.Join == TSearchOperator::AndNot ? '-'
                                                   : '*';
    text += term.Text.toStdString();
  }
  return text;
}

TEST(SearchTerms, ParsesOperatorsAndDropsEmptyTerms) {
  struct TCase {
    QString Text;
    std::string Terms;
  };
  const QString times(QChar(0x00D7));
  for (const TCase& c : {
           TCase{"x", "+x"}, TCase{"x+y", "+x +y"}, TCase{"x-y", "+x -y"},
           TCase{"x" + times + "y", "+x *y"}, TCase{"a+b-c" + times + "d", "+a +b -c *d"},
           TCase{"x+", "+x"},                                 // a trailing operator
           TCase{"x" + times, "+x"}, TCase{"x++y", "+x +y"},  // two in a row: the second counts
           TCase{"x+-y", "+x -y"}, TCase{"x-" + times + "y", "+x *y"},
           TCase{"+x", "+x"},                            // a leading "+" or "×" changes nothing
           TCase{times + "x", "+x"}, TCase{"-x", "-x"},  // a leading "-": what lacks x
           TCase{"  x  +  y z  ", "+x +y z"},            // blanks around terms go, inside stay
           TCase{"+", ""}, TCase{"+ - " + times, ""}, TCase{"", ""},
           TCase{"x*y", "+x*y"},  // "*" is no operator
       }) {
    SCOPED_TRACE(c.Text.toStdString());
    EXPECT_EQ(Written(ParseSearchTerms(c.Text)), c.Terms);
  }
}

TEST(SearchTerms, PatternsEscapeTheUsersWildcards) {
  struct TCase {
    QString Term;
    std::string Pattern;
  };
  for (const TCase& c : {TCase{"ab", "%ab%"}, TCase{"50%", "%50\\%%"}, TCase{"a_b", "%a\\_b%"},
                         TCase{"c:\\d", "%c:\\\\d%"}, TCase{"it's", "%it's%"}}) {
    const std::vector<TSearchTerm> terms = ParseSearchTerms(c.Term);
    EXPECT_EQ(BuildSearchStatement(terms, TSearchField::Question).Patterns,
              std::vector<std::string>{c.Pattern})
        << c.Term.toStdString();
  }
}

TEST(SearchTerms, TheStatementCarriesEachTermAsAParameter) {
  const std::vector<TSearchTerm> terms = ParseSearchTerms("x'y-50%");
  const TSearchStatement question = BuildSearchStatement(terms, TSearchField::Question);
  EXPECT_EQ(
      question.SQL,
      "SELECT QID, P, Q2 FROM Main\r\nWHERE ((Q LIKE :T1 ESCAPE '\\') AND NOT (Q LIKE :T2 ESCAPE "
      "'\\'))");
  EXPECT_EQ(question.Patterns, (std::vector<std::string>{"%x'y%", "%50\\%%"}));

  const TSearchStatement both = BuildSearchStatement(ParseSearchTerms(QStringLiteral("-آب")),
                                                     TSearchField::Both, "\"Memory\\B\"");
  EXPECT_EQ(both.SQL,
            "SELECT QID, P, Q2 FROM Main\r\nWHERE (P IN (SELECT SubID FROM \"Memory\\B\"))\r\nAND "
            "((NOT (Q LIKE :T1 ESCAPE '\\')) OR (NOT (A LIKE :T2 ESCAPE '\\')))");
  const std::string water = ToEngineText(QStringLiteral("%آب%"));
  EXPECT_EQ(both.Patterns, (std::vector<std::string>{water, water}));

  EXPECT_EQ(BuildSearchStatement(ParseSearchTerms("x" + QString(QChar(0x00D7)) + "y"),
                                 TSearchField::Answer)
                .SQL,
            "SELECT QID, P, Q2 FROM Main\r\nWHERE ((A LIKE :T1 ESCAPE '\\') OR (A LIKE :T2 ESCAPE "
            "'\\'))");
}

}  // namespace
}  // namespace norvik
