// The groups of a grouped SELECT held in memory while its source rows are read: one result
// row per group, found by the key of the result table's active index (the "GroupBy" index),
// compared as that index compares it (collation and case included, the record-ID suffix of
// the non-unique key left out). The rows keep the order in which their groups first
// appeared, so that appending them gives the record IDs that appending each group at its
// first row gives.
//
// The rows take at most a budget of bytes; past it the caller writes them to the result
// table and clears them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvik {

class TDataCursor;

class TGroupRows {
 public:
  // Result: the result table, its grouping index active. Budget: bytes of rows and keys.
  TGroupRows(const TDataCursor& Result, size_t Budget);
  TGroupRows(const TGroupRows&) = delete;
  TGroupRows& operator=(const TGroupRows&) = delete;

  // The held row of the group of a key (the result cursor's GetKeyValues of a row); null when
  // the group is not held.
  uint8_t* Find(const uint8_t* Key);
  // Holds a new group: its key and its first row (FRecordSize bytes, copied).
  void Add(const uint8_t* Key, const uint8_t* Record);
  // Whether the rows have reached the budget.
  bool Full() const { return FBytes >= FBudget; }
  bool Empty() const { return FGroups.empty(); }
  // The held rows in the order their groups were added.
  size_t Count() const { return FGroups.size(); }
  uint8_t* Row(size_t Index) { return FGroups[Index].data() + FKeySize; }
  void Clear();

 private:
  struct TKeyLess {
    const TDataCursor* Cursor;
    uint16_t Length;
    bool operator()(const uint8_t* First, const uint8_t* Second) const;
  };

  std::string_view KeyBytes(const uint8_t* Key) const {
    return {reinterpret_cast<const char*>(Key), FKeyLength};
  }

  const TDataCursor& FResult;
  // Keys are equal exactly when their compared bytes are (no string compared by a locale's
  // collation): groups are then found by hashing those bytes.
  bool FBytewise;
  uint16_t FKeyLength;
  size_t FKeySize;
  size_t FRecordSize;
  size_t FBudget;
  size_t FBytes = 0;
  // Per group its key (FKeySize bytes) followed by its row.
  std::vector<std::vector<uint8_t>> FGroups;
  std::map<const uint8_t*, size_t, TKeyLess> FIndex;
  std::unordered_map<std::string_view, size_t> FHashed;
  // The group found or added last: rows that arrive in group order find it without a search.
  size_t FLast = 0;
};

}  // namespace norvik
