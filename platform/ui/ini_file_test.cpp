/*
 * Checks the settings file from both ends: byte strings are written to a temporary folder and read
 * through TIniFile, and files it saves are compared byte for byte. Between them the tests cover
 * choosing the encoding, falling back to defaults with or without a warning, keeping untouched
 * lines on a rewrite, and repeated names. Most work on one path, which the fixture's Write fills
 * and returns for the constructor.
 */
#include "platform/ui/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

class IniFileTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  QString Write(const QByteArray& bytes) {
    WriteFileBytes(path, bytes);
    return path;
  }

  // Must stand before path, whose initialiser asks it for the folder's name; members are
  // initialised in the order they are declared.
  QTemporaryDir folder;
  QString path = folder.filePath(QStringLiteral("Font.ini"));
};

TEST_F(IniFileTest, ReadsAWindowsFileInTheCodePage) {
  // "سلام" in windows-1256, CR LF line ends, a comment, blanks and quotes around values.
  TIniFile ini(
      Write(QByteArray("; fonts\r\n[NormalText]\r\nFont=B Koodak\r\n Color = clBlue \r\n"
                       "Size=13\r\n\r\n[titr]\r\nFont=\"\xD3\xE1\xC7\xE3\"\r\n")));
  // Names come back in file order and as the file spells them, "titr" included, while the lookups
  // below match them in another case.
  EXPECT_EQ(ini.ReadSections(),
            (QStringList{QStringLiteral("NormalText"), QStringLiteral("titr")}));
  EXPECT_EQ(ini.ReadSection(QStringLiteral("NormalText")),
            (QStringList{QStringLiteral("Font"), QStringLiteral("Color"), QStringLiteral("Size")}));
  EXPECT_EQ(ini.ReadString(QStringLiteral("normaltext"), QStringLiteral("FONT"), {}),
            QStringLiteral("B Koodak"));
  EXPECT_EQ(ini.ReadColor(QStringLiteral("NormalText"), QStringLiteral("Color"), Qt::black),
            QColor(Qt::blue));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("NormalText"), QStringLiteral("Size"), 9), 13);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Titr"), QStringLiteral("Font"), {}),
            QString::fromUtf8("سلام"));
  EXPECT_TRUE(ini.Warnings().isEmpty());
}

TEST_F(IniFileTest, ReadsUtf8WithAndWithoutAByteOrderMarkAndUtf16) {
  // Contains a zero-width non-joiner between its letters, which has to come through all three
  // encodings.
  const QString persian = QString::fromUtf8("بی‌نازنین");
  const QByteArray body = "[List]\nFont=" + persian.toUtf8() + "\n";
  const QString text16 = QStringLiteral("[List]\r\nFont=%1\r\n").arg(persian);
  // Builds the file from the string's own 16-bit units, two bytes for each, behind the
  // little-endian mark.
  const QByteArray utf16 =
      QByteArray("\xFF\xFE", 2) +
      QByteArray(reinterpret_cast<const char*>(text16.utf16()), text16.size() * 2);
  // The two UTF-8 bodies end their lines with LF and the UTF-16 one with CR LF, so the loop covers
  // both line ends as well.
  for (const QByteArray& bytes : {body, QByteArray("\xEF\xBB\xBF") + body, utf16}) {
    TIniFile ini(Write(bytes));
    EXPECT_EQ(ini.ReadString(QStringLiteral("List"), QStringLiteral("Font"), {}), persian);
  }
}

TEST_F(IniFileTest, MissingFilesSectionsAndKeysGiveTheDefaultsQuietly) {
  TIniFile missing(folder.filePath(QStringLiteral("none.ini")));
  EXPECT_EQ(
      missing.ReadString(QStringLiteral("Tree"), QStringLiteral("Font"), QStringLiteral("Tahoma")),
      QStringLiteral("Tahoma"));
  EXPECT_EQ(missing.ReadInteger(QStringLiteral("Tree"), QStringLiteral("Size"), 8), 8);
  EXPECT_TRUE(missing.Warnings().isEmpty());

  TIniFile partial(Write("[Tree]\nFont=Tahoma\n"));
  EXPECT_FALSE(partial.ValueExists(QStringLiteral("Tree"), QStringLiteral("Size")));
  EXPECT_EQ(partial.ReadInteger(QStringLiteral("Tree"), QStringLiteral("Size"), 8), 8);
  EXPECT_EQ(partial.ReadColor(QStringLiteral("Tree"), QStringLiteral("Color"), Qt::black),
            QColor(Qt::black));
  // No default text is given, so the absent section yields an empty string and, as checked next,
  // no warning.
  EXPECT_EQ(partial.ReadString(QStringLiteral("List"), QStringLiteral("Font"), {}), QString());
  EXPECT_TRUE(partial.Warnings().isEmpty());
}

TEST_F(IniFileTest, UnusableValuesGiveTheDefaultsWithAWarningEach) {
  TIniFile ini(
      Write("[List]\nSize=abc\nColor=blueish\n[Tree]\nSize=8.5\nColor=\nFont=\n"
            "[Titr]\nSize=99999999999\nColor=$00FF0000\n"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("List"), QStringLiteral("Size"), 8), 8);
  EXPECT_EQ(ini.ReadColor(QStringLiteral("List"), QStringLiteral("Color"), Qt::black),
            QColor(Qt::black));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Tree"), QStringLiteral("Size"), 8), 8);
  EXPECT_EQ(ini.ReadColor(QStringLiteral("Tree"), QStringLiteral("Color"), Qt::black),
            QColor(Qt::black));
  // The default "x" is not used: a key with nothing after "=" exists, and an empty string is a
  // usable text. The empty Color above is not a usable colour and does warn.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Tree"), QStringLiteral("Font"), QStringLiteral("x")),
            QString());  // present and empty
  // The digits are well formed but the number exceeds the int limit of 2147483647, so the
  // conversion fails.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Titr"), QStringLiteral("Size"), 14), 14);
  EXPECT_EQ(ini.ReadColor(QStringLiteral("Titr"), QStringLiteral("Color"), Qt::black),
            QColor(Qt::blue));
  // Two from List, two from Tree and one from Titr's Size, in the order of the reads; the "$"
  // colour is valid and adds none.
  ASSERT_EQ(ini.Warnings().size(), 5);
  EXPECT_TRUE(
      ini.Warnings()[0].contains(QStringLiteral("[List] Size: \"abc\" is not a whole number; 8")))
      << ini.Warnings()[0].toStdString();
  EXPECT_TRUE(ini.Warnings()[1].contains(QStringLiteral("is not a colour; clBlack")));

  // A folder where the file should be: read as empty, with a warning.
  QDir(folder.path()).mkdir(QStringLiteral("Folder.ini"));
  // The path exists, so it is not taken for a missing file, but a folder cannot be opened for
  // reading. The one warning comes from loading; the read after it finds no key and stays quiet.
  TIniFile unreadable(folder.filePath(QStringLiteral("Folder.ini")));
  EXPECT_EQ(unreadable.ReadInteger(QStringLiteral("List"), QStringLiteral("Size"), 8), 8);
  EXPECT_EQ(unreadable.Warnings().size(), 1);
}

TEST_F(IniFileTest, WritesTheFontSettingsInOrderAsWindowsTextFiles) {
  TIniFile ini(path);
  const char* sections[] = {"NormalText", "Titr", "List", "Tree"};
  const char* fonts[] = {"B Koodak", "B Davat", "Tahoma", "Tahoma"};
  const QColor colors[] = {Qt::black, Qt::blue, Qt::black, Qt::black};
  const int sizes[] = {13, 14, 8, 8};
  for (int i = 0; i < 4; ++i) {
    const QString section = QString::fromLatin1(sections[i]);
    // The first write under a new name creates the section at the end of the file, and the next
    // two add their keys below it, which gives the order compared at the end.
    ini.WriteString(section, QStringLiteral("Font"), QString::fromLatin1(fonts[i]));
    ini.WriteColor(section, QStringLiteral("Color"), colors[i]);
    ini.WriteString(section, QStringLiteral("Size"), QString::number(sizes[i]));
  }
  EXPECT_FALSE(QFile::exists(path));  // nothing written before UpdateFile
  ini.UpdateFile();
  EXPECT_EQ(ReadFileBytes(path),
            QByteArray("[NormalText]\r\nFont=B Koodak\r\nColor=clBlack\r\nSize=13\r\n"
                       "[Titr]\r\nFont=B Davat\r\nColor=clBlue\r\nSize=14\r\n"
                       "[List]\r\nFont=Tahoma\r\nColor=clBlack\r\nSize=8\r\n"
                       "[Tree]\r\nFont=Tahoma\r\nColor=clBlack\r\nSize=8\r\n"));
}

TEST_F(IniFileTest, RewritingKeepsCommentsOrderAndEncoding) {
  Write("; my fonts\r\n[NormalText]\r\nFont=B Koodak\r\nSize=13\r\n\r\n[Tree]\r\nFont=x\r\n");
  TIniFile ini(path);
  // Both names are given in lower case, yet the saved line reads "Size=15": the key already in the
  // file keeps its spelling.
  ini.WriteString(QStringLiteral("normaltext"), QStringLiteral("size"), QStringLiteral("15"));
  // A new key goes after Size and before the blank line that ends the section, so the gap before
  // [Tree] stays.
  ini.WriteString(QStringLiteral("NormalText"), QStringLiteral("Color"), QStringLiteral("clRed"));
  // The file was pure ASCII and so counts as code page text; the four letters are saved as the
  // four bytes D3 E1 C7 E3.
  ini.WriteString(QStringLiteral("Tree"), QStringLiteral("Font"), QString::fromUtf8("سلام"));
  ini.WriteString(QStringLiteral("List"), QStringLiteral("Font"), QStringLiteral("Tahoma"));
  ini.UpdateFile();
  EXPECT_EQ(
      ReadFileBytes(path),
      QByteArray("; my fonts\r\n[NormalText]\r\nFont=B Koodak\r\nSize=15\r\nColor=clRed\r\n\r\n"
                 "[Tree]\r\nFont=\xD3\xE1\xC7\xE3\r\n[List]\r\nFont=Tahoma\r\n"));

  // A character windows-1256 lacks turns the file into UTF-8 with a byte-order mark.
  TIniFile again(path);
  EXPECT_EQ(again.ReadString(QStringLiteral("Tree"), QStringLiteral("Font"), {}),
            QString::fromUtf8("سلام"));
  // The new value stands in List, but the encoding belongs to the whole file, so the Persian font
  // name under Tree is rewritten in UTF-8 too.
  again.WriteString(QStringLiteral("List"), QStringLiteral("Font"), QString::fromUtf8("Ω"));
  again.UpdateFile();
  const QByteArray bytes = ReadFileBytes(path);
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF; my fonts\r\n"));
  EXPECT_TRUE(bytes.contains(QString::fromUtf8("Font=سلام\r\n").toUtf8()));
  EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("List"), QStringLiteral("Font"), {}),
            QString::fromUtf8("Ω"));
}

TEST_F(IniFileTest, ARepeatedKeyReadsAndWritesAsItsFirst) {
  TIniFile ini(Write("[List]\nSize=8\nSize=9\n[list]\nSize=10\n"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("List"), QStringLiteral("Size"), 0), 8);
  // Changes the first Size of the first matching section. The second Size and the later [list]
  // section are kept as they were, and the LF line ends become CR LF.
  ini.WriteInteger(QStringLiteral("LIST"), QStringLiteral("size"), 11);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("List"), QStringLiteral("Size"), 0), 11);
  ini.UpdateFile();
  EXPECT_EQ(ReadFileBytes(path),
            QByteArray("[List]\r\nSize=11\r\nSize=9\r\n[list]\r\nSize=10\r\n"));
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenRaisesAndWritingNothingTouchesNothing) {
  TIniFile ini(folder.filePath(QStringLiteral("no/such/folder/Font.ini")));
  // Returns before the file is opened, so the missing folder does not matter yet.
  ini.UpdateFile();  // nothing changed: nothing to write
  ini.WriteInteger(QStringLiteral("List"), QStringLiteral("Size"), 8);
  // The write above marked a change, so this call does try to create the file, and that fails
  // because its folder does not exist.
  EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
}

}  // namespace
}  // namespace norvik
