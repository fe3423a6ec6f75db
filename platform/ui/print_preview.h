// The print preview: the pages of a print job on Qt's preview widget, one page at a time,
// with page moves (first, previous, next, last), zoom by percentage or to the page's width or
// the whole page, and the page status text of the preview window. Ctrl and the mouse wheel
// zoom in steps of WheelStep percent.
#pragma once

#include <QPrinter>
#include <QWidget>

class QPrintPreviewWidget;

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

  int PageNo() const;  // from 1
  int PageCount() const;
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
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CheckChanges();

  TRichPrint& FJob;
  QPrinter FPrinter{QPrinter::HighResolution};
  QPrintPreviewWidget* FPreview;
  TPreviewZoomMode FZoomMode = TPreviewZoomMode::Percent;
  int FWheelStep = 20;
  int FShownPage = 0, FShownCount = 0, FShownZoom = 0;
};

}  // namespace norvik
