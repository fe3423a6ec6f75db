// TDataEngine: cutting texts into the word lists of text indexes.
#include <algorithm>
#include <vector>

#include "engine/library/char_classes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/text_words.h"

namespace norvik {
namespace {

// The length comes from the constant. One word too many does not compile, but one too few would
// leave a null pointer at the end for the loop in GetDefaultTextIndexParams.
constexpr const char* kDefaultStopWords[TOTAL_STOP_WORDS] = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

constexpr int32_t kMaxOccurrences = 65535;

}  // namespace

void TDataEngine::SetTextIndexFilterCallback(TTextIndexFilterCallback handler) {
  FTextIndexFilter = std::move(handler);
}

void TDataEngine::SetTextIndexTokenFilterCallback(TTextIndexTokenFilterCallback handler) {
  FTextIndexTokenFilter = std::move(handler);
}

// The stop words are added to what the list already holds, while both character sets are replaced.
void TDataEngine::GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& spaceChars,
                                            TCharSet& includeChars) {
  stopWords.Reserve(TOTAL_STOP_WORDS);
  for (const char* word : kDefaultStopWords) stopWords.Add(word);
  spaceChars = GetDefaultTextIndexSpaceChars();
  includeChars = GetDefaultTextIndexIncludeChars();
}

TCharSet TDataEngine::GetDefaultTextIndexSpaceChars() {
  TCharSet set;
  for (int c = 1; c <= 255; ++c) {
    // Starts at 1, so the null character is in neither set and is dropped from words without
    // ending them.
    if (c <= 32 || IsSpace(static_cast<char>(c))) set.set(c);
  }
  return set;
}

TCharSet TDataEngine::GetDefaultTextIndexIncludeChars() {
  TCharSet set;
  for (int c = 33; c <= 255; ++c) {
    if (IsAlphaNumeric(static_cast<char>(c))) set.set(c);
  }
  return set;
}

// The view returned points into the input or into the caller's string, so both must outlive it and
// stay unchanged while it is used.
std::string_view TDataEngine::TextIndexFilter(const std::string& tableName,
                                              const std::string& fieldName, std::string_view input,
                                              std::string& filtered) {
  if (!FTextIndexFilter) return input;
  try {
    filtered.assign(input);
    FTextIndexFilter(tableName, fieldName, filtered);
    return filtered;
  } catch (...) {
    // The handler may have left its copy half changed, so the untouched input is used.
    return input;
  }
}

bool TDataEngine::TextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                                       const std::string& token) {
  if (!FTextIndexTokenFilter) return true;
  try {
    return FTextIndexTokenFilter(tableName, fieldName, token);
  } catch (...) {
    // A failing filter lets the word in: a text stays searchable by too many words, not too few.
    return true;
  }
}

void TDataEngine::BuildWordList(const std::string& tableName, const std::string& fieldName,
                                std::string_view text, TLocaleStringList& wordList,
                                const TCharSet& spaceChars, const TCharSet& includeChars,
                                bool occurrences, bool partialWords) {
  wordList.Clear();
  // The words are collected first and listed in one sort: a long value has many thousand.
  std::vector<TLocaleStringList::TItem> words;
  std::string word;
  word.reserve(TEXT_WORD_SIZE);
  ForEachTextWord(text, spaceChars, includeChars, partialWords, word,
                  [&](const std::string& kept, int32_t start) {
                    // The filter is asked at every occurrence, before repeats are merged.
                    if (!TextIndexTokenFilter(tableName, fieldName, kept)) return;
                    words.push_back({kept, occurrences ? 1 : start});
                  });
  wordList.AddMany(std::move(words),
                   [&](TLocaleStringList::TItem& kept, const TLocaleStringList::TItem&) {
                     // Repeats merge into the kept item. When counting, each adds 1 up to the
                     // limit, so "cat, dog cat,cat" gives cat 3. Otherwise the kept item's start
                     // position stays.
                     if (occurrences) kept.Value = std::min(kMaxOccurrences, kept.Value + 1);
                   });
}

}  // namespace norvik
