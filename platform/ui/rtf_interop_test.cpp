// Our RTF against an independent reader and writer: LibreOffice, run headless, and where it
// puts the text of each paragraph on its PDF pages (poppler's pdftotext -bbox).
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {

void PrintTo(TParaAlignment alignment, std::ostream* out) {
  static const char* const kNames[] = {"Left", "Right", "Center", "Justify"};
  *out << kNames[static_cast<int>(alignment)];
}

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

std::vector<TParaAlignment> AlignmentsOf(const TRichDocument& document,
                                         const TRichStyleSheet& styles) {
  std::vector<TParaAlignment> alignments;
  for (const TRichParagraph& paragraph : document.Paragraphs()) {
    alignments.push_back(styles.ParaStyle(paragraph.ParaNo).Alignment);
  }
  return alignments;
}

// The side of the page each line of a one-page PDF of short one-line paragraphs stands on,
// top to bottom, from the words' boxes: Left or Right when the line lies in that half of the
// page, Center when it is centred on the page (whose margins are equal), Justify otherwise.
std::vector<TParaAlignment> SidesOfLines(const QString& pdf) {
  QByteArray boxes;
  EXPECT_EQ(testing::RunProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}, 30000, &boxes),
            0);
  const QString text = QString::fromUtf8(boxes);
  static const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\""));
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">"));
  const double middle = page.match(text).captured(1).toDouble() / 2;
  std::map<int, std::pair<double, double>> lines;  // top in points -> left and right ends
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const double left = match.captured(1).toDouble(), right = match.captured(3).toDouble();
    auto [line, added] = lines.try_emplace(qRound(match.captured(2).toDouble()), left, right);
    line->second.first = std::min(line->second.first, left);
    line->second.second = std::max(line->second.second, right);
  }
  std::vector<TParaAlignment> sides;
  for (const auto& [top, ends] : lines) {
    if (ends.second < middle) {
      sides.push_back(TParaAlignment::Left);
    } else if (ends.first > middle) {
      sides.push_back(TParaAlignment::Right);
    } else if (std::abs((ends.first + ends.second) / 2 - middle) < 3) {
      sides.push_back(TParaAlignment::Center);
    } else {
      sides.push_back(TParaAlignment::Justify);
    }
  }
  return sides;
}

// One line for each alignment in each direction, and where LibreOffice must show it.
struct TAlignedLine {
  const char* Text;
  TParaAlignment Alignment;
  TBiDiMode BiDi;
  TParaAlignment Side;
};
const TAlignedLine kAlignedLines[] = {
    {"پرسش: راست", TParaAlignment::Right, TBiDiMode::RightToLeft, TParaAlignment::Right},
    {"پرسش: چپ", TParaAlignment::Left, TBiDiMode::RightToLeft, TParaAlignment::Left},
    {"پرسش: وسط", TParaAlignment::Center, TBiDiMode::RightToLeft, TParaAlignment::Center},
    // one line of a justified paragraph stands at its start
    {"پرسش: هم‌تراز", TParaAlignment::Justify, TBiDiMode::RightToLeft,
     TParaAlignment::Right},
    {"Left, no direction", TParaAlignment::Left, TBiDiMode::Unspecified, TParaAlignment::Left},
    {"Right, no direction", TParaAlignment::Right, TBiDiMode::Unspecified, TParaAlignment::Right},
    {"Right, left to right", TParaAlignment::Right, TBiDiMode::LeftToRight, TParaAlignment::Right},
    {"Left, left to right", TParaAlignment::Left, TBiDiMode::LeftToRight, TParaAlignment::Left},
};

// Where LibreOffice shows the paragraphs of testdata/alignment.fodt: right-to-left "start",
// "end", "left", "right", "center", then left-to-right "end" and "start".
const std::vector<TParaAlignment> kFodtSides = {
    TParaAlignment::Left,   TParaAlignment::Right, TParaAlignment::Left, TParaAlignment::Right,
    TParaAlignment::Center, TParaAlignment::Right, TParaAlignment::Left};

class RTFInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FOut = FDir.filePath(QStringLiteral("out"));
  }

  // Converts Files with LibreOffice to Format into FOut.
  void Convert(const QString& format, const QStringList& files) {
    const QStringList arguments = {
        QStringLiteral("-env:UserInstallation=file://") + FDir.filePath(QStringLiteral("profile")),
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--convert-to"),
        format,
        QStringLiteral("--outdir"),
        FOut};
    QByteArray log;
    ASSERT_EQ(testing::RunProgram(QStringLiteral("soffice"), arguments + files, 180000, &log), 0)
        << log.constData();
  }

  QString Written(const QString& name, const QByteArray& rtf) {
    const QString path = FDir.filePath(name);
    testing::WriteFileBytes(path, rtf);
    return path;
  }
  QString Out(const char* name) const { return FOut + QLatin1Char('/') + QLatin1String(name); }

  QTemporaryDir FDir;
  QString FOut;
};

// Both directions in one test, so that LibreOffice starts only three times in the suite.
TEST_F(RTFInteropTest, LibreOfficeReadsOurRTFAndWeReadItsRTF) {
  if (!testing::HasProgram(QStringLiteral("soffice")) ||
      !testing::HasProgram(QStringLiteral("pdftotext"))) {
    GTEST_SKIP() << "LibreOffice (soffice) or poppler-utils is missing: the RTF interop test is "
                    "skipped; scripts/install-deps.sh installs them";
  }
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
  Convert(QStringLiteral("txt:Text (encoded):UTF8"),
          {Written(QStringLiteral("ours.rtf"), WriteRTF(document, styles))});
  EXPECT_EQ(Normalised(testing::ReadFileBytes(Out("ours.txt"))), expected);

  // Our paragraphs of every alignment and direction stand where we show them: \ql and \qr are
  // the sides of the page.
  TRichDocument aligned;
  std::vector<TParaAlignment> sides;
  for (const TAlignedLine& line : kAlignedLines) {
    TParaStyle style;
    style.Alignment = line.Alignment;
    style.BiDiMode = line.BiDi;
    aligned.AddText(QString::fromUtf8(line.Text), 0, styles.FindOrAddParaStyle(style));
    sides.push_back(line.Side);
  }
  const QString fodt = QStringLiteral(NORVIK_TEST_DATA_DIR "/alignment.fodt");
  const QString persian = QStringLiteral(NORVIK_TEST_DATA_DIR "/persian.fodt");
  Convert(QStringLiteral("pdf"),
          {Written(QStringLiteral("aligned.rtf"), WriteRTF(aligned, styles)), fodt, persian});
  EXPECT_EQ(SidesOfLines(Out("aligned.pdf")), sides);
  ASSERT_EQ(SidesOfLines(Out("alignment.pdf")), kFodtSides);

  // LibreOffice's RTF of Persian documents, read by us: text, paragraphs, bold, and each
  // paragraph on the side LibreOffice shows it.
  Convert(QStringLiteral("rtf"), {persian, fodt});
  TRichStyleSheet read;
  TRichDocument theirs;
  ReadRTF(testing::ReadFileBytes(Out("persian.rtf")), read, theirs);
  EXPECT_EQ(
      theirs.PlainText(),
      QString::fromUtf8("پرسش: چگونه می‌توان گچ و ژاله را دید؟\n"
                        "پاسخ: با کمی دقت، در ۱۲ روز.\n"
                        "پایان"));
  ASSERT_EQ(theirs.Paragraphs().size(), 3u);
  EXPECT_EQ(AlignmentsOf(theirs, read), SidesOfLines(Out("persian.pdf")));
  for (const TRichParagraph& paragraph : theirs.Paragraphs()) {
    EXPECT_EQ(read.ParaStyle(paragraph.ParaNo).BiDiMode, TBiDiMode::RightToLeft);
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
  TRichDocument alignment;
  ReadRTF(testing::ReadFileBytes(Out("alignment.rtf")), read, alignment);
  EXPECT_EQ(AlignmentsOf(alignment, read), kFodtSides);
}

// The same kinds of file, kept from a LibreOffice run, so that the reader is checked on them
// where LibreOffice is missing too.
TEST(RTFInteropKeptFilesTest, ReadsKeptLibreOfficeFiles) {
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
  EXPECT_EQ(AlignmentsOf(document, styles), std::vector<TParaAlignment>(3, TParaAlignment::Left));

  ReadRTF(testing::ReadFileBytes(QStringLiteral(NORVIK_TEST_DATA_DIR "/libreoffice_alignment.rtf")),
          styles, document);
  EXPECT_EQ(AlignmentsOf(document, styles), kFodtSides);
}

}  // namespace
}  // namespace norvik
