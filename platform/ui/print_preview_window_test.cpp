/*
 * Drives the preview window over a real print job by clicks, key presses and direct calls, and
 * checks the label, the button states and the preview behind them. Each test first formats a job
 * of the wanted page count, then opens a window on it and calls UpdatePreview. Where a modal box
 * is expected, its answer is registered beforehand, because the call that opens the box returns
 * only once it is closed.
 */
#include "platform/ui/print_preview_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "platform/ui/print_preview.h"
#include "platform/ui/rich_print.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

class PrintPreviewWindowTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  // The layout direction belongs to the whole application, so TearDown sets it back for the tests
  // that run later.
  void SetUp() override { QApplication::setLayoutDirection(Qt::RightToLeft); }
  void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }

  void MakeJob(int pages) {
    SetQuestionViewStyles(styles);
    TRichDocument document;
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    // Adds one short paragraph and formats afresh until the count is reached; a paragraph this
    // short adds at most one page, so the loop does not overshoot.
    do {
      document.AddText(QString::fromUtf8("پرسش و پاسخ"), 0, 0);
      job.SetSource(document, styles);
    } while (job.FormatPages(a4) < pages);
  }

  // The buttons' enabled states, first to last.
  static std::vector<bool> Enabled(TPrintPreviewWindow& window) {
    std::vector<bool> states;
    for (int tag = 1; tag <= 4; ++tag) states.push_back(window.PageButton(tag)->isEnabled());
    return states;
  }

  TRichStyleSheet styles;
  TRichPrint job;
};

TEST_F(PrintPreviewWindowTest, PageButtonsMoveAndTheStatusFollows) {
  MakeJob(3);
  TPrintPreviewWindow window(job);
  window.show();
  window.Preview().UpdatePreview();
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("پيش نمايش چاپ"));
  EXPECT_EQ(window.StatusLabel()->text(), QString::fromUtf8("صفحه"));
  window.UpdatePrintPreviewControls();
  EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, true, true}));
  QTest::mouseClick(window.PageButton(3), Qt::LeftButton);
  EXPECT_EQ(window.StatusLabel()->text(), QString::fromUtf8("2 از 3"));
  EXPECT_EQ(Enabled(window), (std::vector<bool>{true, true, true, true}));
  QTest::mouseClick(window.PageButton(4), Qt::LeftButton);
  EXPECT_EQ(window.StatusLabel()->text(), QString::fromUtf8("3 از 3"));
  EXPECT_EQ(Enabled(window), (std::vector<bool>{true, true, false, false}));
  // From page 3, previous goes to 2 and first to 1.
  QTest::mouseClick(window.PageButton(2), Qt::LeftButton);
  QTest::mouseClick(window.PageButton(1), Qt::LeftButton);
  EXPECT_EQ(window.StatusLabel()->text(), QString::fromUtf8("1 از 3"));
  EXPECT_EQ(window.PageButton(2)->property("tag").toInt(), 2);
  testing::SaveScreenshot(window, QStringLiteral("print_preview_window"));
}

TEST_F(PrintPreviewWindowTest, OnePageDisablesEveryPageButton) {
  MakeJob(1);
  TPrintPreviewWindow window(job);
  window.Preview().UpdatePreview();
  window.UpdatePrintPreviewControls();
  EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, false, false}));
}

TEST_F(PrintPreviewWindowTest, TheZoomBoxTakesPercentagesInRangeAndTheTwoFits) {
  MakeJob(1);
  TPrintPreviewWindow window(job);
  window.show();
  window.Preview().UpdatePreview();
  QComboBox* box = window.ZoomBox();
  EXPECT_EQ(box->count(), 9);
  EXPECT_EQ(box->itemText(7), QString::fromUtf8("عرض صفحه"));

  // Only the last value is checked below: 120.4 is rounded to 120. The second loses its spaces
  // first and then its percent sign.
  for (const char* text : {"75", " 75% ", "120.4"}) {
    box->setEditText(QString::fromLatin1(text));
    window.UpdateZoom();
  }
  EXPECT_EQ(window.Preview().ZoomPercent(), 120);
  EXPECT_EQ(box->currentText(), QStringLiteral("120%"));  // the box shows the zoom

  // Out of range or no number: the error box, and the zoom stays.
  for (const char* text : {"5", "600", "abc", "%"}) {
    QString caption, message;
    // Registered anew in each round. 5 and 600 miss the range of 10 to 500; "abc" is no number,
    // and "%" is empty once the sign is cut, so both read as 0.
    testing::WhenModalShows([&](QWidget& modal) {
      caption = modal.windowTitle();
      message = static_cast<QMessageBox&>(modal).text();
      testing::ClickButton(modal, ButtonCaption(mbOK));
    });
    box->setEditText(QString::fromLatin1(text));
    window.UpdateZoom();
    EXPECT_EQ(caption, QString::fromUtf8("بزرگنمايى")) << text;
    EXPECT_EQ(message, QString::fromUtf8("لطفا عددى بين 10 تا 500 وارد نماييد.")) << text;
    EXPECT_EQ(window.Preview().ZoomPercent(), 120) << text;
    EXPECT_EQ(box->currentText(), QStringLiteral("120%"));
  }

  // Changing the index from code does not emit activated, so UpdateZoom is called directly; index
  // 8 is the full-page item.
  box->setCurrentIndex(8);
  window.UpdateZoom();
  EXPECT_EQ(window.Preview().ZoomMode(), TPreviewZoomMode::FullPage);
  // Choosing an item and Enter in the box apply the zoom (Enter goes no further).
  box->setCurrentIndex(7);
  // Emitted by hand, as a user's choice would do, to test the connection made in the constructor.
  emit box->activated(7);
  EXPECT_EQ(window.Preview().ZoomMode(), TPreviewZoomMode::PageWidth);
  box->setEditText(QStringLiteral("50%"));
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(window.Preview().ZoomPercent(), 50);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(PrintPreviewWindowTest, PrintShowsTheDialogForAllPages) {
  MakeJob(2);
  TPrintPreviewWindow window(job);
  window.Preview().UpdatePreview();
  // Rejecting the dialog plays the user's cancel, which Print reports as false.
  testing::WhenModalShows([](QWidget& modal) { static_cast<QDialog&>(modal).reject(); });
  EXPECT_FALSE(window.Print());
}

}  // namespace
}  // namespace norvik
