/*
 * Exercises the two wildcard matchers in two ways: tables of chosen cases with their expected
 * results, and random values and patterns whose answer is worked out a second time by a simple
 * table-filling matcher. Reference serves plain byte comparison, while ReferenceUnder adds an
 * escape character and takes character equality from the table that SameChars builds for a locale.
 * The generators start from fixed seeds, so a failing round comes back on the next run as long as
 * the order of the draws is unchanged. Further tests cover double-byte characters, unsupported
 * locales and inputs that would make a backtracking matcher crawl.
 */
#include "engine/library/wildcard_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"

namespace norvik {
namespace {

TEST(MatchString, NamesAndAddresses) {
  struct Case {
    const char *Value, *Pattern;
    bool Sql;
    // An empty string means no escape character; of a longer one MatchString takes the first
    // character.
    const char* Escape;
    bool CaseSensitive, Result;
  };
  // With Sql false only "*" is a wildcard, so "_", "?" and "%" stand for themselves. In
  // "m*iss*ssi*" against "mississippi", "m" is anchored, "iss" is found at offset 1, "ssi" at
  // offset 5, and the last "*" takes "ppi".
  const Case cases[] = {
      {"", "*", false, "", false, true},
      {"", "", false, "", false, true},
      {"a", "", false, "", false, false},
      {"", "a*", false, "", false, false},
      {"AB", "ab*", false, "", false, true},
      {"AB", "ab*", false, "", true, false},
      {"abc", "a_c", true, "", false, true},
      {"abc", "a_c", false, "", false, false},
      {"a_c", "a_c", false, "", false, true},
      {"192.168.1.20", "192.168.*", false, "", false, true},
      {"192.168.1.20", "*.20", false, "", false, true},
      {"192.168.1.20", "*.2", false, "", false, false},
      {"db1", "db**", false, "", false, true},  // consecutive wildcards
      {"db", "db**", false, "", false, true},
      {"a*b", "a!*b", false, "!", false, true},  // escaped wildcard
      {"axb", "a!*b", false, "!", false, false},
      {"a!", "a!", false, "!", false, true},  // an escape at the end is a character
      {"50%", "50\\%", true, "\\", false, true},
      {"500", "50\\%", true, "\\", false, false},
      {"abcabd", "*ab?", false, "", false, false},  // no "?" wildcard
      {"mississippi", "*ss*pp*", false, "", false, true},
      {"mississippi", "m*iss*ssi*", false, "", false, true},
      {"mississippi", "m*iss*ppx", false, "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchString(c.Value, c.Pattern, c.Sql, c.Escape, c.CaseSensitive), c.Result)
        << c.Value << " ~ " << c.Pattern;
  }
}

TEST(LikeString, SqlPatterns) {
  struct Case {
    const char *Value, *Pattern;
    char Escape;
    bool Result;
  };
  // The "banana" rows pin down that segments may not share characters: "an" is found at offsets 1
  // and 3, which leaves "a", so a third "an" fails. The "%aba" row pins down the anchoring at the
  // end: only the last three characters, "bab", are compared.
  const Case cases[] = {
      {"", "%", 0, true},
      {"", "%%", 0, true},
      {"abc", "abc%%", 0, true},  // consecutive wildcards match an exhausted value
      {"abc", "abc%", 0, true},
      {"abc", "%abc", 0, true},
      {"abc", "%b%", 0, true},
      {"abc", "a_c", 0, true},
      {"ac", "a_c", 0, false},
      {"abc", "_", 0, false},
      {"", "_", 0, false},
      {"50%", "50\\%", '\\', true},
      {"500", "50\\%", '\\', false},
      {"a_b", "a\\_b", '\\', true},
      {"axb", "a\\_b", '\\', false},
      {"a\\", "a\\\\", '\\', true},
      {"abc", "abc\\", '\\', false},  // an escape at the end matches nothing
      {"abc\\", "abc\\", '\\', false},
      {"ABC", "abc", 0, false},  // locale 0 compares bytes
      {"banana", "%an%an%", 0, true},
      {"banana", "%an%an%an%", 0, false},
      {"aaa", "%a%a%a%", 0, true},
      {"aab", "%ab", 0, true},
      {"abab", "%aba", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LikeString(0, c.Value, c.Pattern, c.Escape), c.Result)
        << c.Value << " LIKE " << c.Pattern;
  }
}

TEST(LikeString, LocalesIgnoreAccentsAndStepOverDoubleByteCharacters) {
  // LikeString reads its arguments as bytes of the locale's code page, so the UTF-8 literals have
  // to be converted first. Plain ASCII patterns are passed as they are.
  auto bytes = [](int32_t locale, const char* utf8) {
    return LocaleCollation(locale).CodePage().FromUTF8(utf8);
  };
  constexpr int32_t kEnglish = 0x0409, kPersian = 0x0429, kJapanese = 0x0411;
  // The first "é" equals the pattern's "e" because accents are ignored, and "%" takes the last
  // one. The next two lines change one condition each: case still counts, and locale 0 sees two
  // different bytes.
  EXPECT_TRUE(LikeString(kEnglish, bytes(kEnglish, "Résumé").c_str(), "Resum%", 0));
  EXPECT_FALSE(LikeString(kEnglish, bytes(kEnglish, "Résumé").c_str(), "RESUM%", 0));
  EXPECT_FALSE(LikeString(0, bytes(kEnglish, "Résumé").c_str(), "Resum%", 0));
  // The value begins with the Persian keheh and the pattern with the Arabic kaf, which compare
  // equal here. The segment is as long as the value, so "%" takes nothing and "_" takes the final
  // letter.
  EXPECT_TRUE(
      LikeString(kPersian, bytes(kPersian, "کتابی").c_str(), bytes(kPersian, "%كتاب_").c_str(), 0));
  // "_" takes a whole double-byte character of code page 932.
  const std::string kana = bytes(kJapanese, "日本語");
  // The checks below rest on three characters of two bytes each: three "_" must match and six must
  // not, which would be the other way round if "_" took single bytes.
  ASSERT_EQ(kana.size(), 6u);
  EXPECT_TRUE(LikeString(kJapanese, kana.c_str(), bytes(kJapanese, "日_語").c_str(), 0));
  EXPECT_TRUE(LikeString(kJapanese, kana.c_str(), "___", 0));
  EXPECT_FALSE(LikeString(kJapanese, kana.c_str(), "______", 0));
  EXPECT_TRUE(LikeString(kJapanese, kana.c_str(), bytes(kJapanese, "%本%").c_str(), 0));
}

TEST(LikeString, UnsupportedLocalesRaise) {
  // The collation is looked up before any character is compared, so the error is raised even
  // though value and pattern are equal.
  EXPECT_THROW(LikeString(0x7fff, "a", "a", 0), ENORVIKEngineError);
}

// A plain dynamic-programming matcher over the same syntax, as the reference.
bool Reference(const std::string& v, const std::string& p) {
  // ok[i][j] says whether the value from i on matches the pattern from j on. The extra row and
  // column stand for an exhausted value and an exhausted pattern.
  std::vector<std::vector<char>> ok(v.size() + 1, std::vector<char>(p.size() + 1, 0));
  ok[v.size()][p.size()] = 1;
  // Columns are filled from the last to the first, and rows likewise, because a cell reads column
  // j + 1 and, for "%", the row below it in its own column.
  for (size_t j = p.size(); j-- > 0;) {
    for (size_t i = v.size() + 1; i-- > 0;) {
      if (p[j] == '%') {
        // "%" either takes nothing, leaving the rest to column j + 1, or takes one character and
        // stays in force. For "ab" and "a%" the whole column of "%" becomes 1, so the "a" at
        // ok[0][0] finds ok[1][1] set.
        ok[i][j] = ok[i][j + 1] || (i < v.size() && ok[i + 1][j]);
      } else if (i < v.size() && (p[j] == '_' || p[j] == v[i])) {
        ok[i][j] = ok[i + 1][j + 1];
      }
    }
  }
  return ok[0][0];
}

TEST(LikeString, AgreesWithAReferenceMatcherOnRandomPatterns) {
  std::mt19937 rng(20240307);
  const char alphabet[] = {'a', 'b', '%', '_'};
  for (int round = 0; round < 20000; ++round) {
    std::string value, pattern;
    // Values have 0 to 8 characters and patterns 0 to 7, so empty ones come up on both sides.
    const int vn = static_cast<int>(rng() % 9), pn = static_cast<int>(rng() % 8);
    // Only the two letters are drawn, so a value never holds a wildcard character; the MatchString
    // check below relies on this.
    for (int i = 0; i < vn; ++i) value += alphabet[rng() % 2];
    for (int i = 0; i < pn; ++i) pattern += alphabet[rng() % 4];
    ASSERT_EQ(LikeString(0, value.c_str(), pattern.c_str(), 0), Reference(value, pattern))
        << value << " LIKE " << pattern;
    std::string glob = pattern;
    for (char& c : glob) {
      if (c == '%') c = '*';
    }
    // Without SQL mode "_" is an ordinary character, and no value contains one, so a glob with "_"
    // must fail whatever the reference says of the LIKE pattern.
    ASSERT_EQ(MatchString(value, glob, false, "", true),
              glob.find('_') == std::string::npos && Reference(value, pattern))
        << value << " ~ " << glob;
  }
}

// The reference with an escape character and the locale's character comparison: every
// character of the code pages used below is one byte.
using TSameChars = std::vector<std::vector<char>>;

// Which bytes the locale's character comparison takes as equal.
TSameChars SameChars(int32_t locale) {
  TSameChars same(256, std::vector<char>(256, 0));
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      // Filling the table once per locale spares ReferenceUnder a collation call for each cell it
      // fills.
      same[x][y] = CompareChar(locale, static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 0;
    }
  }
  return same;
}

bool ReferenceUnder(const TSameChars& same, const std::string& v, const std::string& p,
                    char escape) {
  struct TToken {
    char Kind;  // 'c' literal, '%', '_', 'x' (an escape at the end: matches nothing)
    char Char;
  };
  std::vector<TToken> tokens;
  for (size_t j = 0; j < p.size(); ++j) {
    if (escape != 0 && p[j] == escape) {
      // The increment consumes the escaped character together with its escape, so an escaped "%"
      // becomes a literal and is not read again as a wildcard, and a doubled escape gives one
      // literal escape.
      tokens.push_back(j + 1 < p.size() ? TToken{'c', p[++j]} : TToken{'x', 0});
    } else if (p[j] == '%' || p[j] == '_') {
      tokens.push_back({p[j], 0});
    } else {
      tokens.push_back({'c', p[j]});
    }
  }
  const auto equal = [&same](char a, char b) {
    // A plain char may be signed, and a byte above 127 would then be a negative index.
    return same[static_cast<uint8_t>(a)][static_cast<uint8_t>(b)] != 0;
  };
  // The columns count tokens rather than pattern bytes, since an escape and its character form a
  // single token.
  std::vector<std::vector<char>> ok(v.size() + 1, std::vector<char>(tokens.size() + 1, 0));
  ok[v.size()][tokens.size()] = 1;
  for (size_t j = tokens.size(); j-- > 0;) {
    for (size_t i = v.size() + 1; i-- > 0;) {
      const TToken t = tokens[j];
      if (t.Kind == '%') {
        ok[i][j] = ok[i][j + 1] || (i < v.size() && ok[i + 1][j]);
      } else if (i < v.size() && (t.Kind == '_' || (t.Kind == 'c' && equal(v[i], t.Char)))) {
        // An 'x' token never reaches this line, so its column stays 0. As it is the last token,
        // every column before it stays 0 too and the pattern fails.
        ok[i][j] = ok[i + 1][j + 1];
      }
    }
  }
  return ok[0][0];
}

// Persian and accented Latin text under their locales (letters that compare equal there, such
// as the Arabic and the Persian kaf, or e and é), and bytes under locale 0; short literal runs
// and runs longer than 64 characters; escaped "%", "_" and escapes.
TEST(LikeString, AgreesWithAReferenceMatcherUnderLocales) {
  constexpr int32_t kEnglish = 0x0409, kPersian = 0x0429;
  const auto bytes = [](int32_t locale, const char* utf8) {
    return LocaleCollation(locale).CodePage().FromUTF8(utf8);
  };
  struct TAlphabet {
    int32_t Locale;
    std::string Letters;
  };
  const TAlphabet alphabets[] = {
      {0, "abAB"},
      {kEnglish, bytes(kEnglish, "eéEaà")},
      {kPersian, bytes(kPersian, "كکیيا ")},
  };
  std::mt19937 rng(20261218);
  for (const TAlphabet& alphabet : alphabets) {
    const std::string& letters = alphabet.Letters;
    const TSameChars same = SameChars(alphabet.Locale);
    const std::string special = "%_\\";
    for (int round = 0; round < 3000; ++round) {
      const bool longRun = round % 10 == 0;
      std::string value, pattern;
      const size_t vn = rng() % (longRun ? 120 : 12), pn = rng() % (longRun ? 90 : 9);
      for (size_t i = 0; i < vn; ++i) value += letters[rng() % letters.size()];
      if (longRun && !value.empty()) {
        // A long literal run taken from the value, so that it is sometimes found.
        const size_t from = rng() % value.size();
        // substr stops at the end of the value, so the run can be shorter than the drawn 70 to 89
        // characters. With 100 characters and from at 20, a draw of 75 gives 75, beyond the 64 up
        // to which FindHorspool may be used; with from at 90 the run is 10.
        pattern = "%" + value.substr(from, std::min<size_t>(70 + rng() % 20, value.size())) + "%";
      } else {
        for (size_t i = 0; i < pn; ++i) {
          pattern +=
              rng() % 3 == 0 ? special[rng() % special.size()] : letters[rng() % letters.size()];
        }
      }
      // Gives escaped wildcards in the pattern a real "%" or "_" to match.
      if (rng() % 4 == 0) value += rng() % 2 ? "%" : "_";
      // Long rounds are multiples of ten and therefore even, so they run without an escape and a
      // backslash in them is an ordinary character.
      const char escape = round % 2 ? '\\' : '\0';
      ASSERT_EQ(LikeString(alphabet.Locale, value, pattern, escape),
                ReferenceUnder(same, value, pattern, escape))
          << alphabet.Locale << ": " << value << " LIKE " << pattern << " escape " << (escape != 0);
    }
  }
}

// "%term%" over longer text, as a search over memos runs it.
TEST(LikeString, ContainsPatternsOverPersianText) {
  constexpr int32_t kPersian = 0x0429;
  const auto bytes = [](const char* utf8) {
    return LocaleCollation(kPersian).CodePage().FromUTF8(utf8);
  };
  const std::string text =
      bytes("پرسش درباره ستاره‌ها و دریا؛ پاسخ: كتاب 50% و a_b");
  struct TCase {
    std::string Pattern;
    bool Result;
  };
  // The second pattern has a space where the text has a zero-width non-joiner, so it must fail.
  // The run of 70 "x" exceeds 64 characters and thus goes through FindKnuthMorrisPratt.
  const TCase cases[] = {
      {bytes("%ستاره%"), true},
      {bytes("%ستاره ها%"), false},
      {bytes("%کتاب%"), true},  // Persian keheh against the text's Arabic kaf
      {bytes("%كتابی%"), false},
      {bytes("%پرسش%"), true},
      {bytes("%a_b%"), true},
      {bytes("%a\\_b%"), true},
      {bytes("%50\\%%"), true},
      {bytes("%50\\% %"), true},
      {bytes("%5\\%%"), false},
      {"%" + std::string(70, 'x') + "%", false},
      {"%%", true},
      {"%", true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LikeString(kPersian, text, c.Pattern, '\\'), c.Result) << c.Pattern;
  }
  // An empty text holds no character.
  EXPECT_FALSE(LikeString(kPersian, std::string_view(), bytes("%ستاره%"), '\\'));
  EXPECT_TRUE(LikeString(kPersian, std::string_view(), "%", '\\'));
}

TEST(LikeString, PathologicalPatternsFinishQuickly) {
  // A backtracking matcher takes exponential time on the first and quadratic time on the
  // second; this one reads every character a bounded number of times.
  const std::string value(20000, 'a');
  std::string many;
  for (int i = 0; i < 40; ++i) many += "%a";
  // The first 39 segments take one "a" each, and the last one, "ab", is compared only with the
  // final two characters.
  EXPECT_FALSE(LikeString(0, value.c_str(), (many + "b").c_str(), 0));
  EXPECT_TRUE(LikeString(0, value.c_str(), (many + "%").c_str(), 0));
  std::string glob = many;
  for (char& c : glob) {
    if (c == '%') c = '*';
  }
  // With case ignored TBytePolicy offers no classes, so even these one-character segments go
  // through FindKnuthMorrisPratt.
  EXPECT_FALSE(MatchString(value, glob + "b", false, "", false));
  // After 2000 matched characters each further "a" fails against "b", falls back to 1999 and
  // matches again to 2000, so a value character costs a few comparisons instead of a rescan of the
  // segment.
  const std::string longSegment = "%" + std::string(2000, 'a') + "b%";
  EXPECT_FALSE(LikeString(0, value.c_str(), longSegment.c_str(), 0));
  EXPECT_TRUE(LikeString(0, (value + "b").c_str(), longSegment.c_str(), 0));
}

}  // namespace
}  // namespace norvik
