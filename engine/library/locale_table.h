// The locales that the engine offers.
//
// A locale identifier keeps the Windows LCID layout (os_info.h), because table headers,
// SQL and remote peers carry it. The engine offers a fixed set of them: each entry names the
// locale as SQL and the components refer to it ("Persian", "German (Germany)"), gives its
// abbreviation, the ANSI code page in which strings under it are read, and the ICU locale that
// stands in for the system's locale data. Entries that the installed ICU cannot serve (no
// converter for the code page, no locale for the identifier) are left out at run time.
//
// Locale 0, "ANSI Standard", is the engine's own byte-order locale and is not in this table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace norvik {

struct TLocaleEntry {
  int32_t ID;                  // Windows locale identifier
  std::string_view Name;       // display name, e.g. "English (United States)"
  std::string_view ShortName;  // abbreviation, e.g. "ENU"
  uint16_t CodePage;           // ANSI code page, e.g. 1252
  std::string ICULocale;       // e.g. "en_US", "de_DE@collation=phonebook"
};

// The offered locales that ICU supports, in table order (by identifier).
std::span<const TLocaleEntry> SupportedLocales();

// The supported entry with this identifier, or nullptr.
const TLocaleEntry* FindLocaleEntry(int32_t localeID);

}  // namespace norvik
