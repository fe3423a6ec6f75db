/*
 * Builds the page for one question: it empties the view, adds the labels and texts from top to
 * bottom, then formats and scrolls once, after the last item is in. An empty answer still gets its
 * heading.
 */
#include "app/question_view.h"

#include "platform/ui/rich_view.h"

namespace norvik {

void ShowQuestion(TRichView& view, const QString& subjectPath, const QString& question,
                  const QString& answer) {
  view.Clear();
  view.AddText(QStringLiteral("موضوع: "), STYLE_KEYWORDS, PARA_RIGHT);
  view.AddText(subjectPath, STYLE_JUMP, -1);
  view.AddText(QString(), STYLE_NORMAL, PARA_RIGHT);
  view.AddText(QStringLiteral("پرسش:"), STYLE_HEADING, PARA_RIGHT);
  view.AddText(question, STYLE_NORMAL, PARA_RIGHT);
  view.AddText(QString(), STYLE_NORMAL, PARA_RIGHT);
  view.AddText(QStringLiteral("پاسخ:"), STYLE_HEADING, PARA_RIGHT);
  view.AddText(answer, STYLE_NORMAL, PARA_RIGHT);
  view.Format();
  view.ScrollToTop();
}

}  // namespace norvik
