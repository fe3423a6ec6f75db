/*
 * Prints and previews a question's text. ShowMainPrintPreview derives a title from the current
 * question, QuestionPrintJob wraps the view in a print job, and TPreviewForm shows that job's
 * pages. Prepare has to run between constructing the form and showing it.
 */
#include "app/preview_form.h"

#include <QLabel>

#include "app/app_text.h"
#include "app/main_form.h"
#include "engine/components/table_component.h"
#include "platform/ui/print_preview.h"
#include "platform/ui/rich_print.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

constexpr int kTitleLength = 60;
const QString kStatusFormat = QStringLiteral("%d از %d");

}  // namespace

TPreviewForm::TPreviewForm(TRichPrint& job, const QString& documentTitle, QWidget* parent)
    : TPrintPreviewWindow(job, parent), FDocumentTitle(documentTitle) {
  setObjectName("PreviewForm");
  setLayoutDirection(Qt::RightToLeft);
  SetStatusFormat(kStatusFormat);
  SetPrintTitle(documentTitle);
  Preview().Printer().setDocName(documentTitle);
  Preview().SetWheelStep(20);
}

void TPreviewForm::Prepare() {
  // The pages are laid out first, since the status text and the controls depend on them.
  Preview().UpdatePreview();
  StatusLabel()->setText(Preview().PageStatus(kStatusFormat));
  UpdatePrintPreviewControls();
  Preview().SetZoomMode(TPreviewZoomMode::PageWidth);
}

std::unique_ptr<TRichPrint> QuestionPrintJob(TRichView& view) {
  auto job = std::make_unique<TRichPrint>();
  // Starts from the job's own margins, so the left and bottom ones keep their values.
  QMarginsF margins = job->Margins();
  margins.setRight(15);
  margins.setTop(15);
  job->SetMargins(margins);
  job->SetSource(view);
  return job;
}

QString QuestionDocumentTitle(const QString& question) {
  // Line breaks and runs of spaces become single spaces, so the title is one line.
  QString title = question.simplified();
  if (title.isEmpty()) return QStringLiteral("پرسش و پاسخ");
  if (title.size() > kTitleLength) {
    title.truncate(kTitleLength);
    const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
    // Cuts at a word end unless that loses too much. With the last space at 52 the title becomes
    // 52 characters plus the ellipsis; with it at 20, not above 30, the cut stays at 60, inside a
    // word.
    if (space > kTitleLength / 2) title.truncate(space);
    title += QStringLiteral("…");
  }
  return title;
}

void ShowPrintPreview(TRichView& view, const QString& documentTitle, QWidget* parent) {
  // Declared before the preview, so it is destroyed after the window that uses it.
  const std::unique_ptr<TRichPrint> job = QuestionPrintJob(view);
  TPreviewForm preview(*job, documentTitle, parent);
  preview.Prepare();
  preview.ShowModal();
}

void ShowMainPrintPreview(TfMain& main, TRichView& view) {
  TNORVIKTable& questions = *main.DM().tbMain;
  // Without a current question the text is empty, and the title falls back to the fixed one.
  const QString question = questions.Active() && !questions.IsEmpty()
                               ? FromEngineText(questions.FieldByName("Q")->AsString())
                               : QString();
  ShowPrintPreview(view, QuestionDocumentTitle(question), &main);
}

}  // namespace norvik
