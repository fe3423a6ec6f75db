// Cutting a text into the words of a full-text index, as the index and TEXTSEARCH see them:
// runs of characters that are not space characters, each keeping its include characters (and,
// for search texts, the wildcard "*") up to TEXT_WORD_SIZE of them. The engine's word lists
// (TDataEngine::BuildWordList) and the record-by-record text search share this one cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/string_helpers.h"
#include "engine/storage/data_engine.h"

namespace norvik {

// Calls Emit(Word, Start) for each word of Text that keeps at least one character, Start
// being the position of its first kept character. Word is scratch memory of the caller's,
// valid during the call.
template <typename TEmit>
void ForEachTextWord(std::string_view text, const TCharSet& spaceChars,
                     const TCharSet& includeChars, bool partialWords, std::string& word,
                     TEmit emit) {
  word.clear();
  int32_t start = -1;
  for (size_t p = 0; p < text.size(); ++p) {
    const auto c = static_cast<unsigned char>(text[p]);
    const bool wildcard = partialWords && c == '*';
    if (!spaceChars.test(c) || wildcard) {
      if (includeChars.test(c) || wildcard) {
        if (word.size() < TEXT_WORD_SIZE) word += static_cast<char>(c);
        if (start < 0) start = static_cast<int32_t>(p);
      }
    } else {
      if (!word.empty()) emit(word, start);
      word.clear();
      start = -1;
    }
  }
  if (!word.empty()) emit(word, start);
}

}  // namespace norvik
