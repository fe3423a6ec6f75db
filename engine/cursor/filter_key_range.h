// Runs of keys of a cursor's active index that filters and ranges collect records from.
//
// A run is the keys between a first and a last key in index order: Before and After tell a key
// on either side of it, so that a descent finds its first key and a walk along the leaves its
// end, and the lower-key counts of the B-tree count it in two descents. Holds picks the keys of
// a run that belong to the answer, for runs that hold a few keys more than the answer (string
// prefixes under a locale's collation).
//
// The comparison runs of filters (TFieldValueRange) look at the first key field only, through
// the same comparison the expression evaluator makes of the field's value with a constant:
// byte order of the order-preserving key forms for numbers and dates, the locale's string
// comparison (ignoring case when the filter does) for strings. Keys of an index that ignores
// case hold the upper-cased value, which such a comparison treats as the value itself. Bounds
// are given in value order (NULL lowest); a descending first field reverses them in index
// order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/btree/index_walk.h"

namespace norvik {

class TDataCursor;
class TLocaleCollation;
struct TFieldDefinition;

// Before and After (TKeyRun): the key sorts before the run's first key, or after its last.
class TKeyRange : public TKeyRun {
 public:
  // A key of the run belongs to the answer.
  virtual bool Holds(const uint8_t* key) const { return true; }
  // Every key of the run belongs to the answer (Holds is always true).
  virtual bool Exact() const { return true; }
};

// The keys from Low to High (each FKeySize bytes of the active index), both included.
class TKeyBufferRange : public TKeyRange {
 public:
  TKeyBufferRange(const TDataCursor& cursor, const uint8_t* low, const uint8_t* high)
      : FCursor(cursor), FLow(low), FHigh(high) {}
  bool Before(const uint8_t* key) const override;
  bool After(const uint8_t* key) const override;

 private:
  const TDataCursor& FCursor;
  const uint8_t* FLow;
  const uint8_t* FHigh;
};

// A bound of a value run: none, the NULL keys, or a value (the indexed form of a number or
// date, the text of a string).
struct TValueBound {
  enum TKind : uint8_t { vbOpen, vbNull, vbValue };
  TKind Kind = vbOpen;
  bool Inclusive = true;
  std::string Value;

  static TValueBound Open() { return {}; }
  static TValueBound Null(bool inclusive) { return {vbNull, inclusive, {}}; }
  static TValueBound Of(std::string value, bool inclusive) {
    return {vbValue, inclusive, std::move(value)};
  }
};

// Keys of the active index whose first field lies between two bounds.
class TFieldValueRange : public TKeyRange {
 public:
  // CaseInsensitive: strings compare ignoring case.
  TFieldValueRange(const TDataCursor& cursor, bool caseInsensitive);

  bool Before(const uint8_t* key) const override;
  bool After(const uint8_t* key) const override;
  bool Holds(const uint8_t* key) const override;
  bool Exact() const override { return !FPrefix && !FDoubles; }

  // The run of the values from Low to High.
  void SetBounds(TValueBound low, TValueBound high);
  // The run of the strings whose first PartialLength characters compare equal to the first
  // PartialLength characters of Text, as the evaluator's partial comparison finds them.
  void SetPrefix(const std::string& text, int32_t partialLength);
  // The lowest and highest bounds of the values that are not NULL: for FLOAT and TIMESTAMP
  // fields minus and plus infinity, so that no run holds a NaN (which no comparison selects).
  TValueBound LowestValue() const;
  TValueBound HighestValue() const;
  // A value of the first key field in its indexed form (ValueBytes: the field's native value).
  std::string IndexedValue(const uint8_t* valueBytes) const;
  bool IsString() const { return FString; }
  // The bounds in value order, and whether the run is a prefix run (whose bounds hold more
  // than its answer).
  const TValueBound& LowBound() const { return FLow; }
  const TValueBound& HighBound() const { return FHigh; }
  bool IsPrefix() const { return FPrefix; }

 private:
  // The key's first field against a bound in value order.
  int CompareToBound(const uint8_t* key, const TValueBound& bound) const;
  bool BeforeLow(const uint8_t* key) const;
  bool AfterHigh(const uint8_t* key) const;

  const TDataCursor& FCursor;
  const TFieldDefinition& FField;
  const TLocaleCollation& FCollation;
  int32_t FIndexedSize;
  bool FDescending;
  bool FString;
  bool FDoubles;
  bool FCaseInsensitive;
  TValueBound FLow;
  TValueBound FHigh;
  // A prefix run: the prefix and the characters compared.
  bool FPrefix = false;
  std::string FPrefixText;
  int32_t FPartialLength = 0;
};

// Keys of the full-text index (slot 31) of one field whose word equals a word, or (Prefix)
// begins with it, ignoring case as the evaluator's text search does.
class TTextWordRange : public TKeyRange {
 public:
  TTextWordRange(const TDataCursor& cursor, uint16_t fieldNum, std::string word, bool prefix);

  bool Before(const uint8_t* key) const override;
  bool After(const uint8_t* key) const override;
  bool Holds(const uint8_t* key) const override;
  bool Exact() const override { return !FPrefix; }

 private:
  // The key's flag and field against the run's; then its word against Text.
  int CompareField(const uint8_t* key) const;
  int CompareWord(const uint8_t* key, const std::string& text) const;

  const TLocaleCollation& FCollation;
  uint8_t FFieldBytes[3];
  std::string FWord;
  // For a prefix: the highest word that begins with it.
  std::string FHighWord;
  bool FPrefix;
};

}  // namespace norvik
