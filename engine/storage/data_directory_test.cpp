/*
 * Tests a data directory through a live session: the objects registered with it, its names and
 * read-only state, its table listing and its progress texts. The lifetime tests register recording
 * cursors and statements that append to one shared journal, so a single comparison checks both
 * what was called and in which order. The other tests work on files in a scratch path, on files in
 * memory and on an operating system layer that is made to fail. Engine-wide state changed on the
 * way is put back by the test that changed it.
 */
#include "engine/storage/data_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/library/os_fault_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/session_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;

class Directories : public testing::TSessionTest {
 protected:
  TDataDirectory* Open(const std::string& name, const std::string& path) {
    return FSession->OpenDataDirectory(name, path, false, false, false);
  }
};

// Records what the directory does to a registered object, in one journal for both kinds.
template <typename TBase>
class TRecordingClient : public TBase {
 public:
  // The journal is held by reference and must outlive the object. The tests declare it before
  // opening the directory, because closing the directory still writes "free" entries.
  TRecordingClient(std::string name, TDataDirectory* directory, std::vector<std::string>& journal)
      : FName(std::move(name)), FDirectory(directory), FJournal(journal) {}
  // Unregisters the object from its directory, which must therefore still exist, even when the
  // directory itself is doing the freeing. The base type picks the matching list at compile time.
  ~TRecordingClient() override {
    FJournal.push_back("free " + FName);
    if constexpr (std::is_same_v<TBase, TDirectoryCursor>) {
      FDirectory->RemoveDataCursor(this);
    } else {
      FDirectory->RemoveQueryStatement(this);
    }
  }
  void Reset() override { FJournal.push_back("reset " + FName); }
  // Keeps only the last pointer it was given, so a test can see whether a session-wide change
  // reached this object.
  void CheckCallbacks(TClientObject* newClientData) override { ClientData = newClientData; }

  TClientObject* ClientData = nullptr;

 private:
  std::string FName;
  TDataDirectory* FDirectory;
  std::vector<std::string>& FJournal;
};
using TRecordingCursor = TRecordingClient<TDirectoryCursor>;
using TRecordingStatement = TRecordingClient<TDirectoryStatement>;

TEST_F(Directories, RegisteredCursorsAndStatementsAreResetAndFreedWithTheDirectory) {
  std::vector<std::string> journal;
  TDataDirectory* database = Open("Db", Path());
  auto* first = new TRecordingCursor("cursor 1", database, journal);
  auto* second = new TRecordingCursor("cursor 2", database, journal);
  auto* statement = new TRecordingStatement("statement", database, journal);
  database->AddDataCursor(first);
  database->AddDataCursor(second);
  database->AddQueryStatement(statement);

  // One that is freed by its owner unregisters itself.
  auto* gone = new TRecordingCursor("cursor 3", database, journal);
  // Registered third and deleted at once, so two cursors remain. Statements are not part of this
  // count.
  database->AddDataCursor(gone);
  delete gone;
  EXPECT_EQ(database->GetDataCursorCount(), 2u);

  class TConnection : public TClientObject {};
  TConnection connection;
  // The call is made on the session, not on the directory. The two checks show that it is passed
  // down to cursors and statements alike.
  FSession->CheckCallbacks(&connection);
  EXPECT_EQ(first->ClientData, &connection);
  EXPECT_EQ(statement->ClientData, &connection);

  // Drops the "free cursor 3" entry left by the delete above, which would otherwise come first in
  // the comparison.
  journal.clear();
  database->Reset();
  EXPECT_EQ(journal,
            (std::vector<std::string>{"reset statement", "reset cursor 1", "reset cursor 2"}));

  journal.clear();
  // Closing resets all the objects before it frees the first. Resets run in order of registration,
  // frees of cursors in reverse, so cursor 2 goes before cursor 1. The three pointers dangle from
  // here on.
  FSession->CloseDataDirectory(database, false);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"reset statement", "reset cursor 1", "reset cursor 2",
                                      "free statement", "free cursor 2", "free cursor 1"}));
}

// A statement frees the cursors it made, which may be registered with the same directory:
// freeing the directory frees each of them once.
TEST_F(Directories, AStatementFreedWithItsDirectoryTakesItsOwnCursorsAlong) {
  std::vector<std::string> journal;
  TDataDirectory* database = Open("Db", Path());
  class TOwningStatement : public TRecordingStatement {
   public:
    using TRecordingStatement::TRecordingStatement;
    // This body runs before the base destructor, so the owned cursor is journaled and unregistered
    // ahead of its statement. The directory's cursor list thus shrinks while the directory is
    // freeing statements.
    ~TOwningStatement() override { delete Owned; }
    TRecordingCursor* Owned = nullptr;
  };
  auto* statement = new TOwningStatement("statement", database, journal);
  database->AddQueryStatement(statement);
  statement->Owned = new TRecordingCursor("its cursor", database, journal);
  database->AddDataCursor(statement->Owned);
  // A cursor without an owner, registered last. It shows that the directory still frees what
  // remains after the statement has taken its own cursor along.
  database->AddDataCursor(new TRecordingCursor("cursor", database, journal));

  FSession->CloseDataDirectory(database, false);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"reset statement", "reset its cursor", "reset cursor",
                                      "free its cursor", "free statement", "free cursor"}));
}

TEST_F(Directories, NamesAndTheReadOnlyState) {
  // The blanks around the path must be gone from the proper name, which is compared with the plain
  // directory.
  TDataDirectory* database = Open("Sales", " " + Path() + " ");
  EXPECT_EQ(database->GetProperDataDirectoryName(), FDirectory.string());
  EXPECT_EQ(database->GetName(), "Sales");
  EXPECT_FALSE(database->GetReadOnly());
  database->CheckNotReadOnly("T");
  // The flag belongs to the shared engine and is read at the time of the call: the same open
  // directory answers with its path, then with its name. It is cleared again before the checks
  // that follow.
  DataEngine().FIsServer = true;
  EXPECT_EQ(database->GetProperDataDirectoryName(), "Sales");
  DataEngine().FIsServer = false;

  // Names are cut to 60 characters; an in-memory database without a path is named by name.
  const std::string longName(70, 'n');
  EXPECT_EQ(Open(longName, Path() + "other")->GetName(), longName.substr(0, 60));
  EXPECT_EQ(Open("MEMORY", "")->GetProperDataDirectoryName(), "MEMORY");

  // A database whose lock file can't be written is read-only.
  std::filesystem::create_directory(FDirectory / "ro");
  TDataDirectory* readOnly;
  {
    // Opening a file fails with EROFS only inside this block. The checks after it run on the
    // normal system, so they show that the read-only state was settled at the open and is kept.
    TFaultOSSystem faults;
    faults.FailAfter(TOSCall::Open, 0, EROFS);
    TScopedOSSystem use(faults);
    readOnly = Open("Ro", Path() + "ro");
  }
  EXPECT_TRUE(readOnly->GetReadOnly());
  std::string table;
  EXPECT_EQ(RaisedCode([&] { readOnly->CheckNotReadOnly("Customer"); }, &table), NORVIK_OSEACCES);
  EXPECT_EQ(table, "Customer");
}

TEST_F(Directories, TableNamesAreTheDataFilesOfTheDatabase) {
  // Three of the six files count as tables. The extension is matched without regard to case, so
  // X.DAT is listed, and it is cut from the name.
  for (const char* file : {"B.dat", "a.dat", "a.idx", "c.blb", "notes.txt", "X.DAT"}) {
    std::ofstream(Name(file)) << "x";
  }
  // The old entry must disappear: the listing replaces the contents of the vector instead of
  // adding to them.
  std::vector<std::string> names{"stale"};
  Open("Db", Path())->ListTableNames(names);
  // A directory is read in no fixed order, hence the sort. It compares bytes, which puts the
  // capitals B and X before a.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "X", "a"}));

  // In memory only the tables of the database's own path are listed.
  TDataEngine& engine = DataEngine();
  std::vector<std::unique_ptr<TEngineFile>> files;
  // Near misses for a listing of Temp: S.dat lies one level deeper, and Temp2 only starts with the
  // same letters. M1.idx checks that an index file is not taken for a table.
  for (const char* name : {"M1.dat", "M1.idx", "Temp/T1.dat", "Temp/Sub/S.dat", "Temp2/U.dat"}) {
    files.push_back(std::make_unique<TEngineFile>());
    files.back()->FFileName = name;
    files.back()->FInMemory = true;
    files.back()->CreateFile();
  }
  TDataDirectory* memory = Open("Memory", "");
  TDataDirectory* memoryTemp = Open("Memory", "Temp");
  memory->ListTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"M1"}));
  memoryTemp->ListTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"T1"}));
  // The file objects go first, then the directories, then the engine's memory files. Those files
  // belong to the engine rather than the session, so later tests would find them if they were
  // left.
  files.clear();
  FSession->CloseDataDirectory(memory, false);
  FSession->CloseDataDirectory(memoryTemp, false);
  engine.FreeMemoryFiles();
}

TEST_F(Directories, SteppedProgressNamesTheTablesFile) {
  TDataDirectory* database = Open("Db", Path());
  std::vector<std::string> steps;
  database->DoSteppedProgress("/x/A.dat", 10);  // no callback: nothing
  // Collects the text and the percentage of each step, and returns true each time.
  database->SetSteppedProgressCallback(
      nullptr, [&](TClientObject*, const std::string& step, uint16_t percent) {
        steps.push_back(step + " " + std::to_string(percent));
        return true;
      });
  database->DoSteppedProgress("/x/Customer.dat", 0);
  // The capital extension still gives "indexes", and the path and extension are cut from the name
  // shown.
  database->DoSteppedProgress("/x/Customer.IDX", 50);
  database->DoSteppedProgress("Customer.blb", 100);
  // The lock file belongs to no table and yields no step, so four calls leave three entries.
  database->DoSteppedProgress("/x/norvik.lck", 100);
  EXPECT_EQ(steps, (std::vector<std::string>{"Customer (data) 0", "Customer (indexes) 50",
                                             "Customer (BLOBs) 100"}));
}

}  // namespace
}  // namespace norvik
