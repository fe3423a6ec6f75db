// Helpers of the component tests: a directory of its own per test, the engine put back to
// inactive and to its defaults after each test, tables made through a cursor, and a small
// dataset that works on an engine cursor of a database component the way the engine datasets
// do (registering with the database while open).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/database_component.h"
#include "engine/components/db_data_set.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/data_set.h"

namespace norvik::testing {

class TComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The directory, without a trailing "/".
  std::string Path() const { return FDirectory.string(); }
  // Creates a table of the database through a cursor: ID (integer, unique index ByID) and
  // Name (text of 20).
  void CreatePeople(TNORVIKDatabase& database, const std::string& tableName);
  // Inserts a record through a new cursor on the table, then frees the cursor.
  void InsertPerson(TNORVIKDatabase& database, const std::string& tableName, int32_t id,
                    const std::string& name);
  int32_t RecordCount(TNORVIKDatabase& database, const std::string& tableName);
  // An open database "Db" on the test's directory in the default session, owned by Owner.
  TNORVIKDatabase* OpenDatabase(TComponent& owner);
  // Creates a table of the database through a cursor.
  static void CreateTable(TNORVIKDatabase& database, const std::string& tableName,
                          TTableStructure structure);

  std::filesystem::path FDirectory;
};

// The message of the exception a call raises; empty when it raises none.
std::string ErrorOf(const std::function<void()>& call);

// A dataset that opens an engine cursor on a table of a database component and holds it while
// open; it shows no records. Close order goes to Log.
class TCursorHoldingDataSet : public TDataSet {
 public:
  TCursorHoldingDataSet(TNORVIKDatabase& database, std::string tableName,
                        std::vector<std::string>* log)
      : FDatabase(database), FTableName(std::move(tableName)), FLog(log) {}
  ~TCursorHoldingDataSet() override {
    Destroying();
    Close();
  }
  TDataCursor* Cursor() const { return FCursor; }
  void SetFieldData(TField*, const void*) override {}

 protected:
  uint8_t* AllocRecordBuffer() override { return new uint8_t[1](); }
  void FreeRecordBuffer(uint8_t*& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  void GetBookmarkData(const uint8_t*, uint8_t*) const override {}
  void SetBookmarkData(uint8_t*, const uint8_t*) override {}
  TBookmarkFlag GetBookmarkFlag(const uint8_t*) const override { return bfCurrent; }
  void SetBookmarkFlag(uint8_t*, TBookmarkFlag) override {}
  TGetResult GetRecord(uint8_t*, TGetMode, bool) override { return grEOF; }
  int GetRecordSize() override { return 1; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursor != nullptr; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalGotoBookmark(const uint8_t*) override {}
  void InternalSetToRecord(uint8_t*) override {}
  void InternalInitRecord(uint8_t*) override {}
  void InternalDelete() override {}

 private:
  TNORVIKDatabase& FDatabase;
  std::string FTableName;
  std::vector<std::string>* FLog;
  TDataCursor* FCursor = nullptr;
};

// An engine dataset over one table of a named database: what a table component does, without
// its maintenance operations. Tests reach the protected key, index and filter steps.
class TTableDataSet : public TNORVIKDBDataSet {
 public:
  explicit TTableDataSet(std::string tableName, TComponent* owner = nullptr)
      : TNORVIKDBDataSet(owner), FTableName(std::move(tableName)) {}
  ~TTableDataSet() override {
    Destroying();
    Close();
  }
  // The index of that name is used from the next open on.
  void SetIndexName(std::string value) { FIndexName = std::move(value); }

  using TNORVIKDataSet::GetKeyBuffer;
  using TNORVIKDataSet::GetKeyFieldCount;
  using TNORVIKDataSet::GetRecord;
  using TNORVIKDataSet::PostKeyBuffer;
  using TNORVIKDataSet::ResetCursorRange;
  using TNORVIKDataSet::RestoreKeyBuffers;
  using TNORVIKDataSet::SaveKeyBuffers;
  using TNORVIKDataSet::SetCursorRange;
  using TNORVIKDataSet::SetKeyBuffer;
  using TNORVIKDataSet::SetKeyFieldCount;
  using TNORVIKDataSet::SetKeyFields;
  using TNORVIKDataSet::SetLinkRanges;
  using TNORVIKDataSet::SwitchToIndex;
  uint8_t* Active() const { return ActiveBuffer(); }
  uint8_t* Spare() const { return TempBuffer(); }
  int32_t RecordNumberOfBuffer(const uint8_t* buffer) const { return RecordNumberOf(buffer); }

 protected:
  TDataCursor* CreateHandle() override;
  void PrepareCursor() override;

 private:
  std::string FTableName;
  std::string FIndexName;
};

}  // namespace norvik::testing
