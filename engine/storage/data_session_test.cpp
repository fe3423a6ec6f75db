/*
 * Exercises a data session against its engine: listing and freeing sessions, default settings, the
 * password list, shared database objects, hooks and server callbacks. The tests work on FSession
 * and the directory behind Path(), both from the base fixture, while DataEngine() supplies the
 * engine. Use counts and list sizes build up within a test, so the expected numbers depend on the
 * order of the opens and closes before them. Where a test needs other engine settings or a full
 * reset, it makes an engine of its own.
 */
#include "engine/storage/data_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/session_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;

class Sessions : public testing::TSessionTest {};

TEST_F(Sessions, TheEngineListsItsSessionsAndFreesThemOnReset) {
  TDataEngine& engine = DataEngine();
  // Counts are compared with this starting value, because the engine may already list other
  // sessions, such as the fixture's.
  const size_t before = engine.GetDataSessionCount();
  TDataSession* second = engine.StartDataSession();
  EXPECT_EQ(engine.GetDataSessionCount(), before + 1);

  // Constructed directly and not through StartDataSession, so the engine doesn't list it. It lives
  // on the stack, so a close that deleted it would free memory the engine doesn't own.
  TDataSession stranger(&engine);
  engine.CloseDataSession(&stranger);  // not listed: left alone
  EXPECT_EQ(engine.GetDataSessionCount(), before + 1);
  engine.CloseDataSession(second);
  EXPECT_EQ(engine.GetDataSessionCount(), before);

  TDataEngine other;
  other.Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  // Both sessions are left unclosed on purpose: Reset has to free them and bring the count from 2
  // to 0.
  other.StartDataSession();
  other.StartDataSession();
  other.Reset();
  EXPECT_EQ(other.GetDataSessionCount(), 0u);
}

TEST_F(Sessions, DefaultsKeepTemporaryTablesPrivateAndTheRemotePasswordASetting) {
  EXPECT_EQ(FSession->GetLockRetries(), 15);
  EXPECT_EQ(FSession->GetLockWait(), 100);
  EXPECT_EQ(FSession->GetLockProtocol(), LOCK_PESSIMISTIC);
  EXPECT_EQ(FSession->GetProgress(), 20);
  EXPECT_FALSE(FSession->GetIsRemote());
  EXPECT_EQ(FSession->GetRemoteLocation(), "");

  // Temporary tables go to the user's own 0700 folder, never the shared temporary folder.
  const std::string privateDirectory = FSession->GetPrivateDirectory();
  EXPECT_EQ(privateDirectory, OSGetPrivateTempDirectory());
  EXPECT_NE(privateDirectory, OSGetTempDirectory());
  struct stat info;
  // lstat doesn't follow a symbolic link, so a link planted under this name would fail the
  // directory check below even if it pointed to a directory.
  ASSERT_EQ(::lstat(privateDirectory.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask keeps the nine permission bits and drops the file type, so 0700 means that group and
  // others have no access.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The remote encryption password is the engine's setting; there is no built-in one.
  const TRemoteSessionSettings& remote = FSession->GetRemoteSettings();
  EXPECT_EQ(remote.EncryptPassword, "");
  EXPECT_EQ(remote.Port, 12005);
  EXPECT_EQ(remote.Address, "127.0.0.1");
  EXPECT_EQ(remote.TimeOut, 300);
  TDataEngine engine;
  engine.FDefaultEncryptionPassword = "another secret";
  // The engine's password is set before this session is constructed. The temporary session lives
  // until the end of the full expression, so the returned settings can still be read here.
  EXPECT_EQ(TDataSession(&engine).GetRemoteSettings().EncryptPassword, "another secret");

  // Blanks around the path are trimmed and a trailing separator is added; an empty path, tried
  // next, becomes the current directory.
  FSession->SetPrivateDirectory("  " + Path() + "sub  ");
  EXPECT_EQ(FSession->GetPrivateDirectory(), Path() + "sub/");
  FSession->SetPrivateDirectory("");
  EXPECT_EQ(FSession->GetPrivateDirectory(), OSGetCurrentDirectory() + "/");
}

// The percentage is 100 divided by the number of steps, rounded down: 3 steps give 33 and 200
// steps give 0. Zero steps can't be divided by and count as 100, the same as a single step.
TEST_F(Sessions, ProgressPercent) {
  const struct {
    uint16_t Steps;
    uint16_t Percent;
  } cases[] = {{20, 5}, {0, 100}, {1, 100}, {100, 1}, {3, 33}, {200, 0}};
  for (const auto& c : cases) {
    FSession->SetProgress(c.Steps);
    EXPECT_EQ(FSession->GetProgressPercent(), c.Percent) << c.Steps << " steps";
  }
}

TEST_F(Sessions, DeletedPasswordsAreKeptForReuse) {
  // Adding a password twice keeps one entry and an empty one is ignored, so three calls leave a
  // count of 1.
  FSession->AddPassword("Secret");
  FSession->AddPassword("Secret");
  FSession->AddPassword("");
  ASSERT_EQ(FSession->GetPasswordCount(), 1u);
  TDataPassword* secret = FSession->GetDataPassword("Secret");
  ASSERT_NE(secret, nullptr);
  EXPECT_EQ(FSession->GetDataPassword("secret"), nullptr);  // case counts

  // A table's stored digest is opened by the password that wrote it, and only by it.
  const TMD5Digest stored = secret->EncryptedDigest();
  // With a second password in the list, the digest lookup has to pick the matching entry and not
  // just the only one.
  FSession->AddPassword("Other");
  EXPECT_EQ(FSession->CheckForDigest(stored), secret);

  // Deleting takes the password out of both lookups, by text and by digest, but its object stays
  // alive. That is why the pointer held in secret can still be compared after the password is
  // added again. Deleting an unknown password does nothing.
  FSession->DeletePassword("Secret");
  FSession->DeletePassword("Never added");
  EXPECT_FALSE(FSession->CheckForPassword("Secret"));
  EXPECT_EQ(FSession->CheckForDigest(stored), nullptr);
  FSession->AddPassword("Secret");
  EXPECT_EQ(FSession->GetDataPassword("Secret"), secret);  // the same object again

  FSession->DeleteAllPasswords();
  EXPECT_EQ(FSession->GetPasswordCount(), 0u);
  // Other is added back first, so Secret gets its old object by its text and not by the order of
  // adding.
  FSession->AddPassword("Other");
  FSession->AddPassword("Secret");
  EXPECT_EQ(FSession->GetDataPassword("Secret"), secret);
}

TEST_F(Sessions, ADatabaseIsSharedWithinTheSession) {
  TDataDirectory* first = FSession->OpenDataDirectory("Db", Path(), false, false, false);
  // With the last argument false the path decides: the different name and the leading blank still
  // lead to the same object, whose use count rises to 2.
  TDataDirectory* second = FSession->OpenDataDirectory("Other", " " + Path(), true, false, false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetUseCount(), 2);
  EXPECT_EQ(first->GetDirectory(), Path());
  EXPECT_EQ(first->GetProperDataDirectoryName(), FDirectory.string());

  // Compared by name too, two names of one path are two databases.
  TDataDirectory* named = FSession->OpenDataDirectory("Other", Path(), false, false, true);
  EXPECT_NE(named, first);
  // Names match without regard to case, so "DB" finds the object opened as "Db" and makes its
  // third use.
  EXPECT_EQ(FSession->OpenDataDirectory("DB", Path(), false, false, true), first);
  EXPECT_EQ(first->GetUseCount(), 3);
  EXPECT_EQ(FSession->GetDataDirectoryCount(), 2u);

  // Directories that differ in case are two directories; separators may be either.
  std::filesystem::create_directory(FDirectory / "Sub");
  std::filesystem::create_directory(FDirectory / "sub");
  TDataDirectory* upper = FSession->OpenDataDirectory("S", Path() + "Sub", false, false, false);
  EXPECT_NE(FSession->OpenDataDirectory("S", Path() + "sub", false, false, false), upper);
  EXPECT_EQ(FSession->OpenDataDirectory("S", Path() + "Sub\\", false, false, false), upper);
  // The object was opened twice, as "Sub" and as "Sub\", so it takes two closes to release it.
  FSession->CloseDataDirectory(upper, false);
  FSession->CloseDataDirectory(upper, false);

  // The in-memory database without a path and with one are two databases.
  TDataDirectory* memory = FSession->OpenDataDirectory("memory", "", false, false, false);
  TDataDirectory* memoryTemp = FSession->OpenDataDirectory("Memory", "Temp", false, false, false);
  EXPECT_NE(memory, memoryTemp);
  EXPECT_TRUE(memory->GetInMemory());
  EXPECT_EQ(memory->GetDirectory(), "");
  EXPECT_EQ(memoryTemp->GetDirectory(), "Temp/");
  EXPECT_FALSE(first->GetInMemory());

  // Two of the three uses end here, and the object must outlive them with a count of 1.
  FSession->CloseDataDirectory(first, false);
  FSession->CloseDataDirectory(first, false);
  EXPECT_EQ(first->GetUseCount(), 1);
  TDataSession other(&DataEngine());
  other.CloseDataDirectory(first, false);  // not this session's: left alone
  EXPECT_EQ(first->GetUseCount(), 1);
  // The handle is read before the last close, since that close frees the object and the pointer
  // can't be used afterwards.
  const uint32_t handle = first->Handle();
  FSession->CloseDataDirectory(first, false);
  EXPECT_FALSE(TSafeObject::IsObject(handle));
  // Left open are the one opened by name as "Other", "sub" and the two in-memory databases; first
  // and upper are gone.
  EXPECT_EQ(FSession->GetDataDirectoryCount(), 4u);
}

TEST_F(Sessions, HooksRunInsideTheEngineAndRestoreThePasswordCallback) {
  TDataEngine& engine = DataEngine();
  int asked = 0;
  FSession->SetPasswordCallback(nullptr, [&](TClientObject*) {
    ++asked;
    return false;
  });
  bool insideDuringTrigger = false;
  engine.SetTriggerCallback([&](uint8_t type, TDataSession* session, TDataDirectory*, TDataCursor*,
                                int32_t number, uint8_t*, uint8_t*) {
    EXPECT_EQ(type, TRIGGER_AFTERINSERT);
    EXPECT_EQ(number, 7);
    insideDuringTrigger = session->GetInsideEngine();
    // The hook puts a callback of its own in place for its duration.
    session->SetPasswordCallback(nullptr, [](TClientObject*) { return true; });
    EXPECT_TRUE(session->AskForPassword());
    throw std::runtime_error("trigger refused");
  });
  // The hook leaves by an exception, so the inside flag and the password callback must be restored
  // on that path too. The exception itself reaches the caller.
  EXPECT_THROW(engine.Trigger(TRIGGER_AFTERINSERT, FSession, nullptr, nullptr, 7, nullptr, nullptr),
               std::runtime_error);
  EXPECT_TRUE(insideDuringTrigger);
  EXPECT_FALSE(FSession->GetInsideEngine());
  EXPECT_FALSE(FSession->AskForPassword());  // the session's own callback again
  // The question asked inside the hook went to the hook's own callback, so the counter saw just
  // the one asked after it.
  EXPECT_EQ(asked, 1);

  // A session already inside the engine stays inside after a nested hook.
  engine.SetErrorCallback([](uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*, int32_t,
                             uint8_t*, const std::exception& e, uint8_t& response) {
    EXPECT_EQ(type, ERROR_EVENT_DELETE);
    EXPECT_STREQ(e.what(), "locked");
    response = ERROR_RESPONSE_RETRY;
  });
  // Starts at a value other than the handler's answer, so that RETRY can only have come from the
  // handler.
  uint8_t response = ERROR_RESPONSE_FAIL;
  FSession->SetInsideEngine(true);
  engine.Error(ERROR_EVENT_DELETE, FSession, nullptr, nullptr, 3, nullptr,
               std::runtime_error("locked"), response);
  EXPECT_EQ(response, ERROR_RESPONSE_RETRY);
  EXPECT_TRUE(FSession->GetInsideEngine());
  FSession->SetInsideEngine(false);

  // Without handlers nothing happens and the response stays.
  engine.SetTriggerCallback({});
  engine.SetErrorCallback({});
  response = ERROR_RESPONSE_ABORT;
  engine.Trigger(TRIGGER_BEFOREDELETE, FSession, nullptr, nullptr, 1, nullptr, nullptr);
  engine.Error(ERROR_EVENT_INSERT, FSession, nullptr, nullptr, 1, nullptr, std::runtime_error("x"),
               response);
  EXPECT_EQ(response, ERROR_RESPONSE_ABORT);
}

TEST_F(Sessions, ServerSessionsMapNamesAndCheckRightsThroughTheirCallbacks) {
  TDataEngine& engine = DataEngine();
  EXPECT_FALSE(FSession->GetIsServer());
  // A session counts as a server session only while its engine is a server and the session is
  // outside the engine; going inside turns the answer to false.
  engine.FIsServer = true;
  EXPECT_TRUE(FSession->GetIsServer());
  FSession->SetInsideEngine(true);
  EXPECT_FALSE(FSession->GetIsServer());
  FSession->SetInsideEngine(false);
  engine.FIsServer = false;

  // Without callbacks both calls leave the caller's variables as they were, so a caller must set
  // them beforehand.
  std::string path = "kept";
  int32_t rights = 5;
  FSession->DoGetPath("Sales", path);
  FSession->DoGetRights("Sales", rights);
  EXPECT_EQ(path, "kept");
  EXPECT_EQ(rights, 5);

  class TConnection : public TClientObject {};
  TConnection oldConnection, newConnection;
  std::vector<TClientObject*> seen;
  FSession->SetGetPathCallback(&oldConnection,
                               [&](TClientObject* client, const std::string& name, std::string& p) {
                                 seen.push_back(client);
                                 p = "/srv/" + name + "/";
                               });
  FSession->SetCheckRightsCallback(
      &oldConnection, [&](TClientObject* client, TDataDirectory&, TDatabaseRight right) {
        seen.push_back(client);
        if (right == RESTORE_RIGHT) throw std::runtime_error("no restore right");
      });
  FSession->DoGetPath("Sales", path);
  EXPECT_EQ(path, "/srv/Sales/");
  TDataDirectory* directory = FSession->OpenDataDirectory("Db", Path(), false, false, false);
  // Moves the callbacks registered for the old connection over to the new one; the rights checks
  // below then receive newConnection.
  FSession->CheckCallbacks(&newConnection);
  FSession->DoCheckRights(*directory, READ_RIGHT);
  EXPECT_THROW(FSession->DoCheckRights(*directory, RESTORE_RIGHT), std::runtime_error);
  // One entry for the path and two for the rights checks: the refused one is recorded before it
  // throws. Opening the directory called neither callback.
  EXPECT_EQ(seen, (std::vector<TClientObject*>{&oldConnection, &newConnection, &newConnection}));
}

TEST_F(Sessions, ARemoteSessionWithoutAChannelCannotConnect) {
  FSession->SetIsRemote(true);
  // On a remote session even adding a password needs the connection, so the failure to connect
  // surfaces from this call.
  EXPECT_EQ(RaisedCode([&] { FSession->AddPassword("x"); }), NORVIK_REMOTECONNECT);
}

}  // namespace
}  // namespace norvik
