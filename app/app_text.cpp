/*
 * Hands all conversion to the process code page. ToEngineText does not apply the letter forms, so
 * a caller that wants them calls NormalizeLetterForms first.
 */
#include "app/app_text.h"

#include "engine/library/code_page.h"

namespace norvik {

QString FromEngineText(std::string_view bytes) {
  const std::u16string text = ProcessCodePage().ToUnicode(bytes);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToEngineText(const QString& text) {
  return ProcessCodePage().FromUnicode(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

QString NormalizeLetterForms(QString text) {
  text.replace(QChar(0x0649), QChar(0x064A));
  text.replace(QChar(0x06A9), QChar(0x0643));
  return text;
}

QString QuestionExcerpt(const QString& question) {
  // Trimming comes before the cut, so leading blanks use up none of the 500 characters.
  return question.trimmed().left(QUESTION_EXCERPT_LENGTH);
}

}  // namespace norvik
