// The print preview: the pages of a print job, one page at a time, each drawn on the screen by
// the job's own page drawing (the code that prints it), so that the preview shows exactly what
// the printer prints, right-to-left text included; with page moves (first, previous, next,
// last), zoom by percentage (100 % shows the paper at its size on the screen) or to the page's
// width or the whole page, and the page status text of the preview window. Ctrl and the mouse
// wheel zoom in steps of WheelStep percent.
#pragma once

#include <QPageLayout>
#include <QPrinter>
#include <QWidget>

class QScrollArea;

namespace norvik {

class TRichPrint;

enum class TPreviewZoomMode { Percent, PageWidth, FullPage };

class TRichPrintPreview : public QWidget {
  Q_OBJECT
 public:
  // Shows Job's pages; the job must outlive the preview.
  explicit TRichPrintPreview(TRichPrint& job, QWidget* parent = nullptr);
  ~TRichPrintPreview() override;

  // The paper the preview lays the pages out on (A4 portrait at first).
  QPrinter& Printer() { return FPrinter; }
  // Lays the job out again and shows it (after a change of the job or the paper).
  void UpdatePreview();

  int PageNo() const { return FPageNo; }  // from 1
  int PageCount() const { return FPageCount; }
  void SetPageNo(int pageNo);
  void First() { SetPageNo(1); }
  void Prior() { SetPageNo(PageNo() - 1); }
  void Next() { SetPageNo(PageNo() + 1); }
  void Last() { SetPageNo(PageCount()); }
  // Format with two %d, filled with the page number and the page count ("%d از %d").
  QString PageStatus(const QString& format) const;

  int ZoomPercent() const;
  void SetZoomPercent(int percent);
  TPreviewZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TPreviewZoomMode mode);
  int WheelStep() const { return FWheelStep; }
  void SetWheelStep(int percent) { FWheelStep = percent; }

 signals:
  void PageChanged(int pageNo, int pageCount);
  void ZoomChanged(int percent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class TPaper;

  void LayOut();
  // Lays the job out again when it was last laid out on other paper (a print on another
  // printer does that).
  void KeepLayout();
  // The paper's size in pixels of the screen at 100 %.
  QSizeF PaperPixels() const;
  void FitZoom();
  void ShowPaper();
  void CheckChanges();

  TRichPrint& FJob;
  QPrinter FPrinter{QPrinter::HighResolution};
  QScrollArea* FScroll;
  QWidget* FSheet;  // the grey ground the paper lies on
  TPaper* FPaper;
  QPageLayout FLaidOut;  // the paper of the preview's last layout of the job
  TPreviewZoomMode FZoomMode = TPreviewZoomMode::Percent;
  double FZoom = 1;
  int FPageNo = 1, FPageCount = 1;
  int FWheelStep = 20;
  int FShownPage = 0, FShownCount = 0, FShownZoom = 0;
};

}  // namespace norvik
