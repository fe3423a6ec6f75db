/*
 * Checks adding, searching, merging and sorting on small lists whose expected indexes follow from
 * the steps before them. Adding many strings is checked against a second list filled one string at
 * a time, under three locales.
 */
#include "engine/library/locale_string_list.h"

#include <gtest/gtest.h>

#include "engine/library/locale_collation.h"

namespace norvik {
namespace {

constexpr int32_t kAnsi = 0;
constexpr int32_t kEnglish = 0x0409;
constexpr int32_t kPersian = 0x0429;

// Gives the bytes of windows-1256, the code page in which strings of the Persian locale are read.
std::string Persian(const char* utf8) {
  return TCodePage::Find(1256)->FromUTF8(utf8);
}

TEST(LocaleStringList, KeepsOneCopyOfEqualStrings) {
  TLocaleStringList list(kEnglish);
  EXPECT_EQ(list.Add("Word", 7), 0);
  // Equal to "Word", so nothing is inserted and the value stays 7.
  EXPECT_EQ(list.Add("word"), 0);
  EXPECT_EQ(list.Add("apple"), 0);
  EXPECT_EQ(list.Add("zebra"), 2);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(1), "Word");
  EXPECT_EQ(list.Values(1), 7);
  EXPECT_EQ(list.IndexOf("WORD"), 1);
  EXPECT_EQ(list.IndexOf("cat"), -1);
  int index = -1;
  EXPECT_FALSE(list.Find("cat", index));
  EXPECT_EQ(index, 1);  // the insert position

  list.SetDuplicates(TLocaleStringList::TDuplicates::Accept);
  // Goes in at index 1, in front of the equal "Word".
  list.Add("WORD");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_TRUE(list.Find("word", index));
  EXPECT_EQ(index, 1);  // the first of the equal items
}

TEST(LocaleStringList, AddingManyAtOnceGivesWhatAddingEachGives) {
  // Words with case variants and repeats, some already listed.
  const char* words[] = {"Red", "blue", "RED", "green", "Blue", "red", "apple", "Zebra", "zebra",
                         "GREEN", "kiwi", "Apple", "red", "mango", "Kiwi", "blue"};
  for (int32_t locale : {kAnsi, kEnglish, kPersian}) {
    for (bool count : {false, true}) {
      SCOPED_TRACE(std::to_string(locale) + (count ? " counting" : " first value"));
      TLocaleStringList one(locale);
      TLocaleStringList many(locale);
      // Differs in case from "mango" in the words, so a listed item meets a new equal one. 100 is
      // no index into the words, which shows that the listed value was kept.
      one.Add("Mango", count ? 1 : 100);
      many.Add("Mango", count ? 1 : 100);
      std::vector<TLocaleStringList::TItem> items;
      for (int32_t i = 0; i < static_cast<int32_t>(std::size(words)); ++i) {
        const int32_t value = count ? 1 : i;
        const int before = one.Count();
        const int index = one.Add(words[i], value);
        // An unchanged count means the string was a repeat, so its value is raised here as merge
        // does for the other list. "Red" occurs in four spellings or repeats and ends at 4.
        if (count && one.Count() == before) one.SetValue(index, one.Values(index) + 1);
        items.push_back({words[i], value});
      }
      many.AddMany(std::move(items), [&](TLocaleStringList::TItem& kept,
                                         const TLocaleStringList::TItem& later) {
        if (count) kept.Value += later.Value;
      });
      ASSERT_EQ(many.Count(), one.Count());
      for (int i = 0; i < one.Count(); ++i) {
        EXPECT_EQ(many.Strings(i), one.Strings(i));
        EXPECT_EQ(many.Values(i), one.Values(i)) << one.Strings(i);
      }
    }
  }
}

TEST(LocaleStringList, PartialSearches) {
  TLocaleStringList list;
  for (const char* word : {"comp*", "data", "dog", "door"}) list.Add(word);
  int index;
  EXPECT_TRUE(list.FindUsingPartials("computer", index));
  EXPECT_EQ(list.Strings(index), "comp*");
  EXPECT_TRUE(list.FindUsingPartials("DATA", index));
  EXPECT_EQ(list.Strings(index), "data");
  // An item without "*" must match as a whole, so "data" is not found by "dat".
  EXPECT_FALSE(list.FindUsingPartials("dat", index));

  index = 0;
  // Only "DO" counts. The search passes "data" at index 1 and ends at "dog", index 2.
  EXPECT_TRUE(list.FindPartial("DOxxx", index, 2));
  EXPECT_EQ(list.Strings(index), "dog");  // the first that begins with "do"
  index = 3;
  EXPECT_TRUE(list.FindPartial("DOxxx", index, 2));
  EXPECT_EQ(list.Strings(index), "door");  // searching from the lower bound
  index = 0;
  EXPECT_FALSE(list.FindPartial("ex", index, 2));
}

TEST(LocaleStringList, SortsUnderItsLocale) {
  // In windows-1256 پ is 0x81, below ب (0xC8) and ت (0xCA), while the Persian alphabet puts it
  // between them. Byte order and locale order therefore differ.
  TLocaleStringList list(kAnsi);
  for (const char* word : {"ت", "پ", "ب"}) list.Add(Persian(word));
  EXPECT_EQ(list.Strings(0), Persian("پ"));  // byte order
  list.SetLocaleID(kPersian);
  EXPECT_EQ(list.Strings(0), Persian("پ"));  // setting the locale does not re-sort
  list.Sort();
  EXPECT_EQ(list.Strings(0), Persian("ب"));
  EXPECT_EQ(list.Strings(1), Persian("پ"));
  EXPECT_EQ(list.Strings(2), Persian("ت"));
  EXPECT_EQ(CompareLanguageStrings(list, 0, 2), -1);
}

}  // namespace
}  // namespace norvik
