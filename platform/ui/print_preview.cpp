#include "platform/ui/print_preview.h"

#include <QGraphicsView>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "platform/ui/rich_print.h"

namespace norvik {

TRichPrintPreview::TRichPrintPreview(TRichPrint& job, QWidget* parent)
    : QWidget(parent), FJob(job), FPreview(new QPrintPreviewWidget(&FPrinter, this)) {
  FPrinter.setPageSize(QPageSize(QPageSize::A4));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FPreview);
  FPreview->setViewMode(QPrintPreviewWidget::SinglePageView);
  connect(FPreview, &QPrintPreviewWidget::paintRequested, this,
          [this](QPrinter* printer) { FJob.Print(*printer); });
  connect(FPreview, &QPrintPreviewWidget::previewChanged, this, [this] { CheckChanges(); });
  if (auto* view = FPreview->findChild<QGraphicsView*>())
    view->viewport()->installEventFilter(this);
}

TRichPrintPreview::~TRichPrintPreview() = default;

void TRichPrintPreview::UpdatePreview() {
  FPreview->updatePreview();
  CheckChanges();
}

int TRichPrintPreview::PageNo() const {
  return FPreview->currentPage();
}
int TRichPrintPreview::PageCount() const {
  return FPreview->pageCount();
}

void TRichPrintPreview::SetPageNo(int pageNo) {
  FPreview->setCurrentPage(std::clamp(pageNo, 1, std::max(1, PageCount())));
  CheckChanges();
}

QString TRichPrintPreview::PageStatus(const QString& format) const {
  return QString::asprintf(format.toUtf8().constData(), PageNo(), PageCount());
}

int TRichPrintPreview::ZoomPercent() const {
  return qRound(FPreview->zoomFactor() * 100);
}

void TRichPrintPreview::SetZoomPercent(int percent) {
  FZoomMode = TPreviewZoomMode::Percent;
  FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
  FPreview->setZoomFactor(percent / 100.0);
  CheckChanges();
}

void TRichPrintPreview::SetZoomMode(TPreviewZoomMode mode) {
  FZoomMode = mode;
  switch (mode) {
    case TPreviewZoomMode::Percent:
      FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
      break;
    case TPreviewZoomMode::PageWidth:
      FPreview->fitToWidth();
      break;
    case TPreviewZoomMode::FullPage:
      FPreview->fitInView();
      break;
  }
  CheckChanges();
}

bool TRichPrintPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      const int notches = wheel->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
      if (notches != 0) SetZoomPercent(std::max(1, ZoomPercent() + notches * FWheelStep));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TRichPrintPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // the preview fits the page to its new size after this event
  QTimer::singleShot(0, this, [this] { CheckChanges(); });
}

void TRichPrintPreview::CheckChanges() {
  if (PageNo() != FShownPage || PageCount() != FShownCount) {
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
