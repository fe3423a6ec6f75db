// The engine's locale list: the locales that tables, the components and SQL can name.
//
// Entry 0 is always locale 0, "ANSI Standard" ("ANSI"); the locales that the engine offers and
// ICU supports (engine/library/locale_table.h) follow, sorted by name. Names are the locale
// constants of SQL and the components and compare ignoring case. Each entry can build a
// 256-byte character map in its locale's sort order. The list also reaches the process-wide
// format settings, which table upgrade swaps for those of a table's old locale while it
// converts values that older versions stored as text.
//
// The engine object owns one list: PopulateLocales at Initialize, FreeLocales at Reset. In
// between it is only read; the entries are made at the first read (asking ICU about every
// locale costs its collation data in memory, which a database that names no locale never
// needs), and character maps once, on first use, from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/format_settings.h"
#include "engine/library/os_sync.h"

namespace norvik {

// The formats of a locale (separators, date and time pictures, AM and PM, month and day
// names, currency); the same record as the process-wide format settings.
using TLocaleSettings = TFormatSettings;

using TCharMap = std::array<uint8_t, 256>;

// One entry of the list.
class TDataLocale {
 public:
  TDataLocale(int32_t id, std::string name, std::string shortName)
      : FID(id), FName(std::move(name)), FShortName(std::move(shortName)) {}

  int32_t FID;             // 0 is the byte-order locale
  std::string FName;       // display name, e.g. "ANSI Standard"
  std::string FShortName;  // abbreviation, e.g. "ANSI"

  // Position 32 + k holds the character that sorts k-th among the characters 32 to 255
  // (byte order for locale 0); positions 0 to 31 hold themselves.
  const TCharMap& GetCharMap() const;

 private:
  mutable std::once_flag FCharMapBuilt;
  mutable TCharMap FCharMap;
};

// A locale name with its identifier, as GetLocaleNames lists them.
struct TLocaleName {
  std::string Name;
  int32_t ID;
};

class TDataLocaleList {
 public:
  TDataLocaleList() = default;
  TDataLocaleList(const TDataLocaleList&) = delete;
  TDataLocaleList& operator=(const TDataLocaleList&) = delete;

  // The list is made at its first read from here on.
  void PopulateLocales();
  void FreeLocales();
  const std::vector<std::unique_ptr<TDataLocale>>& Locales() const;

  // True for 0 and for every locale that the engine offers and ICU supports.
  static bool IsValidLocale(int32_t localeID);
  bool IsValidLocaleConstant(std::string_view name) const;
  // The identifier of the entry with this name (case ignored); 0 when none.
  int32_t ConvertLocaleConstantToID(std::string_view name) const;
  // The name of the entry with this identifier; empty when none.
  std::string ConvertIDToLocaleConstant(int32_t localeID) const;
  // The character map of the entry with this identifier; entry 0's when none.
  const TCharMap& GetLocaleCharMap(int32_t localeID) const;
  // Clears the list and adds every entry's name with its identifier, in list order.
  void GetLocaleNames(std::vector<TLocaleName>& list) const;

  // FLocaleSection, held while the process-wide format settings are swapped.
  void LockLocaleSettings() { FLocaleSection.lock(); }
  void UnlockLocaleSettings() { FLocaleSection.unlock(); }
  // The formats of a locale; raises NORVIK_CANNOTLOADLDDRV for one that is not supported.
  static void GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& settings);
  // Copies the process-wide format settings, or replaces them (all but the two-digit-year
  // window, which is not a locale item).
  static void GetLocaleSettings(TLocaleSettings& settings);
  static void SetLocaleSettings(const TLocaleSettings& settings);

 private:
  const TDataLocale* FindByID(int32_t localeID) const;
  // Makes the entries when PopulateLocales asked for them and no read made them yet.
  void MakeEntries() const;

  mutable std::vector<std::unique_ptr<TDataLocale>> FLocaleList;
  // Set by PopulateLocales, cleared by FreeLocales.
  bool FWanted = false;
  // FLocaleList holds what a read should see (read without FEntrySection once set).
  mutable std::atomic<bool> FMade{false};
  mutable std::mutex FEntrySection;
  TCriticalSection FLocaleSection;
};

}  // namespace norvik
