#include "platform/ui/print_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QPrintPreviewWidget>
#include <QWheelEvent>

#include "platform/ui/rich_print.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

class PrintPreviewTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  // A job of Pages pages of short lines.
  void MakeJob(int pages) {
    SetQuestionViewStyles(FStyles);
    TRichDocument document;
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    do {
      document.AddText(QString::fromUtf8("سطر"), 0, 0);
      FJob.SetSource(document, FStyles);
    } while (FJob.FormatPages(a4) < pages);
  }

  TRichStyleSheet FStyles;
  TRichPrint FJob;
};

TEST_F(PrintPreviewTest, PageMovesAndStatus) {
  MakeJob(3);
  TRichPrintPreview preview(FJob);
  std::vector<std::pair<int, int>> changes;
  QObject::connect(&preview, &TRichPrintPreview::PageChanged,
                   [&](int page, int count) { changes.emplace_back(page, count); });
  preview.resize(400, 500);
  preview.show();
  preview.UpdatePreview();
  QApplication::processEvents();
  ASSERT_EQ(preview.PageCount(), 3);
  preview.First();
  changes.clear();
  EXPECT_EQ(preview.PageNo(), 1);
  EXPECT_EQ(preview.PageStatus(QString::fromUtf8("%d از %d")), QString::fromUtf8("1 از 3"));
  preview.Next();
  EXPECT_EQ(preview.PageNo(), 2);
  preview.Last();
  EXPECT_EQ(preview.PageNo(), 3);
  preview.Next();  // past the last page: stays
  EXPECT_EQ(preview.PageNo(), 3);
  preview.Prior();
  EXPECT_EQ(preview.PageStatus(QString::fromUtf8("%d از %d")), QString::fromUtf8("2 از 3"));
  preview.First();
  preview.Prior();
  EXPECT_EQ(preview.PageNo(), 1);
  const std::vector<std::pair<int, int>> expected = {{2, 3}, {3, 3}, {2, 3}, {1, 3}};
  EXPECT_EQ(changes, expected);
}

TEST_F(PrintPreviewTest, OnePageOnly) {
  MakeJob(1);
  TRichPrintPreview preview(FJob);
  preview.UpdatePreview();
  EXPECT_EQ(preview.PageCount(), 1);
  preview.Next();
  EXPECT_EQ(preview.PageNo(), 1);
}

TEST_F(PrintPreviewTest, ZoomByPercentByFitAndByWheel) {
  MakeJob(1);
  TRichPrintPreview preview(FJob);
  std::vector<int> zooms;
  QObject::connect(&preview, &TRichPrintPreview::ZoomChanged,
                   [&](int percent) { zooms.push_back(percent); });
  preview.resize(600, 300);
  preview.show();
  preview.UpdatePreview();
  preview.SetZoomPercent(75);
  EXPECT_EQ(preview.ZoomPercent(), 75);
  EXPECT_EQ(preview.ZoomMode(), TPreviewZoomMode::Percent);
  ASSERT_FALSE(zooms.empty());
  EXPECT_EQ(zooms.back(), 75);

  preview.SetZoomMode(TPreviewZoomMode::PageWidth);
  const int pageWidth = preview.ZoomPercent();
  preview.SetZoomMode(TPreviewZoomMode::FullPage);
  const int fullPage = preview.ZoomPercent();
  EXPECT_EQ(preview.ZoomMode(), TPreviewZoomMode::FullPage);
  EXPECT_LT(fullPage, pageWidth);  // a portrait page in a wide window
  EXPECT_EQ(zooms.back(), fullPage);

  preview.SetZoomPercent(100);
  auto* view = preview.findChild<QGraphicsView*>();
  ASSERT_NE(view, nullptr);
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(preview.ZoomPercent(), 120);
}

}  // namespace
}  // namespace norvik
