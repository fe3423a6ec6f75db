// Our RTF against an independent reader and writer: LibreOffice, run headless.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

const char* const kPersianLines[] = {
    "پرسش: چگونه می‌توان «گچ» و ژاله را دید؟",
    "پاسخ: با کمی دقت، در ۱۲ روز؛ ك و ي عربی نیز.",
    "English words inside: RTF 1.9",
};

// Strips what a text export adds around the text: a byte-order mark, carriage returns and
// the line end after the last line.
QString Normalised(const QByteArray& bytes) {
  QString text = QString::fromUtf8(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.remove(QLatin1Char('\r'));
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

const TRichItem* FindItem(const TRichDocument& document, const QString& text) {
  for (const TRichParagraph& paragraph : document.Paragraphs()) {
    for (const TRichItem& item : paragraph.Items) {
      if (item.Text.contains(text)) return &item;
    }
  }
  return nullptr;
}

// Both directions in one test, so that LibreOffice starts only twice in the whole suite.
TEST(RTFInteropTest, LibreOfficeReadsOurRTFAndWeReadItsRTF) {
  if (!testing::HasProgram(QStringLiteral("soffice"))) {
    GTEST_SKIP() << "LibreOffice (soffice) is not installed: the RTF interop test is skipped; "
                    "scripts/install-deps.sh installs it";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList office = {
      QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
      QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to")};
  const QString out = dir.filePath(QStringLiteral("out"));

  // Our RTF, with every paragraph style of the question view, to plain text.
  TRichStyleSheet styles;
  SetQuestionViewStyles(styles);
  TRichDocument document;
  QString expected;
  int styleNo = 0;
  for (const char* line : kPersianLines) {
    document.AddText(QString::fromUtf8(line), styleNo, styleNo % 3);
    styleNo = (styleNo + 1) % 5;
    expected += (expected.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromUtf8(line);
  }
  testing::WriteFileBytes(dir.filePath(QStringLiteral("ours.rtf")), WriteRTF(document, styles));
  QByteArray log;
  ASSERT_EQ(testing::RunProgram(QStringLiteral("soffice"),
                                office + QStringList{QStringLiteral("txt:Text (encoded):UTF8"),
                                                     QStringLiteral("--outdir"), out,
                                                     dir.filePath(QStringLiteral("ours.rtf"))},
                                180000, &log),
            0)
      << log.constData();
  EXPECT_EQ(Normalised(testing::ReadFileBytes(out + QStringLiteral("/ours.txt"))), expected);

  // LibreOffice's RTF of a Persian document, read by us: text, paragraphs and bold.
  ASSERT_EQ(testing::RunProgram(
                QStringLiteral("soffice"),
                office + QStringList{QStringLiteral("rtf"), QStringLiteral("--outdir"), out,
                                     QStringLiteral(NORVIK_TEST_DATA_DIR "/persian.fodt")},
                180000, &log),
            0)
      << log.constData();
  TRichStyleSheet read;
  TRichDocument theirs;
  ReadRTF(testing::ReadFileBytes(out + QStringLiteral("/persian.rtf")), read, theirs);
  EXPECT_EQ(
      theirs.PlainText(),
      QString::fromUtf8("پرسش: چگونه می‌توان گچ و ژاله را دید؟\n"
                        "پاسخ: با کمی دقت، در ۱۲ روز.\n"
                        "پایان"));
  ASSERT_EQ(theirs.Paragraphs().size(), 3u);
  for (const TRichParagraph& paragraph : theirs.Paragraphs()) {
    EXPECT_EQ(read.ParaStyle(paragraph.ParaNo).BiDiMode, TBiDiMode::RightToLeft);
    EXPECT_EQ(read.ParaStyle(paragraph.ParaNo).Alignment, TParaAlignment::Right);
  }
  for (const char* word : {"چگونه", "پایان"}) {
    const TRichItem* item = FindItem(theirs, QString::fromUtf8(word));
    ASSERT_NE(item, nullptr) << word;
    EXPECT_TRUE(read.TextStyle(item->StyleNo).Bold) << word;
  }
  for (const char* word : {"ژاله", "دقت"}) {
    const TRichItem* item = FindItem(theirs, QString::fromUtf8(word));
    ASSERT_NE(item, nullptr) << word;
    EXPECT_FALSE(read.TextStyle(item->StyleNo).Bold) << word;
  }
}

// The same kind of file, kept from a LibreOffice run, so that the reader is checked on it
// where LibreOffice is missing too.
TEST(RTFInteropTest, ReadsAKeptLibreOfficeFile) {
  TRichStyleSheet styles;
  TRichDocument document;
  ReadRTF(testing::ReadFileBytes(QStringLiteral(NORVIK_TEST_DATA_DIR "/libreoffice_persian.rtf")),
          styles, document);
  EXPECT_EQ(
      document.PlainText(),
      QString::fromUtf8("پرسش: چگونه می‌توان گچ و ژاله را دید؟\n"
                        "پاسخ: با کمی دقت، در ۱۲ روز.\n"
                        "پایان"));
  EXPECT_TRUE(styles.TextStyle(FindItem(document, QString::fromUtf8("پایان"))->StyleNo).Bold);
}

}  // namespace
}  // namespace norvik
