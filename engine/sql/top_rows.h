// TTopRows: the best rows of a TOP over an ORDER BY that no index serves, held in memory
// while the source rows are read: at most Limit rows, each with the key of the result table's
// primary index (the ORDER BY columns, compared as that index compares them) and the number
// of the row in reading order. A row that ties with a held one comes after it, as appending
// every row and sorting would place it; the rows are handed back in that order, so that
// appending them gives the ties ascending record IDs.
//
// Only the best rows reach the result table, each once: no row is appended and then deleted
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvik {

class TDataCursor;
struct TFieldDefinition;

class TTopRows {
 public:
  // Result: the result table, its primary index active. CompareLength: the bytes of the key
  // that the ORDER BY columns take.
  TTopRows(const TDataCursor& Result, size_t Limit, uint16_t CompareLength);
  TTopRows(const TTopRows&) = delete;
  TTopRows& operator=(const TTopRows&) = delete;

  // Whether a row with this key, read after every row offered so far, would be held.
  bool Takes(const uint8_t* Key) const;
  // Whether rows keyed by the string Column alone can be judged by TurnsAwayText: a stored
  // string column that keeps its text's case and whose key part the compared bytes hold. For a
  // key whose bytes are the field's own and compare bytewise: ascending, not case-insensitive,
  // and no locale's collation.
  bool JudgesText(const TFieldDefinition& Column) const;
  // Whether Takes would turn away a row whose key is Column alone (one that JudgesText
  // accepts), told from the text that PutField would store into Column (Text, Size bytes at
  // most, not necessarily ended by a zero) without building the key: true only when the rows
  // are full and the text comes at or after the worst row held. False also where the text
  // alone cannot tell (the value would be blank).
  bool TurnsAwayText(const TFieldDefinition& Column, const uint8_t* Text, size_t Size) const;
  // Holds the next row read (its key and FRecordSize bytes, copied), dropping the worst row
  // held when the rows are full. Only for a row that Takes accepts.
  void Add(const uint8_t* Key, const uint8_t* Record);
  // The rows held, best first; the rows are empty afterwards.
  std::vector<std::vector<uint8_t>> TakeRows();

 private:
  struct TRow {
    std::vector<uint8_t> Key;
    int64_t Sequence = 0;
    std::vector<uint8_t> Record;
  };
  // Whether First comes before Second in the result.
  bool Before(const TRow& First, const TRow& Second) const;

  const TDataCursor& FResult;
  size_t FLimit;
  uint16_t FCompareLength;
  int64_t FSequence = 0;
  // A heap with the worst row on top.
  std::vector<TRow> FRows;
};

}  // namespace norvik
