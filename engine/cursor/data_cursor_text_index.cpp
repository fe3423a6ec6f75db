// Full-text keys of the words of one value. A value is cut into words under the table's
// parameters (data_cursor_text_params.cpp) by the engine's word lists; each word that is not a
// stop word has one key in slot 31:
//
//   offset  width  content
//   ------  -----  ----------------------------------------------------------------------
//        0      1  1
//        1      2  the field number, order-preserving (FlipWordBits: big-endian)
//        3     61  the word upper-cased under the cursor's locale, zero-filled
//       64      4  the record ID, order-preserving (FlipIntegerBits)
//
// The field number is the field's FieldNum, or its new position while the structure is being
// altered. Keys compare by flag and field, then word under the locale, then record ID.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/key_forms.h"
#include "engine/library/locale_collation.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

constexpr int TEXT_KEY_FIELD_OFFSET = 1;
constexpr int TEXT_KEY_WORD_OFFSET = 3;
constexpr int TEXT_KEY_ID_OFFSET = TEXT_KEY_WORD_OFFSET + TEXT_WORD_SIZE;
static_assert(TEXT_KEY_ID_OFFSET + 4 == TEXT_KEY_SIZE);

}  // namespace

void TDataCursor::BuildTextKey(uint16_t fieldNum, std::string_view word, int32_t recordID,
                               uint8_t* keyBuffer) const {
  std::memset(keyBuffer, 0, TEXT_KEY_SIZE);
  keyBuffer[0] = 1;
  FlipWordBits(fieldNum, keyBuffer + TEXT_KEY_FIELD_OFFSET);
  const size_t length = std::min<size_t>(word.size(), TEXT_WORD_SIZE);
  char* text = reinterpret_cast<char*>(keyBuffer + TEXT_KEY_WORD_OFFSET);
  std::memcpy(text, word.data(), length);
  FCollation->UpperString(text, length);
  FlipIntegerBits(recordID, keyBuffer + TEXT_KEY_ID_OFFSET);
}

bool TDataCursor::IsTextIndexed(uint16_t fieldNumber) const {
  const TIndexDefinition& text = GetIndexDefinition(TEXT_INDEX_POS);
  for (const uint16_t keyField : text.KeyFields) {
    if (keyField == 0) return false;
    if (keyField == fieldNumber) return true;
  }
  return false;
}

void TDataCursor::CreateWordsList(const std::string& tableName, const std::string& fieldName,
                                  std::string_view words, TLocaleStringList& wordsList,
                                  bool occurrences, bool partialWords) {
  GetTextIndexParams();
  wordsList.SetLocaleID(FLocaleID);
  DataEngine().BuildWordList(tableName, fieldName, words, wordsList, FTextSpaceChars,
                             FTextIncludeChars, occurrences, partialWords);
}

namespace {

// The words of a value as the index keeps them: the value passed through the engine's text
// filter first.
void IndexedWords(TDataCursor& cursor, const std::string& fieldName, std::string_view words,
                  TLocaleStringList& list) {
  std::string filtered;
  const std::string_view text =
      DataEngine().TextIndexFilter(cursor.FTableName, fieldName, words, filtered);
  cursor.CreateWordsList(cursor.FTableName, fieldName, text, list, false, false);
}

bool IsStopWord(const TLocaleStringList& stopWords, const std::string& word) {
  int index;
  return stopWords.Find(word, index);
}

// Builds the key of each word of Words (stop words left out when asked) for the record ID and
// calls Visit(key) with the cursor on the full-text index, until it answers false; false
// when it did.
template <typename Visit>
bool ForEachWordKey(TDataCursor& cursor, uint16_t fieldNum, const std::string& fieldName,
                    std::string_view words, int32_t recordID, bool skipStopWords, Visit visit) {
  TLocaleStringList list;
  IndexedWords(cursor, fieldName, words, list);
  cursor.InternalSetIndexPos(TEXT_INDEX_POS);
  TKeyBuffer key{};
  for (const TLocaleStringList::TItem& word : list.Items()) {
    if (skipStopWords && IsStopWord(cursor.FTextStopWords, word.Text)) continue;
    cursor.BuildTextKey(fieldNum, word.Text, recordID, key.data());
    if (!visit(key.data())) return false;
  }
  return true;
}

}  // namespace

void TDataCursor::AddTextKeyValues(uint16_t fieldNum, const std::string& fieldName,
                                   std::string_view words, int32_t recordID, int32_t recordNum) {
  ForEachWordKey(*this, fieldNum, fieldName, words, recordID, true, [&](const uint8_t* key) {
    AddIndexKey(key, recordNum);
    return true;
  });
}

void TDataCursor::RemoveTextKeyValues(uint16_t fieldNum, const std::string& fieldName,
                                      std::string_view words, int32_t recordID) {
  // Stop words too: a key made before the word became one goes as well.
  ForEachWordKey(*this, fieldNum, fieldName, words, recordID, false, [&](const uint8_t* key) {
    if (SearchIndexKeys(key)) RemoveIndexKey(key);
    return true;
  });
}

bool TDataCursor::VerifyTextKeyValues(uint16_t fieldNum, const std::string& fieldName,
                                      std::string_view words, int32_t recordID, int32_t recordNum) {
  return ForEachWordKey(*this, fieldNum, fieldName, words, recordID, true,
                        [&](const uint8_t* key) { return VerifyIndexKey(key, recordNum); });
}

bool TDataCursor::ModifyTextKeyValues(uint16_t fieldNum, const std::string& fieldName,
                                      std::string_view words, std::string_view oldWords,
                                      int32_t recordID, int32_t oldRecordID, int32_t recordNum) {
  TLocaleStringList list;
  TLocaleStringList oldList;
  IndexedWords(*this, fieldName, words, list);
  IndexedWords(*this, fieldName, oldWords, oldList);
  // The words whose keys go and come. Under the same record ID the words both values hold
  // keep their keys: both lists are sorted alike, so one merge walk finds them.
  std::vector<const std::string*> added;
  std::vector<const std::string*> removed;
  const auto& items = list.Items();
  const auto& oldItems = oldList.Items();
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  size_t i = 0;
  size_t j = 0;
  while (i < items.size() || j < oldItems.size()) {
    int order;
    if (i == items.size()) {
      order = 1;
    } else if (j == oldItems.size()) {
      order = -1;
    } else {
      order = recordID == oldRecordID ? collation.Compare(items[i].Text, oldItems[j].Text, 0, true)
                                      : -1;
    }
    if (order == 0) {
      ++i;
      ++j;
    } else if (order < 0) {
      added.push_back(&items[i++].Text);
    } else {
      removed.push_back(&oldItems[j++].Text);
    }
  }
  InternalSetIndexPos(TEXT_INDEX_POS);
  bool changed = false;
  TKeyBuffer key{};
  for (const std::string* word : removed) {
    if (IsStopWord(FTextStopWords, *word)) continue;
    BuildTextKey(fieldNum, *word, oldRecordID, key.data());
    RemoveIndexKey(key.data());
    changed = true;
  }
  for (const std::string* word : added) {
    if (IsStopWord(FTextStopWords, *word)) continue;
    BuildTextKey(fieldNum, *word, recordID, key.data());
    AddIndexKey(key.data(), recordNum);
    changed = true;
  }
  return changed;
}

}  // namespace norvik
