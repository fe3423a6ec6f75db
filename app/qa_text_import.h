// Reading a text file of questions and answers, as a stream: the file is read in chunks and
// never held whole in memory, and each question is handed on, with its answer, as soon as the
// next question (or the end of the file) shows that it is complete.
//
// The format: a line holding the word "پرسش:" (a run of characters between blanks that is
// exactly that text) begins a question, one holding the word "پاسخ:" begins its answer; every
// following line belongs to the same question or answer until the next such word. A marker
// word and one blank after it are removed from the line; the text before the first marker of
// a line belongs to that marker's block, and a line with both markers splits between them.
// Lines before the first marker are ignored. Each line loses its leading and trailing blanks
// (runs of blanks inside it stay as written) and takes the stored letter forms; a block is its
// lines joined by CR LF, without leading or trailing blanks.
//
// An answer without a question before it, and a second answer for one question, are reported
// with their line numbers and skipped (with their lines up to the next marker).
//
// Encodings: a UTF-8 byte-order mark, a UTF-16 one (either byte order), otherwise UTF-8 when the
// whole file is valid UTF-8, otherwise windows-1256. Lines end in LF, CR LF or CR.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace norvik {

enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1256 };
// "UTF-8", "UTF-8 (BOM)", "UTF-16 LE", "UTF-16 BE", "windows-1256".
QString EncodingName(TTextEncoding encoding);

// The markers.
inline const QString QUESTION_MARKER = QStringLiteral("پرسش:");
inline const QString ANSWER_MARKER = QStringLiteral("پاسخ:");

struct TImportLimits {
  int64_t MaxBytes = 100 * 1024 * 1024;
  int64_t MaxQuestions = 200000;
};

struct TImportedQuestion {
  QString Question;
  QString Answer;
  int64_t Line = 0;  // of its marker, from 1
};

enum class TImportIssueKind { AnswerWithoutQuestion, SecondAnswer };
struct TImportIssue {
  TImportIssueKind Kind;
  int64_t Line;
};

enum class TImportEnd {
  Done,
  Cancelled,
  TooLarge,          // the file is larger than MaxBytes: nothing was read
  TooManyQuestions,  // more than MaxQuestions: reading stopped there
  CannotRead,
};

struct TImportResult {
  TImportEnd End = TImportEnd::Done;
  TTextEncoding Encoding = TTextEncoding::Utf8;
  int64_t Questions = 0;  // handed on
  int64_t Lines = 0;
  int64_t FileSize = 0;
  std::vector<TImportIssue> Issues;
};

// Bytes read of all; false stops the reading (Cancelled).
using TImportProgress = std::function<bool(int64_t done, int64_t total)>;
using TQuestionSink = std::function<void(TImportedQuestion&& question)>;

// The encoding of a file's first bytes and of the whole file's validity as UTF-8.
class TEncodingSniffer {
 public:
  // A byte-order mark at the start of Head, if any.
  static bool FromBom(const char* head, int64_t size, TTextEncoding& encoding);
  // Feeds the next bytes; false once the bytes so far are no valid UTF-8.
  bool Feed(const char* data, int64_t size);
  // Whether the whole input was valid UTF-8 (no sequence cut off at its end).
  bool ValidUtf8() const { return FValid && FPending == 0; }

 private:
  bool FValid = true;
  int FPending = 0;         // continuation bytes still expected
  uint32_t FCodePoint = 0;  // of the sequence under way, to refuse overlong and surrogates
  int FLength = 0;
};

// The line assembler: takes lines one at a time and hands on finished questions.
class TQuestionAssembler {
 public:
  explicit TQuestionAssembler(TQuestionSink sink) : FSink(std::move(sink)) {}

  void AddLine(const QString& line);
  // Ends the last block and hands on the last question.
  void Finish();

  int64_t Lines() const { return FLineNo; }
  int64_t Questions() const { return FQuestions; }
  const std::vector<TImportIssue>& Issues() const { return FIssues; }

 private:
  enum class TBlock { None, Question, Answer, Skip };
  void StartBlock(TBlock kind);
  void EndBlock();
  void Emit();

  TQuestionSink FSink;
  TBlock FState = TBlock::None;
  QStringList FLines;
  bool FHasQuestion = false;  // a question waits for its answer or the next question
  bool FHasAnswer = false;
  TImportedQuestion FCurrent;
  int64_t FLineNo = 0;
  int64_t FQuestions = 0;
  std::vector<TImportIssue> FIssues;
};

// Reads FileName, handing each question to Sink; the sink's exceptions pass through (the
// reading stops). Raises nothing of its own: a file that cannot be read ends CannotRead.
TImportResult ReadQuestionFile(const QString& fileName, const TImportLimits& limits,
                               const TQuestionSink& sink, const TImportProgress& progress = {});

}  // namespace norvik
