/*
 * Gives each component test an empty directory and afterwards puts the engine instance back to its
 * defaults, so that hooks set by one test don't reach the next. The table helpers work through
 * short-lived cursors on the database's handle, so they need an open database. Of the two
 * datasets, one registers with the database itself, while the other leaves that to its base class
 * and supplies only the opening of the table and the choice of index.
 */
#include "engine/components/components_testutil.h"

#include <unistd.h>

namespace norvik::testing {

void TComponentsTest::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  FDirectory =
      std::filesystem::temp_directory_path() / ("norvik-components-" + std::to_string(::getpid()) +
                                                "-" + test->test_suite_name() + "-" + test->name());
  // A process id can come round again, so an earlier run may have left a directory of this name.
  std::filesystem::remove_all(FDirectory);
  std::filesystem::create_directories(FDirectory);
}

void TComponentsTest::TearDown() {
  TNORVIKEngineInstance& instance = EngineInstance();
  instance.SetActive(false);
  instance.OnStartup = {};
  instance.OnShutdown = {};
  instance.Initialize();
  // The files go last, after the engine that worked on them has been made inactive.
  std::filesystem::remove_all(FDirectory);
}

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception become text; others pass through to the caller.
    return e.what();
  }
  return {};
}

TNORVIKDatabase* TComponentsTest::OpenDatabase(TComponent& owner) {
  auto* database = new TNORVIKDatabase(&owner);
  database->SetDatabaseName("Db");
  database->SetDirectory(Path());
  database->Open();
  return database;
}

void TComponentsTest::CreateTable(TNORVIKDatabase& database, const std::string& tableName,
                                  TTableStructure structure) {
  TDataCursor cursor(database.Handle());
  cursor.SetTableName(tableName);
  cursor.SetExclusive(true);
  cursor.CreateTable(structure, false, false);
}

void TComponentsTest::CreatePeople(TNORVIKDatabase& database, const std::string& tableName) {
  TTableStructure structure = Structure({Field("ID", TYPE_INT32), Field("Name", TYPE_ZSTRING, 20)});
  AddIndex(structure, "ByID", {1}, true);
  CreateTable(database, tableName, std::move(structure));
}

void TComponentsTest::InsertPerson(TNORVIKDatabase& database, const std::string& tableName,
                                   int32_t id, const std::string& name) {
  TDataCursor cursor(database.Handle());
  cursor.SetTableName(tableName);
  cursor.OpenCursor();
  std::vector<uint8_t> record = EmptyRecord(cursor);
  // Field numbers count from 1 in the order CreatePeople lists them: 1 is ID, 2 is Name.
  PutInteger(cursor, record, 1, id);
  PutText(cursor, record, 2, name);
  cursor.AppendRecord(record.data(), true);
  cursor.CloseCursor(false);
}

int32_t TComponentsTest::RecordCount(TNORVIKDatabase& database, const std::string& tableName) {
  TDataCursor cursor(database.Handle());
  cursor.SetTableName(tableName);
  cursor.OpenCursor();
  const int32_t count = cursor.GetRecordCount();
  cursor.CloseCursor(false);
  return count;
}

void TCursorHoldingDataSet::InternalOpen() {
  if (!FDatabase.Connected()) FDatabase.Open();
  FCursor = new TDataCursor(FDatabase.Handle());
  FCursor->SetTableName(FTableName);
  try {
    FCursor->OpenCursor();
  } catch (...) {
    // Clearing the pointer keeps IsCursorOpen false. Registration comes after this block, so a
    // failed open leaves no client behind.
    delete FCursor;
    FCursor = nullptr;
    throw;
  }
  FDatabase.RegisterClient(this);
}

void TCursorHoldingDataSet::InternalClose() {
  if (FLog) FLog->push_back("close " + FTableName);
  FDatabase.UnRegisterClient(this);
  if (FCursor) {
    FCursor->CloseCursor(false);
    delete FCursor;
    FCursor = nullptr;
  }
}

TDataCursor* TTableDataSet::CreateHandle() {
  // The unique_ptr frees the cursor when opening raises; on success the caller takes it over.
  auto cursor = std::make_unique<TDataCursor>(DBHandle());
  cursor->SetTableName(FTableName);
  cursor->OpenCursor();
  return cursor.release();
}

void TTableDataSet::PrepareCursor() {
  if (FIndexName.empty()) return;
  Handle()->SetIndexName(FIndexName);
}

}  // namespace norvik::testing
