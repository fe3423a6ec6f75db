/*
 * Compares, case-maps and ranks strings under a locale. Locale 0 works on bytes with the process
 * code page for case; any other locale decodes text through its code page to UTF-16 and hands it
 * to one of two ICU collators, cased or caseless. Find builds a locale's collation once and shares
 * it between threads, and the per-byte tables wait until a call needs them. The free functions at
 * the end look up the collation by locale ID and raise an error when there is none.
 */
#include "engine/library/locale_collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>

#include "engine/library/engine_errors.h"
#include "engine/library/locale_table.h"

namespace norvik {
namespace {

// Bytes that the code page leaves unmapped still compare apart: each stands for a private-use
// character of its own.
constexpr char16_t kUnmappedBase = 0xF700;

// Reduces results of any magnitude, such as those of memcmp, to -1, 0 or 1.
int Sign(int value) {
  return (value > 0) - (value < 0);
}

// The bytes of a string before its terminator, cut to PartialLength when that is given.
std::string_view Cut(std::string_view s, int32_t partialLength) {
  const size_t end = s.find('\0');
  if (end != std::string_view::npos) s = s.substr(0, end);
  // A partial length of zero or less means no limit.
  if (partialLength > 0 && s.size() > static_cast<size_t>(partialLength)) {
    s = s.substr(0, partialLength);
  }
  return s;
}

// Returns a collator that the caller must close, or null when ICU cannot open or configure it. ICU
// calls do nothing once the status holds a failure, so one check after the three attributes covers
// them all.
UCollator* OpenCollator(const std::string& locale, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  // Primary strength ignores both accents and case. The case level set next brings back case
  // alone, so the cased collator still treats letters that differ only by accent as equal.
  ucol_setStrength(collator, UCOL_PRIMARY);
  ucol_setAttribute(collator, UCOL_CASE_LEVEL, caseInsensitive ? UCOL_OFF : UCOL_ON, &status);
  // Blanks and punctuation count like other characters instead of being ignored.
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  // With normalization on, a composed character equals the same character written as a base letter
  // and a combining mark.
  ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    return nullptr;
  }
  return collator;
}

// The single byte for the linguistic case of `c` under the locale, or c itself.
uint8_t MapCase(const TCodePage& page, const char* locale, uint8_t c, bool upper) {
  const char16_t source = page.CharOf(c);
  if (source == 0) return c;
  UChar mapped[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = upper ? u_strToUpper(mapped, 4, &source, 1, locale, &status)
                          : u_strToLower(mapped, 4, &source, 1, locale, &status);
  // A mapping must be one character to fit in one byte. The German sharp s becomes two letters in
  // upper case, so n is 2 and the byte stays as it is.
  if (U_FAILURE(status) || n != 1 || mapped[0] == source) return c;
  const int encoded = page.EncodeChar(mapped[0], false);
  // A negative code means that the page has no byte for the mapped character, so the original is
  // kept.
  return encoded >= 0 ? static_cast<uint8_t>(encoded) : c;
}

}  // namespace

// Returns the shared collation, or null for a locale that is not in the table or that ICU cannot
// serve. The objects are held in static storage, so callers keep the pointer without owning it.
const TLocaleCollation* TLocaleCollation::Find(int32_t localeID) {
  if (localeID == 0) {
    // Build is not run for this object; the methods take a null FCodePage as the sign of locale 0.
    static const TLocaleCollation bytes;
    return &bytes;
  }
  // One slot per supported locale, filled on first use and read without a lock afterwards.
  struct TSlot {
    std::atomic<bool> Built{false};
    std::unique_ptr<TLocaleCollation> Collation;  // null when ICU cannot serve the locale
  };
  static const std::span<const TLocaleEntry> entries = SupportedLocales();
  static std::unique_ptr<TSlot[]> slots(new TSlot[entries.size()]);
  static std::mutex section;
  const TLocaleEntry* entry = FindLocaleEntry(localeID);
  if (!entry) return nullptr;
  // The entry's position is the slot index, which relies on FindLocaleEntry returning a pointer
  // into the array that SupportedLocales gives.
  TSlot& slot = slots[entry - entries.data()];
  // The acquire load pairs with the release store below: a thread that sees Built as true also
  // sees the finished collation. The second test under the lock keeps two threads that arrive
  // together from building twice.
  if (!slot.Built.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(section);
    if (!slot.Built.load(std::memory_order_relaxed)) {
      std::unique_ptr<TLocaleCollation> collation(new TLocaleCollation());
      if (collation->Build(localeID, *TCodePage::Find(entry->CodePage), entry->ICULocale)) {
        slot.Collation = std::move(collation);
      }
      // Set after a failed build too, so the failure is remembered as a null collation and not
      // tried again.
      slot.Built.store(true, std::memory_order_release);
    }
  }
  return slot.Collation.get();
}

TLocaleCollation::~TLocaleCollation() {
  if (FCased) ucol_close(FCased);
  if (FCaseless) ucol_close(FCaseless);
}

bool TLocaleCollation::Build(int32_t localeID, const TCodePage& codePage,
                             const std::string& icuLocale) {
  FLocaleID = localeID;
  FCodePage = &codePage;
  FICULocale = icuLocale;
  FCased = OpenCollator(icuLocale, false);
  FCaseless = OpenCollator(icuLocale, true);
  // When one collator fails to open, the result is false and the destructor closes the other.
  return FCased && FCaseless;
}

const TLocaleCollation::TTables& TLocaleCollation::Tables() const {
  // Building calls the collator for many pairs of bytes, so it is put off until a per-byte
  // function is used; call_once makes other threads wait for the finished tables.
  std::call_once(FTablesBuilt, [this] { BuildTables(); });
  return FTables;
}

void TLocaleCollation::BuildTables() const {
  for (int c = 0; c < 256; ++c) {
    FTables.Upper[c] = MapCase(*FCodePage, FICULocale.c_str(), static_cast<uint8_t>(c), true);
    FTables.Lower[c] = MapCase(*FCodePage, FICULocale.c_str(), static_cast<uint8_t>(c), false);
  }
  // Rank the single-byte characters by the collator; lead bytes rank after all of them.
  std::u16string text[256];
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    Decode(std::string_view(&byte, 1), text[c]);
  }
  uint8_t order[256];
  std::iota(order, order + 256, 0);
  auto compare = [&](uint8_t a, uint8_t b) {
    // A lead byte is no character by itself, so the collator is not asked about it: it sorts after
    // each other byte and ties with other lead bytes.
    if (IsLeadByte(a) || IsLeadByte(b)) {
      return IsLeadByte(a) == IsLeadByte(b) ? 0 : IsLeadByte(a) ? 1 : -1;
    }
    return static_cast<int>(ucol_strcoll(FCased, reinterpret_cast<const UChar*>(text[a].data()),
                                         static_cast<int32_t>(text[a].size()),
                                         reinterpret_cast<const UChar*>(text[b].data()),
                                         static_cast<int32_t>(text[b].size())));
  };
  std::stable_sort(order, order + 256, [&](uint8_t a, uint8_t b) { return compare(a, b) < 0; });
  uint16_t rank = 0;
  for (int i = 0; i < 256; ++i) {
    // The rank rises where the collator sees a difference. Lead bytes tie in the comparison but
    // still get a rank each, so that two different ones do not count as equal.
    if (i > 0 && (compare(order[i - 1], order[i]) != 0 || IsLeadByte(order[i]))) ++rank;
    FTables.Rank[order[i]] = rank;
  }
  // Bytes of one rank are adjacent in Order; the lowest of them stands for the rank.
  for (int i = 0, start = 0; i < 256; ++i) {
    // A change of rank starts a new run, whose class is rewritten as it grows. If 0x65 and 0xE9
    // share a rank, both end with class 0x65.
    if (FTables.Rank[order[i]] != FTables.Rank[order[start]]) start = i;
    uint8_t lowest = order[start];
    for (int j = start; j <= i; ++j) lowest = std::min(lowest, order[j]);
    for (int j = start; j <= i; ++j) FTables.Class[order[j]] = lowest;
  }
}

void TLocaleCollation::Decode(std::string_view bytes, std::u16string& text) const {
  if (FCodePage->IsMultiByte()) {
    // Multi-byte pages are converted as a whole string, because one character may take two bytes.
    text = FCodePage->ToUnicode(bytes);
    return;
  }
  text.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    const char16_t c = FCodePage->CharOf(b);
    // A zero from CharOf means unmapped except for the zero byte itself. An unmapped 0x81 becomes
    // 0xF700 + 0x81 = 0xF781, so it differs from each other unmapped byte.
    text[i] = (c != 0 || b == 0) ? c : static_cast<char16_t>(kUnmappedBase + b);
  }
}

int TLocaleCollation::Compare(std::string_view s1, std::string_view s2, int32_t partialLength,
                              bool caseInsensitive) const {
  if (!FCodePage) return CompareBytes(s1, s2, partialLength, caseInsensitive);
  return CompareText(Cut(s1, partialLength), Cut(s2, partialLength), caseInsensitive);
}

int TLocaleCollation::CompareBytes(std::string_view s1, std::string_view s2, int32_t partialLength,
                                   bool caseInsensitive) const {
  const TCodePage& page = ProcessCodePage();
  s1 = Cut(s1, partialLength);
  s2 = Cut(s2, partialLength);
  if (caseInsensitive && page.IsMultiByte()) {  // case-map whole characters only
    // The buffers keep their capacity between calls on a thread, which saves allocations. s1 and
    // s2 point into them from here on.
    thread_local std::string upper1, upper2;
    upper1.assign(s1);
    upper2.assign(s2);
    page.UpperBytes(upper1.data(), upper1.size());
    page.UpperBytes(upper2.data(), upper2.size());
    s1 = upper1;
    s2 = upper2;
    caseInsensitive = false;
  }
  // Both are cut before their terminators (and to PartialLength): the terminator takes part,
  // so a proper prefix compares less, which is the order of the bytes as unsigned characters.
  if (!caseInsensitive) return Sign(s1.compare(s2));
  // One extra position brings in the terminator: for "ab" and "abc" the third step compares 0 with
  // c, and the shorter string is less.
  const size_t count = std::max(s1.size(), s2.size()) + 1;
  for (size_t i = 0; i < count; ++i) {
    uint8_t a = i < s1.size() ? static_cast<uint8_t>(s1[i]) : 0;
    uint8_t b = i < s2.size() ? static_cast<uint8_t>(s2[i]) : 0;
    if (a == b) {
      if (a == 0) break;
      continue;
    }
    // Differing bytes are ordered by their upper-case forms. With a mapped to A (0x41), it sorts
    // before the underscore (0x5F), although 0x61 is above it.
    a = page.Upper(a);
    b = page.Upper(b);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

int TLocaleCollation::CompareText(std::string_view s1, std::string_view s2,
                                  bool caseInsensitive) const {
  thread_local std::u16string text1, text2;
  Decode(s1, text1);
  Decode(s2, text2);
  return Sign(ucol_strcoll(
      caseInsensitive ? FCaseless : FCased, reinterpret_cast<const UChar*>(text1.data()),
      static_cast<int32_t>(text1.size()), reinterpret_cast<const UChar*>(text2.data()),
      static_cast<int32_t>(text2.size())));
}

// Appends the text's sort key to Key and leaves the bytes already there. Keys come from the cased
// collator, so comparing them byte by byte gives the order of a case-sensitive Compare. Locale 0
// has no such key and returns false.
bool TLocaleCollation::AppendSortKey(std::string_view text, std::vector<uint8_t>& key) const {
  if (!FCodePage || !FCased) return false;
  thread_local std::u16string decoded;
  Decode(Cut(text, 0), decoded);
  const auto* chars = reinterpret_cast<const UChar*>(decoded.data());
  const auto length = static_cast<int32_t>(decoded.size());
  const size_t start = key.size();
  constexpr int32_t FIRST_TRY = 64;
  key.resize(start + FIRST_TRY);
  int32_t needed = ucol_getSortKey(FCased, chars, length, key.data() + start, FIRST_TRY);
  // ICU returns the length it needs even when the buffer is too short. With 10 bytes in Key and 90
  // needed, Key grows to 74, then to 100, and the second call fills the 90.
  if (needed > FIRST_TRY) {
    key.resize(start + static_cast<size_t>(needed));
    needed = ucol_getSortKey(FCased, chars, length, key.data() + start, needed);
  }
  // Trims the unused part of the first try, or restores the old length on failure.
  key.resize(needed > 0 ? start + static_cast<size_t>(needed) : start);
  return needed > 0;
}

int TLocaleCollation::CompareChar(uint8_t c1, uint8_t c2) const {
  if (!FCodePage) return c1 == c2 ? 0 : c1 < c2 ? -1 : 1;
  const TTables& tables = Tables();
  // Ranks come from the cased collator, so bytes that differ only by accent can compare equal
  // while upper and lower case differ.
  return Sign(int{tables.Rank[c1]} - int{tables.Rank[c2]});
}

int TLocaleCollation::CompareMBCSChar(const char* p1, const char* p2) const {
  const uint8_t c1 = static_cast<uint8_t>(*p1), c2 = static_cast<uint8_t>(*p2);
  // A lead byte directly before the terminator counts as a single byte, so the terminator is not
  // taken into the character.
  const bool double1 = IsLeadByte(c1) && p1[1] != 0;
  const bool double2 = IsLeadByte(c2) && p2[1] != 0;
  if (!double1 && !double2) return CompareChar(c1, c2);
  return CompareText(std::string_view(p1, double1 ? 2 : 1), std::string_view(p2, double2 ? 2 : 1),
                     false);
}

const uint8_t* TLocaleCollation::CharClasses() const {
  if (!FCodePage) {
    // Locale 0 compares single bytes as they are.
    static const auto identity = [] {
      std::array<uint8_t, 256> bytes{};
      std::iota(bytes.begin(), bytes.end(), 0);
      return bytes;
    }();
    return identity.data();
  }
  // In a multi-byte page a byte need not be a character, so there is no table and the caller must
  // handle null.
  if (FCodePage->IsMultiByte()) return nullptr;
  return Tables().Class;
}

void TLocaleCollation::MBCSInc(const char*& p) const {
  // This also steps over a terminator, so the caller has to test for the end before calling.
  p += IsLeadByte(static_cast<uint8_t>(*p)) && p[1] != 0 ? 2 : 1;
}

uint8_t TLocaleCollation::Upper(uint8_t c) const {
  return FCodePage ? Tables().Upper[c] : ProcessCodePage().Upper(c);
}

uint8_t TLocaleCollation::Lower(uint8_t c) const {
  return FCodePage ? Tables().Lower[c] : ProcessCodePage().Lower(c);
}

void TLocaleCollation::UpperString(char* text, size_t length) const {
  if (!FCodePage) return ProcessCodePage().UpperBytes(text, length);
  FCodePage->MapBytes(text, length, Tables().Upper);
}

void TLocaleCollation::LowerString(char* text, size_t length) const {
  if (!FCodePage) return ProcessCodePage().LowerBytes(text, length);
  FCodePage->MapBytes(text, length, Tables().Lower);
}

const TLocaleCollation& LocaleCollation(int32_t localeID) {
  const TLocaleCollation* collation = TLocaleCollation::Find(localeID);
  // Callers get a reference and need no null check; an unsupported locale ends in this error.
  if (!collation) RaiseError(NORVIK_CANNOTLOADLDDRV);
  return *collation;
}

bool OSValidLocale(int32_t localeID) {
  // Locale 0 is reported as not valid even though Find serves it. The first call for another
  // locale builds its collation.
  return localeID != 0 && TLocaleCollation::Find(localeID) != nullptr;
}

int OSCompareStrings(int32_t localeID, std::string_view s1, std::string_view s2,
                     int32_t partialLength, bool caseInsensitive) {
  return LocaleCollation(localeID).Compare(s1, s2, partialLength, caseInsensitive);
}

int OSCompareCharNoAccent(int32_t localeID, uint8_t c1, uint8_t c2) {
  // Under locale 0 this is a plain comparison of byte values, so accented letters differ there.
  return LocaleCollation(localeID).CompareChar(c1, c2);
}

int CompareChar(int32_t localeID, uint8_t c1, uint8_t c2) {
  return OSCompareCharNoAccent(localeID, c1, c2);
}

int CompareMBCSChar(int32_t localeID, const char* p1, const char* p2) {
  return LocaleCollation(localeID).CompareMBCSChar(p1, p2);
}

void MBCSInc(int32_t localeID, const char*& p) {
  LocaleCollation(localeID).MBCSInc(p);
}

void OSUpperString(int32_t localeID, char* buffer) {
  // The buffer must be zero-terminated. The overload for std::string maps its full size instead,
  // past any zero byte inside.
  LocaleCollation(localeID).UpperString(buffer, std::strlen(buffer));
}

void OSUpperString(int32_t localeID, std::string& text) {
  LocaleCollation(localeID).UpperString(text.data(), text.size());
}

void OSLowerString(int32_t localeID, char* buffer) {
  LocaleCollation(localeID).LowerString(buffer, std::strlen(buffer));
}

void OSLowerString(int32_t localeID, std::string& text) {
  LocaleCollation(localeID).LowerString(text.data(), text.size());
}

int CompareBytes(const void* p1, const void* p2, uint16_t count, bool descending) {
  // A null first key ranks after the second in both directions, because this returns before
  // Descending is applied.
  if (!p1) return 1;
  const int result = Sign(std::memcmp(p1, p2, count));
  return descending ? -result : result;
}

}  // namespace norvik
