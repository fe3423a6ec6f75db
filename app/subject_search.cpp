/*
 * Finds subjects by part of their title and steps through the matches. Find loads the shared
 * query, and its cursor is the whole state of the search: Next and Prior move it, and Current
 * reads the SubID it stands on. A new Find therefore discards the previous matches.
 */
#include "app/subject_search.h"

#include "app/app_text.h"
#include "engine/components/query_component.h"

namespace norvik {

std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (const char c : text) {
    // The escape character is escaped too; "a_b" becomes "%a\_b%".
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

std::optional<int32_t> TSubjectSearch::Find(const QString& text) {
  FQuery.Close();
  // Titles are compared in the stored letter forms, whichever forms they were written in.
  FQuery.SetSQLText(
      "SELECT SubID, Parent, ItemOrder FROM Subject\r\n"
      "WHERE REPLACE(:Kaf WITH :ArabicKaf IN REPLACE(:Yeh WITH :ArabicYeh IN Title))\r\n"
      "LIKE :Pattern ESCAPE '\\'\r\nORDER BY Parent, ItemOrder, SubID");
  FQuery.ParamByName("Kaf")->SetAsString(ToEngineText(QString(QChar(0x06A9))));
  FQuery.ParamByName("ArabicKaf")->SetAsString(ToEngineText(QString(QChar(0x0643))));
  FQuery.ParamByName("Yeh")->SetAsString(ToEngineText(QString(QChar(0x0649))));
  FQuery.ParamByName("ArabicYeh")->SetAsString(ToEngineText(QString(QChar(0x064A))));
  // Escaping comes last, on the engine's form of the text, so the conversion cannot alter the
  // added backslashes.
  FQuery.ParamByName("Pattern")->SetAsString(
      ContainsPattern(ToEngineText(NormalizeLetterForms(text))));
  FQuery.Open();
  return Current();
}

bool TSubjectSearch::Active() const {
  return FQuery.Active();
}

std::optional<int32_t> TSubjectSearch::Current() {
  if (!FQuery.Active() || FQuery.IsEmpty()) return std::nullopt;
  return FQuery.FieldByName("SubID")->AsInteger();
}

std::optional<int32_t> TSubjectSearch::Next() {
  if (!FQuery.Active()) return std::nullopt;
  FQuery.Next();
  // Without this check the cursor, left on the last row, could yield that subject twice.
  if (FQuery.GetEOF()) return std::nullopt;
  return Current();
}

std::optional<int32_t> TSubjectSearch::Prior() {
  if (!FQuery.Active()) return std::nullopt;
  FQuery.Prior();
  if (FQuery.GetBOF()) return std::nullopt;
  return Current();
}

}  // namespace norvik
