// TPreviewForm ("پيش نمايش چاپ"): the print preview of a question view, on the platform's
// preview window (page buttons, zoom, print). The caller names the document: the title goes
// to the print job (the PDF's title, the printer queue's name). The print dialog offers all
// pages or a range; the selection and the current page are not offered.
#pragma once

#include <QString>
#include <memory>

#include "platform/ui/print_preview_window.h"

namespace norvik {

class TfMain;
class TRichPrint;
class TRichView;

class TPreviewForm : public TPrintPreviewWindow {
  Q_OBJECT
 public:
  // Previews Job (which must outlive the window) under DocumentTitle.
  TPreviewForm(TRichPrint& job, const QString& documentTitle, QWidget* parent = nullptr);

  const QString& DocumentTitle() const { return FDocumentTitle; }

  // What the caller does before showing it: lays the pages out, shows "1 از N", updates the
  // page buttons and sets the zoom to the page's width.
  void Prepare();

 private:
  QString FDocumentTitle;
};

// A print job of View's document with the question views' margins (15 mm at the right and
// the top, 20 mm elsewhere).
std::unique_ptr<TRichPrint> QuestionPrintJob(TRichView& view);

// The document title of a printed question: its first words, or "پرسش و پاسخ" for none.
QString QuestionDocumentTitle(const QString& question);

// Shows the preview of View modally under DocumentTitle (the views' print command).
void ShowPrintPreview(TRichView& view, const QString& documentTitle, QWidget* parent = nullptr);

// The print command of the main window's view: the preview titled by the current question.
void ShowMainPrintPreview(TfMain& main, TRichView& view);

}  // namespace norvik
