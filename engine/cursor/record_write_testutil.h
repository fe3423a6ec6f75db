// The fixture of the record write tests: a table Items of a name, a count and an
// autoincrement number, with the unique index ByName and the non-unique index ByCount, written
// through the cursor's own inserts, updates and deletes; and the checks that every index
// holds exactly the table's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"

namespace norvik::testing {

class TRecordWriteTest : public TCursorTest {
 protected:
  void MakeItems(int32_t pageSize = 1024);
  TDataCursor* OpenItems(bool exclusive = false);
  // A record buffer of a name and a count, the number left null.
  static std::vector<uint8_t> Row(TDataCursor* cursor, const std::string& name, int32_t count);
  static int32_t Insert(TDataCursor* cursor, const std::string& name, int32_t count);
  // Puts the cursor on the record of that name (true when there is one) and copies it.
  static bool Seek(TDataCursor* cursor, const std::string& name, std::vector<uint8_t>& record);
  // Every index verifies and holds the table's record count; the record count is Expected.
  static void ExpectIndexesSound(TDataCursor* cursor, int32_t expected);
  // The names of the table's records in the order of ByCount (then ByName for the ties).
  static std::vector<std::string> NamesByCount(TDataCursor* cursor);
};

}  // namespace norvik::testing
