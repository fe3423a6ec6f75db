/*
 * Checks comparison, sort keys, case mapping and character stepping against fixed expected results
 * for locale 0 and for several Western and Eastern locales. Expected text is written in UTF-8 and
 * passes through Bytes, which encodes it in the code page of the locale under test. Locale 0 reads
 * its code page from process-wide state, and its expectations assume windows-1256. The one test
 * that switches the process to another code page therefore sets 1256 again before it ends.
 */
#include "engine/library/locale_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/library/code_page.h"
#include "engine/library/engine_errors.h"

namespace norvik {
namespace {

constexpr int32_t kAnsi = 0;
constexpr int32_t kEnglish = 0x0409;
constexpr int32_t kGerman = 0x0407;
// The low 16 bits are those of kGerman; the bits above them select another sort order for the same
// language.
constexpr int32_t kPhoneBook = 0x10407;
constexpr int32_t kPersian = 0x0429;
constexpr int32_t kTurkish = 0x041F;
constexpr int32_t kJapanese = 0x0411;

// Test text is written in UTF-8 and turned into the bytes of the locale's code page.
std::string Bytes(int32_t localeID, const char* utf8) {
  // For locale 0 this is the process code page at the time of the call, so the same literal can
  // give other bytes after SetProcessCodePage.
  return LocaleCollation(localeID).CodePage().FromUTF8(utf8);
}

TEST(LocaleCollation, CompareStrings) {
  struct Case {
    int32_t Locale;
    const char* A;
    const char* B;
    int32_t Partial;
    bool CaseInsensitive;
    int Expected;
  };
  // Expected is the result for A against B. In windows-1256 ب is 0xC8 and پ is 0x81, so the same
  // pair gives 1 under locale 0 and -1 under Persian.
  const Case cases[] = {
      // Persian orders its alphabet; locale 0 keeps windows-1256 byte order (پ is 0x81).
      {kPersian, "ب", "پ", 0, false, -1},
      {kPersian, "پ", "ت", 0, false, -1},
      {kPersian, "بپ", "بت", 0, false, -1},
      {kAnsi, "ب", "پ", 0, false, 1},
      {kAnsi, "پ", "ت", 0, false, -1},
      {kPersian, "ی", "ي", 0, false, 0},        // Persian and Arabic yeh
      {kPersian, "کتاب", "كتاب", 0, false, 0},  // Persian and Arabic kaf
      // Locale 0: bytes, the terminator taking part.
      {kAnsi, "abc", "abd", 0, false, -1},
      {kAnsi, "abc", "ab", 0, false, 1},
      {kAnsi, "ABC", "abc", 0, false, -1},
      {kAnsi, "ABC", "abc", 0, true, 0},
      {kAnsi, "e", "é", 0, false, -1},  // accents count under locale 0
      // A Western locale: accents never count, case only when asked.
      {kEnglish, "a", "A", 0, false, -1},
      {kEnglish, "a", "á", 0, false, 0},
      {kEnglish, "a", "A", 0, true, 0},
      {kEnglish, "Résumé", "RESUME", 0, true, 0},
      {kEnglish, "Résumé", "RESUME", 0, false, -1},
      {kEnglish, "abc", "abd", 0, true, -1},
      {kEnglish, "a-b", "ab", 0, false, -1},  // the hyphen is an ordinary symbol
      {kEnglish, "b", "a", 0, false, 1},
      // Partial lengths cut the bytes first.
      {kAnsi, "abcdef", "abcxyz", 3, false, 0},
      {kEnglish, "abcdef", "abcxyz", 3, false, 0},
      {kPersian, "abcdef", "abcxyz", 3, false, 0},
      {kAnsi, "abcdef", "abcxyz", 4, false, -1},
      {kEnglish, "abcdef", "ABCxyz", 3, true, 0},
      {kAnsi, "ab", "abc", 3, false, -1},
      // German phone-book order spells umlauts out.
      {kPhoneBook, "Müller", "Mueller", 0, false, 0},
      {kGerman, "Müller", "Mueller", 0, false, 1},
  };
  for (const Case& c : cases) {
    const std::string a = Bytes(c.Locale, c.A), b = Bytes(c.Locale, c.B);
    SCOPED_TRACE(::testing::Message() << std::hex << c.Locale << " " << c.A << " " << c.B);
    EXPECT_EQ(OSCompareStrings(c.Locale, a, b, c.Partial, c.CaseInsensitive), c.Expected);
    // Swapping the arguments must negate the answer, so each row also proves that the order is
    // symmetric; a sort or an index search relies on that.
    EXPECT_EQ(OSCompareStrings(c.Locale, b, a, c.Partial, c.CaseInsensitive), -c.Expected);
  }
}

TEST(LocaleCollation, SortKeysOrderAsTheStringsCompare) {
  // Every pair of a set of strings: their sort keys, compared bytewise, give the comparison's
  // answer (case counted), and a string and its sort key end at the string's terminator.
  const char* const texts[] = {"",       "a",      "A",      "á", "ab", "a-b", "ab'c", "abc", "ABC",
                               "Résumé", "resume", "ب",      "پ", "ت",  "بپ",  "بت",   "ی",   "ي",
                               "کتاب",   "كتاب",   "کتابها", "1", "10", "9",   "a b",  "ab "};
  // Locale 0 is left out because it has no sort keys; its refusal is checked at the end of the
  // test.
  for (int32_t locale : {kEnglish, kPersian, kGerman}) {
    std::vector<std::string> strings;
    std::vector<std::vector<uint8_t>> keys;
    for (const char* text : texts) {
      strings.push_back(Bytes(locale, text));
      keys.emplace_back();
      // The tail after the zero byte must leave no trace in the key. If it did, the key would no
      // longer agree with the comparison below, which uses the string without a tail.
      ASSERT_TRUE(LocaleCollation(locale).AppendSortKey(
          strings.back() + std::string(1, '\0') + "tail", keys.back()));
      ASSERT_FALSE(keys.back().empty());
      EXPECT_EQ(keys.back().back(), 0);
      // With its only zero at the end, a key can be compared up to its terminator. The empty
      // string must have a key as well.
      EXPECT_EQ(std::count(keys.back().begin(), keys.back().end(), 0), 1);
    }
    for (size_t i = 0; i < strings.size(); ++i) {
      for (size_t j = 0; j < strings.size(); ++j) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << locale << " " << texts[i] << " " << texts[j]);
        // Vectors of uint8_t compare as unsigned bytes, and a vector that is a prefix of another
        // comes first, which is the order promised for the keys.
        const int byKeys = keys[i] < keys[j] ? -1 : keys[j] < keys[i] ? 1 : 0;
        EXPECT_EQ(byKeys, OSCompareStrings(locale, strings[i], strings[j], 0, false));
      }
    }
  }
  std::vector<uint8_t> key;
  EXPECT_FALSE(LocaleCollation(kAnsi).AppendSortKey("abc", key));
  EXPECT_TRUE(key.empty());
}

TEST(LocaleCollation, StringsEndAtTheirTerminator) {
  using namespace std::string_view_literals;
  for (int32_t locale : {kAnsi, kEnglish, kPersian}) {
    // The sv suffix keeps the bytes after the zero in the view; a plain literal would be cut there
    // and the test would prove nothing.
    EXPECT_EQ(OSCompareStrings(locale, "ab\0x"sv, "ab\0y"sv, 0, false), 0) << locale;
    EXPECT_EQ(OSCompareStrings(locale, "ab\0x"sv, "abc"sv, 0, false), -1) << locale;
  }
}

TEST(LocaleCollation, UnsupportedLocalesAreRefused) {
  EXPECT_EQ(TLocaleCollation::Find(0x9999), nullptr);
  EXPECT_FALSE(OSValidLocale(0x9999));
  // Locale 0 can be compared under, yet OSValidLocale answers false for it.
  EXPECT_FALSE(OSValidLocale(0));
  EXPECT_TRUE(OSValidLocale(kPersian));
  EXPECT_TRUE(OSValidLocale(kPhoneBook));
  // The exception is caught by hand because its error code is checked too, not just its type.
  try {
    OSCompareStrings(0x9999, "a", "b", 0, false);
    FAIL() << "an unknown locale compared";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_CANNOTLOADLDDRV);
  }
  std::string text = "abc";
  EXPECT_THROW(OSUpperString(0x9999, text), ENORVIKEngineError);
  // The refusal must come before a byte of the buffer is changed.
  EXPECT_EQ(text, "abc");
}

TEST(LocaleCollation, CompareSingleCharacters) {
  struct Case {
    int32_t Locale;
    const char* A;
    const char* B;
    int Expected;
  };
  const Case cases[] = {
      {kAnsi, "a", "b", -1},    {kAnsi, "é", "e", 1},     {kAnsi, "b", "b", 0},
      {kEnglish, "á", "a", 0},  {kEnglish, "a", "A", -1}, {kEnglish, "b", "á", 1},
      {kPersian, "ب", "پ", -1}, {kPersian, "پ", "ت", -1},
  };
  for (const Case& c : cases) {
    const std::string a = Bytes(c.Locale, c.A), b = Bytes(c.Locale, c.B);
    // Just the first byte is taken, so each text in the table must be a single byte in its
    // locale's code page.
    const uint8_t x = static_cast<uint8_t>(a[0]), y = static_cast<uint8_t>(b[0]);
    EXPECT_EQ(OSCompareCharNoAccent(c.Locale, x, y), c.Expected) << c.A << " " << c.B;
    EXPECT_EQ(CompareChar(c.Locale, y, x), -c.Expected) << c.A << " " << c.B;
    EXPECT_EQ(CompareMBCSChar(c.Locale, a.c_str(), b.c_str()), c.Expected) << c.A;
  }
}

TEST(LocaleCollation, AnsiCaselessUnderADoubleByteProcessCodePageMapsWholeCharacters) {
  using namespace std::string_view_literals;
  ASSERT_TRUE(SetProcessCodePage(932));
  // 0x82 0x61 is one character: its trail byte is no letter "a" to upper-case.
  EXPECT_EQ(OSCompareStrings(kAnsi, "x\x82\x61", "X\x82\x61", 0, true), 0);
  // Under 932 the trail bytes stay as they are, and 0x61 against 0x41 gives 1.
  EXPECT_EQ(OSCompareStrings(kAnsi, "\x82\x61", "\x82\x41", 0, true), 1);
  EXPECT_EQ(OSCompareStrings(kAnsi, "abcdef", "ABCxyz", 3, true), 0);
  EXPECT_EQ(OSCompareStrings(kAnsi, "ab\0x"sv, "AB"sv, 0, true), 0);
  // Besides restoring the shared state, this shows the contrast: in 1256 the byte 0x61 is a letter
  // of its own, becomes 0x41, and the strings are equal.
  ASSERT_TRUE(SetProcessCodePage(1256));
  EXPECT_EQ(OSCompareStrings(kAnsi, "\x82\x61", "\x82\x41", 0, true), 0);
}

TEST(LocaleCollation, DoubleByteCharactersStepAndCompareWhole) {
  const std::string text = Bytes(kJapanese, "あい");
  // Each kana takes two bytes, and both start with the same lead byte, so the comparison below is
  // decided by the trail bytes.
  ASSERT_EQ(text.size(), 4u);
  const char* p = text.c_str();
  MBCSInc(kJapanese, p);
  EXPECT_EQ(p, text.c_str() + 2);
  EXPECT_EQ(CompareMBCSChar(kJapanese, text.c_str(), text.c_str() + 2), -1);
  // Under locale 0 every byte is a character.
  p = text.c_str();
  MBCSInc(kAnsi, p);
  EXPECT_EQ(p, text.c_str() + 1);
  // A lead byte before the terminator steps onto the terminator.
  const std::string cut = text.substr(0, 1);
  // Stepping two bytes here would jump over the terminator, and a loop that scans for it would run
  // past the end of the string.
  p = cut.c_str();
  MBCSInc(kJapanese, p);
  EXPECT_EQ(*p, '\0');
}

TEST(LocaleCollation, UpperAndLowerCase) {
  struct Case {
    int32_t Locale;
    const char* Text;
    const char* Upper;
    const char* Lower;
  };
  // Mapping is in place, so the length in bytes cannot change: ß stays one byte instead of
  // becoming SS. Turkish pairs i with İ and ı with I.
  const Case cases[] = {
      {kAnsi, "abc XYZ é", "ABC XYZ é", "abc xyz é"},  // É is not in windows-1256
      {kPersian, "سلام abc", "سلام ABC", "سلام abc"},
      {kEnglish, "straße àÿ µ", "STRAßE ÀŸ µ", "straße àÿ µ"},  // ß and µ have no capital
      {kEnglish, "ÄÖÜ", "ÄÖÜ", "äöü"},
      {kTurkish, "istanbul", "İSTANBUL", "istanbul"},
      {kTurkish, "IŞIK", "IŞIK", "ışık"},
      {kEnglish, "istanbul", "ISTANBUL", "istanbul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.Locale << " " << c.Text);
    std::string upper = Bytes(c.Locale, c.Text);
    OSUpperString(c.Locale, upper);
    EXPECT_EQ(upper, Bytes(c.Locale, c.Upper));
    std::string lower = Bytes(c.Locale, c.Text);
    // Upper case goes through the std::string overload and lower case through the zero-terminated
    // one, so both kinds are exercised.
    OSLowerString(c.Locale, lower.data());
    EXPECT_EQ(lower, Bytes(c.Locale, c.Lower));
  }
}

TEST(LocaleCollation, CompareBytes) {
  const uint8_t a[] = {1, 2, 200}, b[] = {1, 2, 3};
  // 200 against 3 tells unsigned from signed bytes: read as signed, 200 would be -56 and the
  // answer would flip.
  EXPECT_EQ(CompareBytes(a, b, 3, false), 1);
  EXPECT_EQ(CompareBytes(a, b, 3, true), -1);
  EXPECT_EQ(CompareBytes(b, a, 3, false), -1);
  EXPECT_EQ(CompareBytes(a, b, 2, false), 0);
  EXPECT_EQ(CompareBytes(nullptr, b, 3, false), 1);
  // The answer for a null p1 is not negated when descending.
  EXPECT_EQ(CompareBytes(nullptr, b, 3, true), 1);
}

}  // namespace
}  // namespace norvik
