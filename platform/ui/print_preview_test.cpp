#include "platform/ui/print_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QWheelEvent>
#include <algorithm>

#include "platform/ui/rich_print.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

bool IsInk(QRgb pixel) {
  return qGray(pixel) < 150;
}

// The smallest rectangle that holds every ink pixel of Image.
QRect InkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (IsInk(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// The share of the ink pixels of A and B inside Area that have no ink of the other image
// within a pixel: 0 for the same drawing, whatever the antialiasing.
double InkMismatch(const QImage& a, const QImage& b, const QRect& area) {
  const auto inkNear = [&](const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (image.valid(x + dx, y + dy) && IsInk(image.pixel(x + dx, y + dy))) return true;
      }
    }
    return false;
  };
  int ink = 0, alone = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      for (const auto& [image, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        if (!image->valid(x, y) || !IsInk(image->pixel(x, y))) continue;
        ++ink;
        if (!inkNear(*other, x, y)) ++alone;
      }
    }
  }
  return ink == 0 ? 1 : static_cast<double>(alone) / ink;
}

// The question view's document as the application fills it: the subject path, the question
// and a long answer with Latin words, digits and a picture.
TRichDocument QuestionDocument() {
  TRichDocument document;
  document.AddText(QString::fromUtf8("موضوع: "), 3, 0);
  document.AddText(QString::fromUtf8("ریشه/والد/موضوع"), 4, -1);
  document.AddText(QString::fromUtf8("پرسش:"), 1, 0);
  document.AddText(QString::fromUtf8("پیگیری 1403-07-15 را چگونه در RTF Viewer ببینم؟"), 0, 0);
  document.AddText(QString::fromUtf8("پاسخ:"), 1, 0);
  QString answer;
  for (int i = 1; i <= 6; ++i) {
    answer += QString::fromUtf8(
                  "برای پیگیری درخواست شماره %1 به سامانه Web Portal مراجعه کنید و کد "
                  "1403-07-15 را وارد نمایید؛ پاسخ در %2 روز کاری داده "
                  "می‌شود. ")
                  .arg(12340 + i)
                  .arg(i);
  }
  document.AddTextLines(answer + QString::fromUtf8("\nپایان پاسخ."), 0, 0, 0);
  TRichPicture picture;
  picture.Data = testing::MakeJpeg(120, 60, 0x203060);
  document.AddPicture(picture, -1);
  return document;
}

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

  // The page Preview shows, as the screen shows it.
  static QImage Grab(TRichPrintPreview& preview) {
    auto* paper = preview.findChild<QWidget*>(QStringLiteral("PreviewPaper"));
    EXPECT_NE(paper, nullptr);
    return paper == nullptr ? QImage() : paper->grab().toImage();
  }

  // Page 1 of Job as a preview shows it at Percent.
  static QImage ShownPage(TRichPrint& job, int percent) {
    TRichPrintPreview preview(job);
    preview.resize(700, 500);
    preview.show();
    preview.SetZoomPercent(percent);
    return Grab(preview);
  }

  // Page 1 of Job printed to a PDF on A4, rendered at Dpi by poppler.
  QImage PrintedPage(TRichPrint& job, int dpi) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(FDir.filePath(QStringLiteral("printed.pdf")));
    printer.setPageSize(QPageSize(QPageSize::A4));
    job.Print(printer);
    const QString stem = FDir.filePath(QStringLiteral("printed"));
    EXPECT_EQ(testing::RunProgram(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                   QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                   QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                   FDir.filePath(QStringLiteral("printed.pdf")), stem},
                                  30000),
              0);
    return QImage(stem + QStringLiteral(".png"));
  }

  // Keeps Image in the build folder, to be looked at.
  static void Keep(const QImage& image, const char* name) {
    image.save(QDir::current().filePath(QString::fromLatin1(name)));
  }

  QTemporaryDir FDir;
  TRichStyleSheet FStyles;
  TRichPrint FJob;
};

// The preview draws each page with the code that prints it: the shown page is the printed
// one, right-to-left text, mixed Persian, Latin and digit runs and pictures included.
TEST_F(PrintPreviewTest, ThePreviewShowsWhatThePrinterPrints) {
  if (!testing::HasProgram(QStringLiteral("pdftoppm"))) GTEST_SKIP() << "poppler-utils missing";
  SetQuestionViewStyles(FStyles);
  FJob.SetSource(QuestionDocument(), FStyles);
  FJob.SetMargins(QMarginsF(20, 15, 15, 20));  // as the application prints
  const QImage shown = ShownPage(FJob, 100);
  const QImage printed = PrintedPage(FJob, QWidget().logicalDpiX());
  Keep(shown, "print_preview_page1.png");
  Keep(printed, "print_preview_printed_page1.png");
  ASSERT_FALSE(shown.isNull());
  ASSERT_FALSE(printed.isNull());
  EXPECT_LE(std::abs(shown.width() - printed.width()), 1);
  EXPECT_LE(std::abs(shown.height() - printed.height()), 1);
  const QRect ink = InkBox(printed);
  ASSERT_GT(ink.height(), 100);  // the question, the answer and the picture
  EXPECT_LT(InkMismatch(shown, printed, ink), 0.01);

  TRichPrintPreview preview(FJob);  // as the preview window shows it
  preview.resize(500, 600);
  preview.show();
  preview.SetZoomMode(TPreviewZoomMode::FullPage);
  Keep(preview.grab().toImage(), "print_preview_full_page.png");
}

// "پرسش:" reads from the right: the colon stands left of the word, which stands where it
// stands without the colon, at the right margin.
TEST_F(PrintPreviewTest, TheColonOfAHeadingStandsLeftOfItsWord) {
  SetQuestionViewStyles(FStyles);
  QImage pages[2];
  for (int i = 0; i < 2; ++i) {
    TRichDocument document;
    document.AddText(QString::fromUtf8(i == 0 ? "پرسش:" : "پرسش"), 1, 0);
    FJob.SetSource(document, FStyles);
    pages[i] = ShownPage(FJob, 200);
  }
  Keep(pages[0], "print_preview_heading.png");
  const QRect withColon = InkBox(pages[0]), word = InkBox(pages[1]);
  ASSERT_FALSE(word.isEmpty());
  EXPECT_LE(std::abs(withColon.right() - word.right()), 1);
  EXPECT_LT(withColon.left(), word.left() - 4);  // the colon's ink, on the left
  EXPECT_LT(InkMismatch(pages[0], pages[1], word), 0.02);
}

// A print on other paper lays the job out again; the preview goes on showing its own paper.
TEST_F(PrintPreviewTest, APrintOnOtherPaperLeavesThePreviewAsItWas) {
  MakeJob(2);
  TRichPrintPreview preview(FJob);
  preview.show();
  preview.SetZoomPercent(50);
  preview.Last();
  const QImage before = Grab(preview);
  QPrinter small(QPrinter::HighResolution);
  small.setOutputFormat(QPrinter::PdfFormat);
  small.setOutputFileName(FDir.filePath(QStringLiteral("small.pdf")));
  small.setPageSize(QPageSize(QPageSize::A6));
  FJob.Print(small);
  ASSERT_GT(FJob.PageCount(), 2);
  EXPECT_EQ(preview.PageCount(), 2);
  EXPECT_EQ(Grab(preview), before);
}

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
  auto* paper = preview.findChild<QWidget*>(QStringLiteral("PreviewPaper"));
  auto* scroll = preview.findChild<QScrollArea*>();
  ASSERT_NE(paper, nullptr);
  ASSERT_NE(scroll, nullptr);
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll->viewport(), &wheel);
  EXPECT_EQ(preview.ZoomPercent(), 120);
  EXPECT_EQ(paper->width(), qRound(210 / 25.4 * paper->logicalDpiX() * 1.2));

  preview.resize(300, 600);  // the fitted zooms follow the preview's size
  preview.SetZoomMode(TPreviewZoomMode::PageWidth);
  const int narrow = preview.ZoomPercent();
  preview.resize(600, 600);
  QApplication::processEvents();
  EXPECT_GT(preview.ZoomPercent(), narrow);
  EXPECT_EQ(zooms.back(), preview.ZoomPercent());
}

}  // namespace
}  // namespace norvik
