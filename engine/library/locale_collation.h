// Locale-aware comparison and case mapping of the engine's 8-bit strings.
//
// Locale 0 ("ANSI Standard") compares bytes as unsigned values; ignoring case, it upper-cases
// both sides through the process code page first. Every other locale compares through an ICU
// collator built to order as Windows' string sort with non-spacing marks ignored: accents
// never count, case counts unless ignored, hyphens and apostrophes are ordinary symbols. The
// text is read through the locale's own ANSI code page. Index keys, filters, LIKE, locate, the
// text index and SQL all order strings through these functions, so they must agree everywhere.
//
// Each locale keeps 256-entry tables of its linguistic upper and lower case and of the rank of
// every single-byte character (accent-blind, case-sensitive), so case mapping and character
// comparisons cost a table look-up. A character whose case partner has no single byte of its
// own in the code page keeps its byte.
//
// An identifier that the engine does not offer, or that ICU cannot serve, is refused: the
// TLocaleCollation::Find status is nullptr, and the free functions below raise
// NORVIK_CANNOTLOADLDDRV (15878) rather than order strings inconsistently, which would
// corrupt indexes.
//
// Strings are given as views; a string ends at its first zero byte or at the end of its view,
// whichever comes first. Everything here is safe to call from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/code_page.h"

struct UCollator;

namespace norvik {

class TLocaleCollation {
 public:
  // The collation of a locale (0 included), or nullptr for an identifier that is not offered
  // or that ICU cannot serve. Built on first use; lives for the whole process.
  static const TLocaleCollation* Find(int32_t localeID);

  int32_t LocaleID() const { return FLocaleID; }
  // The code page in which strings under this locale are read (for locale 0 the process code
  // page at the time of the call).
  const TCodePage& CodePage() const { return FCodePage ? *FCodePage : ProcessCodePage(); }

  // -1, 0 or 1. PartialLength > 0 compares only the first PartialLength bytes of each string.
  int Compare(std::string_view s1, std::string_view s2, int32_t partialLength,
              bool caseInsensitive) const;
  // Appends the collator's sort key of a string compared with case counted: the keys of two
  // strings order bytewise (a key that ends first where they agree first) as Compare(s1, s2,
  // 0, false) orders the strings. A key ends with a zero byte and holds no other. False, with
  // nothing appended, under locale 0, whose strings order as their bytes.
  bool AppendSortKey(std::string_view text, std::vector<uint8_t>& key) const;
  // Single characters, accents ignored, case counted; bytes as unsigned values under locale 0.
  int CompareChar(uint8_t c1, uint8_t c2) const;
  // The characters at p1 and p2, each one or (at a lead byte) two bytes of the code page.
  int CompareMBCSChar(const char* p1, const char* p2) const;
  // Steps over one character: two bytes at a lead byte unless the string ends after it.
  void MBCSInc(const char*& p) const;
  // Where every character is one byte (locale 0, or a code page without lead bytes): a class
  // for each byte such that two characters compare equal under CompareMBCSChar exactly when
  // their classes are the same. Nullptr where a character may take two bytes.
  const uint8_t* CharClasses() const;

  uint8_t Upper(uint8_t c) const;
  uint8_t Lower(uint8_t c) const;
  // In place, `length` bytes; double-byte characters are left as they are.
  void UpperString(char* text, size_t length) const;
  void LowerString(char* text, size_t length) const;

  ~TLocaleCollation();
  TLocaleCollation(const TLocaleCollation&) = delete;
  TLocaleCollation& operator=(const TLocaleCollation&) = delete;

 private:
  TLocaleCollation() = default;
  bool Build(int32_t localeID, const TCodePage& codePage, const std::string& icuLocale);
  bool IsLeadByte(uint8_t c) const { return FCodePage && FCodePage->IsLeadByte(c); }
  int CompareBytes(std::string_view s1, std::string_view s2, int32_t partialLength,
                   bool caseInsensitive) const;
  int CompareText(std::string_view s1, std::string_view s2, bool caseInsensitive) const;
  void Decode(std::string_view bytes, std::u16string& text) const;

  // The case and rank tables of the single-byte characters, built on first use.
  struct TTables {
    uint8_t Upper[256];
    uint8_t Lower[256];
    uint16_t Rank[256];  // accent-blind, case-sensitive order; lead bytes after everything
    uint8_t Class[256];  // the lowest byte of the same rank
  };
  const TTables& Tables() const;
  void BuildTables() const;

  int32_t FLocaleID = 0;
  const TCodePage* FCodePage = nullptr;  // nullptr for locale 0: the process code page
  std::string FICULocale;
  UCollator* FCased = nullptr;     // accents ignored, case counted
  UCollator* FCaseless = nullptr;  // accents and case ignored
  mutable std::once_flag FTablesBuilt;
  mutable TTables FTables = {};
};

// The collation of a locale; raises NORVIK_CANNOTLOADLDDRV for one that is not supported.
const TLocaleCollation& LocaleCollation(int32_t localeID);

// True when the engine offers the locale (other than 0) and ICU can serve it.
bool OSValidLocale(int32_t localeID);

int OSCompareStrings(int32_t localeID, std::string_view s1, std::string_view s2,
                     int32_t partialLength, bool caseInsensitive);
int OSCompareCharNoAccent(int32_t localeID, uint8_t c1, uint8_t c2);
// The same as OSCompareCharNoAccent; the filter optimiser compares range bounds with it.
int CompareChar(int32_t localeID, uint8_t c1, uint8_t c2);
int CompareMBCSChar(int32_t localeID, const char* p1, const char* p2);
void MBCSInc(int32_t localeID, const char*& p);

// Upper- or lower-cases a zero-terminated buffer, or a whole string, in place.
void OSUpperString(int32_t localeID, char* buffer);
void OSUpperString(int32_t localeID, std::string& text);
void OSLowerString(int32_t localeID, char* buffer);
void OSLowerString(int32_t localeID, std::string& text);

// Compares Count bytes as unsigned values: 0 when equal, else 1 when p1's byte is larger at
// the first difference and -1 when p2's is, both negated when Descending. A null p1 gives 1.
int CompareBytes(const void* p1, const void* p2, uint16_t count, bool descending);

}  // namespace norvik
