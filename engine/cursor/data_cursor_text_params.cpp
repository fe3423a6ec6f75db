// The full-text parameters of a table: its stop words and the characters that separate words
// and belong to words. They live on a chain of data pages (type 4) of the index file that
// starts at slot 31's data root page, linked by RightNumber. Stream of values, all integers
// signed 32-bit little-endian, none straddling two pages (a value that does not fit the rest
// of a page starts at offset 0 of the next):
//
//   value                      content
//   -------------------------  ---------------------------------------------------------
//   stop-word count N          never negative
//   N times: length L, bytes   one stop word (L at most the page's data area)
//   32, 32 bytes               the space characters: character c is bit c mod 8 of byte c div 8
//   32, 32 bytes               the include characters, the same way
//
// A table without a chain uses the engine's defaults. The chain is read once per open and
// written when the cursor closes after the parameters were set.

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/btree/data_page_chain.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

constexpr int32_t CHAR_SET_SIZE = 32;

void CharSetToBytes(const TCharSet& set, uint8_t* bytes) {
  std::memset(bytes, 0, CHAR_SET_SIZE);
  for (int c = 0; c < 256; ++c) {
    if (set.test(c)) bytes[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
  }
}

TCharSet BytesToCharSet(const uint8_t* bytes, int32_t count) {
  TCharSet set;
  for (int c = 0; c < std::min(count, CHAR_SET_SIZE) * 8; ++c) {
    if (bytes[c / 8] & (1u << (c % 8))) set.set(c);
  }
  return set;
}

}  // namespace

void TDataCursor::GetTextIndexParams() {
  if (FTextParamsRead) return;
  if (GetIsRemote()) {
    Remote().GetTextIndexParams();
  } else {
    ReadTextIndexParams();
  }
  FTextParamsRead = true;
}

const TLocaleStringList& TDataCursor::GetTextStopWords() {
  GetTextIndexParams();
  return FTextStopWords;
}

TCharSet TDataCursor::GetTextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}

TCharSet TDataCursor::GetTextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

void TDataCursor::SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet& spaceChars,
                                     const TCharSet& includeChars) {
  FTextStopWords.Clear();
  FTextStopWords.SetLocaleID(FLocaleID);
  if (stopWords) {
    for (const TLocaleStringList::TItem& item : stopWords->Items()) {
      FTextStopWords.Add(item.Text, item.Value);
    }
  }
  FTextSpaceChars = spaceChars;
  FTextIncludeChars = includeChars;
  FTextParamsDirty = true;
  // What was set stands until it is written: a later load must not read the old chain over it.
  FTextParamsRead = true;
}

void TDataCursor::ReadTextIndexParams() {
  // A read lock that the page reads take is given back at the end; one that the calling
  // operation holds stays with it.
  std::optional<TCursorReadScope> unlock;
  if (!ReadLockHeld()) unlock.emplace(*this, false);
  FTextStopWords.Clear();
  FTextStopWords.SetLocaleID(FLocaleID);
  FTextSpaceChars.reset();
  FTextIncludeChars.reset();
  TDataPageReader chain(TextDataPages());
  if (!chain.Open()) {
    TDataEngine::GetDefaultTextIndexParams(FTextStopWords, FTextSpaceChars, FTextIncludeChars);
    FTextParamsDirty = false;
    return;
  }
  const int32_t count = chain.ReadInt32();
  if (count < 0) RaiseCursorError(NORVIK_INDEXCORRUPT);
  for (int32_t word = 0; word < count; ++word) {
    const int32_t length = chain.ReadInt32();
    const uint8_t* bytes = chain.ReadBytes(length);
    FTextStopWords.Add(std::string_view(reinterpret_cast<const char*>(bytes), length));
  }
  for (TCharSet* set : {&FTextSpaceChars, &FTextIncludeChars}) {
    const int32_t length = chain.ReadInt32();
    *set = BytesToCharSet(chain.ReadBytes(length), length);
  }
  FTextParamsDirty = false;
}

void TDataCursor::WriteTextIndexParams() {
  TDataPageWriter chain(TextDataPages());
  chain.WriteInt32(FTextStopWords.Count());
  for (const TLocaleStringList::TItem& item : FTextStopWords.Items()) {
    const int32_t length = std::min(static_cast<int32_t>(item.Text.size()), chain.Area());
    chain.WriteInt32(length);
    chain.WriteBytes(item.Text.data(), length);
  }
  uint8_t set[CHAR_SET_SIZE];
  for (const TCharSet* chars : {&FTextSpaceChars, &FTextIncludeChars}) {
    CharSetToBytes(*chars, set);
    chain.WriteInt32(CHAR_SET_SIZE);
    chain.WriteBytes(set, CHAR_SET_SIZE);
  }
  FTextParamsDirty = false;
}

}  // namespace norvik
