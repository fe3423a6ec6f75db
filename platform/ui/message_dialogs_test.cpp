/*
 * Tests the message boxes by opening them for real. The call under test blocks while its box is
 * open, so each case first gives WhenModalShows a callback that looks at the box and answers it by
 * a button or Escape. Values seen in the callback are copied to locals and checked once the call
 * has returned.
 */
#include "platform/ui/message_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

class MessageDialogsTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  // The layout direction belongs to the whole application, so TearDown puts it back for the tests
  // that follow.
  void SetUp() override { QApplication::setLayoutDirection(Qt::RightToLeft); }
  void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }
};

TEST_F(MessageDialogsTest, ButtonsArePersianAndGiveTheirResults) {
  const QString yes = QString::fromUtf8("بله"), no = QString::fromUtf8("خیر");
  QStringList shown;
  QString caption;
  // Starts as the opposite of the expected value, so the check below fails if the callback never
  // copies the box's direction.
  Qt::LayoutDirection direction = Qt::LeftToRight;
  testing::WhenModalShows([&](QWidget& box) {
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) shown << button->text();
    caption = box.windowTitle();
    direction = box.layoutDirection();
    testing::ClickButton(box, no);
  });
  EXPECT_EQ(
      MessageDlg(QString::fromUtf8("آیا از حذف سوال اطمینان دارید؟"), mtWarning, {mbYes, mbNo}),
      mrNo);
  EXPECT_TRUE(shown.contains(yes) && shown.contains(no))
      << shown.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(caption, QString::fromUtf8("هشدار"));
  EXPECT_EQ(direction, Qt::RightToLeft);

  testing::WhenModalShows([&](QWidget& box) { testing::ClickButton(box, yes); });
  EXPECT_TRUE(ConfirmYesNo(QStringLiteral("?")));

  // Each row gives the buttons offered, the one pressed and the result due. The third presses
  // Ignore beside Retry, which has the same role, and so proves that the result follows the
  // button.
  const struct {
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Pressed;
    TModalResult Result;
  } presses[] = {
      {{mbOK}, mbOK, mrOk},
      {{mbOK, mbCancel}, mbCancel, mrCancel},
      {{mbRetry, mbIgnore, mbAbort}, mbIgnore, mrIgnore},
      {{mbClose}, mbClose, mrClose},
  };
  for (const auto& press : presses) {
    testing::WhenModalShows(
        [&](QWidget& box) { testing::ClickButton(box, ButtonCaption(press.Pressed)); });
    EXPECT_EQ(MessageDlg(QStringLiteral("x"), mtInformation, press.Buttons), press.Result);
  }
}

TEST_F(MessageDialogsTest, EscapeAnswersNoOrCancelAndTheCaptionAndIconAreTheCallers) {
  const auto escape = [](QWidget& box) { QTest::keyClick(&box, Qt::Key_Escape); };
  testing::WhenModalShows(escape);
  EXPECT_EQ(MessageDlg(QStringLiteral("x"), mtConfirmation, {mbYes, mbNo}), mrNo);
  testing::WhenModalShows(escape);
  // Both No and Cancel could answer Escape here; Cancel has to win.
  EXPECT_EQ(MessageDlg(QStringLiteral("x"), mtConfirmation, {mbYes, mbNo, mbCancel}), mrCancel);

  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  testing::WhenModalShows([&](QWidget& box) {
    caption = box.windowTitle();
    // The cast holds because MessageBox builds its dialog as a QMessageBox.
    icon = static_cast<QMessageBox&>(box).icon();
    testing::ClickButton(box, ButtonCaption(mbOK));
  });
  EXPECT_EQ(MessageBox(QString::fromUtf8("لطفا عددى بين 10 تا 500 وارد نماييد."),
                       QString::fromUtf8("بزرگنمايى"), mtError, {mbOK}),
            mrOk);
  EXPECT_EQ(caption, QString::fromUtf8("بزرگنمايى"));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(MessageDialogsTest, RunReportedShowsWhatARunRaisesInBothEncodings) {
  QStringList texts;
  const auto collect = [&](QWidget& box) {
    texts << static_cast<QMessageBox&>(box).text();
    testing::ClickButton(box, ButtonCaption(mbOK));
  };
  testing::WhenModalShows(collect);
  EXPECT_FALSE(RunReported([] { throw std::runtime_error("جدول"); }));
  testing::WhenModalShows(collect);
  // These bytes are malformed as UTF-8, which forces the fallback to the process code page; the
  // expected text assumes that page is windows-1256.
  EXPECT_FALSE(RunReported([] { throw std::runtime_error("\xD3\xE1\xC7\xE3"); }));  // windows-1256
  // An action that raises nothing opens no box, so no callback is prepared and texts stays at two
  // entries.
  EXPECT_TRUE(RunReported([] {}));
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8("جدول"), QString::fromUtf8("سلام")}));
}

}  // namespace
}  // namespace norvik
