/*
 * Checks how texts are cut into word lists, with counts or with first positions, and how the two
 * filter callbacks act on them. Most tests go through a fixture that builds a list with the
 * default character sets and turns it into pairs of word and value, which are compared in the
 * list's sorted order. The last test checks the default stop words and character sets themselves.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/data_engine.h"

namespace norvik {
namespace {

using TWords = std::vector<std::pair<std::string, int32_t>>;

class TextIndexWords : public ::testing::Test {
 protected:
  TWords Build(std::string_view text, bool occurrences, bool partialWords = false) {
    TLocaleStringList list;
    // BuildWordList has to clear the list first, or this entry would turn up in every result.
    list.Add("stale entry");
    Engine.BuildWordList("Questions", "Answer", text, list,
                         TDataEngine::GetDefaultTextIndexSpaceChars(),
                         TDataEngine::GetDefaultTextIndexIncludeChars(), occurrences, partialWords);
    TWords words;
    for (const auto& item : list.Items()) words.emplace_back(item.Text, item.Value);
    return words;
  }

  // The test framework makes a new fixture for each test, so a filter installed in one does not
  // reach the next.
  TDataEngine Engine;
};

TEST_F(TextIndexWords, CountsOccurrences) {
  EXPECT_EQ(Build("cat, dog cat,cat", true), (TWords{{"cat", 3}, {"dog", 1}}));
  // Words compare ignoring case and keep the case of their first occurrence.
  EXPECT_EQ(Build("Cat cat CAT", true), (TWords{{"Cat", 3}}));
}

TEST_F(TextIndexWords, CountsStopAt65535) {
  std::string text;
  // Five words more than the limit, so a count that went on or wrapped round would show.
  for (int i = 0; i < 65540; ++i) text += "a ";
  EXPECT_EQ(Build(text, true), (TWords{{"a", 65535}}));
}

TEST_F(TextIndexWords, RecordsFirstPositions) {
  // Two spaces put cd at 4. The second ab, at 7, does not change the position of the first.
  EXPECT_EQ(Build("ab  cd ab", false), (TWords{{"ab", 0}, {"cd", 4}}));
  // A dropped character (neither space nor include) does not start the word.
  EXPECT_EQ(Build(" !x?y", false), (TWords{{"xy", 2}}));
}

TEST_F(TextIndexWords, LongWordsKeepTheirFirst61Characters) {
  const std::string word(70, 'w');
  // The other 9 characters are dropped and do not form a second word, and the word after them is
  // still found.
  EXPECT_EQ(Build(word + " z", true), (TWords{{std::string(61, 'w'), 1}, {"z", 1}}));
}

TEST_F(TextIndexWords, EmptyTextGivesAnEmptyList) {
  EXPECT_EQ(Build("", true), TWords{});
  EXPECT_EQ(Build(" ,;. ", false), TWords{});
}

TEST_F(TextIndexWords, WildcardKeepsTheStar) {
  EXPECT_EQ(Build("dat*base", true, true), (TWords{{"dat*base", 1}}));
  // Without partial words the star is a space character and splits the text in two.
  EXPECT_EQ(Build("dat*base", true, false), (TWords{{"base", 1}, {"dat", 1}}));
  EXPECT_EQ(Build("comp*", false, true), (TWords{{"comp*", 0}}));
}

// Persian letters (windows-1256 bytes 0xC7 0xE1 0xE3) are include characters; 0xFF is not.
TEST_F(TextIndexWords, HighBytesUpTo254AreWordCharacters) {
  // The byte 0xFF is dropped between x and y, which leaves one word.
  EXPECT_EQ(Build("\xC7\xE1\xE3 x\xFFy", true), (TWords{{"xy", 1}, {"\xC7\xE1\xE3", 1}}));
}

TEST_F(TextIndexWords, TokenFilterDecidesAndItsFailuresLetWordsIn) {
  std::vector<std::string> asked;
  Engine.SetTextIndexTokenFilterCallback(
      [&](const std::string& table, const std::string& field, const std::string& token) {
        EXPECT_EQ(table, "Questions");
        EXPECT_EQ(field, "Answer");
        asked.push_back(token);
        // The word is still expected in the list below, because an exception counts as acceptance.
        if (token == "boom") throw std::runtime_error("filter failed");
        return token != "the";
      });
  EXPECT_EQ(Build("the boom and the bang", true), (TWords{{"and", 1}, {"bang", 1}, {"boom", 1}}));
  // The filter sees every occurrence in text order, so "the" is asked about twice.
  EXPECT_EQ(asked, (std::vector<std::string>{"the", "boom", "and", "the", "bang"}));
}

TEST_F(TextIndexWords, TextFilterRewritesOrPassesTheInput) {
  std::string storage;
  const std::string input = "original";
  // Equal data pointers show that the input itself came back and not a copy.
  EXPECT_EQ(Engine.TextIndexFilter("T", "F", input, storage).data(), input.data());

  Engine.SetTextIndexFilterCallback(
      [](const std::string&, const std::string& field, std::string& text) {
        if (field == "bad") throw std::runtime_error("no");
        text = "[" + text + "]";
      });
  EXPECT_EQ(Engine.TextIndexFilter("T", "F", input, storage), "[original]");
  // The handler throws for this field, so the original input is returned and not the string it was
  // working on.
  EXPECT_EQ(Engine.TextIndexFilter("T", "bad", input, storage).data(), input.data());
  Engine.SetTextIndexFilterCallback(nullptr);
  EXPECT_EQ(Engine.TextIndexFilter("T", "F", input, storage).data(), input.data());
}

TEST(TextIndexDefaults, StopWordsAndCharacterSets) {
  TLocaleStringList stopWords;
  TCharSet space, include;
  TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
  // An ASSERT, because the last word is read by its index below.
  ASSERT_EQ(stopWords.Count(), TOTAL_STOP_WORDS);
  EXPECT_EQ(stopWords.Strings(0), "A");
  EXPECT_EQ(stopWords.Strings(21), "WILL");
  // Found in lower case although it is stored in capitals.
  EXPECT_GE(stopWords.IndexOf("which"), 0);

  EXPECT_EQ(CharSetToString(space),
            std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12"
                        "\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F ") +
                "*+,-./:;<=>\\`");
  std::string expectedInclude = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  // The high bytes stop at 254, so 255 is in neither set.
  for (int c = 128; c <= 254; ++c) expectedInclude += static_cast<char>(c);
  EXPECT_EQ(CharSetToString(include), expectedInclude);
  EXPECT_FALSE(space.test(0));
  EXPECT_FALSE(include.test(0));
}

}  // namespace
}  // namespace norvik
