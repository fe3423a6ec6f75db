// The windows of the main window's commands, reached through its hooks: every hook of the
// import, the settings dialogs, the about window and printing is set, and the font dialog
// opened from the main window's button writes Font.ini and the main window takes the fonts.
#include "app/app_windows.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/data_module.h"
#include "app/font_form.h"
#include "app/main_form.h"
#include "app/qa_files.h"
#include "app/question_view.h"
#include "platform/ui/rich_styles.h"

namespace norvik {
namespace {

TEST(AppWindowsTest, TheImportSettingsAboutAndPrintHooksAreSet) {
  const TMainFormCommands commands = DefaultMainFormCommands();
  EXPECT_TRUE(commands.ImportText);
  EXPECT_TRUE(commands.Fonts);
  EXPECT_TRUE(commands.Colors);
  EXPECT_TRUE(commands.ChangePassword);
  EXPECT_TRUE(commands.About);
  EXPECT_TRUE(commands.PrintPreview);
}

class MainWindowFontsTest : public testing::TAppTest {};

TEST_F(MainWindowFontsTest, TheFontButtonWritesFontIniAndTheViewTakesIt) {
  MakeDatabase();
  TDM dm;
  dm.Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  TfMain main(dm, Folders(), DefaultMainFormCommands());
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  testing::WhenModalShows([](QWidget& modal) {
    auto* dialog = qobject_cast<TfFont*>(&modal);
    ASSERT_NE(dialog, nullptr);
    dialog->SizeEdits[fsNormalText]->setText(QStringLiteral("21"));
    dialog->RzBitBtn1Click();
  });
  QTest::mouseClick(main.AdvGlowButton3, Qt::LeftButton);
  const QString ini = Folders().Files + QLatin1Char('/') + QString::fromLatin1(FONT_INI);
  EXPECT_EQ(ReadFontSettings(ini)[fsNormalText].Size, 21);
  EXPECT_EQ(main.RVStyle1->TextStyle(STYLE_NORMAL).Size, 21);
}

}  // namespace
}  // namespace norvik
