/*
 * Reads a text file of questions and answers in chunks and hands each finished question to a sink.
 * The encoding is settled first, from a byte order mark or else by scanning the bytes for valid
 * UTF-8, and the file is then read again from its start. Decoded text is cut into lines, and
 * TQuestionAssembler sorts the lines into questions and answers by their marker words. A question
 * is handed on when the next one begins or the file ends, so an answer can still join it. The
 * progress callback can cancel in either pass.
 */
#include "app/qa_text_import.h"

#include <algorithm>

#include <QFile>
#include <QStringDecoder>

#include "app/app_text.h"
#include "engine/library/code_page.h"

namespace norvik {
namespace {

// Also the interval of the progress calls, and so of the chances to cancel.
constexpr int64_t kChunkBytes = 256 * 1024;

// Raised inside the reading when the question cap is reached.
struct TQuestionCapReached {};

bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Where a marker word starts in Line at or after From (-1 when none): the marker with a blank
// or the line's edge on each side.
qsizetype FindMarker(const QString& line, const QString& marker, qsizetype from) {
  // A hit inside a longer word is passed over and the search resumes one character further on.
  for (qsizetype at = line.indexOf(marker, from); at >= 0; at = line.indexOf(marker, at + 1)) {
    const qsizetype end = at + marker.size();
    if ((at == 0 || IsBlank(line[at - 1])) && (end == line.size() || IsBlank(line[end]))) return at;
  }
  return -1;
}

// Decodes chunks of one encoding into text.
class TChunkDecoder {
 public:
  // One decoder serves the whole file and must get the chunks in order: QStringDecoder remembers a
  // character cut off at the end of a chunk and completes it with the next.
  explicit TChunkDecoder(TTextEncoding encoding) : FEncoding(encoding) {
    switch (encoding) {
      case TTextEncoding::Utf8:
      case TTextEncoding::Utf8Bom:
        FDecoder = QStringDecoder(QStringConverter::Utf8);
        break;
      case TTextEncoding::Utf16LE:
        FDecoder = QStringDecoder(QStringConverter::Utf16LE);
        break;
      case TTextEncoding::Utf16BE:
        FDecoder = QStringDecoder(QStringConverter::Utf16BE);
        break;
      case TTextEncoding::Windows1256:
        FCodePage = TCodePage::Find(1256);
        break;
    }
  }

  void Decode(const QByteArray& bytes, QString& out) {
    if (FEncoding != TTextEncoding::Windows1256) {
      out += FDecoder.decode(bytes);
      return;
    }
    const qsizetype start = out.size();
    // In this code page one byte gives one character, so the room needed is known beforehand.
    out.resize(start + bytes.size());
    QChar* to = out.data() + start;
    for (char byte : bytes) {
      // Without the code page each byte becomes a question mark. A nonzero byte that the page maps
      // to 0 becomes U+FFFD, which keeps stray null characters out of the text.
      const char16_t c = FCodePage ? FCodePage->CharOf(static_cast<uint8_t>(byte)) : u'?';
      *to++ = QChar(c == 0 && byte != 0 ? u'\uFFFD' : c);
    }
  }

 private:
  TTextEncoding FEncoding;
  QStringDecoder FDecoder;
  const TCodePage* FCodePage = nullptr;
};

// The encoding of an open file (read from its start; the file is put back there).
bool DetectEncoding(QFile& file, int64_t size, const TImportProgress& progress,
                    TTextEncoding& encoding) {
  // Peeking leaves the file at its start, so the mark itself also reaches the decoder, which skips
  // an initial mark by default.
  const QByteArray head = file.peek(3);
  if (TEncodingSniffer::FromBom(head.constData(), head.size(), encoding)) return true;
  TEncodingSniffer sniffer;
  QByteArray chunk;
  for (int64_t done = 0; done < size;) {
    chunk = file.read(kChunkBytes);
    if (chunk.isEmpty()) break;
    done += chunk.size();
    if (!sniffer.Feed(chunk.constData(), chunk.size())) break;
    // The scan reports 0 bytes done, so progress starts counting with the real reading.
    if (progress && !progress(0, size)) return false;
  }
  // Plain ASCII is valid UTF-8 too and is read as such; the first invalid sequence decides for
  // windows-1256.
  encoding = sniffer.ValidUtf8() ? TTextEncoding::Utf8 : TTextEncoding::Windows1256;
  // Without this the reading would begin where the scan stopped.
  file.seek(0);
  return true;
}

}  // namespace

QString EncodingName(TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8:
      return QStringLiteral("UTF-8");
    case TTextEncoding::Utf8Bom:
      return QStringLiteral("UTF-8 (BOM)");
    case TTextEncoding::Utf16LE:
      return QStringLiteral("UTF-16 LE");
    case TTextEncoding::Utf16BE:
      return QStringLiteral("UTF-16 BE");
    case TTextEncoding::Windows1256:
      return QStringLiteral("windows-1256");
  }
  return {};
}

// --- Encoding --------------------------------------------------------------------------------

bool TEncodingSniffer::FromBom(const char* head, int64_t size, TTextEncoding& encoding) {
  // The size is checked before each byte is looked at, since a very short file gives fewer than
  // three.
  const auto byte = [&](int64_t i) { return static_cast<uint8_t>(head[i]); };
  if (size >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    encoding = TTextEncoding::Utf8Bom;
    return true;
  }
  if (size >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    encoding = TTextEncoding::Utf16LE;
    return true;
  }
  if (size >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    encoding = TTextEncoding::Utf16BE;
    return true;
  }
  return false;
}

// The state of an unfinished character is kept between calls, so a sequence may be split across
// two chunks. The bytes D9 85 show the steps: the first sets FLength to 2 and FCodePoint to 0x19,
// the second shifts that to 0x640 and adds 5, giving 0x645. Once a bad byte is met, later calls
// return false at once.
bool TEncodingSniffer::Feed(const char* data, int64_t size) {
  for (int64_t i = 0; i < size && FValid; ++i) {
    const auto byte = static_cast<uint8_t>(data[i]);
    if (FPending > 0) {
      if ((byte & 0xC0) != 0x80) {
        FValid = false;
        break;
      }
      FCodePoint = (FCodePoint << 6) | (byte & 0x3F);
      if (--FPending == 0) {
        // The least code point allowed for each sequence length, which rules out overlong forms:
        // C0 80 decodes to 0, below the 0x80 required of two bytes. Surrogates and values above
        // 0x10FFFF are refused as well.
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        FValid = FCodePoint >= kLeast[FLength] && FCodePoint <= 0x10FFFF &&
                 (FCodePoint < 0xD800 || FCodePoint > 0xDFFF);
      }
    } else if (byte >= 0x80) {
      if ((byte & 0xE0) == 0xC0) {
        FLength = 2;
        FCodePoint = byte & 0x1F;
      } else if ((byte & 0xF0) == 0xE0) {
        FLength = 3;
        FCodePoint = byte & 0x0F;
      } else if ((byte & 0xF8) == 0xF0) {
        FLength = 4;
        FCodePoint = byte & 0x07;
      } else {
        FValid = false;
        break;
      }
      FPending = FLength - 1;
    }
  }
  return FValid;
}

// --- Lines into questions ----------------------------------------------------------------------

void TQuestionAssembler::AddLine(const QString& raw) {
  ++FLineNo;
  // The marker words of the line, in order, with the text each one begins.
  struct TMark {
    TBlock Kind;
    qsizetype At;
  };
  std::vector<TMark> marks;
  for (const auto& [marker, kind] :
       {std::pair{QUESTION_MARKER, TBlock::Question}, std::pair{ANSWER_MARKER, TBlock::Answer}}) {
    for (qsizetype at = FindMarker(raw, marker, 0); at >= 0;
         at = FindMarker(raw, marker, at + marker.size())) {
      marks.push_back({kind, at});
    }
  }
  // A line without a marker continues the open block. Before the first marker, and in a skipped
  // answer, it is dropped. Empty lines inside a block are kept.
  if (marks.empty()) {
    if (FState == TBlock::Question || FState == TBlock::Answer) {
      FLines.append(NormalizeLetterForms(raw).trimmed());
    }
    return;
  }
  // The marks were gathered one marker word at a time, so they have to be put in line order before
  // the text between them is cut out.
  std::sort(marks.begin(), marks.end(), [](const TMark& a, const TMark& b) { return a.At < b.At; });
  // The text before the first marker goes with it; a marker and one blank after it go.
  for (size_t i = 0; i < marks.size(); ++i) {
    const qsizetype markerEnd = marks[i].At + QUESTION_MARKER.size();  // both are 5 long
    qsizetype from =
        markerEnd < raw.size() && raw[markerEnd] == QLatin1Char(' ') ? markerEnd + 1 : markerEnd;
    const qsizetype to = i + 1 < marks.size() ? marks[i + 1].At : raw.size();
    QString text = raw.mid(from, to - from);
    // With M1 for the question marker and M2 for the answer marker, the line "x M1 a M2 b" gives
    // the question "x a" and the answer "b".
    if (i == 0) text.prepend(raw.left(marks[0].At));
    StartBlock(marks[i].Kind);
    if (FState != TBlock::Skip) FLines.append(NormalizeLetterForms(text).trimmed());
  }
}

// The block before is closed first, so its text is in FCurrent when a new question makes Emit hand
// that on. An answer is accepted once per question; a second one, or one with no question before
// it, is noted as an issue and its lines are skipped, leaving the first answer as it was.
void TQuestionAssembler::StartBlock(TBlock kind) {
  EndBlock();
  if (kind == TBlock::Question) {
    Emit();
    FHasQuestion = true;
    FHasAnswer = false;
    FCurrent = TImportedQuestion{{}, {}, FLineNo};
    FState = TBlock::Question;
    return;
  }
  if (!FHasQuestion || FHasAnswer) {
    FIssues.push_back(
        {FHasQuestion ? TImportIssueKind::SecondAnswer : TImportIssueKind::AnswerWithoutQuestion,
         FLineNo});
    FState = TBlock::Skip;
    return;
  }
  FHasAnswer = true;
  FState = TBlock::Answer;
}

void TQuestionAssembler::EndBlock() {
  if (FState == TBlock::Question || FState == TBlock::Answer) {
    // Lines are joined with CR LF whatever the file used, and empty lines at both ends of the
    // block fall away.
    QString text = FLines.join(QStringLiteral("\r\n")).trimmed();
    (FState == TBlock::Question ? FCurrent.Question : FCurrent.Answer) = std::move(text);
  }
  FLines.clear();
  FState = TBlock::None;
}

void TQuestionAssembler::Emit() {
  if (!FHasQuestion) return;
  // Cleared before the sink is called, because the sink may throw. FQuestions is raised before the
  // call as well, so it also counts a question that the sink refuses.
  FHasQuestion = false;
  ++FQuestions;
  FSink(std::move(FCurrent));
}

// No marker follows the last question, so it has to be closed and handed on here.
void TQuestionAssembler::Finish() {
  EndBlock();
  Emit();
}

// --- The file ------------------------------------------------------------------------------------

TImportResult ReadQuestionFile(const QString& fileName, const TImportLimits& limits,
                               const TQuestionSink& sink, const TImportProgress& progress) {
  TImportResult result;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    result.End = TImportEnd::CannotRead;
    return result;
  }
  result.FileSize = file.size();
  if (result.FileSize > limits.MaxBytes) {
    result.End = TImportEnd::TooLarge;
    return result;
  }
  if (!DetectEncoding(file, result.FileSize, progress, result.Encoding)) {
    result.End = TImportEnd::Cancelled;
    return result;
  }
  int64_t handedOn = 0;
  TQuestionAssembler assembler([&](TImportedQuestion&& question) {
    // Thrown for the first question beyond the cap, so a file with exactly MaxQuestions still ends
    // Done. With a cap of 2, the third question throws and the sink has received two.
    if (handedOn >= limits.MaxQuestions) throw TQuestionCapReached{};
    sink(std::move(question));
    ++handedOn;
  });
  TChunkDecoder decoder(result.Encoding);
  QString text;
  int64_t done = 0;
  // Used by the exits after reading has begun. It reports handedOn, the questions the sink really
  // took, not the assembler's own count.
  const auto finish = [&](TImportEnd end) {
    result.End = end;
    result.Questions = handedOn;
    result.Lines = assembler.Lines();
    result.Issues = assembler.Issues();
    return result;
  };
  try {
    for (;;) {
      const QByteArray chunk = file.read(kChunkBytes);
      // An empty chunk before the end of the file means a failed read; at the end it marks the
      // last pass, which settles a CR that was held back.
      if (chunk.isEmpty() && !file.atEnd()) return finish(TImportEnd::CannotRead);
      const bool last = chunk.isEmpty();
      done += chunk.size();
      decoder.Decode(chunk, text);
      // Whole lines; a CR at the end may be the first half of a CR LF.
      qsizetype start = 0;
      for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) continue;
        // If one chunk ends in "ab" CR and the next begins with LF, the text waits here and is cut
        // as one line on the next pass. Cutting now would make the LF a second, empty line.
        if (c == QLatin1Char('\r') && i + 1 == text.size() && !last) break;
        assembler.AddLine(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
      }
      // What is left is an unfinished line, to which the next chunk is added.
      text.remove(0, start);
      if (last) break;
      if (progress && !progress(done, result.FileSize)) return finish(TImportEnd::Cancelled);
    }
    // The last line may lack a line break; a file that ends with one adds no extra line.
    if (!text.isEmpty()) assembler.AddLine(text);
    assembler.Finish();
  } catch (const TQuestionCapReached&) {
    return finish(TImportEnd::TooManyQuestions);
  }
  // Reports the full size at the end; the answer is ignored, since nothing is left to cancel.
  if (progress) progress(result.FileSize, result.FileSize);
  return finish(TImportEnd::Done);
}

}  // namespace norvik
