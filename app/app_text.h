// Texts between the windows (Qt's Unicode strings) and the tables (8-bit strings in the
// process code page, windows-1256), and the application's rules for texts it stores.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace norvik {

// A table's bytes as Unicode, and back. A character the code page lacks is stored as its
// nearest form or "?" (U+06CC, the Persian yeh, is stored as the Arabic yeh).
QString FromEngineText(std::string_view bytes);
std::string ToEngineText(const QString& text);

// The letter forms texts are stored and searched in: U+0649 becomes U+064A and U+06A9 becomes
// U+0643 (U+06CC is left alone).
QString NormalizeLetterForms(QString text);

// The question-list text of a question: the first 500 characters of the trimmed text.
inline constexpr int QUESTION_EXCERPT_LENGTH = 500;
QString QuestionExcerpt(const QString& question);

}  // namespace norvik
