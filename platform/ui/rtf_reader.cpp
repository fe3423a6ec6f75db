/*
 * Builds a TRichDocument from the tokens of TRTFScanner. Read pulls one token at a time: groups
 * push and pop a TState copied from the parent, control words change the top state or end a
 * paragraph, and raw bytes wait in FPendingBytes until Flush decodes them. Decoding and styling
 * both use the state in force, so Flush has to run before that state changes. Fonts, colours and
 * the paragraph being built live outside the group stack and outlast the group that filled them.
 * Styles go straight into the caller's sheet as text and paragraphs are added.
 */
#include "platform/ui/rtf_reader.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/rtf_charsets.h"

namespace norvik {

namespace {

// 24 half points are 12 points, the size that \plain and \fs0 lead to.
constexpr int kDefaultHalfPoints = 24;
// A twip is 1/1440 inch, so 15 of them make a pixel at 96 dpi.
constexpr int kTwipsPerPixel = 15;

// Where the text of a group goes.
enum class TDestination : uint8_t { Text, Skip, FontTable, ColorTable, Picture };

// Character properties of one set: the ordinary one (\f \fs \b) or the associated one that
// right-to-left text takes (\af \afs \ab); -1 / unset means "as the ordinary set".
struct TCharProps {
  int Font = -1;
  int HalfPoints = -1;
  // Three states, so that \ab0 can turn bold off for right-to-left text while the ordinary set has
  // it on.
  int Bold = -1;
};

// Everything a group inherits from its parent and gets back when it ends.
struct TState {
  TDestination Destination = TDestination::Text;
  bool Starred = false;  // after \*: an unknown destination word makes the group skipped
  // The font stays at -1 here and is replaced by FDefaultFont when it is used, so \deff may come
  // after the state was made.
  TCharProps Ordinary{-1, kDefaultHalfPoints, 0};
  TCharProps Associated;
  bool RightToLeftRun = false;
  int Color = 0;
  int UnicodeSkip = 1;
  char Alignment = 'l';  // l r c j, as written
  TBiDiMode BiDi = TBiDiMode::Unspecified;
};

struct TFontEntry {
  QString Name;
  int CodePage = 0;  // 0: the document's
};

enum class TWordAction : uint8_t {
  Skip,  // a destination whose text is not shown
  Show,  // a destination whose text is shown as it is
  FontTable,
  ColorTable,
  Picture,
};

// Destinations the reader knows; a \* destination not listed here is skipped.
bool FindDestination(std::string_view word, TWordAction& action) {
  struct TEntry {
    std::string_view Word;
    TWordAction Action;
  };
  // Wrappers such as \shppict are listed as Show because an unlisted word after \* hides its
  // group: {\*\shppict{\pict ...}} would lose its picture.
  static constexpr TEntry kDestinations[] = {
      {"fonttbl", TWordAction::FontTable}, {"colortbl", TWordAction::ColorTable},
      {"pict", TWordAction::Picture},      {"shppict", TWordAction::Show},
      {"fldrslt", TWordAction::Show},      {"field", TWordAction::Show},
      {"result", TWordAction::Show},       {"shprslt", TWordAction::Show},
      {"listtext", TWordAction::Show},     {"pntext", TWordAction::Show},
      {"stylesheet", TWordAction::Skip},   {"info", TWordAction::Skip},
      {"header", TWordAction::Skip},       {"headerl", TWordAction::Skip},
      {"headerr", TWordAction::Skip},      {"headerf", TWordAction::Skip},
      {"footer", TWordAction::Skip},       {"footerl", TWordAction::Skip},
      {"footerr", TWordAction::Skip},      {"footerf", TWordAction::Skip},
      {"footnote", TWordAction::Skip},     {"annotation", TWordAction::Skip},
      {"fldinst", TWordAction::Skip},      {"nonshppict", TWordAction::Skip},
      {"shpinst", TWordAction::Skip},      {"objdata", TWordAction::Skip},
      {"xe", TWordAction::Skip},           {"tc", TWordAction::Skip},
      {"txe", TWordAction::Skip},          {"pn", TWordAction::Skip},
      {"filetbl", TWordAction::Skip},      {"revtbl", TWordAction::Skip},
      {"listtable", TWordAction::Skip},    {"listoverridetable", TWordAction::Skip},
      {"ftnsep", TWordAction::Skip},       {"ftnsepc", TWordAction::Skip},
      {"aftnsep", TWordAction::Skip},      {"aftnsepc", TWordAction::Skip},
      {"template", TWordAction::Skip},     {"atnid", TWordAction::Skip},
      {"atnauthor", TWordAction::Skip},
  };
  for (const TEntry& entry : kDestinations) {
    if (entry.Word == word) {
      action = entry.Action;
      return true;
    }
  }
  // The action is not set on this path, so a caller may read it only after true.
  return false;
}

// Special characters written as control words.
char16_t SpecialCharacter(std::string_view word) {
  struct TEntry {
    std::string_view Word;
    char16_t Char;
  };
  static constexpr TEntry kCharacters[] = {
      {"tab", u'\t'},      {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},
      {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
      {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},
      {"zwnj", 0x200C},    {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
  };
  for (const TEntry& entry : kCharacters) {
    if (entry.Word == word) return entry.Char;
  }
  // No entry maps to 0, so 0 can mean "not a special character".
  return 0;
}

// Line breaks and control characters other than the tab never reach a document's text.
QString CleanText(const QString& text) {
  QString clean;
  clean.reserve(text.size());
  for (QChar ch : text) {
    const char16_t unit = ch.unicode();
    // U+2028 and U+2029 are Unicode's line and paragraph separators. Breaks are made by
    // EndParagraph alone, so one inside an item's text would be a break the paragraph list knows
    // nothing about.
    if ((unit < 0x20 && unit != u'\t') || unit == 0x2028 || unit == 0x2029) continue;
    clean += ch;
  }
  return clean;
}

// Good for one reading: Read moves the finished document out. The scanner gets a view of the
// caller's bytes and the sheet is held by reference, so both have to stay alive meanwhile.
class TRTFReader {
 public:
  TRTFReader(const QByteArray& rtf, TRichStyleSheet& styles, qsizetype maxParts)
      : FScanner(std::string_view(rtf.constData(), static_cast<size_t>(rtf.size()))),
        FStyles(styles),
        FMaxParts(maxParts) {}

  TRichDocument Read();

 private:
  // The reference points into FStates, so it must not be kept across a push or pop. The stack must
  // not be empty.
  TState& State() { return FStates.back(); }
  void OpenGroup(size_t offset);
  void CloseGroup();
  void ControlWord(const TRTFToken& token);
  void ControlSymbol(const TRTFToken& token);
  bool Destination(std::string_view word);
  bool CharacterWord(std::string_view word, bool hasParam, int param);
  bool ParagraphWord(std::string_view word);
  void FontTableWord(std::string_view word, int param);
  void ColorTableWord(std::string_view word, int param);
  void PictureWord(std::string_view word, int param);
  void Bytes(std::string_view bytes);

  int CodePage();
  void Flush();
  void Emit(const QString& text);
  void AddText(const QString& text);
  void UnicodeEscape(int unit);
  void EndLoneSurrogate();
  void CountPart();
  int CurrentTextStyle(const QString& text);
  void EndParagraph();
  void EndFontEntry();
  void EndPicture();

  TRTFScanner FScanner;
  TRichStyleSheet& FStyles;
  const qsizetype FMaxParts;
  qsizetype FParts = 0;  // paragraphs, text runs and pictures so far
  // Kept for CountPart, which gets no token but has to name a place in its error.
  size_t FOffset = 0;    // where the token being read starts
  // One entry for each open group, the innermost last.
  std::vector<TState> FStates;
  int FDocumentCodePage = 1252;
  int FDefaultFont = 0;
  int FSkipCount = 0;  // fallback characters still to skip after \uN
  // The first half of a surrogate pair written as two \uN, until the second half comes.
  char16_t FHighSurrogate = 0;

  // Bytes of neighbouring text and \'hh tokens are gathered here so that a character made of
  // several bytes reaches the decoder whole.
  QByteArray FPendingBytes;
  TCodePageDecoders FDecoders;

  // Ordered by font number: CurrentTextStyle takes the first entry as its fallback.
  std::map<int, TFontEntry> FFonts;
  int FFontNumber = -1;  // the font table entry being read
  int FFontCodePage = 0;
  QString FFontName;

  std::vector<QColor> FColors;
  int FRed = 0, FGreen = 0, FBlue = 0;
  // Tells a written black, \red0\green0\blue0; from an empty entry, which means the automatic
  // colour.
  bool FColorGiven = false;

  QByteArray FPictureData;
  QByteArray FPictureFormat;
  int FPictureHighNibble = -1;
  // \picw and \pich are taken as pixels, the goal sizes as twips, the scales below as percentages.
  int FPictureWidth = 0, FPictureHeight = 0, FGoalWidth = 0, FGoalHeight = 0;
  int FScaleX = 100, FScaleY = 100;

  TRichDocument FDocument;
  TRichParagraph FParagraph;
  TTextStyle FLastStyle;
  // -1 until a style has been looked up.
  int FLastStyleNo = -1;
};

TRichDocument TRTFReader::Read() {
  TRTFToken token = FScanner.Next();
  const TRTFToken word = FScanner.Next();
  if (token.Kind != TRTFTokenKind::GroupStart || word.Kind != TRTFTokenKind::ControlWord ||
      word.Text != "rtf") {
    throw ERTFError(0, "the file does not start with {\\rtf");
  }
  // The opening brace was taken above without OpenGroup, so the state of the document's own group
  // is pushed here. From now on the stack is empty only when that group has closed, which ends the
  // loop.
  FStates.emplace_back();
  for (;;) {
    token = FScanner.Next();
    FOffset = token.Offset;
    if (FSkipCount > 0 && token.Kind != TRTFTokenKind::GroupStart &&
        token.Kind != TRTFTokenKind::GroupEnd && token.Kind != TRTFTokenKind::End) {
      if (token.Kind == TRTFTokenKind::Text) {
        // The fallback may be just the front of a token: with a count of 1, "?x" leaves "x" to be
        // read below.
        const size_t skipped = std::min(token.Text.size(), static_cast<size_t>(FSkipCount));
        FSkipCount -= static_cast<int>(skipped);
        token.Text.remove_prefix(skipped);
        if (token.Text.empty()) continue;
      } else {
        --FSkipCount;
        if (token.Kind == TRTFTokenKind::ControlWord && token.Text == "bin") {
          // The raw data belongs to the skipped word. Left in the input, it would be read as RTF,
          // and a brace in it would open or close a group.
          FScanner.TakeBytes(token.Param, token.Offset);
        }
        continue;
      }
    }
    switch (token.Kind) {
      case TRTFTokenKind::End:
        throw ERTFError(token.Offset, "the file ends inside " + std::to_string(FStates.size()) +
                                          " open group(s)");
      case TRTFTokenKind::GroupStart:
        FSkipCount = 0;
        OpenGroup(token.Offset);
        break;
      case TRTFTokenKind::GroupEnd:
        FSkipCount = 0;
        CloseGroup();
        if (FStates.empty()) return std::move(FDocument);  // what follows is not read
        break;
      case TRTFTokenKind::ControlWord:
        // The bytes gathered so far belong to the properties before this word: in \f1 \'c8\f0 the
        // byte has to be decoded with the code page of font 1.
        Flush();
        ControlWord(token);
        break;
      case TRTFTokenKind::ControlSymbol:
        Flush();
        ControlSymbol(token);
        break;
      case TRTFTokenKind::HexByte:
        Bytes(std::string_view(&token.Symbol, 1));
        break;
      case TRTFTokenKind::Text:
        Bytes(token.Text);
        break;
    }
  }
}

void TRTFReader::OpenGroup(size_t offset) {
  Flush();
  // The document's own group counts too: with 4096 groups open, the next brace fails.
  if (FStates.size() >= static_cast<size_t>(kMaxRTFGroupDepth)) {
    throw ERTFError(offset, "groups are nested deeper than " + std::to_string(kMaxRTFGroupDepth));
  }
  // A copy, so that the inner group's changes vanish with it.
  TState inner = State();
  inner.Starred = false;
  // A group inside a picture holds no picture data. If it stayed a Picture, its hex digits would
  // join the data and its end would call EndPicture too early.
  if (inner.Destination == TDestination::Picture) inner.Destination = TDestination::Skip;
  FStates.push_back(inner);
}

void TRTFReader::CloseGroup() {
  // The steps from here to pop_back need the ending group's state: its font decodes the last bytes
  // and its destination says what has to be finished.
  Flush();
  const TDestination ending = State().Destination;
  // For an entry without a closing ';'. If the ';' has come, no entry is open and this changes
  // nothing.
  if (ending == TDestination::FontTable) EndFontEntry();
  if (ending == TDestination::Picture) EndPicture();
  if (FStates.size() == 1) {  // the document ends
    // Comes before the test for items, since its U+FFFD may be the only content of the last
    // paragraph. A paragraph without \par is thus still added, while an empty one after a final
    // \par is not.
    EndLoneSurrogate();
    if (!FParagraph.Items.empty()) EndParagraph();
  }
  FStates.pop_back();
}

void TRTFReader::ControlWord(const TRTFToken& token) {
  const std::string_view word = token.Text;
  const int param = token.Param;
  TState& state = State();
  if (state.Starred) {
    state.Starred = false;
    TWordAction action;
    if (!FindDestination(word, action)) {
      state.Destination = TDestination::Skip;
      return;
    }
  }
  if (state.Destination == TDestination::Skip) {
    if (word == "bin") FScanner.TakeBytes(param, token.Offset);
    return;
  }
  if (word == "bin") {
    const std::string_view data = FScanner.TakeBytes(param, token.Offset);
    if (state.Destination == TDestination::Picture) FPictureData.append(data.data(), data.size());
    return;
  }
  if (Destination(word)) return;
  if (word == "u") {
    if (!token.HasParam) return;
    UnicodeEscape(param < 0 ? param + 65536 : param);
    FSkipCount = state.UnicodeSkip;
    return;
  }
  if (word == "uc") {
    state.UnicodeSkip = std::clamp(param, 0, 1 << 16);
    return;
  }
  switch (state.Destination) {
    case TDestination::FontTable:
      FontTableWord(word, param);
      return;
    case TDestination::ColorTable:
      ColorTableWord(word, param);
      return;
    case TDestination::Picture:
      PictureWord(word, param);
      return;
    default:
      break;
  }
  // These settings hold for the whole document, whatever group they stand in, and act on bytes
  // decoded later. \ansi is not looked for, since FDocumentCodePage starts as 1252.
  if (word == "ansicpg" && param > 0) FDocumentCodePage = param;
  if (word == "mac") FDocumentCodePage = 10000;
  if (word == "pc") FDocumentCodePage = 437;
  if (word == "pca") FDocumentCodePage = 850;
  if (word == "deff") FDefaultFont = param;
  if (CharacterWord(word, token.HasParam, param) || ParagraphWord(word)) return;
  if (state.Destination != TDestination::Text) return;
  if (const char16_t special = SpecialCharacter(word)) {
    Emit(QString(QChar(special)));
  } else if (word == "par" || word == "line" || word == "cell" || word == "nestcell") {
    // Done even without items, so blank lines and empty cells stay as empty paragraphs.
    EndParagraph();
  } else if ((word == "page" || word == "sect") && !FParagraph.Items.empty()) {
    // A break right after \par finds no items and adds no further paragraph.
    EndParagraph();
  }
}

// A destination word: sets what the group's text is for. Words of destinations shown as
// they are leave the group as it is.
bool TRTFReader::Destination(std::string_view word) {
  TWordAction action;
  if (!FindDestination(word, action)) return false;
  TState& state = State();
  switch (action) {
    case TWordAction::Skip:
      state.Destination = TDestination::Skip;
      break;
    case TWordAction::Show:
      break;
    case TWordAction::FontTable:
      state.Destination = TDestination::FontTable;
      break;
    case TWordAction::ColorTable:
      state.Destination = TDestination::ColorTable;
      // A later colour table replaces the earlier one, whereas a later font table adds to FFonts
      // or overwrites equal numbers.
      FColors.clear();
      break;
    case TWordAction::Picture:
      state.Destination = TDestination::Picture;
      // The picture fields are shared by one picture after another, so an odd nibble or a scale
      // left by the last one has to go.
      FPictureData.clear();
      FPictureFormat.clear();
      FPictureHighNibble = -1;
      FPictureWidth = FPictureHeight = FGoalWidth = FGoalHeight = 0;
      FScaleX = FScaleY = 100;
      break;
  }
  return true;
}

bool TRTFReader::CharacterWord(std::string_view word, bool hasParam, int param) {
  TState& state = State();
  // A missing parameter means on: \b and \b1 give 1, \b0 gives 0.
  const int flag = hasParam && param == 0 ? 0 : 1;
  if (word == "plain") {
    state.Ordinary = TCharProps{-1, kDefaultHalfPoints, 0};
    state.Associated = TCharProps{};
    state.Color = 0;
  } else if (word == "f") {
    state.Ordinary.Font = param;
  } else if (word == "af") {
    state.Associated.Font = param;
  } else if (word == "fs") {
    state.Ordinary.HalfPoints = param > 0 ? param : kDefaultHalfPoints;
  } else if (word == "afs") {
    state.Associated.HalfPoints = param > 0 ? param : kDefaultHalfPoints;
  } else if (word == "b") {
    state.Ordinary.Bold = flag;
  } else if (word == "ab") {
    state.Associated.Bold = flag;
  } else if (word == "cf") {
    // Stored unchecked; CurrentTextStyle compares it with the size of the colour table.
    state.Color = param;
  } else if (word == "rtlch") {
    state.RightToLeftRun = true;
  } else if (word == "ltrch") {
    state.RightToLeftRun = false;
  } else {
    return false;
  }
  return true;
}

bool TRTFReader::ParagraphWord(std::string_view word) {
  TState& state = State();
  if (word == "pard") {
    // EndParagraph leaves the state alone, so alignment and direction carry over to the next
    // paragraph until \pard resets them.
    state.Alignment = 'l';
    state.BiDi = TBiDiMode::Unspecified;
  } else if (word == "ql" || word == "qr" || word == "qc" || word == "qj") {
    // The second letter is the code that TState::Alignment holds: \qr gives 'r'.
    state.Alignment = word[1];
  } else if (word == "qd") {
    state.Alignment = 'j';
  } else if (word == "rtlpar") {
    state.BiDi = TBiDiMode::RightToLeft;
  } else if (word == "ltrpar") {
    state.BiDi = TBiDiMode::LeftToRight;
  } else {
    return false;
  }
  return true;
}

void TRTFReader::FontTableWord(std::string_view word, int param) {
  if (word == "f") {
    // In a flat table the entries have no groups of their own, so the next \f also ends an entry
    // that lacks its ';'.
    EndFontEntry();
    FFontNumber = param;
  } else if (word == "fcharset") {
    // Applies to the bytes of the name that follow. Of \fcharset and \cpg, the later one wins.
    FFontCodePage = CodePageOfCharset(param);
  } else if (word == "cpg") {
    FFontCodePage = param;
  }
}

void TRTFReader::ColorTableWord(std::string_view word, int param) {
  const int component = std::clamp(param, 0, 255);
  if (word == "red") FRed = component;
  if (word == "green") FGreen = component;
  if (word == "blue") FBlue = component;
  // One component is enough for a colour, with the others 0: \red255; gives (255, 0, 0).
  if (word == "red" || word == "green" || word == "blue") FColorGiven = true;
}

void TRTFReader::PictureWord(std::string_view word, int param) {
  if (word == "jpegblip") {
    FPictureFormat = "jpeg";
  } else if (word == "pngblip") {
    FPictureFormat = "png";
  } else if (word.ends_with("blip") || word.ends_with("metafile") || word == "macpict" ||
             word == "dibitmap" || word == "wbitmap") {
    // The mark makes EndPicture drop the data. \jpegblip and \pngblip also end in "blip", so they
    // have to be tested before this.
    FPictureFormat = "unsupported";
  } else if (word == "picw") {
    FPictureWidth = param;
  } else if (word == "pich") {
    FPictureHeight = param;
  } else if (word == "picwgoal") {
    FGoalWidth = param;
  } else if (word == "pichgoal") {
    FGoalHeight = param;
  } else if (word == "picscalex") {
    FScaleX = param;
  } else if (word == "picscaley") {
    FScaleY = param;
  }
}

void TRTFReader::ControlSymbol(const TRTFToken& token) {
  TState& state = State();
  switch (token.Symbol) {
    case '*':
      state.Starred = true;
      return;
    case '\\':
    case '{':
    case '}':
      // An escaped backslash or brace is an ordinary byte and takes the path of a text token, so
      // it can stand in a font name too.
      Bytes(std::string_view(&token.Symbol, 1));
      return;
    default:
      break;
  }
  if (state.Destination != TDestination::Text) return;
  switch (token.Symbol) {
    case '~':
      Emit(QString(QChar(0x00A0)));
      break;
    case '_':
      Emit(QString(QChar(0x2011)));
      break;
    case '\n':
    case '\r':
      // A backslash at the end of a line works like \par.
      EndParagraph();
      break;
    default:
      break;  // \- \: \| and unknown symbols show nothing
  }
}

void TRTFReader::Bytes(std::string_view bytes) {
  switch (State().Destination) {
    case TDestination::Text:
    case TDestination::FontTable:
      FPendingBytes.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
      break;
    case TDestination::ColorTable:
      for (const char ch : bytes) {
        if (ch != ';') continue;
        // The leading ';' of {\colortbl;\red255...} makes entry 0, an invalid QColor, and so \cf1
        // finds the first real colour at index 1.
        FColors.push_back(FColorGiven ? QColor(FRed, FGreen, FBlue) : QColor());
        FRed = FGreen = FBlue = 0;
        FColorGiven = false;
      }
      break;
    case TDestination::Picture:
      for (const char ch : bytes) {
        const int value = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
        // Spaces and line breaks between the digits are passed over.
        if (value < 0) continue;
        // The high nibble waits in a member because a pair may be split between two tokens. For
        // "d8" it is 13, then 13 * 16 + 8 = 216.
        if (FPictureHighNibble < 0) {
          FPictureHighNibble = value;
        } else {
          FPictureData.append(static_cast<char>(FPictureHighNibble * 16 + value));
          FPictureHighNibble = -1;
        }
      }
      break;
    case TDestination::Skip:
      break;
  }
}

// The code page of the bytes being read: the current font's, else the document's.
int TRTFReader::CodePage() {
  const TState& state = State();
  if (state.Destination == TDestination::FontTable) {
    return FFontCodePage > 0 ? FFontCodePage : FDocumentCodePage;
  }
  int font = state.Ordinary.Font;
  // The letters are not known before decoding, so the run's mark decides here, while
  // CurrentTextStyle can go by the decoded letters.
  if (state.RightToLeftRun && state.Associated.Font >= 0) font = state.Associated.Font;
  if (font < 0) font = FDefaultFont;
  const auto found = FFonts.find(font);
  if (found != FFonts.end() && found->second.CodePage > 0) return found->second.CodePage;
  return FDocumentCodePage;
}

void TRTFReader::Flush() {
  if (FPendingBytes.isEmpty()) return;
  const QString text = FDecoders.Decode(CodePage(), FPendingBytes);
  FPendingBytes.clear();
  Emit(text);
}

// One UTF-16 unit of \uN: the halves of a surrogate pair in the text come as two, one after
// the other. Units outside UTF-16 and halves without their partner become U+FFFD.
void TRTFReader::UnicodeEscape(int unit) {
  const bool inRange = unit > 0 && unit <= 0xFFFF;
  // Halves are paired in document text alone; in a font name each one becomes U+FFFD at once.
  const bool inText = inRange && State().Destination == TDestination::Text;
  if (inText && QChar::isLowSurrogate(unit) && FHighSurrogate != 0) {
    // exchange clears the waiting half before Emit runs, which would otherwise put U+FFFD in front
    // of the pair. 55357 and 56832 together make U+1F600.
    const QChar pair[] = {QChar(std::exchange(FHighSurrogate, 0)), QChar(unit)};
    Emit(QString(pair, 2));
  } else if (inText && QChar::isHighSurrogate(unit)) {
    EndLoneSurrogate();
    FHighSurrogate = static_cast<char16_t>(unit);
  } else {
    Emit(QString(inRange && !QChar::isSurrogate(unit) ? QChar(unit) : QChar::ReplacementCharacter));
  }
}

// Turns a waiting high half into U+FFFD in the style current at this moment. Whatever adds text, a
// picture or a paragraph end calls it first, so the mark keeps its place in the order.
void TRTFReader::EndLoneSurrogate() {
  if (FHighSurrogate == 0) return;
  FHighSurrogate = 0;
  AddText(QString(QChar::ReplacementCharacter));
}

void TRTFReader::CountPart() {
  // Thrown before the part is stored. The limit itself is allowed: with 6, the seventh part fails.
  if (++FParts > FMaxParts) {
    throw ERTFError(FOffset, "the document has more than " + std::to_string(FMaxParts) +
                                 " paragraphs, text runs and pictures");
  }
}

void TRTFReader::Emit(const QString& text) {
  const TDestination destination = State().Destination;
  if (destination == TDestination::FontTable) {
    // Without a ';' end is -1 and left(-1) is the whole text, so a name may arrive in several
    // pieces. What follows a ';' in the same piece is dropped.
    const qsizetype end = text.indexOf(QLatin1Char(';'));
    FFontName += text.left(end);
    if (end >= 0) EndFontEntry();
    return;
  }
  if (destination != TDestination::Text) return;
  EndLoneSurrogate();
  AddText(text);
}

// Text of the document in the current properties.
void TRTFReader::AddText(const QString& text) {
  const QString clean = CleanText(text);
  if (clean.isEmpty()) return;
  const int styleNo = CurrentTextStyle(clean);
  if (!FParagraph.Items.empty()) {
    TRichItem& last = FParagraph.Items.back();
    // Neighbouring text of one style grows a single item and is not counted again.
    if (last.Kind == TRichItem::TKind::Text && last.StyleNo == styleNo) {
      last.Text += clean;
      return;
    }
  }
  CountPart();
  TRichItem item;
  item.StyleNo = styleNo;
  item.Text = clean;
  FParagraph.Items.push_back(std::move(item));
}

// The text style of the current properties. Text with right-to-left letters takes the
// associated properties where they are given, and so does text without letters (spaces,
// digits, punctuation) in a run marked \rtlch.
int TRTFReader::CurrentTextStyle(const QString& text) {
  const TState& state = State();
  bool rightToLeft = false, leftToRight = false;
  for (QChar ch : text) {
    const QChar::Direction direction = ch.direction();
    rightToLeft |= direction == QChar::DirR || direction == QChar::DirAL;
    leftToRight |= direction == QChar::DirL;
  }
  // Text with letters of both directions counts as right-to-left. Without letters the run's mark
  // decides: "12" after \rtlch takes the associated set.
  if (!rightToLeft && !leftToRight) rightToLeft = state.RightToLeftRun;
  TCharProps props = state.Ordinary;
  if (rightToLeft) {
    if (state.Associated.Font >= 0) props.Font = state.Associated.Font;
    if (state.Associated.HalfPoints >= 0) props.HalfPoints = state.Associated.HalfPoints;
    if (state.Associated.Bold >= 0) props.Bold = state.Associated.Bold;
  }
  TTextStyle style;
  const auto font = FFonts.find(props.Font >= 0 ? props.Font : FDefaultFont);
  if (font != FFonts.end() && !font->second.Name.isEmpty()) {
    style.FontName = font->second.Name;
  } else if (!FFonts.empty() && !FFonts.begin()->second.Name.isEmpty()) {
    // For a number the table lacks, or an entry without a name, the font with the lowest number
    // stands in.
    style.FontName = FFonts.begin()->second.Name;
  }
  // Half points rounded up (without the overflow of adding 1 to the largest parameter), in the
  // range word processors accept.
  style.Size = std::clamp(props.HalfPoints / 2 + props.HalfPoints % 2, kMinFontSize, kMaxFontSize);
  style.Bold = props.Bold > 0;
  // \cf0, a number past the table and an entry without components all leave the colour a new
  // TTextStyle has.
  if (state.Color > 0 && static_cast<size_t>(state.Color) < FColors.size() &&
      FColors[state.Color].isValid()) {
    style.Color = FColors[state.Color];
  }
  // Text tends to come in many small pieces of one look, so the sheet is searched only when the
  // look changes.
  if (FLastStyleNo < 0 || !FLastStyle.SameLook(style)) {
    FLastStyleNo = FStyles.FindOrAddTextStyle(style);
    FLastStyle = style;
  }
  return FLastStyleNo;
}

void TRTFReader::EndParagraph() {
  // First, so that a lone half falls into this paragraph and not the next.
  EndLoneSurrogate();
  CountPart();
  // The properties in force at the end count for the whole paragraph, wherever in it they were
  // set.
  const TState& state = State();
  TParaStyle style;
  style.BiDiMode = state.BiDi;
  switch (state.Alignment) {
    case 'r':
      style.Alignment = TParaAlignment::Right;
      break;
    case 'c':
      style.Alignment = TParaAlignment::Center;
      break;
    case 'j':
      style.Alignment = TParaAlignment::Justify;
      break;
    default:
      style.Alignment = TParaAlignment::Left;
      break;
  }
  FParagraph.ParaNo = FStyles.FindOrAddParaStyle(style);
  FDocument.AddParagraph(std::move(FParagraph));
  // A moved-from paragraph has no content to rely on, so the next one starts from a new object.
  FParagraph = TRichParagraph();
}

// Called at the ';', at the next \f and at the end of the group. The first call stores the entry
// and sets the number to -1, so the others store nothing; a name without a \f before it is
// dropped.
void TRTFReader::EndFontEntry() {
  if (FFontNumber >= 0) {
    TFontEntry& entry = FFonts[FFontNumber];
    entry.Name = FFontName.trimmed();
    entry.CodePage = FFontCodePage;
  }
  FFontNumber = -1;
  FFontCodePage = 0;
  FFontName.clear();
}

void TRTFReader::EndPicture() {
  // A picture without data or in another format leaves no item and is not counted.
  if (FPictureData.isEmpty() || (FPictureFormat != "jpeg" && FPictureFormat != "png")) return;
  EndLoneSurrogate();
  CountPart();
  TRichItem item;
  item.Kind = TRichItem::TKind::Picture;
  item.Picture.Data = FPictureData;
  item.Picture.Format = FPictureFormat;
  int width = FGoalWidth > 0 ? FGoalWidth / kTwipsPerPixel : FPictureWidth;
  int height = FGoalHeight > 0 ? FGoalHeight / kTwipsPerPixel : FPictureHeight;
  // 64 bits hold the product of any two ints. With a goal of 300 twips and a scale of 200, 20 *
  // 200 / 100 gives 40 pixels; a negative result becomes 0, which leaves the size unset below.
  width = static_cast<int>(std::clamp<int64_t>(int64_t{width} * FScaleX / 100, 0, 1 << 16));
  height = static_cast<int>(std::clamp<int64_t>(int64_t{height} * FScaleY / 100, 0, 1 << 16));
  if (width > 0 && height > 0) item.Picture.Size = QSize(width, height);
  FParagraph.Items.push_back(std::move(item));
  FPictureData.clear();
}

}  // namespace

void ReadRTF(const QByteArray& rtf, TRichStyleSheet& styles, TRichDocument& document,
             qsizetype maxParts) {
  // An exception leaves Read before the assignment, so the document keeps its content. Styles
  // added to the sheet until then stay there.
  document = TRTFReader(rtf, styles, maxParts).Read();
}

}  // namespace norvik
