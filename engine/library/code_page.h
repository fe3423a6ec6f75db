// ANSI code pages and the process code page.
//
// The engine's strings are 8-bit bytes in one ANSI code page, the process code page (a
// process-wide setting, windows-1256 unless changed). A TCodePage converts such bytes to and
// from Unicode through ICU with fallbacks on (U+06CC becomes 0xED, Persian and Arabic-Indic
// digits become ASCII digits, a character without any mapping becomes '?'), knows the lead
// bytes of the double-byte code pages (932, 936, 949, 950) and keeps 256-entry tables of the
// locale-neutral upper and lower case of every single-byte character. A character whose case
// partner has no single byte of its own in the code page keeps its byte.
//
// Code page objects are built on first use and live for the whole process; they are
// immutable and may be used from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

class TCodePage {
 public:
  // The code page with the given Windows number, or nullptr when ICU has no converter for it.
  static const TCodePage* Find(uint16_t number);

  uint16_t Number() const { return FNumber; }
  bool IsMultiByte() const { return FMultiByte; }
  bool IsLeadByte(uint8_t byte) const { return FLeadByte[byte]; }

  // The character of a single byte (0 for a lead byte or an unmapped byte).
  char16_t CharOf(uint8_t byte) const { return FToUnicode[byte]; }
  uint8_t Upper(uint8_t byte) const { return FUpper[byte]; }
  uint8_t Lower(uint8_t byte) const { return FLower[byte]; }

  // Case-maps in place with the tables; double-byte characters are left as they are.
  void UpperBytes(char* text, size_t length) const { MapBytes(text, length, FUpper); }
  void LowerBytes(char* text, size_t length) const { MapBytes(text, length, FLower); }
  // Maps the single-byte characters of `length` bytes through a table, in place.
  void MapBytes(char* text, size_t length, const uint8_t (&map)[256]) const;

  std::u16string ToUnicode(std::string_view bytes) const;
  std::string FromUnicode(std::u16string_view text) const;
  std::string ToUTF8(std::string_view bytes) const;
  std::string FromUTF8(std::string_view utf8) const;

  // The single byte that stands for `c` in this code page (exact mappings only; fallbacks too
  // when `withFallback`), or -1 when none does.
  int EncodeChar(char32_t c, bool withFallback) const;

  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;

 private:
  explicit TCodePage(uint16_t number);
  bool Build();
  void MapCase(uint8_t (&table)[256], bool upper) const;

  uint16_t FNumber;
  std::string FConverterName;
  bool FMultiByte = false;
  bool FLeadByte[256] = {};
  char16_t FToUnicode[256] = {};
  uint8_t FUpper[256] = {};
  uint8_t FLower[256] = {};
};

// UTF-8 to UTF-16, malformed sequences becoming U+FFFD.
std::u16string UTF8ToUTF16(std::string_view utf8);

// The process code page; windows-1256 until SetProcessCodePage changes it.
const TCodePage& ProcessCodePage();

// Makes the code page with this Windows number the process code page. False, with nothing
// changed, when ICU has no converter for it.
bool SetProcessCodePage(uint16_t number);

}  // namespace norvik
