// The engine's hooks through the instance: triggers and write errors with their session,
// database and record, what their handlers' failures do, and the hooks that install and clear
// with their events.

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/components/record_data_set.h"
#include "engine/library/silent_abort.h"
#include "engine/storage/engine_instance.h"
#include "platform/data/data_errors.h"

namespace norvik {
namespace {

using testing::EmptyRecord;
using testing::GetInteger;
using testing::GetText;
using testing::PutInteger;
using testing::PutText;
using testing::TComponentsTest;

// Runs real inserts, updates and deletes through a TDataCursor on a "People" table and checks what
// the handlers set on the shared engine instance see, change or stop. SetUp opens the table's
// database under session "S1". Insert, Rename and StoredNames then share one cursor, so an index
// or position set on it carries over to the next call. Handlers stay on the instance until they
// are replaced or cleared, which is why a test that goes on writing swaps them first. They report
// through the log, counters and captured pointers, which the test compares afterwards.
class CallbacksTest : public TComponentsTest {
 protected:
  // The session has its name before the database refers to it, and the table is made only once the
  // database is open.
  void SetUp() override {
    TComponentsTest::SetUp();
    // The form is given as owner of both components, so nothing in the fixture deletes them.
    session = new TNORVIKSession(&form);
    session->SetSessionName("S1");
    database = new TNORVIKDatabase(&form);
    database->SetSessionName("S1");
    database->SetDatabaseName("Db");
    // Other tests open this same directory through a second session and reach the same People
    // table.
    database->SetDirectory(Path());
    database->Open();
    CreatePeople(*database, "People");
  }
  // The cursor was built on the database's handle, so it goes before the base class starts to tear
  // down.
  void TearDown() override {
    cursor.reset();
    TComponentsTest::TearDown();
  }
  // Made on the first call, so tests that never touch it, such as the one with a bare engine
  // session, do not open the table through "S1".
  TDataCursor& Cursor() {
    if (!cursor) {
      cursor = std::make_unique<TDataCursor>(database->Handle());
      cursor->SetTableName("People");
      cursor->OpenCursor();
    }
    return *cursor;
  }
  // Field 1 is the ID and field 2 the name. Each call starts from an empty record, and a failing
  // trigger or key violation leaves through AppendRecord as an exception.
  void Insert(int32_t id, const std::string& name) {
    std::vector<uint8_t> record = EmptyRecord(Cursor());
    PutInteger(Cursor(), record, 1, id);
    PutText(Cursor(), record, 2, name);
    Cursor().AppendRecord(record.data(), true);
  }
  // Renames the record with this ID.
  void Rename(int32_t id, const std::string& name) {
    std::vector<uint8_t> record = EmptyRecord(Cursor());
    Cursor().SetToBegin();
    while (Cursor().GetNextRecord(record.data()) == 0) {
      // Matches on the stored ID and not on a position, so the order the cursor walks in does not
      // matter.
      if (GetInteger(Cursor(), record.data(), 1) != id) continue;
      // ASSERT_EQ and FAIL return from this helper only, which is why it returns void: the calling
      // test goes on with the failure recorded.
      ASSERT_EQ(Cursor().GetCurrentRecord(record.data(), true), 0);
      PutText(Cursor(), record, 2, name);
      Cursor().ModifyRecord(record.data(), true, true, false);
      return;
    }
    FAIL() << "no record " << id;
  }
  // The names come back in the order the cursor walks, and the tests compare that order too.
  // Whatever Insert or Rename did to the position is undone by going to the beginning first.
  std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    std::vector<uint8_t> record = EmptyRecord(Cursor());
    Cursor().SetToBegin();
    while (Cursor().GetNextRecord(record.data()) == 0) {
      names.push_back(GetText(Cursor(), record.data(), 2));
    }
    return names;
  }

  // Filled by handlers that capture the fixture; comparing it at the end also proves that they
  // ran.
  std::vector<std::string> log;
  TComponent form;
  TNORVIKSession* session = nullptr;
  TNORVIKDatabase* database = nullptr;
  // Declared after the form, so even without TearDown it would be destroyed before the form.
  std::unique_ptr<TDataCursor> cursor;
};

// The one instance of the process, so a handler set here also sees writes made through other
// sessions.
TNORVIKEngineInstance& Instance() {
  return EngineInstance();
}

TEST_F(CallbacksTest, TriggersFireInOrderWithTheirComponentsAndRecord) {
  auto logger = [&](const char* name) {
    // The name is captured by value because the parameter is gone when the handler runs; the rest
    // belongs to the fixture and outlives the write.
    return [&, name](TNORVIKEngineInstance& sender, TNORVIKSession& s, TNORVIKDatabase& db,
                     const std::string& table, TNORVIKRecord& record) {
      EXPECT_EQ(&sender, &Instance());
      EXPECT_EQ(&s, session);  // the components that run the engine session and directory
      EXPECT_EQ(&db, database);
      // An entry reads "trigger table record-number name state". An empty name leaves two spaces
      // in a row, as in the after-delete entry.
      log.push_back(std::string(name) + " " + table + " " + std::to_string(record.RecNo()) + " " +
                    record.GetFieldValue("Name").AsString() + " " +
                    (record.Updating() ? "updating" : "reading"));
    };
  };
  Instance().BeforeInsertTrigger = logger("before-insert");
  Instance().AfterInsertTrigger = logger("after-insert");
  Instance().BeforeUpdateTrigger = logger("before-update");
  // Logs the old value instead, to show that it can still be read once the update is written:
  // "Ann" after the change to "Anna".
  Instance().AfterUpdateTrigger = [&](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                      const std::string&, TNORVIKRecord& record) {
    log.push_back("after-update old " + record.FieldByName("Name")->OldValue().AsString());
  };
  Instance().BeforeDeleteTrigger = logger("before-delete");
  Instance().AfterDeleteTrigger = logger("after-delete");
  Insert(1, "Ann");
  Rename(1, "Anna");
  std::vector<uint8_t> record = EmptyRecord(Cursor());
  // The delete works on the cursor's current record, so the only record is read first.
  Cursor().SetToBegin();
  ASSERT_EQ(Cursor().GetNextRecord(record.data()), 0);
  Cursor().DeleteRecord(record.data(), true);
  // The record number is -1 before the insert, as the record has no place in the table yet, and 1
  // after it. The before triggers get an updating record, the after triggers one they can only
  // read.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "before-insert People -1 Ann updating", "after-insert People 1 Ann reading",
                     "before-update People 1 Anna updating", "after-update old Ann",
                     "before-delete People 1 Anna updating", "after-delete People 1  reading"}));
}

TEST_F(CallbacksTest, TheRecordObjectReadsTheEnginesRecord) {
  Cursor().SetIndexName("ByID");  // the record knows the key fields of the cursor's index
  // Inserted before the handler is set; only the Rename below is to run the checks.
  Insert(1, "Ann");
  Instance().BeforeUpdateTrigger = [&](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                       const std::string&, TNORVIKRecord& record) {
    EXPECT_EQ(record.FieldCount(), 2);
    std::vector<std::string> names;
    record.GetFieldNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "Name"}));
    EXPECT_GT(record.RecordID(), 0);
    EXPECT_EQ(record.RecordHash().size(), 32u);
    EXPECT_EQ(record.RecordSize(), Cursor().RecordSize());
    // An unknown name gives null here, while FieldByName raises an error for the same name.
    EXPECT_EQ(record.FindField("Nope"), nullptr);
    EXPECT_THROW(record.FieldByName("Nope"), EDatabaseError);
    // ID counts as an index field because the cursor is on the "ByID" index; Name is not part of
    // it.
    EXPECT_TRUE(record.FieldByName("ID")->IsIndexField());
    EXPECT_FALSE(record.FieldByName("Name")->IsIndexField());
    // Old values are read, never written.
    record.FieldByName("Name")->OldValue();
    log.push_back(record.GetFieldValue("Name").AsString() + " was " +
                  record.FieldByName("Name")->OldValue().AsString());
  };
  Rename(1, "Anna");
  // Without this entry the checks inside the handler could have been skipped unnoticed.
  EXPECT_EQ(log, (std::vector<std::string>{"Anna was Ann"}));
}

TEST_F(CallbacksTest, ABeforeTriggerChangesTheRecordTheEngineWrites) {
  Instance().BeforeInsertTrigger = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                      const std::string&, TNORVIKRecord& record) {
    // Changes the record the engine is about to write, so "Bob" is stored as "Bob!".
    record.SetFieldValue("Name", record.GetFieldValue("Name").AsString() + "!");
    EXPECT_TRUE(record.Modified());
  };
  Instance().AfterInsertTrigger = [&](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                      const std::string&, TNORVIKRecord& record) {
    record.SetFieldValue("Name", "ignored");  // after the write: not updateable, no error
    log.push_back(record.GetFieldValue("Name").AsString());
  };
  Insert(1, "Bob");
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Bob!"}));
  // The after trigger still reads "Bob!", so its own attempt to set "ignored" changed neither the
  // table nor the record it holds.
  EXPECT_EQ(log, (std::vector<std::string>{"Bob!"}));
}

// The record object outlives the write it was passed for, but it lets go of the engine's buffers
// when the write ends.
TEST_F(CallbacksTest, AKeptRecordIsNotWrittenOnceTheEngineIsDoneWithIt) {
  TNORVIKRecord* kept = nullptr;
  Instance().BeforeInsertTrigger = [&](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                       const std::string&,
                                       TNORVIKRecord& record) { kept = &record; };
  Insert(1, "Ann");
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->Updating());
  try {
    // Writing to a record without buffers is an error, unlike writing in an after trigger, which
    // is quietly ignored.
    kept->SetFieldValue("Name", TVariant("late"));
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Trigger record is no longer available");
  }
  // Reading does not raise: the value is null and the record ID 0.
  EXPECT_TRUE(kept->GetFieldValue("Name").IsNull());
  EXPECT_EQ(kept->RecordID(), 0);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Ann"}));
  // The next write hands the record the engine's new buffers.
  Instance().BeforeInsertTrigger = [&](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                       const std::string&, TNORVIKRecord& record) {
    record.SetFieldValue("Name", TVariant("Bea"));
  };
  Insert(2, "Bob");
  // The second name is "Bea" and not "Bob", so the handler's change went into the new buffers.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Ann", "Bea"}));
}

// Covers failures of insert and update triggers, then looks for stored data or locks they may have
// left behind.
TEST_F(CallbacksTest, AFailingTriggerReachesTheCallerAndLeavesNothingWrittenOrLocked) {
  Insert(1, "Ann");
  Instance().BeforeInsertTrigger = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                      const std::string&,
                                      TNORVIKRecord&) { throw std::runtime_error("x"); };
  try {
    Insert(2, "Bob");
    FAIL() << "the trigger's failure was lost";
  } catch (const ENORVIKEngineError& e) {
    // A plain exception is wrapped in an engine error: its text "x" is added to the full message
    // and is also available alone through ErrorMessage.
    EXPECT_EQ(e.ErrorCode(), NORVIK_TRIGGERERROR);
    EXPECT_STREQ(e.what(),
                 "NORVIK Engine Error # 11314 An error occurred during a trigger on the table "
                 "'People' - x");
    EXPECT_EQ(e.ErrorMessage(), "x");
  }
  // An engine error from a handler passes as it is.
  Instance().BeforeInsertTrigger = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                      const std::string&, TNORVIKRecord&) {
    DataEngine().RaiseError(NORVIK_KEYVIOL, {.TableName = "People"});
  };
  // The code is the one the handler raised and not the trigger error, so engine errors are not
  // wrapped a second time.
  EXPECT_EQ(testing::RaisedCode([&] { Insert(3, "Cy"); }), NORVIK_KEYVIOL);
  Instance().BeforeInsertTrigger = {};
  // Nothing was written, and no lock is left: another session writes at once.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Ann"}));
  TNORVIKSession other(nullptr);
  other.SetSessionName("Other");
  // With a single retry a lock left behind would soon show up as a failure.
  other.SetLockRetryCount(1);
  TNORVIKDatabase otherDatabase(&other);
  otherDatabase.SetDatabaseName("Db");
  otherDatabase.SetDirectory(Path());
  otherDatabase.Open();
  InsertPerson(otherDatabase, "People", 4, "Dee");
  // Ann and Dee; the two inserts whose triggers failed added nothing.
  EXPECT_EQ(RecordCount(otherDatabase, "People"), 2);
  // A failing update or delete trigger leaves the record as it was.
  Instance().BeforeUpdateTrigger = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                      const std::string&, TNORVIKRecord& record) {
    // The change is made before the throw, so the test shows that a half-changed record does not
    // reach the table.
    record.SetFieldValue("Name", "half");
    throw std::runtime_error("no update");
  };
  EXPECT_EQ(testing::RaisedCode([&] { Rename(1, "Anna"); }), NORVIK_TRIGGERERROR);
  // The exception left Rename in the middle of its update, so the cursor gives that update up
  // before it walks the table again.
  Cursor().CancelRecord();
  Instance().BeforeUpdateTrigger = {};
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Ann", "Dee"}));
}

// The handler's action decides how a failed insert ends: each part below tries to insert the
// existing key 1 and expects a different outcome.
TEST_F(CallbacksTest, WriteErrorHandlersDecideFailRetryOrAbort) {
  Insert(1, "Ann");
  int calls = 0;
  Instance().OnInsertError = [&](TNORVIKEngineInstance&, TNORVIKSession& s, TNORVIKDatabase& db,
                                 const std::string& table, TNORVIKRecord& record,
                                 const std::exception& e, TDataAction& action) {
    ++calls;
    EXPECT_EQ(&s, session);
    EXPECT_EQ(&db, database);
    EXPECT_EQ(table, "People");
    EXPECT_EQ(ConvertExceptionToCode(e), NORVIK_KEYVIOL);
    EXPECT_TRUE(record.Updating());
    // Key 1 is taken by Ann, so the retry goes in as record 2. One call in total shows that the
    // second attempt succeeded.
    record.SetFieldValue("ID", 2);  // mend the key and try again
    action = daRetry;
  };
  Insert(1, "Bob");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Ann", "Bob"}));

  Instance().OnInsertError = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                const std::string&, TNORVIKRecord&, const std::exception&,
                                TDataAction& action) { action = daAbort; };
  // An abort replaces the key violation with EAbort.
  EXPECT_THROW(Insert(1, "Cy"), EAbort);
  // Leaves the action as it came, so the original key violation reaches the caller.
  Instance().OnInsertError = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                const std::string&, TNORVIKRecord&, const std::exception&,
                                TDataAction&) {};
  EXPECT_EQ(testing::RaisedCode([&] { Insert(1, "Dee"); }), NORVIK_KEYVIOL);
  // A handler that raises ends the write with its own error.
  Instance().OnInsertError = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                const std::string&, TNORVIKRecord&, const std::exception&,
                                TDataAction&) { throw EDatabaseError("handler says no"); };
  EXPECT_THROW(Insert(1, "Eve"), EDatabaseError);
  Instance().OnInsertError = {};
  // Cy, Dee and Eve are absent: only the retried insert added a record.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Ann", "Bob"}));
}

// An after trigger fails when the record is already stored, so its failure must skip the write
// error handler.
TEST_F(CallbacksTest, AFailedAfterTriggerIsNotRetriedIntoASecondRecord) {
  Instance().AfterInsertTrigger = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                     const std::string&,
                                     TNORVIKRecord&) { throw std::runtime_error("after"); };
  int calls = 0;
  Instance().OnInsertError = [&](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                 const std::string&, TNORVIKRecord&, const std::exception&,
                                 TDataAction& action) {
    // A retry would write the record again (and then meet its own key).
    if (++calls == 1) action = daRetry;
  };
  EXPECT_EQ(testing::RaisedCode([&] { Insert(1, "Ann"); }), NORVIK_TRIGGERERROR);
  // Zero calls: the error went to the caller without the handler being asked, yet Ann stays in the
  // table as checked next.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Ann"}));
  // The next write's failures reach the handler again.
  Instance().AfterInsertTrigger = {};
  Instance().OnInsertError = [&](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                 const std::string&, TNORVIKRecord&, const std::exception&,
                                 TDataAction&) { ++calls; };
  // This time the write itself fails on key 1, so the handler is called once and, with the action
  // untouched, the violation goes on.
  EXPECT_EQ(testing::RaisedCode([&] { Insert(1, "Bob"); }), NORVIK_KEYVIOL);
  EXPECT_EQ(calls, 1);
}

TEST_F(CallbacksTest, AnEngineSessionWithoutComponentGetsOneKeptForItsCallbacks) {
  // Started directly on the engine, so no session component stands behind it when the trigger
  // needs one to pass.
  TDataSession* bare = DataEngine().StartDataSession();
  bare->SetName("Bare");
  TDataDirectory* directory = bare->OpenDataDirectory("Raw", Path(), false, false, false);
  std::vector<TNORVIKSession*> sessions;
  std::vector<TNORVIKDatabase*> databases;
  Instance().BeforeInsertTrigger = [&](TNORVIKEngineInstance&, TNORVIKSession& s,
                                       TNORVIKDatabase& db, const std::string&, TNORVIKRecord&) {
    sessions.push_back(&s);
    databases.push_back(&db);
  };
  for (int32_t id : {1, 2}) {
    // A new cursor for each record, so the same components on both rounds come from the session
    // and directory and not from the cursor.
    TDataCursor raw(directory);
    raw.SetTableName("People");
    raw.OpenCursor();
    std::vector<uint8_t> record = EmptyRecord(raw);
    PutInteger(raw, record, 1, id);
    raw.AppendRecord(record.data(), true);
    raw.CloseCursor(false);
  }
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0], sessions[1]);
  EXPECT_EQ(databases[0], databases[1]);
  // The component made for the callbacks takes the name and handle of the engine session.
  EXPECT_EQ(sessions[0]->GetSessionName(), "Bare");
  EXPECT_EQ(sessions[0]->GetHandle(), bare);
  EXPECT_EQ(databases[0]->Handle(), directory);
  EXPECT_EQ(databases[0]->Session(), sessions[0]);
  // They go with the engine session; stopping the component does not close it.
  EXPECT_EQ(Engine().FindSession("Bare"), sessions[0]);
  // Frees the components as well, so the pointers collected above must not be used after this.
  DataEngine().CloseDataSession(bare);
  EXPECT_EQ(Engine().FindSession("Bare"), nullptr);
}

TEST_F(CallbacksTest, HookEventsInstallAndClearTheEnginesHooks) {
  int compressions = 0;
  Instance().SetOnCompress(
      [&](TNORVIKEngineInstance& sender, const void* in, int32_t size, uint8_t level) {
        EXPECT_EQ(&sender, &Instance());
        ++compressions;
        const auto* bytes = static_cast<const uint8_t*>(in);
        // Returns the input with the level added, a result easy to tell from real compression: 1,
        // 2, 3 at level 7 gives 1, 2, 3, 7.
        std::vector<uint8_t> out(bytes, bytes + size);
        out.push_back(level);
        return out;
      });
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(DataEngine().Compress(data, 3, 7), (std::vector<uint8_t>{1, 2, 3, 7}));
  EXPECT_EQ(compressions, 1);
  // An empty handler removes the hook, and the engine goes back to its own compression.
  Instance().SetOnCompress({});
  EXPECT_NE(DataEngine().Compress(data, 3, 7), (std::vector<uint8_t>{1, 2, 3, 7}));  // zlib

  Instance().SetOnTextIndexFilter(
      [](TNORVIKEngineInstance&, const std::string& table, const std::string& field,
         std::string& text) { text = table + "." + field + ":" + text; });
  std::string filtered;
  // Table, field and text are joined by the handler, which shows that all three arrive.
  EXPECT_EQ(DataEngine().TextIndexFilter("T", "F", "words", filtered), "T.F:words");
  Instance().SetOnTextIndexTokenFilter([](TNORVIKEngineInstance&, const std::string&,
                                          const std::string&, const std::string& token,
                                          bool& include) { include = token != "skip"; });
  EXPECT_FALSE(DataEngine().TextIndexTokenFilter("T", "F", "skip"));
  EXPECT_TRUE(DataEngine().TextIndexTokenFilter("T", "F", "keep"));

  int inits = 0;
  Instance().SetOnCryptoInit([&](TNORVIKEngineInstance&, const void*, int32_t) {
    ++inits;
    return std::make_unique<TBlowfishState>();
  });
  uint8_t key[16] = {};
  EXPECT_NE(DataEngine().CryptoInit(key, 16), nullptr);
  EXPECT_EQ(inits, 1);
  Instance().Initialize();  // clears the handlers and with them the hooks
  // Without the filter "skip" is kept, the text comes back unchanged, and the crypto count stays
  // at 1.
  EXPECT_TRUE(DataEngine().TextIndexTokenFilter("T", "F", "skip"));
  EXPECT_EQ(DataEngine().TextIndexFilter("T", "F", "words", filtered), "words");
  DataEngine().CryptoInit(key, 16);
  EXPECT_EQ(inits, 1);
}

}  // namespace
}  // namespace norvik
