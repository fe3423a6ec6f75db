// The engine instance and engine components: defaults, the rules of the settings, activity,
// the session list and numbers, and the text helpers.

#include "engine/components/engine_component.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/components/rights_sets.h"
#include "engine/library/convert_error.h"
#include "engine/storage/engine_instance.h"
#include "platform/data/data_errors.h"

namespace norvik {
namespace {

using testing::TComponentsTest;

// An empty subclass of the shared fixture, so these tests run under a suite name of their own
// while set-up and tear-down stay in TComponentsTest.
class EngineComponentTest : public TComponentsTest {};

// Runs the call and returns the message of the std::exception it throws, or an empty string when
// it returns normally. Comparing the result with an expected message therefore also fails when
// nothing was thrown. An exception of another kind passes through to the test framework.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST_F(EngineComponentTest, DefaultsAreTheEngineObjectsAndStaySettings) {
  TNORVIKEngine& engine = Engine();
  EXPECT_EQ(engine.EngineVersion(), "4.31 Build 3");
  EXPECT_EQ(engine.GetEngineType(), etClient);
  EXPECT_EQ(engine.GetEngineSignature(), "DLDOOU_BRK");
  EXPECT_EQ(engine.GetLockFileName(), "norvik.lck");
  EXPECT_TRUE(engine.GetFilterRecordCounts());
  EXPECT_EQ(engine.GetMaxTableDataBufferSize(), 32768);
  EXPECT_EQ(engine.GetMaxTableIndexBufferSize(), 65536);
  EXPECT_EQ(engine.GetMaxTableBlobBufferCount(), 8192);
  EXPECT_EQ(engine.GetExtension(TNORVIKEngineInstance::exData), ".dat");
  EXPECT_EQ(engine.GetExtension(TNORVIKEngineInstance::exBlobBackup), ".bbk");
  EXPECT_EQ(engine.GetExtension(TNORVIKEngineInstance::exIndexUpgrade), ".iup");
  EXPECT_EQ(engine.GetExtension(TNORVIKEngineInstance::exBlobTemp), ".blb");
  EXPECT_EQ(engine.GetTableFilterIndexThreshhold(), 1);
  EXPECT_EQ(engine.GetTableReadLockWaitTime(), 3);
  EXPECT_EQ(engine.GetTableTransLockRetryCount(), 32768);
  EXPECT_EQ(engine.GetTableMaxReadLockCount(), 100);
  const TNORVIKEngineInstance::TServerSettings& server = engine.GetServerSettings();
  EXPECT_EQ(server.Name, "ZUVADI");
  EXPECT_EQ(server.MainPort, 12005);
  EXPECT_EQ(server.AdminPort, 12006);
  EXPECT_EQ(server.ConfigFileName, "zuvadi.scf");
  // The passwords default to the engine object's setting, which holds no built-in password.
  EXPECT_EQ(server.EncryptionPassword, DataEngine().FDefaultEncryptionPassword);
  EXPECT_EQ(server.ConfigPassword, "");
  EXPECT_EQ(DefaultNORVIKSession().GetRemoteSettings().EncryptPassword, "");
}

TEST_F(EngineComponentTest, SettersApplyTheirRulesAndWriteTheEngineObject) {
  TNORVIKEngine& engine = Engine();
  // 1000 lies below the floor of 32768 for this buffer, so the setter raises it instead of
  // refusing it.
  engine.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine.GetMaxTableIndexBufferSize(), 32768);
  // The count has a floor of 32, and the raised value must reach the engine object as well, not
  // just the instance's copy.
  engine.SetMaxTableBlobBufferCount(5);
  EXPECT_EQ(engine.GetMaxTableBlobBufferCount(), 32);
  EXPECT_EQ(DataEngine().FMaxBlobBufferCount, 32);
  engine.SetTableFilterIndexThreshhold(40);
  // 150 is above the limit of 100. The setter falls back to the stored 40 and does not clamp to
  // 100, which is why 40 is set first: it tells the two outcomes apart.
  engine.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(engine.GetTableFilterIndexThreshhold(), 40);
  EXPECT_EQ(DataEngine().FFilterIndexThreshhold, 40);
  // Zero is dropped without an error, so the default of 100 is still there.
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.GetTableMaxReadLockCount(), 100);
  // The missing leading dot is added here, while the later ".dat" already has one and must not
  // become "..dat".
  engine.SetExtension(TNORVIKEngineInstance::exData, "dat2");
  EXPECT_EQ(engine.GetExtension(TNORVIKEngineInstance::exData), ".dat2");
  EXPECT_EQ(DataEngine().FDataExtension, ".dat2");
  engine.SetExtension(TNORVIKEngineInstance::exData, ".dat");
  EXPECT_EQ(DataEngine().FDataExtension, ".dat");
  engine.SetExtension(TNORVIKEngineInstance::exIndex, "");  // allowed, stays empty
  EXPECT_EQ(engine.GetExtension(TNORVIKEngineInstance::exIndex), "");
  engine.SetEngineSignature("OTHER");
  EXPECT_EQ(DataEngine().FSignature, "OTHER");
  engine.SetEngineType(etServer);
  EXPECT_TRUE(DataEngine().FIsServer);
  // Initialize puts the instance and the engine object back to the defaults together.
  EngineInstance().Initialize();
  // These checks read the engine object directly. Initialize writes to it only while the engine is
  // off, so the test must not start the engine before this point.
  EXPECT_EQ(DataEngine().FSignature, "DLDOOU_BRK");
  EXPECT_FALSE(DataEngine().FIsServer);
  EXPECT_EQ(DataEngine().FIndexExtension, ".idx");
  EXPECT_EQ(DataEngine().FFilterIndexThreshhold, 1);
}

TEST_F(EngineComponentTest, GuardedSettingsAreRefusedWhileActive) {
  TNORVIKEngine& engine = Engine();
  engine.SetActive(true);
  EXPECT_TRUE(engine.GetActive());
  // Setting the value already held must pass while the engine runs. An exception here would fail
  // the test.
  engine.SetEngineSignature("DLDOOU_BRK");  // the current value again
  EXPECT_EQ(ErrorOf([&] { engine.SetEngineSignature("X"); }),
            "Cannot perform this operation when the engine is active");
  // The refused call must leave the old value behind, so the check has to come before the
  // assignment.
  EXPECT_EQ(engine.GetEngineSignature(), "DLDOOU_BRK");
  EXPECT_THROW(engine.SetTableReadLockWaitTime(9), EDatabaseError);
  EXPECT_THROW(engine.SetExtension(TNORVIKEngineInstance::exBlob, ".b"), EDatabaseError);
  // A copy, not a reference: changing MainPort below must not alter the instance's own settings,
  // or the comparison in the setter would find no difference.
  TNORVIKEngineInstance::TServerSettings server = engine.GetServerSettings();
  // Identical settings return before the activity check. Once a single field differs, as MainPort
  // does next, the same call throws.
  engine.SetServerSettings(server);
  server.MainPort = 1;
  EXPECT_THROW(engine.SetServerSettings(server), EDatabaseError);
  engine.SetFilterRecordCounts(false);  // not guarded
  EXPECT_FALSE(engine.GetFilterRecordCounts());
  EngineInstance().CheckActive();
  engine.SetActive(false);
  EXPECT_EQ(ErrorOf([] { EngineInstance().CheckActive(); }),
            "Cannot perform this operation when the engine is not active");
}

TEST_F(EngineComponentTest, SettingsMadeThroughOneComponentAreSeenThroughAnother) {
  // Two components over one instance: what either sets must be visible through the other and in
  // the engine object.
  auto second = std::make_unique<TNORVIKEngine>(nullptr);
  second->SetTableReadLockWaitTime(7);
  EXPECT_EQ(Engine().GetTableReadLockWaitTime(), 7);
  EXPECT_EQ(DataEngine().FReadLockWaitTime, 7);
  Engine().SetLockFileName("other.lck");
  EXPECT_EQ(second->GetLockFileName(), "other.lck");
  // Comparing addresses proves that both components share one object, not two objects with equal
  // values.
  EXPECT_EQ(&second->Instance(), &EngineInstance());
  // Freeing the second keeps the engine running; stopping it through any one stops it.
  second->SetActive(true);
  DefaultNORVIKSession().Open();
  second.reset();
  EXPECT_TRUE(Engine().GetActive());
  EXPECT_TRUE(DefaultNORVIKSession().GetActive());
  TNORVIKEngine third(nullptr);
  // This component never started anything itself, yet stopping through it reaches the shared
  // instance, which also closes the open default session.
  third.SetActive(false);
  EXPECT_FALSE(Engine().GetActive());
  EXPECT_FALSE(DefaultNORVIKSession().GetActive());
}

TEST_F(EngineComponentTest, ActivationRunsItsEventsOnceAndInOrder) {
  std::vector<std::string> log;
  TNORVIKEngineInstance& instance = EngineInstance();
  instance.OnStartup = [&](TNORVIKEngineInstance& sender) {
    EXPECT_EQ(&sender, &instance);
    // Reading FInitialized inside the handler records the order: OnStartup runs before the engine
    // object is initialised, so "off" is expected.
    log.push_back(std::string("startup, engine ") + (DataEngine().FInitialized ? "on" : "off"));
  };
  instance.OnShutdown = [&](TNORVIKEngineInstance&) {
    // On the way down the sessions are closed before the handler runs, so the default session must
    // already read "closed".
    log.push_back(std::string("shutdown, default ") +
                  (DefaultNORVIKSession().GetActive() ? "open" : "closed"));
  };
  DefaultNORVIKSession().Open();
  // If opening the session has already started the engine, this call finds the state unchanged and
  // returns early. Either way the log may hold one startup entry.
  Engine().SetActive(true);
  Engine().SetActive(false);
  // Comparing the whole vector pins the order and also the number of calls; a handler that ran
  // twice would add an entry.
  EXPECT_EQ(log, (std::vector<std::string>{"startup, engine off", "shutdown, default closed"}));
  // A failing start leaves the engine off.
  instance.OnStartup = [](TNORVIKEngineInstance&) { throw EDatabaseError("no"); };
  EXPECT_THROW(Engine().SetActive(true), EDatabaseError);
  EXPECT_FALSE(Engine().GetActive());
}

TEST_F(EngineComponentTest, InitializeClearsEveryEventButStartupAndShutdown) {
  TNORVIKEngineInstance& instance = EngineInstance();
  instance.OnStartup = [](TNORVIKEngineInstance&) {};
  instance.OnShutdown = [](TNORVIKEngineInstance&) {};
  // One trigger and one callback set through a setter stand for the two ways in which Initialize
  // clears handlers: direct assignment and the SetOn methods.
  instance.BeforeInsertTrigger = [](TNORVIKEngineInstance&, TNORVIKSession&, TNORVIKDatabase&,
                                    const std::string&, TNORVIKRecord&) {};
  instance.SetOnCompress(
      [](TNORVIKEngineInstance&, const void*, int32_t, uint8_t) { return std::vector<uint8_t>{}; });
  instance.Initialize();
  EXPECT_TRUE(instance.OnStartup);
  EXPECT_TRUE(instance.OnShutdown);
  EXPECT_FALSE(instance.BeforeInsertTrigger);
  EXPECT_FALSE(instance.GetOnCompress());
}

TEST_F(EngineComponentTest, LoadingRecordsActiveUntilLoaded) {
  TNORVIKEngine engine(nullptr);
  // Between BeginLoading and EndLoading a request to activate is held back. GetActive stays false
  // until EndLoading carries the request out.
  engine.BeginLoading();
  engine.SetActive(true);
  EXPECT_FALSE(engine.GetActive());
  engine.EndLoading();
  EXPECT_TRUE(engine.GetActive());
}

TEST_F(EngineComponentTest, SessionListAndNumbers) {
  TNORVIKEngineInstance& instance = EngineInstance();
  // An empty name means the default session in both lookups, so neither returns null or throws for
  // it.
  EXPECT_EQ(instance.FindSession(""), &DefaultNORVIKSession());
  EXPECT_EQ(instance.GetSessionByName(""), &DefaultNORVIKSession());
  EXPECT_EQ(instance.FindSession("DEFAULT"), &DefaultNORVIKSession());
  EXPECT_EQ(ErrorOf([&] { instance.GetSessionByName("nosuch"); }),
            "Session name 'nosuch' is not valid");
  // The numbers are compared with one another and not with fixed values, since sessions made
  // earlier may already hold some.
  const int32_t a = instance.GetSessionNumber();
  const int32_t b = instance.GetSessionNumber();
  const int32_t c = instance.GetSessionNumber();
  // The lowest free number is handed out next. If the three were 0, 1 and 2, giving back 1 makes
  // the next call return 1 again. The -1 is out of range and must change nothing.
  instance.PutSessionNumber(b);
  instance.PutSessionNumber(-1);
  EXPECT_EQ(instance.GetSessionNumber(), b);
  // b was taken a second time just above, so all three are in use and go back here.
  for (int32_t n : {a, b, c}) instance.PutSessionNumber(n);

  // No session has this name yet, so OpenSession creates one and opens it. The lookup below uses
  // another case on purpose.
  TNORVIKSession* made = Engine().OpenSession("Adhoc");
  EXPECT_TRUE(made->GetActive());
  EXPECT_EQ(Engine().FindSession("adhoc"), made);
  std::vector<std::string> names;
  Engine().GetSessionNames(names);
  // Names come in the order in which the sessions joined the list, which puts the new one last.
  EXPECT_EQ(names.front(), "Default");
  EXPECT_EQ(names.back(), "Adhoc");
  // The session was made without an owner, so the test deletes it. Deletion must also take it off
  // the list, or the next lookup would meet a dangling pointer.
  delete made;
  EXPECT_EQ(Engine().FindSession("Adhoc"), nullptr);
}

TEST_F(EngineComponentTest, TextHelpersWriteAndReadSqlLiterals) {
  EXPECT_EQ(TNORVIKEngine::QuotedSQLStr("O'Brien"), "'O''Brien'");
  // Control characters are written outside the quotes as # and their code. The literal closes and
  // reopens around each, which leaves the empty '' between #13 and #10.
  EXPECT_EQ(TNORVIKEngine::QuotedSQLStr("a\r\nb"), "'a'+#13+''+#10+'b'");
  EXPECT_EQ(TNORVIKEngine::QuotedSQLStr(""), "''");
  // TDateTime counts days from 30 December 1899, and day 39877 is 5 March 2009.
  EXPECT_EQ(TNORVIKEngine::DateToAnsiStr(39877.0), "2009-03-05");
  // The time is the fraction of a day: 13 hours of 24 plus 5 minutes of 1440, or 13:05.
  const TDateTime afternoon = 13.0 / 24 + 5.0 / 1440;
  EXPECT_EQ(TNORVIKEngine::TimeToAnsiStr(afternoon, false), "01:05 PM");
  EXPECT_EQ(TNORVIKEngine::TimeToAnsiStr(afternoon, true), "13:05");
  EXPECT_EQ(TNORVIKEngine::DateTimeToAnsiStr(39877.0 + afternoon, true), "2009-03-05 13:05");
  // 12 AM is hour 0, so the result is 15 minutes past midnight and not a quarter past noon.
  EXPECT_DOUBLE_EQ(TNORVIKEngine::AnsiStrToTime("12:15 AM"), 15.0 / 1440);
  EXPECT_DOUBLE_EQ(TNORVIKEngine::AnsiStrToDateTime("2009-03-05 13:05"), 39877.0 + afternoon);
  EXPECT_TRUE(TNORVIKEngine::AnsiStrToBoolean("true"));
  EXPECT_EQ(ErrorOf([] { TNORVIKEngine::AnsiStrToBoolean("yes"); }),
            "'yes' is not a valid boolean");
  EXPECT_EQ(TNORVIKEngine::FloatToAnsiStr(1.5), "1.5");
  // Currency is held as an integer scaled by 10000, so 12.5 becomes 125000.
  EXPECT_EQ(TNORVIKEngine::AnsiStrToCurr("12.5"), 125000);
  // Dates are read in year-month-day form with dashes; a slashed date is refused, not guessed at.
  EXPECT_THROW(TNORVIKEngine::AnsiStrToDate("5/3/2009"), EConvertError);
}

TEST_F(EngineComponentTest, RightsWordsAndSets) {
  // Bit 0 is drRead and bit 2 is drUpdate, so 0b101 yields those two.
  EXPECT_EQ(InternalToDatabaseRightsType(0b101), (TDatabaseRights{drRead, drUpdate}));
  EXPECT_EQ(DatabaseRightsTypeToInternal({drRestore, drInsert}), (1 << 10) | (1 << 1));
  // -1 has all bits set, but the set holds just the 11 known rights, so the way back gives 2047
  // and the unknown bits are dropped.
  EXPECT_EQ(DatabaseRightsTypeToInternal(InternalToDatabaseRightsType(-1)), (1 << 11) - 1);
  // 3 has bits 0 and 1 set, yet prExecute alone comes back.
  EXPECT_EQ(InternalToProcedureRightsType(3), TProcedureRights{prExecute});
  EXPECT_EQ(ProcedureRightsTypeToInternal({}), 0);
}

TEST_F(EngineComponentTest, WordListsAndLocalesGoThroughTheEngine) {
  Engine().SetActive(true);
  TLocaleStringList stopWords;
  std::string space, include;
  // Fills the two character strings, which the word list call below then needs as its input.
  EngineInstance().GetDefaultTextIndexParams(stopWords, space, include);
  EXPECT_EQ(stopWords.Count(), 22);
  EXPECT_NE(space.find(' '), std::string::npos);
  EXPECT_NE(include.find('a'), std::string::npos);
  TLocaleStringList words;
  EngineInstance().BuildWordList("T", "F", "one two, two", words, space, include, true, false);
  // An assertion that stops the test, because the lookup below makes sense only if the words were
  // found.
  ASSERT_EQ(words.Count(), 2);
  // With occurrences switched on, the value stored beside a word is its count: "two" appears twice
  // in the text.
  EXPECT_EQ(words.Values(words.IndexOf("two")), 2);
  EXPECT_TRUE(EngineInstance().IsValidLocaleConstant("ANSI Standard"));
  EXPECT_EQ(EngineInstance().ConvertLocaleConstantToID("ANSI Standard"), 0);
}

}  // namespace
}  // namespace norvik
