/*
 * Turns the typed text into terms in a single pass, then writes those terms as the condition of a
 * SELECT on Main. ParseSearchTerms settles which operator each term carries, and FieldCondition
 * relies on that when it joins them. The pattern list doubles as the counter for the parameter
 * names, so patterns and names stay in step even when two fields are searched.
 */
#include "app/search_terms.h"

#include "app/app_text.h"
#include "app/subject_search.h"

namespace norvik {
namespace {

constexpr QChar kOrChar(0x00D7);

const char* SQLOperator(TSearchOperator op) {
  switch (op) {
    case TSearchOperator::And:
      return " AND ";
    case TSearchOperator::AndNot:
      return " AND NOT ";
    case TSearchOperator::Or:
      return " OR ";
  }
  return " AND ";
}

// The terms over one field, their patterns appended to Patterns.
std::string FieldCondition(const std::vector<TSearchTerm>& terms, const char* field,
                           std::vector<std::string>& patterns) {
  // Needs at least one term: an empty list would leave "()", which is no condition.
  std::string sql = "(";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) {
      // No brackets group the terms, so "a+b×c" reads as (a AND b) OR c.
      sql += SQLOperator(terms[i].Join);
    } else if (terms[i].Join == TSearchOperator::AndNot) {
      sql += "NOT ";
    }
    // Pushed before the name is written, so size() is already this term's number. With two terms
    // searched in both fields, Q takes T1 and T2, and A takes T3 and T4.
    patterns.push_back(ContainsPattern(ToEngineText(terms[i].Text)));
    sql +=
        "(" + std::string(field) + " LIKE :T" + std::to_string(patterns.size()) + " ESCAPE '\\')";
  }
  return sql + ")";
}

}  // namespace

bool IsSearchOperator(QChar c) {
  return c == QChar('+') || c == QChar('-') || c == kOrChar;
}

QChar SearchOperatorChar(TSearchOperator op) {
  switch (op) {
    case TSearchOperator::And:
      return QChar('+');
    case TSearchOperator::AndNot:
      return QChar('-');
    case TSearchOperator::Or:
      return kOrChar;
  }
  return QChar('+');
}

std::vector<TSearchTerm> ParseSearchTerms(const QString& text) {
  std::vector<TSearchTerm> terms;
  TSearchOperator join = TSearchOperator::And;
  QString current;
  // Closes the current term with the operator seen before it. A blank term returns early and its
  // operator is then overwritten: in "x+-y" the "+" is lost and y joins by AndNot.
  const auto endTerm = [&] {
    const QString trimmed = current.trimmed();
    current.clear();
    if (trimmed.isEmpty()) return;
    // Before the first term only "-" means something.
    if (terms.empty() && join != TSearchOperator::AndNot) join = TSearchOperator::And;
    terms.push_back({join, trimmed});
  };
  for (const QChar c : text) {
    if (!IsSearchOperator(c)) {
      current += c;
      continue;
    }
    endTerm();
    join = c == QChar('+')   ? TSearchOperator::And
           : c == QChar('-') ? TSearchOperator::AndNot
                             : TSearchOperator::Or;
  }
  // No operator follows the last term, so it is closed here.
  endTerm();
  return terms;
}

TSearchStatement BuildSearchStatement(const std::vector<TSearchTerm>& terms, TSearchField field,
                                      const std::string& branchTable) {
  TSearchStatement statement;
  std::string condition;
  switch (field) {
    case TSearchField::Question:
      condition = FieldCondition(terms, "Q", statement.Patterns);
      break;
    case TSearchField::Answer:
      condition = FieldCondition(terms, "A", statement.Patterns);
      break;
    case TSearchField::Both: {
      const std::string question = FieldCondition(terms, "Q", statement.Patterns);
      // Each field must satisfy the whole expression by itself: "a+b" does not match a in Q with b
      // in A.
      condition = "(" + question + " OR " + FieldCondition(terms, "A", statement.Patterns) + ")";
      break;
    }
  }
  // The result holds the list's column and the key the view reads the question's memos by
  // (TfSearch::ShownQuestion), so a search does not copy every found question's memos.
  statement.SQL = "SELECT QID, P, Q2 FROM Main\r\nWHERE ";
  // The condition brings its own outer brackets, so an OR inside it cannot reach past the branch
  // filter.
  if (!branchTable.empty()) {
    statement.SQL += "(P IN (SELECT SubID FROM " + branchTable + "))\r\nAND ";
  }
  statement.SQL += condition;
  return statement;
}

}  // namespace norvik
