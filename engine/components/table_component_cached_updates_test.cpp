// Cached updates through the table component: the dataset works on a copy of its visible
// records, keeps its filter and range for afterwards, and applies its changes record by
// record, asking OnCachedUpdateError about each conflict with another user's changes.
#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/components/record_data_set.h"
#include "engine/components/table_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/silent_abort.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;

// What the handler saw of one failure.
struct TSeen {
  TUpdateType Type;
  int32_t ID;
  TErrorCode Code;
};

class TableCachedUpdatesTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    TTableStructure structure = testing::Structure(
        {testing::Field("ID", TYPE_INT32), testing::Field("Name", TYPE_ZSTRING, 20)});
    testing::AddIndex(structure, "ByID", {1}, true);
    CreateTable(*database, "People", std::move(structure));
    for (int id = 1; id <= 4; ++id) {
      InsertPerson(*database, "People", id, std::string(1, static_cast<char>('a' + id - 1)));
    }
    people = std::make_unique<TNORVIKTable>(&form);
    people->SetDatabaseName("Db");
    people->SetTableName("People");
    people->SetIndexName("ByID");
  }

  static std::vector<std::string> Rows(TNORVIKTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.GetEOF(); table.Next()) {
      rows.push_back(table.FieldByName("ID")->AsString() + ":" +
                     table.FieldByName("Name")->AsString());
    }
    return rows;
  }
  // The table's records as another cursor reads them, in ID order.
  std::vector<std::string> TableRows() {
    auto reader = std::make_unique<TNORVIKTable>(&form);
    reader->SetDatabaseName("Db");
    reader->SetTableName("People");
    reader->SetIndexName("ByID");
    reader->Open();
    return Rows(*reader);
  }
  void SetName(int id, const std::string& name) {
    ASSERT_TRUE(people->FindKey({TVariant(id)}));
    people->Edit();
    people->FieldByName("Name")->SetAsString(name);
    people->Post();
  }
  // Another user changes record 2 and adds record 9 behind the copy's back.
  void ConflictingChanges(const std::string& name = "theirs") {
    TNORVIKTable other(&form);
    other.SetDatabaseName("Db");
    other.SetTableName("People");
    other.SetIndexName("ByID");
    other.Open();
    ASSERT_TRUE(other.FindKey({TVariant(2)}));
    other.Edit();
    other.FieldByName("Name")->SetAsString(name);
    other.Post();
    if (!other.FindKey({TVariant(9)})) {
      other.Append();
      other.FieldByName("ID")->SetAsInteger(9);
      other.FieldByName("Name")->SetAsString("theirs9");
      other.Post();
    }
  }
  // The copy changes record 2 (a conflict), record 3 (fine) and adds record 9 (a key
  // violation).
  void ConflictingCopy() {
    people->Open();
    people->BeginCachedUpdates();
    SetName(2, "mine");
    SetName(3, "ok");
    people->Append();
    people->FieldByName("ID")->SetAsInteger(9);
    people->FieldByName("Name")->SetAsString("mine9");
    people->Post();
    ConflictingChanges();
  }
  void Record(TUpdateAction answer) {
    people->OnCachedUpdateError = [this, answer](TNORVIKDataSet& sender, TNORVIKRecord& record,
                                                 const std::exception& e, TUpdateType type,
                                                 TUpdateAction& action) {
      EXPECT_EQ(&sender, people.get());
      EXPECT_EQ(action, uaFail);
      const auto* engine = dynamic_cast<const ENORVIKEngineError*>(&e);
      seen.push_back({type, record.GetFieldValue("ID").AsInteger(),
                      engine ? engine->ErrorCode() : NORVIK_NONE});
      action = answer;
    };
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
  std::unique_ptr<TNORVIKTable> people;
  std::vector<TSeen> seen;
};

TEST_F(TableCachedUpdatesTest, TheCopyKeepsChangesUntilAppliedOrCancelled) {
  EXPECT_EQ(ErrorOf([&] { people->BeginCachedUpdates(); }),
            "Cannot perform this operation on a closed dataset");
  people->Open();
  people->SetRange({TVariant(2)}, {TVariant(3)});
  people->SetFilterText("Name <> 'c'");
  people->SetFiltered(true);
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"2:b"}));

  people->BeginCachedUpdates();
  people->BeginCachedUpdates();  // a second call does nothing
  EXPECT_TRUE(people->CachingUpdates());
  EXPECT_FALSE(people->Filtered());
  EXPECT_FALSE(people->Ranged());
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"2:b"}));  // only the visible records
  SetName(2, "x");
  people->Append();
  people->FieldByName("ID")->SetAsInteger(7);
  people->Post();
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"2:x", "7:"}));
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:b", "3:c", "4:d"}));

  // Cancel: the changes go, the filter and range come back.
  people->CancelCachedUpdates();
  EXPECT_FALSE(people->CachingUpdates());
  EXPECT_TRUE(people->Filtered());
  EXPECT_EQ(people->Filter(), "Name <> 'c'");
  EXPECT_TRUE(people->Ranged());
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"2:b"}));
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:b", "3:c", "4:d"}));

  // Apply: the changes reach the table and the dataset is back on it.
  people->BeginCachedUpdates();
  SetName(2, "y");
  people->ApplyCachedUpdates();
  EXPECT_FALSE(people->CachingUpdates());
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"2:y"}));
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:y", "3:c", "4:d"}));
  people->ApplyCachedUpdates();  // not caching: nothing
  people->CancelCachedUpdates();

  // Closing while caching drops the changes.
  people->CancelRange();
  people->SetFiltered(false);
  people->BeginCachedUpdates();
  SetName(4, "gone");
  people->Close();
  EXPECT_FALSE(people->CachingUpdates());
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:y", "3:c", "4:d"}));
  // Refreshing while caching refills the copy from the table.
  people->Open();
  people->BeginCachedUpdates();
  SetName(1, "z");
  people->Refresh();
  EXPECT_EQ(Rows(*people)[0], "1:a");
  EXPECT_TRUE(people->CachingUpdates());
}

TEST_F(TableCachedUpdatesTest, EachConflictIsAskedAndSkippedRecordsLeaveTheRestApplied) {
  ConflictingCopy();
  Record(uaSkip);
  people->ApplyCachedUpdates();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Type, utUpdate);
  EXPECT_EQ(seen[0].ID, 2);
  EXPECT_EQ(seen[0].Code, NORVIK_KEYORRECDELETED);
  EXPECT_EQ(seen[1].Type, utInsert);
  EXPECT_EQ(seen[1].ID, 9);
  EXPECT_EQ(seen[1].Code, NORVIK_KEYVIOL);
  EXPECT_FALSE(people->CachingUpdates());
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"1:a", "2:theirs", "3:ok", "4:d", "9:theirs9"}));
  EXPECT_EQ(TableRows(), Rows(*people));

  // uaApplied skips as well.
  seen.clear();
  people->BeginCachedUpdates();
  SetName(2, "mine");
  SetName(4, "ok4");
  ConflictingChanges("theirs2");
  Record(uaApplied);
  people->ApplyCachedUpdates();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(TableRows(),
            (std::vector<std::string>{"1:a", "2:theirs2", "3:ok", "4:ok4", "9:theirs9"}));
}

TEST_F(TableCachedUpdatesTest, AFailedApplyKeepsCachingWhatItDidNotApply) {
  ConflictingCopy();
  const std::vector<std::string> mine = {"1:a", "2:mine", "3:ok", "4:d", "9:mine9"};
  EXPECT_THROW(people->ApplyCachedUpdates(), ENORVIKEngineError);  // no handler: fail at 2
  EXPECT_TRUE(people->CachingUpdates());
  EXPECT_EQ(Rows(*people), mine);
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:theirs", "3:c", "4:d", "9:theirs9"}));

  // Skipping 2 lets 3 through; the insert of 9 fails and stays in the copy with 2.
  people->OnCachedUpdateError = [this](TNORVIKDataSet&, TNORVIKRecord& record,
                                       const std::exception&, TUpdateType type,
                                       TUpdateAction& action) {
    seen.push_back({type, record.GetFieldValue("ID").AsInteger(), NORVIK_NONE});
    action = type == utInsert ? uaFail : uaSkip;
  };
  EXPECT_THROW(people->ApplyCachedUpdates(), ENORVIKEngineError);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(people->CachingUpdates());
  EXPECT_EQ(Rows(*people), mine);
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:theirs", "3:ok", "4:d", "9:theirs9"}));

  // Once the other user's 9 is gone, applying again sends only what is left: 3 arrived
  // already and is not asked about again.
  {
    TNORVIKTable other(&form);
    other.SetDatabaseName("Db");
    other.SetTableName("People");
    other.SetIndexName("ByID");
    other.Open();
    ASSERT_TRUE(other.FindKey({TVariant(9)}));
    other.Delete();
  }
  seen.clear();
  people->ApplyCachedUpdates();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ID, 2);
  EXPECT_FALSE(people->CachingUpdates());
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:theirs", "3:ok", "4:d", "9:mine9"}));

  // An abort keeps caching too.
  people->BeginCachedUpdates();
  SetName(2, "again");
  ConflictingChanges("theirs2");
  seen.clear();
  Record(uaAbort);
  EXPECT_THROW(people->ApplyCachedUpdates(), EAbort);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(people->CachingUpdates());
  people->CancelCachedUpdates();
  EXPECT_EQ(TableRows()[1], "2:theirs2");
}

TEST_F(TableCachedUpdatesTest, RetryWritesWhatTheHandlerChangedAndIsBounded) {
  ConflictingCopy();
  // The insert is retried under another key; the update is skipped.
  int calls = 0;
  TNORVIKRecord* handed = nullptr;
  people->OnCachedUpdateError = [&](TNORVIKDataSet&, TNORVIKRecord& record, const std::exception&,
                                    TUpdateType type, TUpdateAction& action) {
    ++calls;
    EXPECT_TRUE(handed == nullptr || handed == &record);  // one record object, reused
    handed = &record;
    if (type != utInsert) {
      action = uaSkip;
      return;
    }
    record.SetFieldValue("ID", TVariant(10));
    action = uaRetry;
  };
  people->ApplyCachedUpdates();
  EXPECT_EQ(calls, 2);
  // After the apply the record object no longer writes into the apply's buffers.
  ASSERT_NE(handed, nullptr);
  EXPECT_FALSE(handed->Updating());
  EXPECT_FALSE(ErrorOf([&] { handed->SetFieldValue("ID", TVariant(11)); }).empty());
  EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:a", "2:theirs", "3:ok", "4:d", "9:theirs9",
                                                   "10:mine9"}));

  // A handler that always answers retry does not hold the apply forever.
  people->BeginCachedUpdates();
  SetName(2, "mine");
  ConflictingChanges("theirs2");  // record 2 changes again
  std::vector<bool> retrying;
  people->OnCachedUpdateError = [&](TNORVIKDataSet&, TNORVIKRecord&, const std::exception&,
                                    TUpdateType, TUpdateAction& action) {
    action = uaRetry;
    retrying.push_back(true);
  };
  EXPECT_THROW(people->ApplyCachedUpdates(), ENORVIKEngineError);
  EXPECT_EQ(retrying.size(), static_cast<size_t>(MAX_CACHE_ERROR_RETRIES) + 1);
  EXPECT_TRUE(people->CachingUpdates());  // the change that failed is still cached
}

}  // namespace
}  // namespace norvik
