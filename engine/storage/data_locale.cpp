/*
 * Serves locale lookups from a list that is made at the first read, not when it is asked for.
 * PopulateLocales only notes that entries are wanted; lookups go through MakeEntries, which builds
 * them once under a lock, and then scan the list. PopulateLocales and FreeLocales take no lock, so
 * neither may run while another thread reads. The format settings functions do not use the list
 * and work on process-wide state.
 */
#include "engine/storage/data_locale.h"

#include <algorithm>
#include <numeric>

#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/locale_settings.h"
#include "engine/library/locale_table.h"

namespace norvik {
namespace {

constexpr int32_t kAnsiStandard = 0;
constexpr int32_t kNameOrderLocale = 0x0409;  // names sort as the English locale orders them

TCharMap ByteOrder() {
  TCharMap map;
  std::iota(map.begin(), map.end(), 0);
  return map;
}

// Compares under locale 0 whatever locale a table uses, so a name matches the same way everywhere.
bool SameName(std::string_view a, std::string_view b) {
  return OSCompareStrings(kAnsiStandard, a, b, 0, true) == 0;
}

}  // namespace

const TCharMap& TDataLocale::GetCharMap() const {
  // Threads that arrive during the first build wait for it. If the build throws, the flag stays
  // unset and the next call starts again from byte order.
  std::call_once(FCharMapBuilt, [this] {
    FCharMap = ByteOrder();
    if (FID == kAnsiStandard) return;
    const TLocaleCollation& collation = LocaleCollation(FID);
    // A stable sort keeps characters that the collation treats as equal in byte order, so the map
    // is the same on each build.
    std::stable_sort(FCharMap.begin() + 32, FCharMap.end(),
                     [&](uint8_t a, uint8_t b) { return collation.CompareChar(a, b) < 0; });
  });
  return FCharMap;
}

void TDataLocaleList::PopulateLocales() {
  FreeLocales();
  // Has to follow FreeLocales, which clears the flag.
  FWanted = true;
}

void TDataLocaleList::MakeEntries() const {
  // The acquire load pairs with the release store made after FLocaleList is filled, so a thread
  // that sees true also sees the whole list.
  if (FMade.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(FEntrySection);
  // Another thread may have built the list while this one waited for the lock.
  if (FMade.load(std::memory_order_relaxed)) return;
  if (!FWanted) {
    FMade.store(true, std::memory_order_release);
    return;
  }
  // Made aside, so that a failure leaves the list as it was for the next read to make.
  std::vector<std::unique_ptr<TDataLocale>> made;
  made.push_back(std::make_unique<TDataLocale>(kAnsiStandard, "ANSI Standard", "ANSI"));
  for (const TLocaleEntry& entry : SupportedLocales()) {
    if (!OSValidLocale(entry.ID)) continue;
    made.push_back(std::make_unique<TDataLocale>(entry.ID, std::string(entry.Name),
                                                 std::string(entry.ShortName)));
  }
  const int32_t order = OSValidLocale(kNameOrderLocale) ? kNameOrderLocale : kAnsiStandard;
  // Sorting from the second element keeps locale 0 in front, where GetLocaleCharMap looks for its
  // fallback.
  std::stable_sort(made.begin() + 1, made.end(), [order](const auto& a, const auto& b) {
    return OSCompareStrings(order, a->FName, b->FName, 0, false) < 0;
  });
  FLocaleList = std::move(made);
  FMade.store(true, std::memory_order_release);
}

// Destroys the entries, so pointers and character map references taken from them end here.
void TDataLocaleList::FreeLocales() {
  while (!FLocaleList.empty()) FLocaleList.pop_back();
  FWanted = false;
  FMade.store(false, std::memory_order_release);
}

const std::vector<std::unique_ptr<TDataLocale>>& TDataLocaleList::Locales() const {
  MakeEntries();
  return FLocaleList;
}

bool TDataLocaleList::IsValidLocale(int32_t localeID) {
  return localeID == kAnsiStandard || OSValidLocale(localeID);
}

bool TDataLocaleList::IsValidLocaleConstant(std::string_view name) const {
  MakeEntries();
  return std::any_of(FLocaleList.begin(), FLocaleList.end(),
                     [name](const auto& locale) { return SameName(locale->FName, name); });
}

// 0 is also the identifier of "ANSI Standard", so a caller that must tell an unknown name apart
// needs IsValidLocaleConstant.
int32_t TDataLocaleList::ConvertLocaleConstantToID(std::string_view name) const {
  MakeEntries();
  for (const auto& locale : FLocaleList) {
    if (SameName(locale->FName, name)) return locale->FID;
  }
  return kAnsiStandard;
}

std::string TDataLocaleList::ConvertIDToLocaleConstant(int32_t localeID) const {
  const TDataLocale* locale = FindByID(localeID);
  return locale ? locale->FName : std::string();
}

const TCharMap& TDataLocaleList::GetLocaleCharMap(int32_t localeID) const {
  if (const TDataLocale* locale = FindByID(localeID)) return locale->GetCharMap();
  if (!FLocaleList.empty()) return FLocaleList.front()->GetCharMap();
  // Used when the list is empty, as before PopulateLocales; being static, it stays valid after the
  // call.
  static const TCharMap byteOrder = ByteOrder();
  return byteOrder;
}

void TDataLocaleList::GetLocaleNames(std::vector<TLocaleName>& list) const {
  list.clear();
  MakeEntries();
  for (const auto& locale : FLocaleList) list.push_back({locale->FName, locale->FID});
}

void TDataLocaleList::GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& settings) {
  // The qualifier is needed: the bare name would find this member function instead of the
  // library's.
  if (!norvik::GetDefaultLocaleSettings(localeID, settings)) {
    RaiseError(NORVIK_CANNOTLOADLDDRV);
  }
}

void TDataLocaleList::GetLocaleSettings(TLocaleSettings& settings) {
  settings = *CurrentFormatSettings();
}

void TDataLocaleList::SetLocaleSettings(const TLocaleSettings& settings) {
  TLocaleSettings next = settings;
  next.TwoDigitYearCenturyWindow = CurrentFormatSettings()->TwoDigitYearCenturyWindow;
  SetFormatSettings(next);
}

const TDataLocale* TDataLocaleList::FindByID(int32_t localeID) const {
  MakeEntries();
  for (const auto& locale : FLocaleList) {
    if (locale->FID == localeID) return locale.get();
  }
  return nullptr;
}

}  // namespace norvik
