/*
 * Maps RTF font charset numbers to code pages, decodes 8-bit text of a code page, and finds the
 * windows-1256 byte nearest to a character. Decoding keeps one decoder for each code page, while
 * the byte lookup uses a table built by decoding windows-1256 backwards.
 */
#include "platform/ui/rtf_charsets.h"

namespace norvik {

namespace {

QByteArray CodePageName(int codePage) {
  switch (codePage) {
    case 437:
      return "IBM437";
    case 850:
      return "IBM850";
    case 1361:
      return "johab";
    case 10000:
      return "macintosh";
    default:
      return QByteArray("windows-") + QByteArray::number(codePage);
  }
}

}  // namespace

int CodePageOfCharset(int charset) {
  struct TEntry {
    int Charset;
    int CodePage;
  };
  static constexpr TEntry kCharsets[] = {
      {0, 1252},   {2, 0},      {77, 10000}, {128, 932},  {129, 949},  {130, 1361},
      {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
      {178, 1256}, {179, 1256}, {180, 1256}, {181, 1255}, {186, 1257}, {204, 1251},
      {222, 874},  {238, 1250}, {254, 437},  {255, 850},
  };
  for (const TEntry& entry : kCharsets) {
    if (entry.Charset == charset) return entry.CodePage;
  }
  // An unlisted set gives 0, just as the listed set 2 does.
  return 0;
}

TPersianFallback::TPersianFallback() {
  QStringDecoder decoder("windows-1256");
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const QString text = decoder.decode(QByteArray(1, static_cast<char>(byte)));
    // Bytes that decode to no character stay out of the table.
    if (text.size() == 1 && text[0] != QChar::ReplacementCharacter) {
      FUpperHalf.emplace(text[0].unicode(), static_cast<char>(byte));
    }
  }
}

const TPersianFallback& PersianFallback() {
  static const TPersianFallback fallback;
  return fallback;
}

char TPersianFallback::ByteOf(char32_t ch) const {
  if (ch < 0x80) return static_cast<char>(ch);
  // Exact matches come before the approximations below, which end in '?'.
  if (auto found = FUpperHalf.find(ch); found != FUpperHalf.end()) return found->second;
  if (ch == 0x06CC) return FUpperHalf.at(0x064A);  // Farsi yeh as Arabic yeh
  // For example, U+06F5 is 5 past U+06F0 and becomes '5'.
  if (ch >= 0x06F0 && ch <= 0x06F9) return static_cast<char>('0' + (ch - 0x06F0));
  if (ch >= 0x0660 && ch <= 0x0669) return static_cast<char>('0' + (ch - 0x0660));
  return '?';
}

QString TCodePageDecoders::Decode(int codePage, const QByteArray& bytes) {
  auto found = FDecoders.find(codePage);
  if (found == FDecoders.end()) {
    QStringDecoder decoder(CodePageName(codePage));
    if (!decoder.isValid()) decoder = QStringDecoder("windows-1252");
    // Stored under the requested number even when windows-1252 took its place, so the lookup is
    // not repeated.
    found = FDecoders.emplace(codePage, std::move(decoder)).first;
  }
  QString text = found->second.decode(bytes);
  // A multi-byte character cut off at the end must not spill into the next text.
  found->second.resetState();
  return text;
}

}  // namespace norvik
