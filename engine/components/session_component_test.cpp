// Session and database components: starting and stopping, names, settings, passwords,
// databases by name, transactions, backup, and the life cycle in every order a program uses.

#include "engine/components/session_component.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/components/field_type_maps.h"
#include "engine/components/table_component.h"
#include "engine/library/safe_object.h"
#include "engine/storage/engine_instance.h"
#include "platform/data/data_errors.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TCursorHoldingDataSet;

// Fixture of the session and database tests. It keeps raw pointers to components that Form owns,
// so a test that never deletes them leaves the freeing to Form. A test that deletes one itself
// must not use the pointer again until it is reassigned.
class SessionTest : public TComponentsTest {
 protected:
  // A session "S1" and a database "Db" on the test's directory, both owned by Form.
  void MakeLocal() {
    session = new TNORVIKSession(&form);
    session->SetName("Session");
    session->SetSessionName("S1");
    database = new TNORVIKDatabase(&form);
    database->SetSessionName("S1");
    database->SetDatabaseName("Db");
    database->SetDirectory(Path());
  }

  // Members are destroyed in reverse order, so declaring the log above Form keeps it alive while
  // Form frees components whose handlers still append to it.
  std::vector<std::string> log;  // outlives the components whose events write it
  TComponent form;
  // Both stay null until MakeLocal runs; a test that skips it makes its own components.
  TNORVIKSession* session = nullptr;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(SessionTest, StartingASessionStartsTheEngineAndTheDefaultSession) {
  MakeLocal();
  // The handler reads the engine's state at the moment of the event, so the log proves the engine
  // was already running when OnStartup ran.
  session->OnStartup = [&](TNORVIKSession& s) {
    log.push_back("startup, engine " + std::string(Engine().GetActive() ? "on" : "off"));
  };
  session->OnShutdown = [&](TNORVIKSession&) { log.push_back("shutdown"); };
  session->Open();
  EXPECT_TRUE(Engine().GetActive());
  EXPECT_TRUE(DefaultNORVIKSession().GetActive());
  ASSERT_NE(session->GetHandle(), nullptr);
  // The engine session's name is the session name, "_" and the session number. The number stays at
  // its initial -1 because no automatic name was asked for, hence "S1_-1".
  EXPECT_EQ(session->GetHandle()->GetName(), "S1_-1");
  EXPECT_EQ(DefaultNORVIKSession().GetHandle()->GetName(), "Default_-1");
  session->Close();
  EXPECT_TRUE(DefaultNORVIKSession().GetActive());  // the default session stays
  // Compared before Handle starts the session again, because a second start runs OnStartup once
  // more and would add a third entry.
  EXPECT_EQ(log, (std::vector<std::string>{"startup, engine on", "shutdown"}));
  TDataSession* started = session->Handle();  // starts it again
  EXPECT_NE(started, nullptr);
  EXPECT_EQ(started, session->GetHandle());
}

TEST_F(SessionTest, NamesAreRequiredUniqueAndFixedWhileActive) {
  // Sessions without an owner live on the stack here and are freed when the test ends, Other
  // before Unnamed.
  TNORVIKSession unnamed(nullptr);
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), "Session name is missing");
  EXPECT_FALSE(unnamed.GetActive());
  unnamed.SetSessionName("One");
  TNORVIKSession other(nullptr);
  // "ONE" clashes with "One": names are compared without regard to case, and the message quotes
  // the refused spelling, not the existing one.
  EXPECT_EQ(ErrorOf([&] { other.SetSessionName("ONE"); }), "Session name 'ONE' already exists");
  other.SetSessionName("Two");
  // Only an active session refuses a new name or type, so the session must be open before the next
  // two checks.
  other.Open();
  EXPECT_EQ(ErrorOf([&] { other.SetSessionName("Three"); }),
            "Cannot perform this operation on an active session");
  EXPECT_THROW(other.SetSessionType(stRemote), EDatabaseError);
}

TEST_F(SessionTest, AutomaticNamesComeFromTheComponentAndANumber) {
  TComponent form1;
  auto* s1 = new TNORVIKSession(&form1);
  s1->SetName("Session1");
  // Made before the automatic name is turned on, so this database can only get its session name by
  // the session passing it on to its owner's components.
  auto* db1 = new TNORVIKDatabase(&form1);
  s1->SetAutoSessionName(true);
  // The engine instance's first number is 0 and the name uses it plus 1: "Session1", "_", 1.
  EXPECT_EQ(s1->GetSessionName(), "Session1_1");
  EXPECT_EQ(db1->GetSessionName(), "Session1_1");  // the owner's database follows
  // An owner with an automatic session takes no further session, so the constructor itself throws
  // and no component results.
  EXPECT_EQ(ErrorOf([&] { new TNORVIKSession(&form1); }), "This auto-session already exists");
  auto* db2 = new TNORVIKDatabase(&form1);  // made after: joins the automatic session
  EXPECT_EQ(db2->Session(), s1);
  EXPECT_EQ(ErrorOf([&] { s1->SetSessionName("X"); }),
            "Session1: Cannot perform this operation on the active auto-session");
  // Renaming the component rebuilds the automatic name but keeps the number, so "Session1_1"
  // becomes "Renamed_1".
  s1->SetName("Renamed");
  EXPECT_EQ(s1->GetSessionName(), "Renamed_1");

  TComponent form2;
  auto* s2 = new TNORVIKSession(&form2);
  s2->SetName("Session2");
  s2->SetAutoSessionName(true);
  // Numbers run across the engine instance, not per owner: the second automatic session holds
  // number 1, which gives 2 in the name.
  EXPECT_EQ(s2->GetSessionName(), "Session2_2");
  s1->Open();
  // Here both forms of the number meet: the session name "Renamed_1" already holds 0 plus 1, and
  // the engine session adds "_" and the plain 0.
  EXPECT_EQ(s1->GetHandle()->GetName(), "Renamed_1_0");
  // A second session in an owner that already has one can't become automatic.
  TComponent form3;
  // Neither session is automatic yet, so both constructors succeed and the refusal comes from
  // SetAutoSessionName instead.
  new TNORVIKSession(&form3);
  auto* second = new TNORVIKSession(&form3);
  EXPECT_EQ(ErrorOf([&] { second->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
}

TEST_F(SessionTest, LiveSettingsReachTheRunningEngineSession) {
  MakeLocal();
  // Set while inactive, so it is kept and handed to the engine session at the start; the settings
  // after Open are written into the running one.
  session->SetLockRetryCount(3);
  session->Open();
  // This reference is good only while the session stays open, because closing it gives up the
  // engine session.
  TDataSession& engineSession = *session->GetHandle();
  EXPECT_EQ(engineSession.GetLockRetries(), 3);
  session->SetLockWaitTime(7);
  session->SetLockProtocol(lpOptimistic);
  session->SetStrictChangeDetection(true);
  session->SetForceBufferFlush(true);
  session->SetProgressSteps(50);
  // A value above 100 is dropped rather than cut to 100, so the component and the engine session
  // both still hold 50.
  session->SetProgressSteps(150);  // ignored
  EXPECT_EQ(engineSession.GetLockWait(), 7);
  EXPECT_EQ(engineSession.GetLockProtocol(), lpOptimistic);
  EXPECT_TRUE(engineSession.GetStrictChangeDetection());
  EXPECT_TRUE(engineSession.GetForceBufferFlush());
  EXPECT_EQ(engineSession.GetProgress(), 50);
  EXPECT_EQ(session->GetProgressSteps(), 50);
  TRemoteSessionSettings remote = session->GetRemoteSettings();
  // Both values lie below their minimum and are raised, not refused: 10 becomes 60 for the
  // time-out and 30 for the ping interval.
  remote.TimeOut = 10;
  remote.PingInterval = 10;
  session->SetRemoteSettings(remote);
  EXPECT_EQ(session->GetRemoteSettings().TimeOut, 60);
  EXPECT_EQ(session->GetRemoteSettings().PingInterval, 30);
  // The address may change only while the session is inactive. That holds for a local session too,
  // as this one is.
  remote.Address = "10.0.0.1";
  EXPECT_THROW(session->SetRemoteSettings(remote), EDatabaseError);
}

TEST_F(SessionTest, ARemoteSessionWithoutAChannelFailsToStartAndStaysClosed) {
  MakeLocal();
  session->SetSessionType(stRemote);
  EXPECT_THROW(session->Open(), ENORVIKEngineError);
  EXPECT_FALSE(session->GetActive());
  // The failed start leaves no engine session of its own behind; the one counted is the default
  // session, which was started first.
  EXPECT_EQ(DataEngine().GetDataSessionCount(), 1u);  // only the default session
  // The engine is stopped before its type changes, and the next Open starts it again as a server
  // engine.
  Engine().SetActive(false);
  Engine().SetEngineType(etServer);
  // The prefix is the component name "Session", not the session name "S1".
  EXPECT_EQ(ErrorOf([&] { session->Open(); }),
            "Session: Cannot activate a remote session with the server engine");
}

TEST_F(SessionTest, PasswordsNeedAnActiveSessionAndTheHookAsksTheEvent) {
  MakeLocal();
  EXPECT_EQ(ErrorOf([&] { session->AddPassword("secret"); }),
            "Session: Cannot perform this operation on an inactive session");
  session->Open();
  session->AddPassword("secret");
  EXPECT_TRUE(session->GetHandle()->CheckForPassword("secret"));
  session->RemovePassword("secret");
  EXPECT_FALSE(session->GetHandle()->CheckForPassword("secret"));
  EXPECT_FALSE(session->GetHandle()->AskForPassword());  // no handler, no dialog
  // The handler adds the password itself through the sender; continueTrying only becomes the
  // answer that AskForPassword returns.
  session->OnPassword = [](TNORVIKSession& s, bool& continueTrying) {
    s.AddPassword("given");
    continueTrying = true;
  };
  EXPECT_TRUE(session->GetHandle()->AskForPassword());
  EXPECT_TRUE(session->GetHandle()->CheckForPassword("given"));
  session->RemoveAllPasswords();
  EXPECT_EQ(session->GetHandle()->GetPasswordCount(), 0u);
}

TEST_F(SessionTest, DatabaseNamesAndClosedOnlySettings) {
  MakeLocal();
  // The message shows a slash where the name had a backslash, so the separators are converted
  // before the name is refused.
  EXPECT_EQ(ErrorOf([&] { database->SetDatabaseName("C:\\Data"); }),
            "Database name 'C:/Data' is not valid");
  database->Open();
  EXPECT_TRUE(session->GetActive());  // connecting starts the session
  // The engine's directory ends in a slash, while the component's own Directory property has none.
  EXPECT_EQ(database->Handle()->GetDirectory(), Path() + "/");
  EXPECT_EQ(ErrorOf([&] { database->SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  EXPECT_THROW(database->SetKeepTablesOpen(true), EDatabaseError);
  EXPECT_THROW(database->SetDirectory("/elsewhere"), EDatabaseError);
  // Closed here because SetDirectory further down throws on an open database.
  database->Close();
  // The existing "Db" is closed by now and spelled differently, yet "db" still clashes with it.
  auto* clash = new TNORVIKDatabase(session);
  EXPECT_EQ(ErrorOf([&] { clash->SetDatabaseName("db"); }), "Database name 'db' already exists");
  // Owned by the session but on the stack: it leaves its owner when the test ends, before Form
  // frees the session.
  TNORVIKDatabase unnamed(session);
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), "Database name is missing");
  database->SetDirectory(Path() + "///");
  EXPECT_EQ(database->GetDirectory(), Path());
}

TEST_F(SessionTest, OpenDatabaseMakesTemporaryDatabasesForUnknownNames) {
  MakeLocal();
  session->Open();
  TNORVIKDatabase* named = session->OpenDatabase("db");  // the component of that name
  EXPECT_EQ(named, database);
  EXPECT_TRUE(database->Connected());
  // The count falls from 1 to 0, but this database keeps its connection and so stays open.
  session->CloseDatabase(named);
  EXPECT_TRUE(database->Connected());  // keeps its connection

  TNORVIKDatabase* temporary = session->OpenDatabase(Path() + "/");
  EXPECT_TRUE(temporary->GetTemporary());
  EXPECT_EQ(temporary->GetDatabaseName(), Path() + "/");
  EXPECT_EQ(temporary->GetDirectory(), Path());
  // A second open of the same name returns the same component and raises its count to 2, which is
  // why two CloseDatabase calls follow.
  EXPECT_EQ(session->OpenDatabase(Path() + "/"), temporary);
  std::vector<std::string> names;
  session->GetDatabaseNames(names);
  // Temporary databases are left out of the names, although DatabaseCount includes them.
  EXPECT_EQ(names, (std::vector<std::string>{"Db"}));
  session->CloseDatabase(temporary);
  session->CloseDatabase(temporary);
  EXPECT_EQ(session->DatabaseCount(), 2);  // kept: KeepConnections is on
  // Frees the temporary database, whose count is 0, so the pointer to it must not be used after
  // this.
  session->DropConnections();
  EXPECT_EQ(session->DatabaseCount(), 1);

  session->SetKeepConnections(false);
  TNORVIKDatabase* passing = session->OpenDatabase("Memory");
  EXPECT_TRUE(passing->Handle()->GetInMemory());
  session->CloseDatabase(passing);  // freed at once
  EXPECT_EQ(session->DatabaseCount(), 1);

  CreatePeople(*database, "People");
  // The list still holds "Db" from the earlier call; the exact comparison shows that it is
  // replaced, not added to.
  session->GetTableNames("Db", names);
  EXPECT_EQ(names, (std::vector<std::string>{"People"}));
}

TEST_F(SessionTest, TransactionsRunTheirEventsAroundTheWork) {
  MakeLocal();
  // OnStartTransaction runs before the transaction begins and OnCommit after it has ended, so both
  // log "no".
  database->OnStartTransaction = [&](TNORVIKDatabase& db) {
    log.push_back(std::string("start, in transaction ") + (db.InTransaction() ? "yes" : "no"));
  };
  database->OnCommit = [&](TNORVIKDatabase& db) {
    log.push_back(std::string("commit, in transaction ") + (db.InTransaction() ? "yes" : "no"));
  };
  database->OnRollback = [&](TNORVIKDatabase&) { log.push_back("rollback"); };
  EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }),
            "Cannot perform this operation on a closed database");
  database->Open();
  CreatePeople(*database, "People");
  database->StartTransaction();
  EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }),
            "Database 'Db' already has an active transaction");
  InsertPerson(*database, "People", 1, "kept");
  database->Commit();
  database->StartTransaction({"People"});
  InsertPerson(*database, "People", 2, "dropped");
  database->Rollback();
  EXPECT_EQ(ErrorOf([&] { database->Rollback(); }), "Database 'Db' has no active transaction");
  EXPECT_EQ(RecordCount(*database, "People"), 1);
  // StartTransaction was called four times and Rollback twice, but only two starts and one
  // rollback are logged: a refused call runs no event.
  EXPECT_EQ(log, (std::vector<std::string>{"start, in transaction no", "commit, in transaction no",
                                           "start, in transaction no", "rollback"}));
}

TEST_F(SessionTest, BackupAndRestoreReportThroughTheirEvents) {
  MakeLocal();
  database->Open();
  CreatePeople(*database, "People");
  InsertPerson(*database, "People", 1, "one");
  database->OnBackupProgress = [&](TNORVIKDatabase&, const std::string& step, uint16_t) {
    log.push_back("progress " + step);
  };
  database->OnBackupLog = [&](TNORVIKDatabase&, const std::string&) { log.push_back("log"); };
  const std::string backup = Path() + "/people.bak";
  EXPECT_TRUE(database->Backup(backup, "all people", 6, {"People"}));
  EXPECT_FALSE(log.empty());
  std::string description;
  TDateTime when = 0;
  std::vector<std::string> tables;
  EXPECT_TRUE(database->BackupInfo(backup, description, when, tables));
  EXPECT_EQ(description, "all people");
  EXPECT_EQ(tables, (std::vector<std::string>{"People"}));
  // Added after the backup, so a count of 1 after Restore proves that the table went back to its
  // saved contents.
  InsertPerson(*database, "People", 2, "two");
  int restoreLines = 0;
  database->OnRestoreLog = [&](TNORVIKDatabase&, const std::string&) { ++restoreLines; };
  EXPECT_TRUE(database->Restore(backup, {"People"}));
  EXPECT_GT(restoreLines, 0);
  EXPECT_EQ(RecordCount(*database, "People"), 1);
  // A failure is a false answer and a log line.
  log.clear();
  EXPECT_FALSE(database->Backup(Path() + "/missing/dir/x.bak", "", 0, {"People"}));
  EXPECT_FALSE(log.empty());
}

// --- Life cycle -------------------------------------------------------------------------------

TEST_F(SessionTest, ClosingASessionClosesItsDatasetsFirstAndLeavesNoHandles) {
  MakeLocal();
  database->Open();
  CreatePeople(*database, "People");
  CreatePeople(*database, "Others");
  database->BeforeDisconnect = [&](TCustomConnection&) { log.push_back("before disconnect"); };
  database->AfterDisconnect = [&](TCustomConnection&) { log.push_back("after disconnect"); };
  TCursorHoldingDataSet people(*database, "People", &log);
  TCursorHoldingDataSet others(*database, "Others", &log);
  people.Open();
  others.Open();
  // The handles are kept as plain numbers because the objects behind them are gone after Close;
  // IsObject can still be asked about a number.
  const uint32_t cursorHandle = people.Cursor()->Handle();
  const uint32_t directoryHandle = database->Handle()->Handle();
  EXPECT_EQ(database->DataSetCount(), 2);
  session->Close();
  // Datasets close between the two database events, last opened first.
  EXPECT_EQ(log, (std::vector<std::string>{"before disconnect", "close Others", "close People",
                                           "after disconnect"}));
  EXPECT_FALSE(people.Active());
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(TSafeObject::IsObject(cursorHandle));
  EXPECT_FALSE(TSafeObject::IsObject(directoryHandle));
  // And back.
  people.Open();
  EXPECT_TRUE(session->GetActive());
  EXPECT_TRUE(database->Connected());
}

TEST_F(SessionTest, StoppingTheEngineClosesEverySessionAndDatabase) {
  MakeLocal();
  database->Open();
  CreatePeople(*database, "People");
  TCursorHoldingDataSet people(*database, "People", nullptr);
  people.Open();
  Engine().SetActive(false);
  EXPECT_FALSE(people.Active());
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(session->GetActive());
  EXPECT_FALSE(DefaultNORVIKSession().GetActive());
  // Stopping the engine ends the default session too, unlike closing a single session, which
  // leaves it running.
  EXPECT_EQ(DataEngine().GetDataSessionCount(), 0u);
  database->Open();
  EXPECT_TRUE(Engine().GetActive());
}

TEST_F(SessionTest, FreeingInEveryOrder) {
  // Database first, then session.
  MakeLocal();
  database->Open();
  delete database;
  EXPECT_EQ(session->DatabaseCount(), 0);
  // Freeing an open database component also removes its directory from the engine session, which
  // itself keeps running.
  EXPECT_EQ(session->GetHandle()->GetDataDirectoryCount(), 0u);
  delete session;

  // Session first: a database owned elsewhere closes and forgets it.
  TComponent other;
  session = new TNORVIKSession(&form);
  session->SetSessionName("S2");
  database = new TNORVIKDatabase(&other);
  database->SetSessionName("S2");
  database->SetDatabaseName("Db2");
  database->SetDirectory(Path());
  database->Open();
  EXPECT_EQ(database->Session(), session);
  delete session;
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->Session(), nullptr);
  EXPECT_EQ(database->GetSessionName(), "");
  // The session name was emptied when its session went, and an empty name leads to the default
  // session.
  database->Open();  // falls back to the default session
  EXPECT_EQ(database->Session(), &DefaultNORVIKSession());
  delete database;

  // The owner of both, with a dataset open.
  {
    TComponent owner;
    auto* s = new TNORVIKSession(&owner);
    s->SetSessionName("S3");
    auto* db = new TNORVIKDatabase(&owner);
    db->SetSessionName("S3");
    db->SetDatabaseName("Db3");
    db->SetDirectory(Path());
    db->Open();
    CreatePeople(*db, "People");
    auto people = std::make_unique<TCursorHoldingDataSet>(*db, "People", nullptr);
    people->Open();
    // The dataset belongs to no owner, so it is freed here while still open; it must take itself
    // off the database's list, or the database would later close a freed object.
    people.reset();
    EXPECT_EQ(db->DataSetCount(), 0);
  }
  EXPECT_EQ(Engine().FindSession("S3"), nullptr);
  EXPECT_EQ(DataEngine().GetDataSessionCount(), 1u);  // the default session only
}

// A table of the in-memory database that no component names: the session makes a temporary
// database for it, which goes when the session stops, whether the session is closed, freed, or
// freed by its owner (which first tells its components, the session's own among them, that the
// session goes), and whether the table is still open or not.
TEST_F(SessionTest, ADatabaseTheSessionMadeGoesWithItInEveryOrder) {
  enum TEnd { Closed, Freed, FreedWithItsOwner };
  int made = 0;
  for (const bool tableOpen : {false, true}) {
    // Two table states times three endings give six runs; the trace names the failing one, with
    // Closed printed as 0.
    for (const TEnd end : {Closed, Freed, FreedWithItsOwner}) {
      SCOPED_TRACE(std::string(tableOpen ? "open" : "closed") + " table, end " +
                   std::to_string(end));
      auto owner = std::make_unique<TComponent>();
      // A database of the owner made before the session hears of the session's end first.
      auto* first = new TNORVIKDatabase(owner.get());
      auto* memorySession = new TNORVIKSession(owner.get());
      memorySession->SetAutoSessionName(true);
      // A copy, not a reference: it is still needed after the session that held the name has been
      // freed.
      const std::string sessionName = memorySession->GetSessionName();
      first->SetSessionName(sessionName);
      first->SetDatabaseName("Db");
      first->SetDirectory(Path());
      first->Open();
      // The table has no owner, so it survives the end of the session and can still be asked
      // whether it is active.
      auto table = std::make_unique<TNORVIKTable>();
      table->SetSessionName(sessionName);
      table->SetDatabaseName("Memory");
      // The in-memory database lives as long as the engine: a table of its own each time.
      table->SetTableName("Branch" + std::to_string(++made));
      TDecodedField field;
      field.Name = "SubID";
      field.DataType = ftInteger;
      table->FieldDefs().Add(field);
      table->CreateTable();
      table->Open();
      table->Append();
      table->FieldByName("SubID")->SetAsInteger(7);
      table->Post();
      TNORVIKDatabase* temporary = memorySession->FindDatabase("Memory");
      ASSERT_NE(temporary, nullptr);
      EXPECT_TRUE(temporary->GetTemporary());
      // KeepConnections is on by default, so the temporary database stays after its table closes
      // and the session still has it to remove.
      if (!tableOpen) table->Close();
      if (end == Closed) {
        memorySession->Close();
        EXPECT_EQ(memorySession->DatabaseCount(), 1);  // only the named one stays
        EXPECT_FALSE(first->Connected());
      } else if (end == Freed) {
        delete memorySession;
        EXPECT_EQ(Engine().FindSession(sessionName), nullptr);
        EXPECT_FALSE(first->Connected());
      } else {
        // Frees the first database and the session together, so this branch touches neither
        // pointer and asks the engine by name instead.
        owner.reset();
        EXPECT_EQ(Engine().FindSession(sessionName), nullptr);
      }
      EXPECT_FALSE(table->Active());
      table.reset();
      // Does nothing in the third case, where the owner is already gone; in the other two it frees
      // what is left before the sessions are counted.
      owner.reset();
      EXPECT_EQ(DataEngine().GetDataSessionCount(), 1u);  // the default session only
    }
  }
}

}  // namespace
}  // namespace norvik
