// Reading question files: the format's cases, the encodings, answers out of place, the caps
// and a cancelled reading.
#include "app/qa_text_import.h"

#include <gtest/gtest.h>

#include <QStringEncoder>
#include <QTemporaryDir>

#include "app/app_testutil.h"
#include "engine/library/code_page.h"

namespace norvik {
namespace {

// One row of the format table: a text and the question and answer pairs it must yield, in order.
// An empty list expects no question at all; an empty second string expects a question handed on
// without an answer.
struct TCase {
  const char* Name;
  const char* Text;  // UTF-8, "\n" line ends
  std::vector<std::pair<const char*, const char*>> Expected;
};

class QuestionFileTest : public ::testing::Test {
 protected:
  QString Write(const QByteArray& bytes) {
    const QString path = FDir.filePath(QStringLiteral("file%1.txt").arg(FFiles++));
    testing::WriteFileBytes(path, bytes);
    return path;
  }
  // Starts from an empty FQuestions, so after each call the list holds the questions of that
  // reading alone; a test that reads twice must check the first outcome before the second call.
  TImportResult Read(const QString& path, const TImportLimits& limits = {},
                     const TImportProgress& progress = {}) {
    FQuestions.clear();
    return ReadQuestionFile(
        path, limits, [&](TImportedQuestion&& q) { FQuestions.push_back(std::move(q)); }, progress);
  }

  QTemporaryDir FDir;
  int FFiles = 0;
  std::vector<TImportedQuestion> FQuestions;
};

TEST_F(QuestionFileTest, TheFormatsCases) {
  const TCase cases[] = {
      {"one question, one answer", "پرسش: چرا؟\nپاسخ: چون.\n", {{"چرا؟", "چون."}}},
      {"three lines keep their breaks", "پرسش: یا\nدو\nسه\nپاسخ: ج\n", {{"یا\r\nدو\r\nسه", "ج"}}},
      {"answer then a second question",
       "پرسش: الف\nپاسخ: ب\nپرسش: پ\nپاسخ: ت\n",
       {{"الف", "ب"}, {"پ", "ت"}}},
      {"lines before the first marker are ignored",
       "سرآغاز\nمقدمه\nپرسش: الف\nپاسخ: ب",
       {{"الف", "ب"}}},
      {"no markers", "متن\nبی نشان\n", {}},
      {"a question without an answer", "پرسش: تنها\n", {{"تنها", ""}}},
      {"blank runs inside a line stay, line edges go",
       "پرسش:   دو  فاصله    چهار   \nپاسخ: \t الف  ب \n",
       {{"دو  فاصله    چهار", "الف  ب"}}},
      {"the marker alone on its line",
       "پرسش:\nمتن پرسش\nپاسخ:\nمتن پاسخ\n",
       {{"متن پرسش", "متن پاسخ"}}},
      {"text before the marker goes with it", "1. پرسش: الف\n", {{"1. الف", ""}}},
      {"both markers on one line split between them", "پرسش: الف پاسخ: ب\n", {{"الف", "ب"}}},
      {"a marker inside a word is no marker", "پرسش: xپرسش: و پاسخ:y\n", {{"xپرسش: و پاسخ:y", ""}}},
      {"letter forms", "پرسش: کى\nپاسخ: ی\n", {{"كي", "ی"}}},
      {"CR LF and CR line ends", "پرسش: الف\r\nب\rپاسخ: ج\r\n", {{"الف\r\nب", "ج"}}},
      {"blank lines inside a block stay, at its edges go",
       "پرسش: \n\nالف\n\nب\n\nپاسخ: ج\n",
       {{"الف\r\n\r\nب", "ج"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TImportResult result = Read(Write(QByteArray(c.Text)));
    EXPECT_EQ(result.End, TImportEnd::Done);
    EXPECT_TRUE(result.Issues.empty());
    // The sizes are asserted, not just expected: the loop below indexes FQuestions by the length
    // of Expected and would run past its end if questions were missing. A failure here leaves the
    // whole test, so the cases after it do not run.
    ASSERT_EQ(FQuestions.size(), c.Expected.size());
    for (size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_EQ(FQuestions[i].Question, QString::fromUtf8(c.Expected[i].first));
      EXPECT_EQ(FQuestions[i].Answer, QString::fromUtf8(c.Expected[i].second));
    }
  }
}

TEST_F(QuestionFileTest, AnswersOutOfPlaceAreReportedWithTheirLinesAndSkipped) {
  const QByteArray text =
      "سرآغاز\n"
      "پاسخ: بی پرسش\n"  // line 2: no question yet
      "ادامه بی پرسش\n"
      "پرسش: الف\n"  // line 4
      "پاسخ: ب\n"    // line 5
      "پاسخ: دوم\n"  // line 6: a second answer
      "ادامه دوم\n"
      "پرسش: پ\n"  // line 8
      "پاسخ: ت\n";
  const TImportResult result = Read(Write(text));
  ASSERT_EQ(result.Issues.size(), 2u);
  EXPECT_EQ(result.Issues[0].Kind, TImportIssueKind::AnswerWithoutQuestion);
  EXPECT_EQ(result.Issues[0].Line, 2);
  EXPECT_EQ(result.Issues[1].Kind, TImportIssueKind::SecondAnswer);
  EXPECT_EQ(result.Issues[1].Line, 6);
  ASSERT_EQ(FQuestions.size(), 2u);
  EXPECT_EQ(FQuestions[0].Question, QStringLiteral("الف"));
  EXPECT_EQ(FQuestions[0].Answer, QStringLiteral("ب"));  // never the second one
  EXPECT_EQ(FQuestions[0].Line, 4);
  EXPECT_EQ(FQuestions[1].Answer, QStringLiteral("ت"));
  EXPECT_EQ(FQuestions[1].Line, 8);
  // Ignored and skipped lines count too, and the line end after the ninth line begins no tenth.
  EXPECT_EQ(result.Lines, 9);
}

TEST_F(QuestionFileTest, EachEncodingIsDetectedAndNamed) {
  // Every character has a byte of windows-1256 (the Arabic yeh, ASCII digits).
  const QString text = QStringLiteral("پرسش: گل چيست؟\nپاسخ: گُلي زيبا «12»\n");
  QByteArray cp1256;
  for (QChar c : text) {
    // A negative result means that the character has no byte in the code page; the test then stops
    // instead of writing a wrong byte.
    const int byte = TCodePage::Find(1256)->EncodeChar(c.unicode(), false);
    ASSERT_GE(byte, 0) << int(c.unicode());
    cp1256.append(static_cast<char>(byte));
  }
  const auto utf16 = [&](QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    // The conversion to QByteArray must happen here: encode returns a light object that refers to
    // the encoder, and the encoder ends with this lambda.
    return QByteArray(encoder.encode(text));
  };
  const struct {
    QByteArray Bytes;
    TTextEncoding Encoding;
  } files[] = {
      {text.toUtf8(), TTextEncoding::Utf8},
      {"\xEF\xBB\xBF" + text.toUtf8(), TTextEncoding::Utf8Bom},
      {utf16(QStringConverter::Utf16LE), TTextEncoding::Utf16LE},
      {utf16(QStringConverter::Utf16BE), TTextEncoding::Utf16BE},
      {cp1256, TTextEncoding::Windows1256},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(EncodingName(file.Encoding).toStdString());
    const TImportResult result = Read(Write(file.Bytes));
    EXPECT_EQ(result.Encoding, file.Encoding);
    // A byte-order mark left in the text would stick to the first word, which would then no longer
    // be exactly the marker, and no question would be found.
    ASSERT_EQ(FQuestions.size(), 1u);
    EXPECT_EQ(FQuestions[0].Question, QStringLiteral("گل چيست؟"));
    EXPECT_EQ(FQuestions[0].Answer, QStringLiteral("گُلي زيبا «12»"));
  }
}

TEST_F(QuestionFileTest, UTF8IsTakenOnlyWhenTheWholeFileIsValid) {
  // A start that is valid UTF-8 (ASCII) far past the first chunk, then windows-1256 text.
  QByteArray cp1256;
  for (QChar c : QStringLiteral("پرسش: الف\nپاسخ: ب\n")) {
    cp1256.append(static_cast<char>(TCodePage::Find(1256)->EncodeChar(c.unicode(), false)));
  }
  // The run of "x" is 600 * 1024 = 614400 bytes, so the verdict on UTF-8 can change only near the
  // end of the file. Both leading lines stand before the first marker and are ignored, which
  // leaves one question.
  const TImportResult result = Read(Write("intro\n" + QByteArray(600 * 1024, 'x') + "\n" + cp1256));
  EXPECT_EQ(result.Encoding, TTextEncoding::Windows1256);
  ASSERT_EQ(FQuestions.size(), 1u);
  EXPECT_EQ(FQuestions[0].Answer, QStringLiteral("ب"));
  const struct {
    const char* Bytes;
    bool Valid;
  } sequences[] = {
      {"ab", true},        {"\xD9\xBE", true},          {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false}, {"\xED\xA0\x80", false},     {"\xD9", false},
      {"\xBE", false},     {"\xF5\x80\x80\x80", false},
  };
  for (const auto& sequence : sequences) {
    // Each sequence needs a fresh sniffer, since state is carried from one Feed to the next.
    // ValidUtf8 is asked instead of Feed's result because a lone "\xD9" is merely unfinished while
    // it is fed; the continuation byte still owed at the end makes it invalid.
    TEncodingSniffer sniffer;
    sniffer.Feed(sequence.Bytes, static_cast<int64_t>(strlen(sequence.Bytes)));
    EXPECT_EQ(sniffer.ValidUtf8(), sequence.Valid) << QByteArray(sequence.Bytes).toHex().data();
  }
}

TEST_F(QuestionFileTest, AFileOverTheSizeCapIsNotRead) {
  // The text holds a complete question, so only the cap of 1024 bytes can stop it: the 2000 blanks
  // alone exceed that.
  const QString path = Write("پرسش: الف\nپاسخ: ب\n" + QByteArray(2000, ' '));
  int progressCalls = 0;
  const TImportResult result = Read(path, TImportLimits{1024, 10}, [&](int64_t, int64_t) {
    ++progressCalls;
    return true;
  });
  EXPECT_EQ(result.End, TImportEnd::TooLarge);
  EXPECT_TRUE(FQuestions.empty());
  EXPECT_EQ(progressCalls, 0);
}

TEST_F(QuestionFileTest, TheQuestionCapStopsTheReading) {
  QByteArray text;
  for (int i = 0; i < 5; ++i) text += "پرسش: " + QByteArray::number(i) + "\nپاسخ: ج\n";
  // The fourth question goes over the cap of 3, so three are handed on. Below, a cap of 5 for five
  // questions still ends Done: reaching the cap is allowed, passing it is not.
  TImportResult result = Read(Write(text), TImportLimits{1 << 20, 3});
  EXPECT_EQ(result.End, TImportEnd::TooManyQuestions);
  EXPECT_EQ(FQuestions.size(), 3u);
  result = Read(Write(text), TImportLimits{1 << 20, 5});
  EXPECT_EQ(result.End, TImportEnd::Done);
  EXPECT_EQ(FQuestions.size(), 5u);
}

TEST_F(QuestionFileTest, ProgressRunsToTheEndAndFalseCancels) {
  QByteArray text;
  for (int i = 0; i < 4000; ++i) text += "پرسش: پرسشی نسبتا بلند برای پر کردن فایل\nپاسخ: ج\n";
  const QString path = Write(text);
  std::vector<int64_t> seen;
  TImportResult result = Read(path, {}, [&](int64_t done, int64_t total) {
    EXPECT_EQ(total, text.size());
    seen.push_back(done);
    return true;
  });
  EXPECT_EQ(result.End, TImportEnd::Done);
  EXPECT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), text.size());
  // Lets a report of zero bytes pass and cancels at the first one after it. How many questions
  // came through by then depends on the chunk size, so the check only asks for fewer than 4000.
  result = Read(path, {}, [&](int64_t done, int64_t) { return done == 0; });
  EXPECT_EQ(result.End, TImportEnd::Cancelled);
  EXPECT_LT(FQuestions.size(), 4000u);
}

TEST_F(QuestionFileTest, AMissingFileCannotBeRead) {
  EXPECT_EQ(Read(FDir.filePath(QStringLiteral("missing.txt"))).End, TImportEnd::CannotRead);
}

}  // namespace
}  // namespace norvik
