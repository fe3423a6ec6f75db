/*
 * Fills a TFormatSettings from ICU's locale data, translating ICU's date and currency patterns
 * into the engine's format strings and numeric format codes. GetDefaultLocaleSettings starts from
 * fallback values, then opens a currency, a short date, a long date and a short time format in
 * turn; each overwrites its own fields, so one that cannot be opened leaves the fallbacks. ICU's
 * text is UTF-16 and is encoded in the process code page, so the result depends on the code page
 * in force at the call. The caller's settings are replaced in one step when the result is
 * complete.
 */
#include "engine/library/locale_settings.h"

#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <cstring>
#include <memory>

#include "engine/library/code_page.h"
#include "engine/library/locale_table.h"

namespace norvik {
namespace {

// In UTF-16 units. ICU reports longer text as an error, which the helpers below turn into an empty
// string.
constexpr int32_t kTextCapacity = 256;

// The left-to-right, right-to-left and Arabic letter marks. They are invisible, so they must be
// passed over before a character is taken for a separator.
bool IsBidiMark(char16_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C;
}
bool IsAsciiLetter(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Covers the no-break spaces as well, such as U+00A0 and U+202F, which locales use between digit
// groups or before a currency symbol.
bool IsSpace(char16_t c) {
  return u_isUWhiteSpace(c) || u_charType(c) == U_SPACE_SEPARATOR;
}

struct TDateFormatCloser {
  void operator()(UDateFormat* format) const { udat_close(format); }
};
struct TNumberFormatCloser {
  void operator()(UNumberFormat* format) const { unum_close(format); }
};
using TDateFormatPtr = std::unique_ptr<UDateFormat, TDateFormatCloser>;
using TNumberFormatPtr = std::unique_ptr<UNumberFormat, TNumberFormatCloser>;

// The ICU locale of an entry, read with the Gregorian calendar and Latin digits.
std::string FormatLocale(const TLocaleEntry& entry) {
  char locale[ULOC_FULLNAME_CAPACITY];
  std::strncpy(locale, entry.ICULocale.c_str(), sizeof locale - 1);
  // strncpy writes no terminator when the name fills the space it is given.
  locale[sizeof locale - 1] = '\0';
  UErrorCode status = U_ZERO_ERROR;
  // For example, fa_IR becomes fa_IR@calendar=gregorian;numbers=latn. Without these keywords a
  // Persian locale would give the months of its own calendar.
  uloc_setKeywordValue("calendar", "gregorian", locale, sizeof locale, &status);
  uloc_setKeywordValue("numbers", "latn", locale, sizeof locale, &status);
  return locale;
}

TDateFormatPtr OpenDateFormat(const std::string& locale, UDateFormatStyle time,
                              UDateFormatStyle date) {
  UErrorCode status = U_ZERO_ERROR;
  // The time style comes before the date style, and UDAT_NONE leaves that half out. The format is
  // just a source of patterns and symbols, so the zone has no effect on the result; naming it
  // avoids a dependence on the host's zone.
  TDateFormatPtr format(udat_open(time, date, locale.c_str(), u"UTC", -1, nullptr, 0, &status));
  return U_SUCCESS(status) ? std::move(format) : nullptr;
}

std::u16string Pattern(const UDateFormat* format) {
  char16_t buffer[kTextCapacity];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = udat_toPattern(format, false, buffer, kTextCapacity, &status);
  // The length bounds the string, not a terminator: text of exactly kTextCapacity units is a
  // success without one.
  return U_SUCCESS(status) ? std::u16string(buffer, n) : std::u16string();
}

std::u16string Symbol(const UDateFormat* format, UDateFormatSymbolType type, int32_t index) {
  char16_t buffer[kTextCapacity];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = udat_getSymbols(format, type, index, buffer, kTextCapacity, &status);
  return U_SUCCESS(status) ? std::u16string(buffer, n) : std::u16string();
}

std::u16string Symbol(const UNumberFormat* format, UNumberFormatSymbol symbol) {
  char16_t buffer[kTextCapacity];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = unum_getSymbol(format, symbol, buffer, kTextCapacity, &status);
  return U_SUCCESS(status) ? std::u16string(buffer, n) : std::u16string();
}

// Text in the process code page, without the bidirectional marks that ICU's data carries and
// without the accents that the code page cannot show.
std::string Text(std::u16string_view text) {
  const TCodePage& page = ProcessCodePage();
  std::u16string clean;
  for (char16_t c : text) {
    if (IsBidiMark(c)) continue;
    // Dropping a combining mark keeps its base letter readable; other characters that the page
    // lacks are left to FromUnicode.
    if (u_charType(c) == U_NON_SPACING_MARK && page.EncodeChar(c, true) < 0) continue;
    clean += c;
  }
  return page.FromUnicode(clean);
}

// One character in the process code page: a space separator becomes a no-break space (or a
// blank where the code page lacks it); a character the code page lacks becomes `missing`.
char Character(std::u16string_view text, char missing) {
  // The first character that is not a bidirectional mark decides the result, and the rest is
  // ignored. Empty text gives `missing`.
  for (char16_t c : text) {
    if (IsBidiMark(c)) continue;
    if (IsSpace(c)) {
      const int nbsp = ProcessCodePage().EncodeChar(0x00A0, false);
      return nbsp >= 0 ? static_cast<char>(nbsp) : ' ';
    }
    const int encoded = ProcessCodePage().EncodeChar(c, true);
    return encoded >= 0 ? static_cast<char>(encoded) : missing;
  }
  return missing;
}

// The first literal character of a pattern that separates two fields (`after` a field of that
// letter, when given), or `missing`.
char Separator(std::u16string_view pattern, char16_t after, char missing) {
  // Example: "d.M.yyyy" with `after` 0 gives '.', and "h:mm a" with `after` 'h' gives ':'. Spaces
  // are passed over, so "d. M. yyyy" gives '.' too.
  bool seenField = false, quoted = false;
  for (char16_t c : pattern) {
    if (c == '\'') {
      // A doubled quote flips the state twice and so leaves it as it was.
      quoted = !quoted;
    } else if (!quoted && IsAsciiLetter(c)) {
      if (after == 0 || c == after) seenField = true;
    } else if (!quoted && seenField && !IsBidiMark(c) && !IsSpace(c)) {
      return Character(std::u16string_view(&c, 1), missing);
    }
  }
  return missing;
}

// Text with an ASCII letter or an apostrophe goes into double quotes, so that its letters do not
// stand among the field letters; "de" is quoted, ", " is not. A double quote inside quoted text is
// dropped, as it would end the quoting early.
void AppendLiteral(std::u16string& out, std::u16string_view text) {
  bool letters = false;
  for (char16_t c : text) letters = letters || IsAsciiLetter(c) || c == '\'';
  if (!letters) {
    out += text;
    return;
  }
  out += '"';
  for (char16_t c : text) {
    if (c != '"') out += c;
  }
  out += '"';
}

// Maps a run of `count` equal ICU letters to the engine's field. A letter without a counterpart
// gives nothing, while the literals around it stay.
std::u16string DateField(char16_t letter, size_t count, bool widenYears) {
  switch (letter) {
    case 'G':
      return u"gg";
    case 'y':
    case 'Y':
    case 'u':
      // A single y is the full year in ICU, so just a count of exactly two can give a short year.
      return count == 2 && !widenYears ? u"yy" : u"yyyy";
    case 'M':
    case 'L':
      // ICU's narrow form has five letters and becomes the full name, MMMM.
      return std::u16string(std::min<size_t>(count, 4), 'M');
    case 'd':
      return count >= 2 ? u"dd" : u"d";
    case 'E':
      return count >= 4 ? u"dddd" : u"ddd";
    case 'c':
    case 'e':
      // One or two letters mean a weekday number, which is dropped here.
      return count >= 4 ? u"dddd" : count == 3 ? u"ddd" : u"";
    default:
      return u"";
  }
}

// The currency pattern as tokens: C the symbol, N the number, S a space, and - ( ).
std::string CurrencyTokens(std::u16string_view pattern) {
  // Example: "¤#,##0.00" gives CN, and "#,##0.00 ¤" gives NSC. Quoted text and characters of other
  // kinds add no token.
  std::string tokens;
  bool quoted = false;
  for (char16_t c : pattern) {
    char token = 0;
    if (c == '\'') {
      quoted = !quoted;
    } else if (quoted || IsBidiMark(c)) {
    } else if (c == 0x00A4) {
      token = 'C';
    } else if (c == '#' || c == '0' || c == ',' || c == '.' || c == '@' || (c >= '1' && c <= '9')) {
      token = 'N';
    } else if (IsSpace(c)) {
      token = 'S';
    } else if (c == '-' || c == '(' || c == ')') {
      token = static_cast<char>(c);
    }
    // A run of one token counts once, which folds "#,##0.00" into a single N; each minus sign is
    // kept.
    if (token && (tokens.empty() || tokens.back() != token || token == '-')) tokens += token;
  }
  return tokens;
}

// The position in the list is the format code, so the order of the entries passed in must not
// change. A layout that is not listed gives 0, like the first entry.
int32_t IndexOf(std::string_view tokens, std::initializer_list<std::string_view> formats) {
  int32_t index = 0;
  for (std::string_view format : formats) {
    if (format == tokens) return index;
    ++index;
  }
  return 0;
}

}  // namespace

// Example: "EEEE, d 'de' MMMM 'de' y" becomes dddd, d "de" MMMM "de" yyyy. Each branch moves i
// past at least one unit, so the loop ends on malformed patterns too.
std::u16string ConvertDatePattern(std::u16string_view pattern, bool widenYears) {
  std::u16string out;
  size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (IsBidiMark(c)) {
      ++i;
    } else if (c == '\'') {
      // Quoted text; two quotes stand for one.
      std::u16string literal;
      size_t j = i + 1;
      // A doubled quote outside quoted text: j ends up behind both quotes.
      if (j < pattern.size() && pattern[j] == '\'') {
        literal = u"'";
        ++j;
      } else {
        // Copies up to the closing quote, or to the end of the pattern when there is none.
        // 'o''clock' gives o'clock.
        for (; j < pattern.size(); ++j) {
          if (pattern[j] != '\'') {
            literal += pattern[j];
          } else if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            literal += pattern[++j];
          } else {
            ++j;
            break;
          }
        }
      }
      AppendLiteral(out, literal);
      i = j;
    } else if (IsAsciiLetter(c)) {
      size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      out += DateField(c, j - i, widenYears);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

void ConvertCurrencyPattern(std::u16string_view pattern, int32_t& positiveFormat,
                            int32_t& negativeFormat) {
  // ICU separates the positive from the negative pattern by a semicolon. When there is none,
  // substr takes the whole text, and the negative form is the positive one behind a minus sign.
  const size_t split = pattern.find(';');
  const std::string positive = CurrencyTokens(pattern.substr(0, split));
  const std::string negative = split == std::u16string_view::npos
                                   ? "-" + positive
                                   : CurrencyTokens(pattern.substr(split + 1));
  // Example: "#,##0.00 ¤" gives NSC, code 3, and its negative -NSC, code 8.
  positiveFormat = IndexOf(positive, {"CN", "NC", "CSN", "NSC"});
  negativeFormat =
      IndexOf(negative, {"(CN)", "-CN", "C-N", "CN-", "(NC)", "-NC", "N-C", "NC-", "-NSC", "-CSN",
                         "NSC-", "CSN-", "CS-N", "N-SC", "(CSN)", "(NSC)"});
}

bool GetDefaultLocaleSettings(int32_t localeID, TFormatSettings& settings) {
  if (localeID == 0) {
    TFormatSettings defaults;
    // The century window does not come from the locale, so the caller's value survives the reset.
    defaults.TwoDigitYearCenturyWindow = settings.TwoDigitYearCenturyWindow;
    settings = defaults;
    return true;
  }
  const TLocaleEntry* entry = FindLocaleEntry(localeID);
  // For an unknown locale the caller's settings stay as they were.
  if (!entry) return false;
  const std::string locale = FormatLocale(*entry);
  TFormatSettings result;
  result.TwoDigitYearCenturyWindow = settings.TwoDigitYearCenturyWindow;
  // The defaults of a locale item that ICU does not give.
  result.CurrencyString = "$";
  result.CurrencyFormat = result.NegCurrFormat = result.CurrencyDecimals = 0;
  result.DateSeparator = '/';
  result.ShortDateFormat = "M/d/yyyy";
  result.LongDateFormat = "dddd, MMMM dd, yyyy";
  // Kept apart because both time formats are put together from them at the end; the fallback is
  // h:mm and h:mm:ss.
  std::string hour = "h", suffix;

  UErrorCode status = U_ZERO_ERROR;
  TNumberFormatPtr currency(unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status));
  if (U_SUCCESS(status)) {
    result.CurrencyString = Text(Symbol(currency.get(), UNUM_CURRENCY_SYMBOL));
    result.ThousandSeparator =
        Character(Symbol(currency.get(), UNUM_GROUPING_SEPARATOR_SYMBOL), ',');
    result.DecimalSeparator = Character(Symbol(currency.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL), '.');
    // Follows the locale's currency: 2 for the dollar, 0 for the yen.
    result.CurrencyDecimals = unum_getAttribute(currency.get(), UNUM_MAX_FRACTION_DIGITS);
    char16_t pattern[kTextCapacity];
    status = U_ZERO_ERROR;
    const int32_t n = unum_toPattern(currency.get(), false, pattern, kTextCapacity, &status);
    if (U_SUCCESS(status)) {
      ConvertCurrencyPattern(std::u16string_view(pattern, n), result.CurrencyFormat,
                             result.NegCurrFormat);
    }
  }
  // Month and day names are read from this format as well; if it cannot be opened, they keep the
  // defaults of TFormatSettings.
  if (TDateFormatPtr shortDate = OpenDateFormat(locale, UDAT_NONE, UDAT_SHORT)) {
    const std::u16string pattern = Pattern(shortDate.get());
    result.DateSeparator = Separator(pattern, 0, '/');
    // Widening turns "M/d/yy" into "M/d/yyyy", so that a short date shows its century.
    result.ShortDateFormat = Text(ConvertDatePattern(pattern, true));
    for (int i = 0; i < 12; ++i) {
      // The standalone forms suit a name shown by itself; some languages inflect a month's name
      // after a day number.
      result.ShortMonthNames[i] = Text(Symbol(shortDate.get(), UDAT_STANDALONE_SHORT_MONTHS, i));
      result.LongMonthNames[i] = Text(Symbol(shortDate.get(), UDAT_STANDALONE_MONTHS, i));
    }
    for (int i = 0; i < 7; ++i) {  // ICU counts the days from 1 (Sunday)
      result.ShortDayNames[i] =
          Text(Symbol(shortDate.get(), UDAT_STANDALONE_SHORT_WEEKDAYS, i + 1));
      result.LongDayNames[i] = Text(Symbol(shortDate.get(), UDAT_STANDALONE_WEEKDAYS, i + 1));
    }
  }
  if (TDateFormatPtr longDate = OpenDateFormat(locale, UDAT_NONE, UDAT_FULL)) {
    // Years are not widened here: "yy" stays as it is, though a single y still becomes yyyy.
    result.LongDateFormat = Text(ConvertDatePattern(Pattern(longDate.get()), false));
  }
  if (TDateFormatPtr shortTime = OpenDateFormat(locale, UDAT_SHORT, UDAT_NONE)) {
    const std::u16string pattern = Pattern(shortTime.get());
    const bool twelveHours =
        pattern.find('h') != std::u16string::npos || pattern.find('K') != std::u16string::npos;
    const char16_t hourLetter = twelveHours
                                    ? (pattern.find('h') != std::u16string::npos ? 'h' : 'K')
                                    : (pattern.find('H') != std::u16string::npos ? 'H' : 'k');
    if (pattern.find(std::u16string(2, hourLetter)) != std::u16string::npos) hour = "hh";
    if (twelveHours) suffix = " AMPM";
    result.TimeSeparator = Separator(pattern, hourLetter, ':');
    result.TimeAMString = Text(Symbol(shortTime.get(), UDAT_AM_PMS, 0));
    result.TimePMString = Text(Symbol(shortTime.get(), UDAT_AM_PMS, 1));
  }
  // The formats are put together from parts, not converted from ICU's pattern. The colon is
  // written whatever the locale; its own separator is in TimeSeparator.
  result.ShortTimeFormat = hour + ":mm" + suffix;
  result.LongTimeFormat = hour + ":mm:ss" + suffix;
  settings = std::move(result);
  return true;
}

}  // namespace norvik
