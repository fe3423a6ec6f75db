// The fixture of the tests that stop a writer at every cut point (engine/cursor
// data_cursor_crash_test.cpp, data_cursor_maintenance_crash_test.cpp): the record write tests'
// table Items with 40 records, nothing of the database left open in this process (a forked
// child shares its parent's open file descriptions and with them their locks, so each process
// opens the database in a session of its own), the table's files saved and put back, and the
// check of what a fresh process finds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/record_write_testutil.h"

namespace norvik::testing {

// A table's records: name -> count.
using TItems = std::map<std::string, int32_t>;
// The bytes of a table's data and index files, in that order.
using TTableFiles = std::vector<std::vector<uint8_t>>;

class TCutPointTest : public TRecordWriteTest {
 protected:
  void SetUp() override;
  // What a test adds to Items (open exclusively) before its files are first saved.
  virtual void AddToItems(TDataCursor& cursor) {}

  // Runs Body on the database opened in a session of its own (with LockRetries when given),
  // then closes the session.
  void WithDatabase(const std::function<void(TDataDirectory&)>& body,
                    std::optional<uint8_t> lockRetries = std::nullopt);
  // Runs Body on an open cursor of Table, then closes it.
  static void WithCursor(TDataDirectory& database, const std::string& table, bool exclusive,
                         const std::function<void(TDataCursor&)>& body);

  // The table's files as they are (a missing one empty), to be put back by Restore.
  TTableFiles Files(const std::string& table = "Items") const;
  void Restore(const TTableFiles& files, const std::string& table = "Items");
  // The files, the time stamp of the data header's last write left out, to compare.
  TTableFiles Image(const std::string& table = "Items") const;
  // Opens Table in a fresh session: every index sound, no autoincrement number handed out
  // twice or beyond the table's last, ByCount (when there) holding every record; returns the
  // records.
  TItems Check(const std::string& table = "Items", bool exclusive = true);
};

}  // namespace norvik::testing
