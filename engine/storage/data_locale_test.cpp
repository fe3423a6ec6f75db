/*
 * Runs the locale list against real ICU data: entry order, lookups in both directions, character
 * maps and the swap of format settings. The fixture gives each test its own list, on which only
 * PopulateLocales has been called, so the first lookup in a test also makes the entries. The last
 * test drives the same list through an engine's Initialize and Reset.
 */
#include "engine/storage/data_locale.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/library/code_page.h"
#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/storage/data_engine.h"

namespace norvik {
namespace {

class DataLocaleList : public ::testing::Test {
 protected:
  void SetUp() override { FList.PopulateLocales(); }
  TDataLocaleList FList;
};

TEST_F(DataLocaleList, AnsiStandardFirstThenTheLocalesByName) {
  const auto& locales = FList.Locales();
  // An ASSERT, because the lines below index the list directly.
  ASSERT_GT(locales.size(), 100u);
  EXPECT_EQ(locales[0]->FID, 0);
  EXPECT_EQ(locales[0]->FName, "ANSI Standard");
  EXPECT_EQ(locales[0]->FShortName, "ANSI");
  EXPECT_EQ(locales[1]->FName, "Afrikaans (South Africa)");
  // Starts at 2 because entry 0 stands outside the sort, so the first sorted pair is entries 1 and
  // 2. Equal names are allowed.
  for (size_t i = 2; i < locales.size(); ++i) {
    EXPECT_LE(OSCompareStrings(0x0409, locales[i - 1]->FName, locales[i]->FName, 0, false), 0)
        << locales[i]->FName;
  }
  auto find = [&](int32_t id) -> const TDataLocale* {
    auto it = std::find_if(locales.begin(), locales.end(),
                           [id](const auto& locale) { return locale->FID == id; });
    return it == locales.end() ? nullptr : it->get();
  };
  const struct {
    int32_t ID;
    const char* Name;
    const char* ShortName;
  } expected[] = {
      {0x0429, "Persian", "FAR"},
      {0x0409, "English (United States)", "ENU"},
      {0x0407, "German (Germany)", "DEU"},
      {0x10407, "German (German Phone Book)", "DEP"},
      {0x0401, "Arabic (Saudi Arabia)", "ARA"},
  };
  for (const auto& e : expected) {
    const TDataLocale* locale = find(e.ID);
    ASSERT_NE(locale, nullptr) << e.Name;
    EXPECT_EQ(locale->FName, e.Name);
    EXPECT_EQ(locale->FShortName, e.ShortName);
  }
}

TEST_F(DataLocaleList, NamesAndIdentifiers) {
  EXPECT_TRUE(TDataLocaleList::IsValidLocale(0));
  EXPECT_TRUE(TDataLocaleList::IsValidLocale(0x0429));
  EXPECT_FALSE(TDataLocaleList::IsValidLocale(0x9999));
  EXPECT_TRUE(FList.IsValidLocaleConstant("PERSIAN"));
  EXPECT_FALSE(FList.IsValidLocaleConstant("Klingon"));
  EXPECT_EQ(FList.ConvertLocaleConstantToID("ANSI STANDARD"), 0);
  EXPECT_EQ(FList.ConvertLocaleConstantToID("persian"), 0x0429);
  EXPECT_EQ(FList.ConvertLocaleConstantToID("german (german phone book)"), 0x10407);
  // An unknown name gives the same 0 as "ANSI STANDARD" above.
  EXPECT_EQ(FList.ConvertLocaleConstantToID("Klingon"), 0);
  EXPECT_EQ(FList.ConvertIDToLocaleConstant(0), "ANSI Standard");
  EXPECT_EQ(FList.ConvertIDToLocaleConstant(0x0429), "Persian");
  EXPECT_EQ(FList.ConvertIDToLocaleConstant(0x9999), "");

  // The leftover entry must be gone afterwards, or the size check below would be off by one.
  std::vector<TLocaleName> names = {{"stale", 1}};
  FList.GetLocaleNames(names);
  ASSERT_EQ(names.size(), FList.Locales().size());
  EXPECT_EQ(names[0].Name, "ANSI Standard");
  EXPECT_EQ(names[0].ID, 0);
  EXPECT_EQ(names[1].Name, FList.Locales()[1]->FName);
}

TEST_F(DataLocaleList, CharacterMapsFollowTheSortOrder) {
  // An identifier that is not in the list gets entry 0's byte-order map.
  const TCharMap& unknown = FList.GetLocaleCharMap(0x9999);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(unknown[i], i);

  const TCharMap& persian = FList.GetLocaleCharMap(0x0429);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(persian[i], i);
  // Sorting a copy back to 0 to 255 proves that the map is a permutation, with no character lost
  // or doubled.
  TCharMap sorted = persian;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);  // every character once
  // The map holds single bytes, so each letter is first converted to its byte in code page 1256
  // and then searched for; the index found is its sort position.
  auto position = [&](const char* utf8) {
    const uint8_t c = static_cast<uint8_t>(TCodePage::Find(1256)->FromUTF8(utf8)[0]);
    return std::find(persian.begin(), persian.end(), c) - persian.begin();
  };
  // Byte order would fail here: in code page 1256 the second letter is 0x81 and the first is 0xC8,
  // yet the second must sort after the first.
  EXPECT_LT(position("ب"), position("پ"));
  EXPECT_LT(position("پ"), position("ت"));
  EXPECT_LT(position("a"), position("b"));
  EXPECT_EQ(&FList.GetLocaleCharMap(0x0429), &persian);  // built once
}

TEST_F(DataLocaleList, FormatSettingsSwapAndRestore) {
  TLocaleSettings saved, german;
  // The settings belong to the whole process, so the lock is held from saving them until they are
  // restored.
  FList.LockLocaleSettings();
  TDataLocaleList::GetLocaleSettings(saved);
  TDataLocaleList::GetDefaultLocaleSettings(0x0407, german);
  // Moves the window by 7 so that the check below can tell whether SetLocaleSettings kept the
  // current window or took this one.
  german.TwoDigitYearCenturyWindow = saved.TwoDigitYearCenturyWindow + 7;
  TDataLocaleList::SetLocaleSettings(german);
  EXPECT_EQ(CurrentFormatSettings()->DecimalSeparator, ',');
  EXPECT_EQ(CurrentFormatSettings()->TwoDigitYearCenturyWindow, saved.TwoDigitYearCenturyWindow);
  TDataLocaleList::SetLocaleSettings(saved);
  FList.UnlockLocaleSettings();
  EXPECT_EQ(CurrentFormatSettings()->DecimalSeparator, saved.DecimalSeparator);
  EXPECT_EQ(CurrentFormatSettings()->ShortDateFormat, saved.ShortDateFormat);

  try {
    TDataLocaleList::GetDefaultLocaleSettings(0x9999, german);
    FAIL() << "an unknown locale has formats";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_CANNOTLOADLDDRV);
  }
}

TEST(DataEngineLocales, TheEngineBuildsItsListAtInitializeAndFreesItAtReset) {
  TDataEngine engine;
  // This read happens before Initialize and marks the empty list as made, so the lookups below
  // also show that Initialize makes the list afresh.
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0), "");
  engine.Initialize("norvik.lck");
  EXPECT_EQ(engine.ConvertLocaleConstantToID("Persian"), 0x0429);
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0), "ANSI Standard");
  EXPECT_TRUE(engine.IsValidLocale(0x10407));
  engine.Reset();
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0), "");
  EXPECT_TRUE(engine.FLocaleList.Locales().empty());
}

}  // namespace
}  // namespace norvik
