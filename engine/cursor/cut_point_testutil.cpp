/*
 * Prepares a filled table on disk with no files open in the process, and gives tests the means to
 * save its files, put them back and check what a new session reads from them. A test takes Files
 * once, lets a writer work, examines the table with Check and returns to the start with Restore.
 * Database access goes through WithDatabase, whose session lasts for one call, because SetUp
 * leaves FDatabase null.
 */
#include "engine/cursor/cut_point_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {
namespace {

// Files and Restore both walk this list, so the position of a saved file tells its extension, and
// Image relies on the data file being first.
const char* const kExtensions[] = {".dat", ".idx"};

}  // namespace

void TCutPointTest::SetUp() {
  TRecordWriteTest::SetUp();
  MakeItems();
  TDataCursor* cursor = OpenItems(true);
  // The counts run from 0 to 6 and repeat: 0 to 4 come six times, 5 and 6 five times, which makes
  // 40 records with many equal counts.
  for (int i = 0; i < 40; ++i) Insert(cursor, "n" + std::to_string(i), i % 7);
  AddToItems(*cursor);
  cursor->CloseCursor(false);
  delete cursor;
  // Nothing of the database stays open in this process.
  DataEngine().CloseDataSession(FSession);
  FSession = DataEngine().StartDataSession();
  // The directory went with the closed session, so the pointer is cleared and must not be used
  // again until a test opens its own database.
  FDatabase = nullptr;
  ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
}

void TCutPointTest::WithDatabase(const std::function<void(TDataDirectory&)>& body,
                                 std::optional<uint8_t> lockRetries) {
  TDataSession* session = DataEngine().StartDataSession();
  try {
    if (lockRetries) session->SetLockRetries(*lockRetries);
    body(*session->OpenDataDirectory("Db", Path(), false, false, false));
  } catch (...) {
    // The session is closed on a failure too, before the exception goes on, so that no open file
    // or lock is carried into the next step of the test.
    DataEngine().CloseDataSession(session);
    throw;
  }
  DataEngine().CloseDataSession(session);
}

void TCutPointTest::WithCursor(TDataDirectory& database, const std::string& table, bool exclusive,
                               const std::function<void(TDataCursor&)>& body) {
  // If Body throws, the close below is skipped, but the cursor's destructor closes it through
  // Reset, and does so before WithDatabase closes the session.
  TDataCursor cursor(&database);
  cursor.SetTableName(table);
  cursor.FExclusive = exclusive;
  cursor.OpenCursor();
  body(cursor);
  cursor.CloseCursor(false);
}

TTableFiles TCutPointTest::Files(const std::string& table) const {
  TTableFiles files;
  for (const char* extension : kExtensions) {
    files.push_back(FileExists(table + extension) ? FileBytes(table + extension)
                                                  : std::vector<uint8_t>{});
  }
  return files;
}

void TCutPointTest::Restore(const TTableFiles& files, const std::string& table) {
  for (size_t i = 0; i < files.size(); ++i) {
    std::ofstream(FDirectory / (table + kExtensions[i]), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(files[i].data()), std::streamsize(files[i].size()));
  }
}

TTableFiles TCutPointTest::Image(const std::string& table) const {
  TTableFiles image = Files(table);
  // Bytes 63 to 70 of the data file are set to zero, so two images differing only there compare
  // equal. A file shorter than 71 bytes, such as a missing one, is left as it is.
  if (image[0].size() >= 71) std::fill(image[0].begin() + 63, image[0].begin() + 71, 0);
  return image;
}

TItems TCutPointTest::Check(const std::string& table, bool exclusive) {
  TItems items;
  WithDatabase([&](TDataDirectory& database) {
    WithCursor(database, table, exclusive, [&](TDataCursor& cursor) {
      const int32_t total = cursor.GetTotalRecordCount();
      ExpectIndexesSound(&cursor, total);
      if (cursor.IndexExists("ByName")) cursor.SetIndexName("ByName");
      cursor.SetToBegin();
      std::vector<uint8_t> record(cursor.FRecordSize);
      std::set<int32_t> numbers;
      while (cursor.GetNextRecord(record.data()) == 0) {
        items[GetText(cursor, record.data(), 1)] = GetInteger(cursor, record.data(), 2);
        const int32_t number = GetInteger(cursor, record.data(), 3);
        // Autoincrement values are never handed out twice.
        EXPECT_TRUE(numbers.insert(number).second) << number;
        EXPECT_LE(number, cursor.GetLastAutoIncID());
      }
      // The map keeps one entry per name, so a name read twice makes it smaller than the table's
      // record count, as does a record the scan did not reach.
      EXPECT_EQ(items.size(), static_cast<size_t>(total));
      if (cursor.IndexExists("ByCount")) {
        EXPECT_EQ(NamesByCount(&cursor).size(), items.size());
      }
    });
  });
  return items;
}

}  // namespace norvik::testing
