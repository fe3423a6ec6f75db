// The print preview of a question: a three-page question shows "1 از 3" at the page's width,
// its page buttons follow, and printing from the window writes three pages under the
// document's title (pdfinfo), with the selection range never offered.
#include "app/preview_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/app_testutil.h"
#include "app/question_view.h"
#include "platform/ui/print_preview.h"
#include "platform/ui/rich_print.h"
#include "platform/ui/rich_styles.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

// Each test gets its own style sheet, view and temporary folder. The tests reach the preview
// through QuestionOfPages, which returns a job laid out from the view.
class PreviewFormTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override {
    // The layout direction belongs to the whole application, so TearDown sets it back for the
    // tests that run later in the same process.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    SetQuestionViewStyles(styles);
    view.SetStyle(&styles);
  }
  void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }

  // Shows a question whose answer is long enough for Pages pages.
  std::unique_ptr<TRichPrint> QuestionOfPages(int pages) {
    QString answer;
    // The page layout itself has no margins; the job brings its own from QuestionPrintJob.
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    // The number of lines that fill a page depends on the fonts at hand, so the answer is rebuilt
    // ten lines longer each round until the layout reaches the asked number of pages. A round that
    // jumps past that number is reported by the expectation below.
    for (int lines = 10;; lines += 10) {
      answer.clear();
      for (int i = 0; i < lines; ++i) answer += QStringLiteral("سطر %1 از پاسخی بلند\n").arg(i + 1);
      ShowQuestion(view, QStringLiteral("علوم/فیزیک"), QStringLiteral("پرسشی سه صفحه ای"), answer);
      std::unique_ptr<TRichPrint> job = QuestionPrintJob(view);
      const int count = job->FormatPages(a4);
      if (count >= pages) {
        EXPECT_EQ(count, pages);
        return job;
      }
    }
  }
  QString PdfInfo(const QString& path, const QString& key) {
    QByteArray output;
    EXPECT_EQ(testing::RunProgram(QStringLiteral("pdfinfo"), {path}, 30000, &output), 0);
    // With the multiline option ^ and $ match at each line of the output, so "Pages:   3" gives
    // "3" for the key "Pages". A missing key gives an empty string, which fails the caller's
    // comparison.
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(output)).captured(1).trimmed();
  }

  // Declared before the view, which holds a pointer to it: members are destroyed in reverse order,
  // so the styles outlive the view.
  TRichStyleSheet styles;
  TRichView view;
  QTemporaryDir dir;
};

TEST_F(PreviewFormTest, AThreePageQuestionShowsOneOfThreeAtThePagesWidth) {
  std::unique_ptr<TRichPrint> job = QuestionOfPages(3);
  // QMarginsF takes left, top, right, bottom: 20 at the left, 15 at the top and the right, 20 at
  // the bottom.
  EXPECT_EQ(job->Margins(), QMarginsF(20, 15, 15, 20));
  TPreviewForm preview(*job, QuestionDocumentTitle(QStringLiteral("پرسشی سه صفحه ای")));
  preview.Prepare();
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  EXPECT_EQ(preview.windowTitle(), QStringLiteral("پيش نمايش چاپ"));
  EXPECT_EQ(preview.StatusLabel()->text(), QStringLiteral("1 از 3"));
  EXPECT_EQ(preview.Preview().ZoomMode(), TPreviewZoomMode::PageWidth);
  EXPECT_FALSE(preview.PageButton(1)->isEnabled());
  EXPECT_TRUE(preview.PageButton(4)->isEnabled());
  testing::SaveScreenshot(preview, QStringLiteral("print-preview-page-width"));
  // One click goes from page 1 to page 3, so this button jumps to the end instead of turning a
  // single page.
  QTest::mouseClick(preview.PageButton(4), Qt::LeftButton);
  EXPECT_EQ(preview.StatusLabel()->text(), QStringLiteral("3 از 3"));
  EXPECT_FALSE(preview.PageButton(3)->isEnabled());
}

TEST_F(PreviewFormTest, PrintingWritesThreePagesUnderTheDocumentsTitle) {
  if (!testing::HasProgram(QStringLiteral("pdfinfo"))) GTEST_SKIP() << "poppler-utils missing";
  std::unique_ptr<TRichPrint> job = QuestionOfPages(3);
  const QString title = QuestionDocumentTitle(QStringLiteral("پرسشی سه صفحه ای"));
  TPreviewForm preview(*job, title);
  preview.Prepare();
  const QString pdf = dir.filePath(QStringLiteral("question.pdf"));
  // The output is set on the preview's own printer before Print, so the accepted dialog writes a
  // file and needs no real printer.
  QPrinter& printer = preview.Preview().Printer();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  // Starts as true, so the expectation after Print also fails when the dialog never appeared and
  // the callback did not run.
  bool selectionOffered = true;
  // Has to be registered before Print, which does not return until the modal dialog is closed; the
  // callback accepts it.
  testing::WhenModalShows([&](QWidget& modal) {
    auto* dialog = qobject_cast<QPrintDialog*>(&modal);
    ASSERT_NE(dialog, nullptr);
    selectionOffered = dialog->testOption(QAbstractPrintDialog::PrintSelection);
    EXPECT_EQ(dialog->maxPage(), 3);
    dialog->accept();
  });
  EXPECT_TRUE(preview.Print());
  EXPECT_FALSE(selectionOffered);
  EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("3"));
  EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Title")), title);
}

TEST_F(PreviewFormTest, TheDocumentTitleIsTheQuestionsFirstWords) {
  // The spaces at both ends are dropped and the line break inside becomes one space.
  EXPECT_EQ(
      QuestionDocumentTitle(QStringLiteral("  آب در چه\r\nدمایی می‌جوشد؟ ")),
      QStringLiteral("آب در چه دمایی می‌جوشد؟"));
  EXPECT_EQ(QuestionDocumentTitle(QString()), QStringLiteral("پرسش و پاسخ"));
  // Five characters repeated 40 times make 200. Twelve whole words take 59 characters and the
  // ellipsis one more, 60 in all; a thirteenth word would exceed 61.
  const QString longQuestion = QString(QStringLiteral("واژه ")).repeated(40);
  const QString title = QuestionDocumentTitle(longQuestion);
  EXPECT_LE(title.size(), 61);
  EXPECT_TRUE(title.endsWith(QStringLiteral("واژه…")));
}

}  // namespace
}  // namespace norvik
