// The fixture of the navigation, find and locate tests: a table T of a name and a count with
// the indexes ByName (non-unique, on the name), ByCount (non-unique, on the count) and
// ByNameCount (unique, on both), in 1024-byte index pages so that a few hundred records make
// trees of several levels; the records written so far (the model), and moves that read the
// record under the new position as the record reads of a dataset do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"

namespace norvik::testing {

// One record of the model.
struct TRow {
  std::string Name;
  int32_t Count = 0;
  int32_t ID = 0;
  int32_t Number = 0;
};

class TNavigationTest : public TCursorTest {
 protected:
  void MakeTable(int32_t pageSize = 1024);
  TDataCursor* Open(bool exclusive = true);
  // Inserts a record through the cursor and adds it to the model.
  int32_t Insert(TDataCursor* cursor, const std::string& name, int32_t count);
  // Deletes the record with this physical number, or the current record, through the cursor;
  // the active index stays (the model is the caller's to update).
  void Delete(TDataCursor* cursor, int32_t number);
  static void DeleteCurrent(TDataCursor* cursor);
  static std::string Name(int i);

  // The next or prior record as a dataset reads it: off a crack onto the first (last) record.
  static void Next(TDataCursor* cursor);
  static void Prior(TDataCursor* cursor);
  static int32_t CurrentCount(TDataCursor* cursor);
  static std::string CurrentName(TDataCursor* cursor);
  // A range of counts on the active index ByCount.
  static void SetCountRange(TDataCursor* cursor, int32_t low, int32_t high);
  // The physical numbers of the records a walk in physical order visits.
  static std::vector<int32_t> PhysicalWalk(TDataCursor* cursor);
  // The count in a ByCount key.
  static int32_t GetInt32Key(const uint8_t* key);

  // Every record of the model in ByCount order by walking forward, backward and by record
  // number; the counts as the model has them.
  void ExpectIndexOrderMatchesModel(TDataCursor* cursor);
  // Physical order visits exactly the model's records, in record number order.
  void ExpectPhysicalOrderMatchesModel(TDataCursor* cursor);

  std::vector<TRow> FRows;
};

}  // namespace norvik::testing
