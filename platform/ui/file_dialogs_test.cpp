/*
 * Checks the filter conversion, the open and save dialogs and the colour box. Each modal run is
 * driven by a handler handed to WhenModalShows before the call that blocks in the dialog. The
 * handler inspects the dialog, makes a choice and closes it, and the test then reads the result.
 */
#include "platform/ui/file_dialogs.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFileDialog>

#include "platform/ui/color_box.h"
#include "platform/ui/color_text.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

TEST(FileDialogsTest, FiltersOfTheWindowsBecomeNameFilters) {
  const struct {
    const char* Filter;
    QStringList Expected;
  } cases[] = {
      {"JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg", {"JPEG Image File (*.jpg *.jpeg)"}},
      {"JPEG Image File (*.jpg;*.jpeg)|*.png", {"JPEG Image File (*.png)"}},
      {"Rich Text Format(*.rtf)|*.rtf", {"Rich Text Format (*.rtf)"}},
      {"Text|*.txt|All files|*.*", {"Text (*.txt)", "All files (*.*)"}},
      {"", {}},
  };
  // The filter text is streamed into the expectation so that a failure names its case.
  for (const auto& test : cases) {
    EXPECT_EQ(NameFiltersOf(QString::fromLatin1(test.Filter)), test.Expected) << test.Filter;
  }
}

TEST(FileDialogsTest, OpenAndSaveDialogsGiveTheChosenFile) {
  testing::EnsureApplication();
  QTemporaryDir folder;
  const QString picture = folder.filePath(QStringLiteral("main.jpg"));
  // The picture has to exist on disk, because the open dialog runs in ExistingFile mode.
  testing::WriteFileBytes(picture, testing::MakeJpeg(4, 4, 0));

  TOpenDialog open;
  open.Filter = QStringLiteral("JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg");
  open.InitialDir = folder.path();
  QStringList filters;
  testing::WhenModalShows([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    // Copied out while the dialog lives, since Execute destroys it on return.
    filters = dialog.nameFilters();
    dialog.selectFile(picture);
    // Called through QDialog because QFileDialog declares its own accept protected.
    static_cast<QDialog&>(modal).accept();
  });
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, picture);
  EXPECT_EQ(filters, QStringList{QStringLiteral("JPEG Image File (*.jpg *.jpeg)")});

  testing::WhenModalShows([](QWidget& modal) { static_cast<QDialog&>(modal).reject(); });
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, picture);  // a cancelled dialog changes nothing

  TSaveDialog save;
  save.Filter = QStringLiteral("Rich Text Format(*.rtf)|*.rtf");
  // No file is written under this name: the save dialog uses AnyFile, which takes a name that does
  // not exist yet.
  const QString page = folder.filePath(QStringLiteral("page.rtf"));
  testing::WhenModalShows([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    dialog.selectFile(page);
    static_cast<QDialog&>(modal).accept();
  });
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, page);
}

TEST(ColorBoxTest, ListsTheStandardColoursAndKeepsOthersItIsGiven) {
  testing::EnsureApplication();
  TColorBox box;
  EXPECT_EQ(box.count(), 17);
  box.SetColor(Qt::blue);
  EXPECT_EQ(box.currentText(), QString::fromUtf8("آبی"));
  EXPECT_EQ(ColorText(box.Color()), QStringLiteral("clBlue"));
  box.SetColor(QColor(0xEE, 0xEB, 0xDD));
  EXPECT_EQ(box.count(), 18);
  // The text puts blue first, so red EE, green EB and blue DD read as DD, EB, EE after the leading
  // 00.
  EXPECT_EQ(box.currentText(), QStringLiteral("$00DDEBEE"));
  EXPECT_EQ(box.Color(), QColor(0xEE, 0xEB, 0xDD));
  // Giving the same colour again must reuse the entry it added before, so the count stays at 18.
  box.SetColor(QColor(0xEE, 0xEB, 0xDD));
  EXPECT_EQ(box.count(), 18);

  // The last entry opens the picker; what it picks is chosen.
  std::vector<QColor> changes;
  QObject::connect(&box, &TColorBox::ColorChanged,
                   [&](const QColor& color) { changes.push_back(color); });
  testing::WhenModalShows([](QWidget& modal) {
    auto& picker = static_cast<QColorDialog&>(modal);
    picker.setCurrentColor(QColor(1, 2, 3));
    picker.accept();
  });
  // Emitted by hand because QComboBox sends activated for a user's choice, not for an index set by
  // code.
  emit box.activated(box.count() - 1);
  EXPECT_EQ(box.Color(), QColor(1, 2, 3));
  EXPECT_EQ(changes, std::vector<QColor>{QColor(1, 2, 3)});
}

}  // namespace
}  // namespace norvik
