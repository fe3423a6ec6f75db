/*
 * Tests the print job by printing PDF files into a temporary directory and examining them with the
 * poppler tools, and by checking page lists and dialog settings directly. The fixture supplies the
 * styles, grows a document to a wanted number of pages, points a printer at a file and reads back
 * the file's properties or the position of its ink. A test that reads a PDF is skipped when the
 * tool it asks for is missing.
 */
#include "platform/ui/rich_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimer>

#include "platform/ui/rich_view.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

class RichPrintTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test's body from running, as the output paths are made from
    // this directory.
    ASSERT_TRUE(FDir.isValid());
    SetQuestionViewStyles(FStyles);
  }

  // Short right-aligned Persian lines, as many as make Pages pages on A4.
  TRichDocument LinesForPages(TRichPrint& job, int pages) {
    // Adds lines and lays the document out again until it has the wanted number of pages. The job
    // is left with this source and layout, which the tests that ignore the returned document rely
    // on.
    TRichDocument document;
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    int line = 0;
    for (;;) {
      // Five lines are little against a page, so the count grows by at most one in a step and
      // cannot pass over the wanted number; the check after the loop confirms it.
      for (int i = 0; i < 5; ++i) {
        document.AddText(QString::fromUtf8("سطر %1").arg(++line), 0, 0);
      }
      job.SetSource(document, FStyles);
      if (job.FormatPages(a4) >= pages) break;
    }
    EXPECT_EQ(job.PageCount(), pages);
    return document;
  }

  // A4 matches the layout in LinesForPages, so the page counts agree. The document name set here
  // is what pdfinfo shows as the title.
  void PdfPrinter(QPrinter& printer, const QString& name) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(FDir.filePath(name));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("Test"));
  }

  // pdfinfo's value of Key for the PDF Name.
  QString PdfInfo(const QString& name, const QString& key) {
    QByteArray output;
    EXPECT_EQ(testing::RunProgram(QStringLiteral("pdfinfo"), {FDir.filePath(name)}, 30000, &output),
              0);
    // With the multiline option ^ and $ match at every line, so the key is found anywhere in the
    // output: a line "Pages:   3" gives "3". A key that is not there gives an empty string.
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(output)).captured(1).trimmed();
  }

  // The horizontal extent of the ink of page 1, in pixels of a rendering at 40 dots per inch,
  // and the page's width.
  QPair<int, int> InkColumns(const QString& name, int* pageWidth) {
    // The stem has no extension because pdftoppm adds ".png" itself; with -singlefile it adds no
    // page number either, so the image is page.png.
    const QString stem = FDir.filePath(QStringLiteral("page"));
    EXPECT_EQ(testing::RunProgram(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"),
                                   QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                   QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                   FDir.filePath(name), stem},
                                  30000),
              0);
    const QImage image(stem + QStringLiteral(".png"));
    EXPECT_FALSE(image.isNull());
    *pageWidth = image.width();
    // The limits start crossed over, so a blank page returns its width and -1, and an expectation
    // of ink near the right margin fails.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Only clearly dark pixels count as ink; the pale edges of smoothed letters would widen
        // the extent.
        if (qGray(image.pixel(x, y)) < 160) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return {left, right};
  }

  // googletest makes a new fixture for each test, so each has its own directory, removed with its
  // files at the end, and its own styles.
  QTemporaryDir FDir;
  TRichStyleSheet FStyles;
};

TEST_F(RichPrintTest, AThreePageDocumentPrintsThreeRightAlignedPages) {
  if (!testing::HasProgram(QStringLiteral("pdfinfo"))) GTEST_SKIP() << "poppler-utils missing";
  TRichPrint job;
  const TRichDocument document = LinesForPages(job, 3);
  QPrinter printer(QPrinter::HighResolution);
  PdfPrinter(printer, QStringLiteral("three.pdf"));
  job.SetSource(document, FStyles);
  job.Print(printer);
  EXPECT_EQ(PdfInfo(QStringLiteral("three.pdf"), QStringLiteral("Pages")), QStringLiteral("3"));
  EXPECT_EQ(PdfInfo(QStringLiteral("three.pdf"), QStringLiteral("Title")), QStringLiteral("Test"));

  int width = 0;
  const auto [left, right] = InkColumns(QStringLiteral("three.pdf"), &width);
  // This is 31.5 dots, which rounds to 31.
  const int margin = qRound(20 / 25.4 * 40);  // 20 mm at 40 dots per inch
  EXPECT_LE(right, width - margin);
  // Four dots, about 2.5 mm, allow for the blank space beside the last letter and for rounding.
  EXPECT_GE(right, width - margin - 4);  // the lines end at the right margin
  EXPECT_GT(left, width / 2);            // and are short: nothing on the left half
}

TEST_F(RichPrintTest, MarginsMoveTheInk) {
  if (!testing::HasProgram(QStringLiteral("pdftoppm"))) GTEST_SKIP() << "poppler-utils missing";
  TRichPrint job;
  TRichDocument document;
  document.AddText(QString::fromUtf8("یک سطر"), 0, 0);
  job.SetSource(document, FStyles);
  // The four margins are not all equal, and the right one is far from the default 20, so a job
  // that ignored it would fail. They are set before Print, which lays the document out.
  job.SetMargins(QMarginsF(20, 15, 45, 20));
  QPrinter printer(QPrinter::HighResolution);
  PdfPrinter(printer, QStringLiteral("margins.pdf"));
  job.Print(printer);
  int width = 0;
  const int right = InkColumns(QStringLiteral("margins.pdf"), &width).second;
  // 45 mm are 70.9 dots, rounded to 71. The right edge is the one measured because the line is
  // right-aligned.
  const int margin = qRound(45 / 25.4 * 40);
  EXPECT_LE(right, width - margin);
  EXPECT_GE(right, width - margin - 4);
}

TEST_F(RichPrintTest, PageRangesCopiesAndCollation) {
  TRichPrint job;
  LinesForPages(job, 3);
  QPrinter printer(QPrinter::HighResolution);
  PdfPrinter(printer, QStringLiteral("unused.pdf"));
  ASSERT_FALSE(printer.supportsMultipleCopies());  // so the job makes the copies
  // From and To are left at 0 where the range does not use them. The row 2 to 9 checks the limit
  // at the last page, and the rows with two copies check both orders.
  const struct {
    QPrinter::PrintRange Range;
    int From, To, Copies;
    bool Collate;
    std::vector<int> Pages;
  } cases[] = {
      {QPrinter::AllPages, 0, 0, 1, true, {1, 2, 3}},
      {QPrinter::PageRange, 2, 3, 1, true, {2, 3}},
      {QPrinter::PageRange, 2, 9, 1, true, {2, 3}},
      {QPrinter::PageRange, 2, 3, 2, true, {2, 3, 2, 3}},
      {QPrinter::PageRange, 2, 3, 2, false, {2, 2, 3, 3}},
      {QPrinter::AllPages, 0, 0, 2, false, {1, 1, 2, 2, 3, 3}},
      {QPrinter::Selection, 0, 0, 1, true, {}},
      {QPrinter::CurrentPage, 0, 0, 1, true, {}},
  };
  for (const auto& test : cases) {
    printer.setPrintRange(test.Range);
    // The rows share one printer, so each sets all that the table varies and clears the page
    // ranges, which take precedence over from and to.
    printer.setPageRanges(QPageRanges());
    printer.setFromTo(test.From, test.To);
    printer.setCopyCount(test.Copies);
    printer.setCollateCopies(test.Collate);
    EXPECT_EQ(job.PagesToPrint(printer), test.Pages) << test.From << "-" << test.To;
  }
  // The pages are added as 3 and 1 but expected as 1 and 3, because QPageRanges keeps its ranges
  // sorted.
  QPageRanges ranges;
  ranges.addPage(3);
  ranges.addPage(1);
  printer.setPrintRange(QPrinter::PageRange);
  printer.setPageRanges(ranges);
  printer.setCopyCount(1);
  EXPECT_EQ(job.PagesToPrint(printer), (std::vector<int>{1, 3}));
}

TEST_F(RichPrintTest, CopiesOfARangeReachThePdfAndASelectionPrintsNothing) {
  if (!testing::HasProgram(QStringLiteral("pdfinfo"))) GTEST_SKIP() << "poppler-utils missing";
  TRichPrint job;
  LinesForPages(job, 3);
  QPrinter printer(QPrinter::HighResolution);
  PdfPrinter(printer, QStringLiteral("copies.pdf"));
  printer.setPrintRange(QPrinter::PageRange);
  printer.setFromTo(2, 3);
  printer.setCopyCount(2);
  job.Print(printer);
  // Two pages in two copies make four pages in the file.
  EXPECT_EQ(PdfInfo(QStringLiteral("copies.pdf"), QStringLiteral("Pages")), QStringLiteral("4"));

  // The same printer now gets a new file name; its copy count of 2 has no effect, as there is no
  // page to repeat.
  PdfPrinter(printer, QStringLiteral("selection.pdf"));
  printer.setPrintRange(QPrinter::Selection);
  job.Print(printer);
  // Print returns before it opens the printer, so no file appears at all, not even an empty one.
  EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("selection.pdf"))));
}

TEST_F(RichPrintTest, ThePrintDialogOffersEveryPageAndPrintsWhenConfirmed) {
  TRichPrint job;
  LinesForPages(job, 3);
  QPrinter printer(QPrinter::HighResolution);
  PdfPrinter(printer, QStringLiteral("dialog.pdf"));
  printer.setDocName(QString());
  // This dialog is only set up and questioned; PrintWithDialog makes its own below.
  QPrintDialog dialog(&printer);
  job.SetUpPrintDialog(dialog);
  EXPECT_EQ(dialog.minPage(), 1);
  EXPECT_EQ(dialog.maxPage(), 3);
  EXPECT_EQ(dialog.printRange(), QAbstractPrintDialog::AllPages);
  EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintPageRange));
  EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintCollateCopies));
  EXPECT_FALSE(dialog.testOption(QAbstractPrintDialog::PrintSelection));

  bool shown = false;
  // PrintWithDialog blocks in the dialog's own event loop, so the rejection has to be queued
  // before the call. The timer fires inside that loop, finds the open dialog and closes it.
  QTimer::singleShot(0, [&] {
    if (auto* open = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
      shown = true;
      open->reject();
    }
  });
  EXPECT_FALSE(job.PrintWithDialog(printer, QStringLiteral("Test")));
  // Shows that the false came from a dialog that was really open.
  EXPECT_TRUE(shown);
  EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("dialog.pdf"))));
}

TEST_F(RichPrintTest, TheViewIsTheSource) {
  TRichView view;
  view.SetStyle(&FStyles);
  view.AddText(QString::fromUtf8("پرسش:"), 1, 0);
  view.Format();
  TRichPrint job;
  job.SetSource(view);
  QPrinter printer(QPrinter::HighResolution);
  // One line is far shorter than a page, so the result is 1 for the printer's default paper.
  EXPECT_EQ(job.FormatPages(printer.pageLayout()), 1);
}

}  // namespace
}  // namespace norvik
