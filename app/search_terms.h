// The search text of the search window: terms separated by the operator characters "+" (and),
// "-" (and not) and "×" (U+00D7, or), and the SQL of a search built from them.
//
// Each term is trimmed of blanks; empty terms (an operator at either end, two in a row, blanks
// only) are dropped with the operator before them, so they never become a pattern that matches
// every text. A term keeps the operator typed just before it; the first term's operator counts
// only when it is "-" (a text starting with "-" searches what lacks its first term). Terms
// join in SQL's precedence, AND before OR, as written.
//
// The SQL carries each term as a parameter of a LIKE pattern "%term%" in which the user's "%",
// "_" and the escape character "\" are escaped: the typed text never becomes SQL.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace norvik {

enum class TSearchOperator { And, AndNot, Or };

struct TSearchTerm {
  TSearchOperator Join = TSearchOperator::And;  // with the terms before it
  QString Text;
};

// The operator of a character, if it is one.
bool IsSearchOperator(QChar c);
QChar SearchOperatorChar(TSearchOperator op);

std::vector<TSearchTerm> ParseSearchTerms(const QString& text);

// Where the terms are looked for.
enum class TSearchField { Question = 0, Answer = 1, Both = 2 };

struct TSearchStatement {
  std::string SQL;
  // The values of the parameters T1, T2, ... (engine text).
  std::vector<std::string> Patterns;
};

// The search of Main for the terms (at least one) in Field. With a branch table (a table of
// one integer field SubID, named as SQL names it), only questions whose subject is listed
// there are found.
TSearchStatement BuildSearchStatement(const std::vector<TSearchTerm>& terms, TSearchField field,
                                      const std::string& branchTable = {});

}  // namespace norvik
