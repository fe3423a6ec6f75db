// Character sets of RTF files: the Windows code page behind each font character set number
// (\fcharsetN), decoding the 8-bit text of a code page, and the windows-1256 byte that our
// writer puts after each \uN escape for readers that do not know Unicode.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <map>

namespace norvik {

inline constexpr int kArabicCharset = 178;  // \fcharset178: windows-1256
inline constexpr int kPersianCodePage = 1256;

// The code page of a font character set; 0 for "the document's code page" (DEFAULT_CHARSET
// and the sets that name none).
int CodePageOfCharset(int charset);

// The windows-1256 byte of a character, or the nearest one (Farsi yeh as Arabic yeh, Persian
// digits as ASCII digits), or '?'.
class TPersianFallback {
 public:
  TPersianFallback();
  char ByteOf(char32_t ch) const;

 private:
  std::map<char32_t, char> FUpperHalf;  // the characters of bytes 0x80 to 0xFF
};

// The process's fallback table, made on first use (it never changes afterwards).
const TPersianFallback& PersianFallback();

// Decoders for the code pages a document uses, made on first use. A code page that the
// system does not know is read as windows-1252.
class TCodePageDecoders {
 public:
  QString Decode(int codePage, const QByteArray& bytes);

 private:
  std::map<int, QStringDecoder> FDecoders;
};

}  // namespace norvik
