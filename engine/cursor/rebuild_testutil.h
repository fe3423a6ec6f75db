// The fixture of the table rebuild tests (optimise, copy, alter, their file replacement): a
// table Items of a name, a count and a memo, with the non-unique index ByName and a full-text
// index on the memo, filled through the cursor's own inserts and deletes; its records read
// back whole, BLOBs included; and the checks that every index holds exactly its records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"

namespace norvik::testing {

// One record as the tests compare it.
struct TItemRow {
  int32_t ID = 0;
  std::string Name;
  int32_t Count = 0;
  std::string Notes;
  std::string Hash;  // the record hash's 16 bytes
  friend bool operator==(const TItemRow&, const TItemRow&) = default;
};

class TRebuildTest : public TCursorTest {
 protected:
  static constexpr uint16_t NAME = 1;
  static constexpr uint16_t COUNT = 2;
  static constexpr uint16_t NOTES = 3;

  static TTableStructure ItemsStructure(int32_t pageSize = 1024);
  // Items with Records records ("name<n>", count n mod 7, notes of n words and a long tail
  // for every fifth); with Holes every third record deleted again.
  void MakeItems(int32_t records, bool holes);
  // Items of Structure with Records records, far more than the data cache holds ("name<n>"
  // from 100001 on, count n mod 7, a memo for every fiftieth), every fifth deleted again; the
  // records deleted.
  int32_t MakeManyItems(const TTableStructure& structure, int32_t records);
  TDataCursor* OpenItems(const std::string& table = "Items");
  static int32_t Insert(TDataCursor* cursor, const std::string& name, int32_t count,
                        const std::string& notes);
  // The records in record-ID order.
  static std::vector<TItemRow> Rows(TDataCursor* cursor);
  // The records of the table, opened and closed again.
  std::vector<TItemRow> TableRows(const std::string& table = "Items");
  // Every index verifies and holds the table's record count, the full-text index TextKeys
  // keys.
  static void ExpectIndexesSound(TDataCursor* cursor, int32_t records, int32_t textKeys);
  static int32_t TextKeyCount(TDataCursor* cursor);
  // The names of the directory's files, sorted.
  std::vector<std::string> Files() const;
};

}  // namespace norvik::testing
