// The font dialog and Font.ini: the file read into the rows, the defaults written and read
// back, sizes outside 6 to 72 refused with nothing written, and the settings' own reading.
#include "app/font_form.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/app_testutil.h"
#include "platform/ui/color_box.h"
#include "platform/ui/ini_file.h"

namespace norvik {
namespace {

// Runs the dialog on a Font.ini in a temporary folder that starts empty, so a test that writes no
// file sees the defaults. Show records each OnApply call in applied, which lets a test tell a
// confirmed dialog from a refused one.
class FontFormTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  QString IniPath() const { return FDir.filePath(QStringLiteral("Font.ini")); }
  TfFont& Show() {
    form = std::make_unique<TfFont>(IniPath());
    form->OnApply = [this](const TFontSettings& settings) { applied.push_back(settings); };
    // showEvent reads the file, so a test has to write it before calling Show.
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }
  // Confirms a value that is refused and returns the message shown.
  QString ConfirmRefused() {
    QString message;
    // Armed before the click, because the message appears while RzBitBtn1Click is still running.
    testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
    EXPECT_FALSE(form->RzBitBtn1Click());
    return message;
  }

  // Declared first and so destroyed last, after the form that uses its path.
  QTemporaryDir FDir;
  std::unique_ptr<TfFont> form;
  std::vector<TFontSettings> applied;
};

TEST_F(FontFormTest, ShowingReadsTheFileIntoTheRows) {
  // Only two of the four sections are given; the others have to come from the defaults.
  testing::WriteFileBytes(IniPath(),
                          "[NormalText]\r\nFont=B Nazanin\r\nColor=clMaroon\r\nSize=15\r\n"
                          "[Tree]\r\nFont=Arial\r\nColor=$00AACDD5\r\nSize=11\r\n");
  TfFont& dialog = Show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("تنظيمات فونت"));
  EXPECT_EQ(dialog.FontBoxes[fsNormalText]->currentText(), QStringLiteral("B Nazanin"));
  EXPECT_EQ(dialog.SizeEdits[fsNormalText]->text(), QStringLiteral("15"));
  EXPECT_EQ(dialog.ColorBoxes[fsNormalText]->Color(), QColor(0x80, 0, 0));
  EXPECT_EQ(dialog.FontBoxes[fsTree]->currentText(), QStringLiteral("Arial"));
  // The number holds blue, green and red from high to low: in $00AACDD5 blue is AA, green CD and
  // red D5.
  EXPECT_EQ(dialog.ColorBoxes[fsTree]->Color(), QColor(0xD5, 0xCD, 0xAA));
  // Missing sections show the defaults.
  EXPECT_EQ(dialog.FontBoxes[fsTitr]->currentText(), QStringLiteral("B Davat"));
  EXPECT_EQ(dialog.SizeEdits[fsTitr]->text(), QStringLiteral("14"));
  testing::SaveScreenshot(dialog, QStringLiteral("font-dialog"));
}

TEST_F(FontFormTest, TheDefaultsAreWrittenInOrderAndReadBack) {
  testing::WriteFileBytes(IniPath(), "[NormalText]\r\nFont=Arial\r\nColor=clRed\r\nSize=30\r\n");
  TfFont& dialog = Show();
  dialog.RzBitBtn2Click();
  // The old file's Arial is still there, so filling in the defaults changed only the controls.
  EXPECT_EQ(testing::ReadFileBytes(IniPath()).count("Arial"), 1);  // nothing written yet
  EXPECT_TRUE(dialog.RzBitBtn1Click());
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], DefaultFontSettings());
  EXPECT_EQ(ReadFontSettings(IniPath()), DefaultFontSettings());
  const QString text = QString::fromUtf8(testing::ReadFileBytes(IniPath()));
  // Compares the whole text, which fixes the order of sections and keys, the CRLF line ends and
  // the colour names, and shows that nothing of the old file is left.
  EXPECT_EQ(text, QStringLiteral("[NormalText]\r\nFont=B Koodak\r\nColor=clBlack\r\nSize=13\r\n"
                                 "[Titr]\r\nFont=B Davat\r\nColor=clBlue\r\nSize=14\r\n"
                                 "[List]\r\nFont=Tahoma\r\nColor=clBlack\r\nSize=8\r\n"
                                 "[Tree]\r\nFont=Tahoma\r\nColor=clBlack\r\nSize=8\r\n"));
}

TEST_F(FontFormTest, ASizeOutsideSixToSeventyTwoIsRefusedAndNothingWritten) {
  TfFont& dialog = Show();
  // Makes every other row valid, so a refusal can only come from the list's size.
  dialog.RzBitBtn2Click();
  // 5 and 73 lie just outside the limits; 1e1 would be 10 if it were read as a floating-point
  // number.
  for (const char* size : {"5", "73", "abc", "", "12.5", "-8", "1e1"}) {
    SCOPED_TRACE(size);
    dialog.SizeEdits[fsList]->setText(QString::fromLatin1(size));
    EXPECT_EQ(ConfirmRefused(), QStringLiteral("سايز ليست باید عددی از 6 تا 72 باشد"));
    // The file did not exist at the start, so its absence proves that nothing was written.
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_TRUE(applied.empty());
  }
  // Both limits are allowed, and spaces around the number are ignored. The first confirmation
  // closes the dialog, but its controls keep their values, so the handler can be called again; the
  // second write leaves 72.
  for (const char* size : {"6", " 72 "}) {
    dialog.SizeEdits[fsList]->setText(QString::fromLatin1(size));
    EXPECT_TRUE(dialog.RzBitBtn1Click());
  }
  EXPECT_EQ(ReadFontSettings(IniPath())[fsList].Size, 72);
}

TEST_F(FontFormTest, UnusableValuesInTheFileReadAsTheDefaults) {
  // Each value falls back alone: all three in List are unusable, while Titr keeps its size of 20
  // and takes only the missing font from the defaults.
  testing::WriteFileBytes(IniPath(),
                          "[List]\r\nFont=\r\nColor=purple-ish\r\nSize=200\r\n"
                          "[Titr]\r\nSize=20\r\n");
  const TFontSettings settings = ReadFontSettings(IniPath());
  EXPECT_EQ(settings[fsList], DefaultFontSettings()[fsList]);
  EXPECT_EQ(settings[fsTitr].Size, 20);
  EXPECT_EQ(settings[fsTitr].Font, QStringLiteral("B Davat"));
  TFontSettings bad = DefaultFontSettings();
  // Goes past the dialog's own check to show that WriteFontSettings refuses a bad size by itself.
  bad[fsTree].Size = 100;
  EXPECT_THROW(WriteFontSettings(IniPath(), bad), std::runtime_error);
}

}  // namespace
}  // namespace norvik
