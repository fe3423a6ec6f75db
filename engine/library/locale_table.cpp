/*
 * Holds the fixed table of offered locales and serves those that ICU can handle. The first request
 * tests each row against ICU and the code pages and copies the usable ones, with their ICU names,
 * into one vector sorted by identifier. Both public functions read that vector, which is not
 * changed afterwards, so the spans and pointers they hand out stay valid until the program's
 * static objects are destroyed. The lookup depends on the sort order.
 */
#include "engine/library/locale_table.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <vector>

#include "engine/library/code_page.h"

namespace norvik {
namespace {

// A row as written in the source. It has no ICU name, because that is asked of ICU at run time;
// without a std::string member the table can be constexpr.
struct TOfferedLocale {
  // The low 10 bits are the language, the next 6 the sublanguage and the bits from 16 up the sort
  // order. 0x0807 is language 7 (German) with sublanguage 2 (Switzerland); 0x10407 is 0x0407 with
  // sort order 1, the phone book.
  int32_t ID;
  // The views point at string literals, so copies of them in other structures do not dangle.
  std::string_view Name;
  // Not a unique key: both Uzbek rows, 0x0443 and 0x0843, have "UZB".
  std::string_view ShortName;
  // Follows the script, not just the language: Serbian has 1250 for Latin (0x081A) and 1251 for
  // Cyrillic (0x0C1A).
  uint16_t CodePage;
};

// The offered locales, by identifier. The names are the engine's locale constants.
constexpr TOfferedLocale kOffered[] = {
    {0x0401, "Arabic (Saudi Arabia)", "ARA", 1256},
    {0x0402, "Bulgarian (Bulgaria)", "BGR", 1251},
    {0x0403, "Catalan (Catalan)", "CAT", 1252},
    {0x0404, "Chinese (Traditional, Taiwan)", "CHT", 950},
    {0x0405, "Czech (Czech Republic)", "CSY", 1250},
    {0x0406, "Danish (Denmark)", "DAN", 1252},
    {0x0407, "German (Germany)", "DEU", 1252},
    {0x0408, "Greek (Greece)", "ELL", 1253},
    {0x0409, "English (United States)", "ENU", 1252},
    {0x040A, "Spanish (Spain, Traditional Sort)", "ESP", 1252},
    {0x040B, "Finnish (Finland)", "FIN", 1252},
    {0x040C, "French (France)", "FRA", 1252},
    {0x040D, "Hebrew (Israel)", "HEB", 1255},
    {0x040E, "Hungarian (Hungary)", "HUN", 1250},
    {0x040F, "Icelandic (Iceland)", "ISL", 1252},
    {0x0410, "Italian (Italy)", "ITA", 1252},
    {0x0411, "Japanese (Japan)", "JPN", 932},
    {0x0412, "Korean (Korea)", "KOR", 949},
    {0x0413, "Dutch (Netherlands)", "NLD", 1252},
    {0x0414, "Norwegian, Bokmal (Norway)", "NOR", 1252},
    {0x0415, "Polish (Poland)", "PLK", 1250},
    {0x0416, "Portuguese (Brazil)", "PTB", 1252},
    {0x0418, "Romanian (Romania)", "ROM", 1250},
    {0x0419, "Russian (Russia)", "RUS", 1251},
    {0x041A, "Croatian (Croatia)", "HRV", 1250},
    {0x041B, "Slovak (Slovakia)", "SKY", 1250},
    {0x041C, "Albanian (Albania)", "SQI", 1250},
    {0x041D, "Swedish (Sweden)", "SVE", 1252},
    {0x041E, "Thai (Thailand)", "THA", 874},
    {0x041F, "Turkish (Turkey)", "TRK", 1254},
    {0x0420, "Urdu (Islamic Republic of Pakistan)", "URD", 1256},
    {0x0421, "Indonesian (Indonesia)", "IND", 1252},
    {0x0422, "Ukrainian (Ukraine)", "UKR", 1251},
    {0x0423, "Belarusian (Belarus)", "BEL", 1251},
    {0x0424, "Slovenian (Slovenia)", "SLV", 1250},
    {0x0425, "Estonian (Estonia)", "ETI", 1257},
    {0x0426, "Latvian (Latvia)", "LVI", 1257},
    {0x0427, "Lithuanian (Lithuania)", "LTH", 1257},
    {0x0429, "Persian", "FAR", 1256},
    {0x042A, "Vietnamese (Vietnam)", "VIT", 1258},
    {0x042C, "Azeri (Latin, Azerbaijan)", "AZE", 1254},
    {0x042D, "Basque (Basque)", "EUQ", 1252},
    {0x042F, "Macedonian (Former Yugoslav Republic of Macedonia)", "MKI", 1251},
    {0x0436, "Afrikaans (South Africa)", "AFK", 1252},
    {0x0438, "Faroese (Faroe Islands)", "FOS", 1252},
    {0x043E, "Malay (Malaysia)", "MSL", 1252},
    {0x043F, "Kazakh (Kazakhstan)", "KKZ", 1251},
    {0x0440, "Kyrgyz (Kyrgyzstan)", "KYR", 1251},
    {0x0441, "Kiswahili (Kenya)", "SWK", 1252},
    {0x0443, "Uzbek (Latin, Uzbekistan)", "UZB", 1254},
    {0x0444, "Tatar (Russia)", "TTT", 1251},
    {0x0450, "Mongolian (Cyrillic, Mongolia)", "MON", 1251},
    {0x0456, "Galician (Galician)", "GLC", 1252},
    {0x0801, "Arabic (Iraq)", "ARI", 1256},
    {0x0804, "Chinese (Simplified, PRC)", "CHS", 936},
    {0x0807, "German (Switzerland)", "DES", 1252},
    {0x0809, "English (United Kingdom)", "ENG", 1252},
    {0x080A, "Spanish (Mexico)", "ESM", 1252},
    {0x080C, "French (Belgium)", "FRB", 1252},
    {0x0810, "Italian (Switzerland)", "ITS", 1252},
    {0x0813, "Dutch (Belgium)", "NLB", 1252},
    {0x0814, "Norwegian, Nynorsk (Norway)", "NON", 1252},
    {0x0816, "Portuguese (Portugal)", "PTG", 1252},
    {0x081A, "Serbian (Latin, Serbia)", "SRL", 1250},
    {0x081D, "Swedish (Finland)", "SVF", 1252},
    {0x082C, "Azeri (Cyrillic, Azerbaijan)", "AZC", 1251},
    {0x083E, "Malay (Brunei Darussalam)", "MSB", 1252},
    {0x0843, "Uzbek (Cyrillic, Uzbekistan)", "UZB", 1251},
    {0x0C01, "Arabic (Egypt)", "ARE", 1256},
    {0x0C04, "Chinese (Traditional, Hong Kong S.A.R.)", "ZHH", 950},
    {0x0C07, "German (Austria)", "DEA", 1252},
    {0x0C09, "English (Australia)", "ENA", 1252},
    {0x0C0A, "Spanish (Spain, International Sort)", "ESN", 1252},
    {0x0C0C, "French (Canada)", "FRC", 1252},
    {0x0C1A, "Serbian (Cyrillic, Serbia)", "SRB", 1251},
    {0x1001, "Arabic (Libya)", "ARL", 1256},
    {0x1004, "Chinese (Simplified, Singapore)", "ZHI", 936},
    {0x1007, "German (Luxembourg)", "DEL", 1252},
    {0x1009, "English (Canada)", "ENC", 1252},
    {0x100A, "Spanish (Guatemala)", "ESG", 1252},
    {0x100C, "French (Switzerland)", "FRS", 1252},
    {0x1401, "Arabic (Algeria)", "ARG", 1256},
    {0x1404, "Chinese (Traditional, Macao S.A.R.)", "ZHM", 950},
    {0x1407, "German (Liechtenstein)", "DEC", 1252},
    {0x1409, "English (New Zealand)", "ENZ", 1252},
    {0x140A, "Spanish (Costa Rica)", "ESC", 1252},
    {0x140C, "French (Luxembourg)", "FRL", 1252},
    {0x1801, "Arabic (Morocco)", "ARM", 1256},
    {0x1809, "English (Ireland)", "ENI", 1252},
    {0x180A, "Spanish (Panama)", "ESA", 1252},
    {0x180C, "French (Monaco)", "FRM", 1252},
    {0x1C01, "Arabic (Tunisia)", "ART", 1256},
    {0x1C09, "English (South Africa)", "ENS", 1252},
    {0x1C0A, "Spanish (Dominican Republic)", "ESD", 1252},
    {0x2001, "Arabic (Oman)", "ARO", 1256},
    {0x2009, "English (Jamaica)", "ENJ", 1252},
    {0x200A, "Spanish (Venezuela)", "ESV", 1252},
    {0x2401, "Arabic (Yemen)", "ARY", 1256},
    {0x2409, "English (Caribbean)", "ENB", 1252},
    {0x240A, "Spanish (Colombia)", "ESO", 1252},
    {0x2801, "Arabic (Syria)", "ARS", 1256},
    {0x2809, "English (Belize)", "ENL", 1252},
    {0x280A, "Spanish (Peru)", "ESR", 1252},
    {0x2C01, "Arabic (Jordan)", "ARJ", 1256},
    {0x2C09, "English (Trinidad and Tobago)", "ENT", 1252},
    {0x2C0A, "Spanish (Argentina)", "ESS", 1252},
    {0x3001, "Arabic (Lebanon)", "ARB", 1256},
    {0x3009, "English (Zimbabwe)", "ENW", 1252},
    {0x300A, "Spanish (Ecuador)", "ESF", 1252},
    {0x3401, "Arabic (Kuwait)", "ARK", 1256},
    {0x3409, "English (Republic of the Philippines)", "ENP", 1252},
    {0x340A, "Spanish (Chile)", "ESL", 1252},
    {0x3801, "Arabic (U.A.E.)", "ARU", 1256},
    {0x380A, "Spanish (Uruguay)", "ESY", 1252},
    {0x3C01, "Arabic (Bahrain)", "ARH", 1256},
    {0x3C0A, "Spanish (Paraguay)", "ESZ", 1252},
    {0x4001, "Arabic (Qatar)", "ARQ", 1256},
    {0x400A, "Spanish (Bolivia)", "ESB", 1252},
    {0x440A, "Spanish (El Salvador)", "ESE", 1252},
    {0x480A, "Spanish (Honduras)", "ESH", 1252},
    {0x4C0A, "Spanish (Nicaragua)", "ESI", 1252},
    {0x500A, "Spanish (Puerto Rico)", "ESU", 1252},
    {0x10407, "German (German Phone Book)", "DEP", 1252},
};

// Turns the rows into entries, leaving out without any report those that cannot be served. To
// callers such a locale looks the same as one that was never in the table.
std::vector<TLocaleEntry> BuildSupported() {
  std::vector<TLocaleEntry> entries;
  for (const TOfferedLocale& offered : kOffered) {
    // ICU's own limit for a full locale name, keywords such as "@collation=phonebook" and the
    // terminator included.
    char locale[ULOC_FULLNAME_CAPACITY];
    // Must be fresh for each row: ICU functions do nothing when they are handed a status that
    // already holds a failure, so one bad row would otherwise drop all the rows after it.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getLocaleForLCID(static_cast<uint32_t>(offered.ID), locale, sizeof locale, &status);
    // U_FAILURE lets ICU's warnings pass, and the length test catches an empty name. The code page
    // must have a converter too, since strings under the locale could not be read without it.
    if (U_FAILURE(status) || length <= 0 || !TCodePage::Find(offered.CodePage)) continue;
    // The values follow the field order of TLocaleEntry; swapping the two names would still
    // compile. The ICU name is copied into a string because the buffer ends with this round of the
    // loop.
    entries.push_back(
        {offered.ID, offered.Name, offered.ShortName, offered.CodePage, std::string(locale)});
  }
  // The rows are already written in this order, but FindLocaleEntry's binary search fails without
  // it, so a row added out of place does no harm. Identifiers must stay unique, or which of two
  // equal entries is found would be left open.
  std::sort(entries.begin(), entries.end(),
            [](const TLocaleEntry& a, const TLocaleEntry& b) { return a.ID < b.ID; });
  return entries;
}

const std::vector<TLocaleEntry>& Supported() {
  // Built on the first call; C++ makes other threads wait until that is done, and later reads need
  // no lock because nothing writes to it. What ICU can serve at that moment stays fixed for the
  // whole run.
  static const std::vector<TLocaleEntry> entries = BuildSupported();
  return entries;
}

}  // namespace

std::span<const TLocaleEntry> SupportedLocales() {
  return Supported();
}

// Locale 0 gives nullptr, as the lowest identifier in the table is 0x0401, so callers have to deal
// with it themselves.
const TLocaleEntry* FindLocaleEntry(int32_t localeID) {
  const std::vector<TLocaleEntry>& entries = Supported();
  auto it = std::lower_bound(entries.begin(), entries.end(), localeID,
                             [](const TLocaleEntry& e, int32_t id) { return e.ID < id; });
  // lower_bound gives the first entry not below the identifier, which may be a different one:
  // 0x9999 lands on 0x10407 if that is supported. Above the highest entry it gives end(), so that
  // test must come before the entry is read.
  return it != entries.end() && it->ID == localeID ? &*it : nullptr;
}

}  // namespace norvik
