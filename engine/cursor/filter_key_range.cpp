/*
 * Places an index key before, inside or after a run by comparing it with bounds kept in the range
 * object. Key-buffer runs compare complete keys, value runs the first key field, and word runs the
 * flag, field number and word of a full-text key. A value run starts with both bounds open, so it
 * excludes no key until SetBounds or SetPrefix is called. Prefix runs pad their upper bound with
 * the highest character, which can let in extra keys that Holds then drops.
 */
#include "engine/cursor/filter_key_range.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "engine/library/key_forms.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_key.h"

namespace norvik {

namespace {

// Full-text keys: flag and field number, the word, the record ID.
constexpr int32_t TEXT_KEY_WORD_OFFSET = 3;

int Sign(int value) {
  return (value > 0) - (value < 0);
}

// Text that fills its slot may have no terminator, so the search for one stops at size.
std::string_view KeyText(const uint8_t* bytes, int32_t size) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  return {text, strnlen(text, static_cast<size_t>(size))};
}

// The character that sorts highest under a comparison of the collation, so that a prefix
// followed by it sorts after every string that begins with the prefix. Locale 0 compares bytes
// (upper-cased ones when case is ignored); other locales follow their character map.
uint8_t HighestCharacter(const TDataCursor& cursor, const TLocaleCollation& collation,
                         bool caseInsensitive) {
  if (cursor.FLocaleID != 0) return (*cursor.FCharMap)[255];
  if (!caseInsensitive) return 255;
  // Character 255 need not win once upper-cased: if its upper case were 159, a character whose
  // upper case is 200 would sort above it. On a tie the earlier candidate stays.
  uint8_t best = 255;
  for (int c = 1; c < 256; ++c) {
    if (collation.Upper(static_cast<uint8_t>(c)) > collation.Upper(best)) {
      best = static_cast<uint8_t>(c);
    }
  }
  return best;
}

std::string FlippedDouble(double value) {
  std::string bytes(8, '\0');
  FlipFloatBits(value, bytes.data());
  return bytes;
}

}  // namespace

// --- Key buffers -------------------------------------------------------------------------------

bool TKeyBufferRange::Before(const uint8_t* key) const {
  // FLow is a borrowed pointer, so its buffer must outlive the range. A key equal to it compares 0
  // and is inside the run.
  return FCursor.CompareKeys(key, FLow, FCursor.FKeySize) < 0;
}

bool TKeyBufferRange::After(const uint8_t* key) const {
  return FCursor.CompareKeys(key, FHigh, FCursor.FKeySize) > 0;
}

// --- Values of the first key field -------------------------------------------------------------

TFieldValueRange::TFieldValueRange(const TDataCursor& cursor, bool caseInsensitive)
    : FCursor(cursor),
      FField(*cursor.FKeyFieldDefinitions[0]),
      FCollation(LocaleCollation(cursor.FLocaleID)),
      FIndexedSize(GetIndexedSize(FField)),
      FDescending(cursor.FKeyDescendingFields[0]),
      FString(FField.DataType == TYPE_ZSTRING),
      FDoubles(FField.DataType == TYPE_FLOAT || FField.DataType == TYPE_TIMESTAMP),
      FCaseInsensitive(caseInsensitive) {}

void TFieldValueRange::SetBounds(TValueBound low, TValueBound high) {
  FLow = std::move(low);
  FHigh = std::move(high);
  // Without this, a range used earlier for a prefix would go on dropping keys in Holds by the old
  // prefix.
  FPrefix = false;
}

void TFieldValueRange::SetPrefix(const std::string& text, int32_t partialLength) {
  FPrefix = true;
  FPartialLength = partialLength;
  FPrefixText = text.substr(0, static_cast<size_t>(partialLength));
  // One byte less than the indexed size, and never negative, since a negative value would become a
  // huge size_t. With an indexed size of 6, text "abcd" and partial length 2, the bounds are "ab"
  // and "ab" plus three highest characters.
  const size_t longest = static_cast<size_t>(std::max(FIndexedSize - 1, 0));
  std::string high = FPrefixText;
  if (high.size() < longest) {
    high.append(longest - high.size(),
                static_cast<char>(HighestCharacter(FCursor, FCollation, FCaseInsensitive)));
  }
  FLow = TValueBound::Of(FPrefixText, true);
  FHigh = TValueBound::Of(std::move(high), true);
}

TValueBound TFieldValueRange::LowestValue() const {
  if (FDoubles)
    return TValueBound::Of(FlippedDouble(-std::numeric_limits<double>::infinity()), true);
  // An exclusive NULL bound: a NULL key compares 0 and falls before the run, while a key with a
  // value compares 1 and is inside.
  return TValueBound::Null(false);
}

TValueBound TFieldValueRange::HighestValue() const {
  if (FDoubles)
    return TValueBound::Of(FlippedDouble(std::numeric_limits<double>::infinity()), true);
  return TValueBound::Open();
}

std::string TFieldValueRange::IndexedValue(const uint8_t* valueBytes) const {
  // The extra byte is the has-value flag, cut off again on return because CompareToBound checks
  // the flag apart from the value.
  std::string key(static_cast<size_t>(FIndexedSize) + 1, '\0');
  PrepareDataForIndex(FField, valueBytes, reinterpret_cast<uint8_t*>(key.data()), false,
                      FCursor.FLocaleID);
  return key.substr(1);
}

int TFieldValueRange::CompareToBound(const uint8_t* key, const TValueBound& bound) const {
  // NULL keys (has-value byte 0) come before every value; a key with another flag byte is
  // damaged and stays outside every value run.
  const uint8_t flag = bound.Kind == TValueBound::vbNull ? 0 : 1;
  if (key[0] != flag) return key[0] < flag ? -1 : 1;
  if (flag == 0) return 0;
  if (FString) {
    return Sign(
        FCollation.Compare(KeyText(key + 1, FIndexedSize), bound.Value, 0, FCaseInsensitive));
  }
  // The shorter length keeps memcmp from reading past the bound or the key's field.
  const size_t size = std::min<size_t>(FIndexedSize, bound.Value.size());
  return Sign(std::memcmp(key + 1, bound.Value.data(), size));
}

bool TFieldValueRange::BeforeLow(const uint8_t* key) const {
  if (FLow.Kind == TValueBound::vbOpen) return false;
  const int order = CompareToBound(key, FLow);
  // With an exclusive bound of 5, a key of 5 gives order 0 and is still before the run.
  return FLow.Inclusive ? order < 0 : order <= 0;
}

bool TFieldValueRange::AfterHigh(const uint8_t* key) const {
  if (FHigh.Kind == TValueBound::vbOpen) return false;
  const int order = CompareToBound(key, FHigh);
  return FHigh.Inclusive ? order > 0 : order >= 0;
}

bool TFieldValueRange::Before(const uint8_t* key) const {
  // In a descending index the values 3 to 7 are stored as 7 down to 3, so a key of 9 comes before
  // the run although it exceeds the high bound.
  return FDescending ? AfterHigh(key) : BeforeLow(key);
}

bool TFieldValueRange::After(const uint8_t* key) const {
  return FDescending ? BeforeLow(key) : AfterHigh(key);
}

bool TFieldValueRange::Holds(const uint8_t* key) const {
  // Outside prefix runs the key is not looked at, so the answer counts only for keys that Before
  // and After have placed inside the run.
  if (!FPrefix) return true;
  return key[0] == 1 && FCollation.Compare(KeyText(key + 1, FIndexedSize), FPrefixText,
                                           FPartialLength, FCaseInsensitive) == 0;
}

// --- Words of the full-text index --------------------------------------------------------------

TTextWordRange::TTextWordRange(const TDataCursor& cursor, uint16_t fieldNum, std::string word,
                               bool prefix)
    : FCollation(LocaleCollation(cursor.FLocaleID)), FWord(std::move(word)), FPrefix(prefix) {
  FFieldBytes[0] = 1;
  // The field number is stored in the key's byte form, so one memcmp in CompareField covers flag
  // and field together.
  FlipWordBits(fieldNum, FFieldBytes + 1);
  if (FPrefix) {
    FHighWord = FWord;
    if (FHighWord.size() < static_cast<size_t>(TEXT_WORD_SIZE)) {
      FHighWord.append(TEXT_WORD_SIZE - FHighWord.size(),
                       static_cast<char>(HighestCharacter(cursor, FCollation, true)));
    }
  }
}

int TTextWordRange::CompareField(const uint8_t* key) const {
  return Sign(std::memcmp(key, FFieldBytes, TEXT_KEY_WORD_OFFSET));
}

int TTextWordRange::CompareWord(const uint8_t* key, const std::string& text) const {
  return FCollation.Compare(KeyText(key + TEXT_KEY_WORD_OFFSET, TEXT_WORD_SIZE), text, 0, true);
}

bool TTextWordRange::Before(const uint8_t* key) const {
  const int field = CompareField(key);
  // The field outranks the word: for a run on field 4, a key of field 3 is before it whatever its
  // word.
  if (field != 0) return field < 0;
  return CompareWord(key, FWord) < 0;
}

bool TTextWordRange::After(const uint8_t* key) const {
  const int field = CompareField(key);
  if (field != 0) return field > 0;
  // A prefix run ends at the padded word, an exact one at the word itself.
  return CompareWord(key, FPrefix ? FHighWord : FWord) > 0;
}

bool TTextWordRange::Holds(const uint8_t* key) const {
  // An empty prefix ("*" alone) takes every word of the field.
  if (!FPrefix || FWord.empty()) return true;
  // The length is at least 1 here, because the empty prefix has already returned; CompareWord
  // passes 0 when it compares whole words.
  return FCollation.Compare(KeyText(key + TEXT_KEY_WORD_OFFSET, TEXT_WORD_SIZE), FWord,
                            static_cast<int32_t>(FWord.size()), true) == 0;
}

}  // namespace norvik
