// The question view: a subject path, a question and its answer in the rich-text view, in the
// styles of the question views (rich_styles.h SetQuestionViewStyles). The main window, the
// search window and the question editor show a question this way.
#pragma once

#include <QString>

namespace norvik {

class TRichView;

// Text and paragraph styles of the question views.
inline constexpr int STYLE_NORMAL = 0;
inline constexpr int STYLE_HEADING = 1;
inline constexpr int STYLE_KEYWORDS = 3;
inline constexpr int STYLE_JUMP = 4;
inline constexpr int PARA_RIGHT = 0;

// Clears the view and shows "موضوع: " and the path, the question under "پرسش:" and the answer
// under "پاسخ:", each text with its line breaks; then formats the view and scrolls to the top.
void ShowQuestion(TRichView& view, const QString& subjectPath, const QString& question,
                  const QString& answer);

}  // namespace norvik
