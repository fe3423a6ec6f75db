// TEXTSEARCH and TEXTOCCURS over one value, under the table's full-text rules. The search text
// is cut into words with "*" kept inside words; a word ending in "*" matches every word of the
// value that begins with its other characters (case ignored under the cursor's locale), any
// other word matches itself. Stop words match nothing and are not required. The value goes
// through the engine's text filter, as it does on its way into the index.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/library/locale_collation.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/text_words.h"

namespace norvik {

namespace {

// Calls Count(index) for each word of a sorted value list that begins with Prefix.
template <typename Count>
void ForEachPrefixed(const TLocaleStringList& value, std::string_view prefix, Count count) {
  int index = 0;
  if (!prefix.empty()) {
    if (!value.FindPartial(prefix, index, static_cast<uint16_t>(prefix.size()))) return;
  }
  const TLocaleCollation& collation = LocaleCollation(value.GetLocaleID());
  const auto length = static_cast<int32_t>(prefix.size());
  for (; index < value.Count(); ++index) {
    if (!prefix.empty() && collation.Compare(value.Strings(index), prefix, length, true) != 0) {
      return;
    }
    if (!count(index)) return;
  }
}

std::string_view WildcardPrefix(const std::string& word) {
  return std::string_view(word).substr(0, word.size() - 1);
}

bool IsWildcard(const std::string& word) {
  return !word.empty() && word.back() == '*';
}

// A field node's current value: its data size less the terminating zero, none when null.
std::string_view FieldValue(const TExpToken& field) {
  if (field.FIsNull) return {};
  const int32_t size =
      std::clamp(field.GetDataSize() - 1, 0, std::max(field.GetValueBufferSize(), 0));
  return {reinterpret_cast<const char*>(field.GetValue()), static_cast<size_t>(size)};
}

}  // namespace

bool TDataCursor::TextSearch(uint16_t /*fieldNum*/, const std::string& fieldName,
                             std::string_view searchWords, std::string_view valueWords) {
  // The words are matched as they are cut, without sorting them into lists (a filter asks
  // this of every record it reads). The engine's text and token filters see exactly what they
  // see when both texts are listed: each word of the search, and, when the search has a word,
  // the value and each of its words.
  GetTextIndexParams();
  TDataEngine& engine = DataEngine();
  struct TWanted {
    std::string Text;  // a wildcard's prefix
    bool Wildcard;
    bool Found = false;
  };
  std::vector<TWanted> wanted;
  bool anyWord = false;
  std::string word;
  word.reserve(TEXT_WORD_SIZE);
  ForEachTextWord(searchWords, FTextSpaceChars, FTextIncludeChars, true, word,
                  [&](const std::string& cut, int32_t) {
                    if (!engine.TextIndexTokenFilter(FTableName, fieldName, cut)) return;
                    anyWord = true;
                    int index;
                    if (IsWildcard(cut)) {
                      wanted.push_back({std::string(WildcardPrefix(cut)), true});
                    } else if (!FTextStopWords.Find(cut, index)) {
                      // Stop words are not required.
                      wanted.push_back({cut, false});
                    }
                  });
  if (!anyWord) return true;
  std::string filtered;
  const std::string_view text = engine.TextIndexFilter(FTableName, fieldName, valueWords, filtered);
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  size_t missing = wanted.size();
  ForEachTextWord(
      text, FTextSpaceChars, FTextIncludeChars, false, word, [&](const std::string& cut, int32_t) {
        if (!engine.TextIndexTokenFilter(FTableName, fieldName, cut)) return;
        for (TWanted& item : wanted) {
          if (item.Found) continue;
          const auto length = item.Wildcard ? static_cast<int32_t>(item.Text.size()) : 0;
          // A lone "*" takes any word.
          if ((item.Wildcard && item.Text.empty()) ||
              collation.Compare(cut, item.Text, length, true) == 0) {
            item.Found = true;
            --missing;
          }
        }
      });
  return missing == 0;
}

int32_t TDataCursor::TextOccurs(uint16_t /*fieldNum*/, const std::string& fieldName,
                                std::string_view searchWords, std::string_view valueWords) {
  TLocaleStringList search;
  CreateWordsList(FTableName, fieldName, searchWords, search, false, true);
  if (search.Count() == 0) return 0;
  std::string filtered;
  const std::string_view text =
      DataEngine().TextIndexFilter(FTableName, fieldName, valueWords, filtered);
  TLocaleStringList value;
  CreateWordsList(FTableName, fieldName, text, value, true, false);
  int64_t total = 0;
  for (const TLocaleStringList::TItem& word : search.Items()) {
    int index;
    if (IsWildcard(word.Text)) {
      ForEachPrefixed(value, WildcardPrefix(word.Text), [&](int i) {
        total += value.Values(i);
        return true;
      });
    } else if (!FTextStopWords.Find(word.Text, index) && value.Find(word.Text, index)) {
      total += value.Values(index);
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

bool TDataCursor::TextSearch(const TExpToken& field, std::string_view searchText) {
  return TextSearch(field.FFieldNumber, field.FFieldName, searchText, FieldValue(field));
}

int32_t TDataCursor::TextOccurs(const TExpToken& field, std::string_view searchText) {
  return TextOccurs(field.FFieldNumber, field.FFieldName, searchText, FieldValue(field));
}

}  // namespace norvik
