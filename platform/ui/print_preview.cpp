/*
 * Previews a TRichPrint job one page at a time on a paper widget in a scroll area. LayOut has the
 * job divide itself into pages, ShowPaper sizes the paper for the zoom, and painting the paper has
 * the job draw page FPageNo. Showing the widget runs both steps through UpdatePreview. Page and
 * zoom changes end in CheckChanges, which signals only what differs from the values last
 * announced.
 */
#include "platform/ui/print_preview.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "platform/ui/rich_print.h"

namespace norvik {

namespace {

constexpr int kGap = 12;  // pixels of ground around the paper
constexpr double kPointsPerInch = 72;
// Keeps the scale positive even when the view is smaller than the gaps around the paper, where
// fitting would give zero or less.
constexpr double kSmallestZoom = 0.01;

}  // namespace

// The shown page: white paper with the page drawn on it, the size of the paper at the zoom.
class TRichPrintPreview::TPaper : public QWidget {
 public:
  TPaper(TRichPrintPreview& preview, QWidget* parent) : QWidget(parent), FPreview(preview) {
    setObjectName(QStringLiteral("PreviewPaper"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The job is only referenced, and may have been formatted for other paper since the last
    // paint.
    FPreview.KeepLayout();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.scale(FPreview.FZoom, FPreview.FZoom);
    FPreview.FJob.DrawPage(painter, FPreview.FPageNo);
  }

 private:
  TRichPrintPreview& FPreview;
};

TRichPrintPreview::TRichPrintPreview(TRichPrint& job, QWidget* parent)
    : QWidget(parent), FJob(job), FScroll(new QScrollArea(this)), FSheet(new QWidget) {
  FPrinter.setPageSize(QPageSize(QPageSize::A4));
  FPrinter.setFullPage(true);
  // Gives PaperPixels a paper size to work with before the first LayOut.
  FLaidOut = FPrinter.pageLayout();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FScroll);
  FPaper = new TPaper(*this, FSheet);
  FPaper->move(kGap, kGap);
  FSheet->setBackgroundRole(QPalette::Dark);
  FSheet->setAutoFillBackground(true);
  FScroll->setBackgroundRole(QPalette::Dark);
  FScroll->setAlignment(Qt::AlignCenter);
  FScroll->setWidget(FSheet);
  // The filter reaches the scroll area, paper and sheet, so it is installed once they exist.
  FScroll->installEventFilter(this);
  FScroll->viewport()->installEventFilter(this);
}

TRichPrintPreview::~TRichPrintPreview() = default;

void TRichPrintPreview::LayOut() {
  FLaidOut = FPrinter.pageLayout();
  FPageCount = FJob.FormatPages(FLaidOut);
  // Keeps the reader's place after a new layout where it can: page 7 of a job that now has 5 pages
  // becomes page 5. The clamp needs a count of at least 1.
  FPageNo = std::clamp(FPageNo, 1, FPageCount);
}

void TRichPrintPreview::KeepLayout() {
  const QRectF paper = FLaidOut.fullRect(QPageLayout::Point);
  if (FJob.PageLayout().fullRect(QPageLayout::Point) != paper) FJob.FormatPages(FLaidOut);
}

void TRichPrintPreview::UpdatePreview() {
  LayOut();
  ShowPaper();
}

void TRichPrintPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdatePreview();
}

QSizeF TRichPrintPreview::PaperPixels() const {
  const QSizeF points = FLaidOut.fullRect(QPageLayout::Point).size();
  // A4 is 595 points wide, which at 96 dpi gives about 793 pixels at zoom 1.
  return points / kPointsPerInch * FPaper->logicalDpiX();
}

void TRichPrintPreview::FitZoom() {
  const QSizeF paper = PaperPixels();
  // This is the viewport's size without scroll bars, so the fit does not depend on whether a bar
  // happens to be showing.
  const QSize area = FScroll->maximumViewportSize() - QSize(2 * kGap, 2 * kGap);
  if (FZoomMode == TPreviewZoomMode::FullPage) {
    FZoom = std::min(area.width() / paper.width(), area.height() / paper.height());
  } else if (FZoomMode == TPreviewZoomMode::PageWidth) {
    FZoom = area.width() / paper.width();
    if (paper.height() * FZoom > area.height()) {  // taller than the view: leave the bar room
      // For paper of 800x1100 in an area of 800x600 with a 16 pixel bar, the zoom drops from 1 to
      // 784 / 800 = 0.98, which avoids a horizontal bar as well.
      const int bar = FScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
      FZoom = (area.width() - bar) / paper.width();
    }
  }
  // In Percent mode neither branch above ran, so the zoom set by the caller is kept.
  FZoom = std::max(FZoom, kSmallestZoom);
}

void TRichPrintPreview::ShowPaper() {
  FitZoom();
  const QSize size = (PaperPixels() * FZoom).toSize();
  FPaper->resize(size);
  FSheet->resize(size + QSize(2 * kGap, 2 * kGap));
  FPaper->update();
  CheckChanges();
}

void TRichPrintPreview::SetPageNo(int pageNo) {
  pageNo = std::clamp(pageNo, 1, FPageCount);
  if (pageNo != FPageNo) {
    FPageNo = pageNo;
    // A newly chosen page is shown from its top.
    FScroll->verticalScrollBar()->setValue(0);
    FPaper->update();
  }
  CheckChanges();
}

QString TRichPrintPreview::PageStatus(const QString& format) const {
  // The format is in printf style and takes two ints, the page and then the count: "%d / %d" gives
  // "2 / 5" on page 2 of 5.
  return QString::asprintf(format.toUtf8().constData(), PageNo(), PageCount());
}

int TRichPrintPreview::ZoomPercent() const {
  return qRound(FZoom * 100);
}

void TRichPrintPreview::SetZoomPercent(int percent) {
  // Leaving the fitting modes stops later resizes from replacing this zoom.
  FZoomMode = TPreviewZoomMode::Percent;
  FZoom = std::max(percent / 100.0, kSmallestZoom);
  ShowPaper();
}

void TRichPrintPreview::SetZoomMode(TPreviewZoomMode mode) {
  FZoomMode = mode;
  ShowPaper();
}

bool TRichPrintPreview::eventFilter(QObject* watched, QEvent* event) {
  // Watches the scroll area and not its viewport, which also resizes when scroll bars come and go
  // and could set off another fit.
  if (watched == FScroll && event->type() == QEvent::Resize &&
      FZoomMode != TPreviewZoomMode::Percent) {
    ShowPaper();
  } else if (watched == FScroll->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      // A step is 120 units, so a delta of 240 counts as two notches and anything under 120 as
      // none.
      const int notches = wheel->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
      if (notches != 0) SetZoomPercent(std::max(1, ZoomPercent() + notches * FWheelStep));
      // Consumes the event, so the view does not scroll while zooming.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TRichPrintPreview::CheckChanges() {
  if (PageNo() != FShownPage || PageCount() != FShownCount) {
    // Stored before the signal, so a slot that calls back into the preview does not cause the same
    // change to be announced again.
    FShownPage = PageNo();
    FShownCount = PageCount();
    emit PageChanged(FShownPage, FShownCount);
  }
  if (ZoomPercent() != FShownZoom) {
    FShownZoom = ZoomPercent();
    emit ZoomChanged(FShownZoom);
  }
}

}  // namespace norvik
