// The server's table maintenance and index requests end to end: a cursor of a remote session on
// a real server on 127.0.0.1 runs every table job, and the table it leaves is compared with the
// twin table the same job left through a local session; progress, log lines and an abort reach
// across; import and export files stay inside the database's exchange folder; every job needs
// its right. Two request layouts are also built here value by value.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/field_definition.h"
#include "engine/library/request_codes.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using TJob = std::function<void(TDataCursor&)>;

// Field numbers count from 1: in the tables of this file 1 is N and 2 is S. Only the first key
// field is set, so the key has one field.
TIndexDefinition Index(const std::string& name, uint16_t field, bool unique = false) {
  TIndexDefinition index;
  index.IndexName = name;
  index.KeyUnique = unique;
  index.KeyFields[0] = field;
  return index;
}

// What a table is: its fields, its indexes and its records' N values in physical order.
struct TTableSnapshot {
  // Each entry is the field's name, type and length joined by colons, so a job that gets only a
  // length wrong still makes two snapshots differ.
  std::vector<std::string> Fields;
  // Names in slot order. Key fields and the unique flag take no part in the comparison.
  std::vector<std::string> Indexes;
  std::vector<int32_t> Values;
  friend bool operator==(const TTableSnapshot&, const TTableSnapshot&) = default;
};

// Lets a failed EXPECT_EQ print a snapshot in words. Values appear only as their number, so two
// snapshots that differ in values alone print the same text.
std::ostream& operator<<(std::ostream& out, const TTableSnapshot& s) {
  out << "{fields";
  for (const std::string& f : s.Fields) out << " " << f;
  out << "; indexes";
  for (const std::string& i : s.Indexes) out << " " << i;
  out << "; " << s.Values.size() << " records}";
  return out;
}

// Two ways to the same files: the base's FDatabase reaches the folder directly, FDb reaches it
// through the server. A table made by one is therefore at once there for the other. Cursors from
// CursorOn are exclusive, so a test has to drop one before anything else opens its table. A test
// calls Start before it uses FRemote or FDb.
class RemoteTableJobs : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    // Only the path is set here; Start makes the folder.
    FExchange = FPrivateDirectory / "exchange";
  }

  // A server whose "Db" is this test's folder, with User's Rights there, and a database of the
  // same folder per entry of Others (name, rights); a remote session with "Db" open.
  void Start(int32_t rights = ADMINISTRATOR_RIGHTS,
             const std::vector<std::pair<std::string, int32_t>>& others = {},
             bool exchange = true) {
    // The adjustment runs inside StartServer, before the configuration is written and the server
    // starts, so capturing the parameters by reference is enough.
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      if (exchange) settings.ExchangeRoot = FExchange.string();
      data.Databases = {testing::TestDatabase(Path(), rights)};
      for (const auto& [name, granted] : others) {
        // TestDatabase names every database "Db", so the name is replaced to tell the entries
        // apart. The path stays the same, and only the granted rights differ.
        TConfigDatabase other = testing::TestDatabase(Path(), granted);
        other.Name = name;
        data.Databases.push_back(other);
      }
    });
    // The base class keeps the session in its list and closes it in TearDown; nothing here may
    // close it as well.
    FRemote = RemoteSession();
    FDb = FRemote->OpenDataDirectory("Db", "", false, false, false);
    // The subfolder bears the database's name, which is where the server looks for the files of
    // "Db". It is made even when no exchange root is set.
    std::filesystem::create_directories(FExchange / "Db");
  }

  static TTableStructure ItemsStructure() {
    TTableStructure structure = testing::Structure(
        {testing::Field("N", TYPE_INT32), testing::Field("S", TYPE_ZSTRING, 20)});
    testing::AddIndex(structure, "ByN", {1});
    return structure;
  }

  // Makes Name through the local session with Count records.
  void MakeItems(const std::string& name, int32_t count) {
    Create(name, ItemsStructure());
    // This cursor ends with the method, so a test can open the table exclusively right after it.
    std::unique_ptr<TDataCursor> cursor(NewCursor(name, false));
    cursor->OpenCursor();
    for (int32_t i = 1; i <= count; ++i) {
      std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
      // Scatters N so that physical order and the order of ByN differ: records 1 to 6 get 17, 34,
      // 51, 68, 85 and 1. As 101 is prime, N repeats only from record 102, which gets 17 again.
      testing::PutInteger(*cursor, record, 1, (i * 17) % 101);
      // S is different in each record, "s1", "s2" and so on, so a unique index on it finds no
      // duplicate unless a test adds one.
      testing::PutText(*cursor, record, 2, "s" + std::to_string(i));
      cursor->AppendRecord(record.data(), false);
    }
  }

  // Reads through the local session whichever side did the job, so a remote result is judged by
  // what is in the files and not by what the server reports. The first field must be an integer,
  // as N is.
  TTableSnapshot Snapshot(const std::string& name) {
    std::unique_ptr<TDataCursor> cursor(NewCursor(name, false));
    cursor->OpenCursor();
    TTableSnapshot snapshot;
    for (const TFieldDefinition& field : cursor->FieldDefinitions()) {
      snapshot.Fields.push_back(field.FieldName + ":" + std::to_string(field.DataType) + ":" +
                                std::to_string(field.Length));
    }
    // Slots are counted from 1 up to and including the index count.
    for (int32_t slot = 1; slot <= cursor->GetIndexCount(); ++slot) {
      snapshot.Indexes.push_back(cursor->GetIndexDefinition(slot).IndexName);
    }
    std::vector<uint8_t> record(cursor->RecordSize());
    // The cursor stands before the first record after this, so the first GetNextRecord delivers
    // that record. Any code other than NORVIK_NONE ends the loop.
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == NORVIK_NONE) {
      snapshot.Values.push_back(testing::GetInteger(*cursor, record.data(), 1));
    }
    return snapshot;
  }

  // A cursor on Name in Directory, exclusive, open when Open says so.
  static std::unique_ptr<TDataCursor> CursorOn(TDataDirectory* directory, const std::string& name,
                                               bool open) {
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName(name);
    // Exclusive use is asked for before the open. Jobs that work on a closed table by its name get
    // the cursor unopened.
    cursor->SetExclusive(true);
    if (open) cursor->OpenCursor();
    return cursor;
  }

  // Runs Job on the local twin "L<name>" and on the remote "R<name>" (both made with Count
  // records first unless Count < 0) and expects the same tables after it.
  void Twins(const std::string& what, const std::string& name, int32_t count, bool open,
             const TJob& job, const std::string& resultName = "") {
    // Adds the job's label to each failure below, since one test runs many jobs through here.
    SCOPED_TRACE(what);
    // Creating a table starts from nothing, so that job passes -1. A count of 0 would still make
    // both tables, without records.
    if (count >= 0) {
      MakeItems("L" + name, count);
      MakeItems("R" + name, count);
    }
    // The cursor is a temporary that lives until the end of the statement. Its exclusive hold is
    // gone before the remote job starts and before Snapshot opens the table.
    job(*CursorOn(FDatabase, "L" + name, open));
    job(*CursorOn(FDb, "R" + name, open));
    // Rename and copy leave their result under another name: "Ren" with the result name "Renamed"
    // compares "RRenamed" with "LRenamed". The source table is not looked at then.
    const std::string result = resultName.empty() ? name : resultName;
    // Checked before the contents, because after the delete job neither table exists and there is
    // nothing to compare.
    EXPECT_EQ(FDb->DataTableExists("R" + result, false, false),
              FDatabase->DataTableExists("L" + result, false, false));
    if (FDatabase->DataTableExists("L" + result, false, false)) {
      EXPECT_EQ(Snapshot("R" + result), Snapshot("L" + result));
    }
  }

  std::filesystem::path FExchange;
  // Null until Start, and owned by the base's list of sessions.
  TDataSession* FRemote = nullptr;
  TDataDirectory* FDb = nullptr;
};

TEST_F(RemoteTableJobs, EveryTableJobThroughTheServerLeavesWhatTheLocalJobLeaves) {
  Start();
  // The lambda runs twice, once per twin, so it builds its own structure each time and must not
  // depend on which side it is on.
  Twins("create", "New", -1, false, [](TDataCursor& c) {
    TTableStructure structure = ItemsStructure();
    testing::AddIndex(structure, "ByS", {2});
    c.CreateTable(structure, false, false);
  });
  Twins("alter", "Alt", 30, false, [](TDataCursor& c) {
    TTableStructure structure = ItemsStructure();
    structure.FieldDefinitions.push_back(testing::Field("T", TYPE_INT32));
    // The vector counts from 0 while field numbers count from 1, so entry 1 is S. It grows from 20
    // to 30, and the snapshot shows both this and the new field T.
    structure.FieldDefinitions[1].Length = 30;
    c.AlterTable(structure, true, false, false);
  });
  Twins("empty", "Emp", 25, true, [](TDataCursor& c) { c.EmptyTable(); });
  Twins("delete", "Del", 5, false, [](TDataCursor& c) { c.DeleteTable(); });
  // The new name keeps the twin's first letter, "LRen" becoming "LRenamed" and "RRen" becoming
  // "RRenamed", so the two results do not collide in the one folder.
  Twins(
      "rename", "Ren", 5, false,
      [](TDataCursor& c) { c.RenameTable(c.TableName().substr(0, 1) + "Renamed"); }, "Renamed");
  Twins("optimise", "Opt", 30, false, [](TDataCursor& c) { c.OptimizeTable("ByN", true, false); });
  Twins("verify", "Ver", 30, false, [](TDataCursor& c) {
    std::vector<std::string> lines;
    // For the remote twin these lines come across the connection during the job; the same
    // expectations then hold for both sides.
    c.SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
      lines.push_back(line);
      return true;
    });
    EXPECT_TRUE(c.RepairTable(true, false, false, true, false, false));
    // An ASSERT inside the lambda leaves only the lambda, and Twins goes on. It is needed here
    // because front() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("Verification of table"), std::string::npos);
  });
  Twins("repair", "Rep", 30, false, [](TDataCursor& c) {
    EXPECT_TRUE(c.RepairTable(false, false, false, false, true, false));
  });
  Twins("upgrade of a current table", "Upg", 10, false, [](TDataCursor& c) {
    std::vector<std::string> lines;
    c.SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
      lines.push_back(line);
      return true;
    });
    c.UpgradeTable(false, true);
    // A table that is already current gives one line and no other work, and the snapshots then
    // show both twins alike.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("upgrade aborted"), std::string::npos);
  });
  // As with rename, the first letter is carried over: "LSrc" is copied to "LCopied" and "RSrc" to
  // "RCopied".
  Twins(
      "copy", "Src", 30, true,
      [](TDataCursor& c) { c.CopyTable("", c.TableName().substr(0, 1) + "Copied", true, false); },
      "Copied");
  Twins("add secondary index", "Idx", 30, true, [](TDataCursor& c) {
    TIndexDefinition index = Index("ByS", 2);
    c.AddSecondaryIndex(index, false, false, false);
  });
  Twins("add primary index", "Pri", 30, true, [](TDataCursor& c) {
    // The primary index is given no name, and its key is S, whose values are all different here.
    TIndexDefinition index = Index("", 2, true);
    c.AddPrimaryIndex(index, false, false, false);
  });
  Twins("a unique index over a duplicate asks about the lost record", "Dup", 30, true,
        [](TDataCursor& c) {
          std::vector<uint8_t> record = testing::EmptyRecord(c);
          testing::PutInteger(c, record, 1, 1000);
          // Record 7 already holds "s7", so this 31st record is the one duplicate under a unique
          // key on S. The callback is asked once, and 30 records remain.
          testing::PutText(c, record, 2, "s7");
          c.AppendRecord(record.data(), false);
          std::vector<std::string> questions;
          c.SetDataLostCallback(nullptr, [&](TClientObject*, TDataLossCause cause,
                                             const std::string& context, bool& goOn, bool&) {
            questions.push_back(std::to_string(cause) + " " + context);
            // Agreeing to the loss lets the job finish without the duplicate. The snapshots then
            // also show that both sides dropped the same record, as its N is 1000.
            goOn = true;
          });
          TIndexDefinition index = Index("ByS", 2, true);
          c.AddSecondaryIndex(index, false, false, true);
          EXPECT_EQ(questions.size(), 1u);
          EXPECT_EQ(c.GetRecordCount(), 30);
        });
  Twins("delete index", "DIx", 30, true, [](TDataCursor& c) { c.DeleteIndex("ByN"); });
  Twins("delete all indexes", "DAl", 30, true, [](TDataCursor& c) { c.DeleteAllIndexes(); });
}

TEST_F(RemoteTableJobs, ExportAndImportMoveTheSameTextThroughTheExchangeFolder) {
  Start();
  MakeItems("Items", 40);
  const std::vector<TFieldDefinition> fields = {testing::Field("N", TYPE_INT32),
                                                testing::Field("S", TYPE_ZSTRING, 20)};
  // The local cursor takes a full path, while the remote one below names just the file, which the
  // server places in this same folder.
  const std::filesystem::path local = FExchange / "Db" / "local.txt";
  {
    // The block ends this exclusive cursor before the remote one opens the same table.
    std::unique_ptr<TDataCursor> cursor = CursorOn(FDatabase, "Items", true);
    EXPECT_EQ(cursor->ExportTable(local.string(), ';', fields, "yyyy-mm-dd", "hh:nn:ss", ',', true,
                                  false),
              40);
  }
  std::unique_ptr<TDataCursor> remote = CursorOn(FDb, "Items", true);
  std::vector<uint16_t> progress;
  remote->SetProgressCallback(
      nullptr, [&](TClientObject*, uint16_t percent) { progress.push_back(percent); });
  // The last argument asks for progress. It is false in the local export and in the import below.
  EXPECT_EQ(
      remote->ExportTable("remote.txt", ';', fields, "yyyy-mm-dd", "hh:nn:ss", ',', true, true),
      40);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  const auto bytes = [](const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are, so the two exports are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes(FExchange / "Db" / "remote.txt"), bytes(local));
  // The table reads back its own export: 40 records are appended to the 40 it has, which makes 80.
  EXPECT_EQ(
      remote->ImportTable("remote.txt", ';', fields, "yyyy-mm-dd", "hh:nn:ss", ',', true, false),
      40);
  EXPECT_EQ(remote->GetRecordCount(), 80);
  // The exclusive cursor has to go before Snapshot opens the table.
  remote.reset();
  const TTableSnapshot after = Snapshot("Items");
  ASSERT_EQ(after.Values.size(), 80u);
  // Records 41 to 80 must repeat 1 to 40 in order, which shows that the text kept both the values
  // and the physical order.
  EXPECT_EQ(std::vector<int32_t>(after.Values.begin() + 40, after.Values.end()),
            std::vector<int32_t>(after.Values.begin(), after.Values.begin() + 40));
}

TEST_F(RemoteTableJobs, ProgressReachesTheClientAndItsAbortStopsTheJob) {
  Start();
  MakeItems("Items", 200);
  // Taken before any job; it is compared again after the aborted one. The index added and deleted
  // in between leaves no trace in it.
  const TTableSnapshot before = Snapshot("Items");
  {
    std::unique_ptr<TDataCursor> cursor = CursorOn(FDb, "Items", true);
    std::vector<uint16_t> reports;
    cursor->SetProgressCallback(
        nullptr, [&](TClientObject*, uint16_t percent) { reports.push_back(percent); });
    TIndexDefinition index = Index("ByS", 2);
    cursor->AddSecondaryIndex(index, false, true, false);
    // At least two reports, so the client hears from the job while it runs and not only at its
    // end.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back(), 100);
    // The relay went with the request: a later job without progress reports nothing.
    reports.clear();
    cursor->DeleteIndex("ByS");
    EXPECT_TRUE(reports.empty());
  }
  std::unique_ptr<TDataCursor> cursor = CursorOn(FDb, "Items", false);
  std::vector<uint16_t> reports;
  cursor->SetProgressCallback(nullptr, [&](TClientObject*, uint16_t percent) {
    reports.push_back(percent);
    // The exception leaves the client's callback in the middle of the job. It must come out of
    // AlterTable as the same type, after the server has given the job up.
    if (percent >= 30) throw std::runtime_error("stop here");
  });
  TTableStructure wider = ItemsStructure();
  wider.FieldDefinitions[1].Length = 40;
  EXPECT_THROW(cursor->AlterTable(wider, true, true, false), std::runtime_error);
  ASSERT_FALSE(reports.empty());
  // The last report is the one that threw, somewhere from 30 to 99; nothing came after it.
  EXPECT_LT(reports.back(), 100);
  // The table is as it was and the session goes on.
  EXPECT_EQ(Snapshot("Items"), before);
  // Opening on the same cursor shows that the connection is still in step after the abort and that
  // the stopped job holds no lock on the table.
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetRecordCount(), 200);
}

TEST_F(RemoteTableJobs, ImportAndExportFilesStayInsideTheExchangeFolder) {
  Start();
  MakeItems("Items", 3);
  const std::filesystem::path folder = FExchange / "Db";
  std::filesystem::create_directories(folder / "sub");
  std::filesystem::create_directories(FPrivateDirectory / "outside");
  // A valid line for these fields, so an import that followed a link to it would succeed and be
  // noticed.
  std::ofstream(FPrivateDirectory / "outside" / "data.txt") << "7;x\r\n";
  std::ofstream(folder / "in.txt") << "5;y\r\n";
  std::filesystem::create_symlink(FPrivateDirectory / "outside", folder / "away");
  std::filesystem::create_symlink(FPrivateDirectory / "outside" / "data.txt", folder / "leak.txt");
  // This link stays inside the folder and is allowed, unlike the two above: what counts is where a
  // link leads, not that it is one.
  std::filesystem::create_symlink(folder / "in.txt", folder / "alias.txt");
  const std::vector<TFieldDefinition> fields = {testing::Field("N", TYPE_INT32),
                                                testing::Field("S", TYPE_ZSTRING, 20)};
  std::unique_ptr<TDataCursor> cursor = CursorOn(FDb, "Items", true);
  struct TCase {
    const char* Name;
    bool Import;
    TErrorCode Expected;
  };
  // A backslash separates folders just as a slash does. From Db/sub two steps up lead to the
  // exchange root, so "sub/../../escape.txt" would land beside Db. "./out.txt" is refused although
  // it would stay inside, and so is a file in a folder that does not exist.
  const TCase cases[] = {
      {"out.txt", false, NORVIK_NONE},
      {"sub/out.txt", false, NORVIK_NONE},
      {"sub\\back.txt", false, NORVIK_NONE},
      {"in.txt", true, NORVIK_NONE},
      {"alias.txt", true, NORVIK_NONE},
      {"", false, NORVIK_REMOTENOTAUTH},
      {"../escape.txt", false, NORVIK_REMOTENOTAUTH},
      {"sub/../../escape.txt", false, NORVIK_REMOTENOTAUTH},
      {"./out.txt", false, NORVIK_REMOTENOTAUTH},
      {"/tmp/escape.txt", false, NORVIK_REMOTENOTAUTH},
      {"\\escape.txt", false, NORVIK_REMOTENOTAUTH},
      {"C:escape.txt", false, NORVIK_REMOTENOTAUTH},
      {"away/data.txt", true, NORVIK_REMOTENOTAUTH},
      {"away/new.txt", false, NORVIK_REMOTENOTAUTH},
      {"leak.txt", true, NORVIK_REMOTENOTAUTH},
      {"leak.txt", false, NORVIK_REMOTENOTAUTH},
      {"missing/out.txt", false, NORVIK_REMOTENOTAUTH},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // RaisedCode gives NORVIK_NONE when nothing is raised, so accepted and refused names share one
    // check.
    EXPECT_EQ(RaisedCode([&] {
                if (c.Import) {
                  cursor->ImportTable(c.Name, ';', fields, "", "", '.', false, false);
                } else {
                  cursor->ExportTable(c.Name, ';', fields, "", "", '.', false, false);
                }
              }),
              c.Expected);
  }
  // Stands outside the table because a plain C string would end at the zero byte. The length 3
  // keeps all of "a", zero and "b" in the name.
  EXPECT_EQ(RaisedCode([&] {
              cursor->ExportTable(std::string("a\0b", 3), ';', fields, "", "", '.', false, false);
            }),
            NORVIK_REMOTENOTAUTH);
  // Nothing was written outside, and the file a link led to is as it was.
  EXPECT_FALSE(std::filesystem::exists(FExchange / "escape.txt"));
  // Where "away/new.txt" would have been written through the folder link.
  EXPECT_FALSE(std::filesystem::exists(FPrivateDirectory / "outside" / "new.txt"));
  std::ifstream data(FPrivateDirectory / "outside" / "data.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(data), {}), "7;x\r\n");
  // 3 records at the start, one from "in.txt" and one more from "alias.txt", which leads to the
  // same file. The refused imports added none.
  EXPECT_EQ(cursor->GetRecordCount(), 5);
}

TEST_F(RemoteTableJobs, WithoutAnExchangeRootNoFileIsRead) {
  // The last argument leaves the exchange root unset. The folder itself is still made, so the
  // refusal comes from the setting and not from a missing folder.
  Start(ADMINISTRATOR_RIGHTS, {}, false);
  MakeItems("Items", 3);
  std::unique_ptr<TDataCursor> cursor = CursorOn(FDb, "Items", true);
  const std::vector<TFieldDefinition> fields = {testing::Field("N", TYPE_INT32)};
  EXPECT_EQ(
      RaisedCode([&] { cursor->ExportTable("out.txt", ';', fields, "", "", '.', false, false); }),
      NORVIK_REMOTENOTAUTH);
}

TEST_F(RemoteTableJobs, EveryJobNeedsItsRight) {
  // One database per right taken away, all of this folder.
  const std::vector<std::pair<TDatabaseRight, const char*>> rights = {
      {INSERT_RIGHT, "NoInsert"},    {DELETE_RIGHT, "NoDelete"}, {CREATE_RIGHT, "NoCreate"},
      {ALTER_RIGHT, "NoAlter"},      {DROP_RIGHT, "NoDrop"},     {RENAME_RIGHT, "NoRename"},
      {MAINTAIN_RIGHT, "NoMaintain"}};
  std::vector<std::pair<std::string, int32_t>> others;
  for (const auto& [right, name] : rights) {
    // A right is a bit number, so 1 << right is its mask. Clearing that one bit leaves all the
    // other administrator rights in place.
    others.emplace_back(name, ADMINISTRATOR_RIGHTS & ~(1 << right));
  }
  others.emplace_back("ReadOnly", 1 << READ_RIGHT);
  Start(ADMINISTRATOR_RIGHTS, others);
  const std::vector<TFieldDefinition> fields = {testing::Field("N", TYPE_INT32)};
  std::ofstream(FExchange / "Db" / "in.txt") << "1\r\n";
  struct TJobCase {
    const char* What;
    // The one right whose absence must be enough to refuse the job.
    TDatabaseRight Needs;
    bool Open;
    TJob Job;
  };
  // Every right in the list above has at least one job here. Items exists before each job, so
  // create passes true as its first flag, unlike the create in the twins test. The import lambda
  // captures the field list by reference, so that list must outlive this array.
  const TJobCase jobs[] = {
      {"create", CREATE_RIGHT, false,
       [](TDataCursor& c) {
         TTableStructure s = ItemsStructure();
         c.CreateTable(s, true, false);
       }},
      {"alter", ALTER_RIGHT, false,
       [](TDataCursor& c) {
         TTableStructure s = ItemsStructure();
         c.AlterTable(s, true, false, false);
       }},
      {"verify", MAINTAIN_RIGHT, false,
       [](TDataCursor& c) { c.RepairTable(true, false, false, false, false, false); }},
      {"upgrade", MAINTAIN_RIGHT, false, [](TDataCursor& c) { c.UpgradeTable(false, false); }},
      {"optimise", MAINTAIN_RIGHT, false,
       [](TDataCursor& c) { c.OptimizeTable("ByN", true, false); }},
      {"empty", DELETE_RIGHT, true, [](TDataCursor& c) { c.EmptyTable(); }},
      {"delete", DROP_RIGHT, false, [](TDataCursor& c) { c.DeleteTable(); }},
      {"rename", RENAME_RIGHT, false, [](TDataCursor& c) { c.RenameTable("Other"); }},
      {"copy", CREATE_RIGHT, true, [](TDataCursor& c) { c.CopyTable("", "Copy", true, false); }},
      {"import", INSERT_RIGHT, true,
       [&](TDataCursor& c) { c.ImportTable("in.txt", ';', fields, "", "", '.', false, false); }},
      {"add index", CREATE_RIGHT, true,
       [](TDataCursor& c) {
         TIndexDefinition index = Index("ByS", 2);
         c.AddSecondaryIndex(index, false, false, false);
       }},
      {"delete index", DROP_RIGHT, true, [](TDataCursor& c) { c.DeleteIndex("ByN"); }},
      {"delete all indexes", DROP_RIGHT, true, [](TDataCursor& c) { c.DeleteAllIndexes(); }},
  };
  for (const auto& [right, name] : rights) {
    TDataDirectory* db = FRemote->OpenDataDirectory(name, "", false, false, false);
    for (const TJobCase& job : jobs) {
      if (job.Needs != right) continue;
      SCOPED_TRACE(std::string(job.What) + " in " + name);
      // Made anew for each job, because the previous one may have emptied, renamed or deleted it.
      MakeItems("Items", 3);
      // Opened outside RaisedCode: the missing right must not stop the cursor from opening, only
      // the job itself.
      std::unique_ptr<TDataCursor> refused = CursorOn(db, "Items", job.Open);
      EXPECT_EQ(RaisedCode([&] { job.Job(*refused); }), NORVIK_REMOTENOTAUTH);
      // Gives up the exclusive hold, or the cursor of the allowed run could not have the table.
      refused.reset();
      // The same job where the right is held.
      std::unique_ptr<TDataCursor> allowed = CursorOn(FDb, "Items", job.Open);
      EXPECT_EQ(RaisedCode([&] { job.Job(*allowed); }), NORVIK_NONE);
      allowed.reset();
      // Rename leaves "Other" and copy leaves "Copy" beside "Items". All are cleared so that the
      // next job finds the folder as the first one did; the check skips those that are not there.
      for (const char* table : {"Items", "Other", "Copy"}) {
        if (FDatabase->DataTableExists(table, false, false)) {
          std::unique_ptr<TDataCursor> drop(NewCursor(table));
          drop->DeleteTable();
        }
      }
    }
    FRemote->CloseDataDirectory(db, false);
  }
  // Export needs only the right to read, import the right to insert.
  TDataDirectory* reader = FRemote->OpenDataDirectory("ReadOnly", "", false, false, false);
  MakeItems("Items", 3);
  std::unique_ptr<TDataCursor> cursor = CursorOn(reader, "Items", true);
  EXPECT_EQ(
      RaisedCode([&] { cursor->ExportTable("out.txt", ';', fields, "", "", '.', false, false); }),
      NORVIK_NONE);
  // The cursors of a user who may write nothing are read-only: the import is refused at once.
  EXPECT_EQ(
      RaisedCode([&] { cursor->ImportTable("in.txt", ';', fields, "", "", '.', false, false); }),
      NORVIK_OSEACCES);
}

// --- Request layouts built by hand -------------------------------------------------------------

TEST_F(RemoteTableJobs, TheImportRequestCarriesItsCharactersAsTwoBytes) {
  Start();
  MakeItems("Items", 2);
  std::ofstream(FExchange / "Db" / "in.txt") << "9|a\r\n";
  std::unique_ptr<TDataCursor> cursor = CursorOn(FDb, "Items", true);
  uint8_t fields[2][FIELD_DEFINITION_SIZE];
  EncodeFieldDefinition(testing::Field("N", TYPE_INT32), fields[0]);
  EncodeFieldDefinition(testing::Field("S", TYPE_ZSTRING, 20), fields[1]);
  // Sends the whole import request by hand with just the delimiter bytes and the announced field
  // count varied. It returns the error code and the number of records appended, which stays -1
  // when the request fails.
  const auto import = [&](std::vector<uint8_t> delimiter, uint16_t count) {
    int32_t appended = -1;
    const TErrorCode code = RaisedCode([&] {
      TRemoteRequest request(FRemote->Channel(), REQUEST_IMPORTTABLE);
      request.PackInt32(cursor->RemoteID());
      request.Channel().Pack(cursor->BookmarkBuffer().data(), cursor->GetBookmarkSize());
      request.PackBool(false);
      request.PackBool(false);
      request.PackString("in.txt");
      request.Channel().Pack(delimiter.data(), static_cast<int32_t>(delimiter.size()));
      request.PackUInt16(count);
      // Packs two definitions at most, so a count of 1000 announces far more than follows and the
      // loop never reads past the array.
      for (uint16_t i = 0; i < std::min<uint16_t>(count, 2); ++i) {
        request.Channel().Pack(fields[i], FIELD_DEFINITION_SIZE);
      }
      request.PackString("");
      request.PackString("");
      const uint8_t separator[2] = {'.', 0};
      request.Channel().Pack(separator, 2);
      request.PackBool(false);
      request.PackBool(false);
      request.Exchange();
      TRemoteReply reply = request.Reply();
      // The cursor state: seven numbers and the bookmark, then BOF and EOF.
      std::vector<uint8_t> skipped(8192);
      // Eight values, each taken whatever its size, are skipped. Replies are read in order, so the
      // appended count can be reached only after them.
      for (int i = 0; i < 8; ++i) reply.UnpackAtMost(skipped.data(), 8192);
      reply.UnpackBool();
      reply.UnpackBool();
      appended = reply.UnpackInt32();
    });
    return std::make_pair(code, appended);
  };
  // The low byte comes first and the high byte must be zero. One byte alone, or 'x' as the second,
  // is refused.
  EXPECT_EQ(import({'|', 0}, 2), std::make_pair(NORVIK_NONE, 1));
  EXPECT_EQ(import({'|'}, 2).first, NORVIK_UNCOMPRESS);
  EXPECT_EQ(import({'|', 'x'}, 2).first, NORVIK_UNCOMPRESS);
  EXPECT_EQ(import({'|', 0}, 1000).first, NORVIK_UNCOMPRESS);
}

TEST_F(RemoteTableJobs, ARepairRequestAnswersOneByteAndHostileStructuresAreRefused) {
  Start();
  MakeItems("Items", 2);
  std::unique_ptr<TDataCursor> cursor = CursorOn(FDb, "Items", false);
  // Packs the cursor's number first, as both requests start with it, then lets the caller add the
  // rest and read the reply. An error from any of these steps becomes the returned code.
  const auto call = [&](TRequestCode code, const std::function<void(TRemoteRequest&)>& pack,
                        const std::function<void(TRemoteReply&)>& read) {
    return RaisedCode([&] {
      TRemoteRequest request(FRemote->Channel(), code);
      request.PackInt32(cursor->RemoteID());
      pack(request);
      request.Exchange();
      TRemoteReply reply = request.Reply();
      read(reply);
    });
  };
  bool result = false;
  TErrorCode beyond = NORVIK_NONE;
  EXPECT_EQ(call(
                REQUEST_REPAIRTABLE,
                [](TRemoteRequest& r) {
                  r.PackString("Items");
                  // Sets the first of the five flags only, the one that the verify jobs above also
                  // set.
                  for (int i = 0; i < 5; ++i) r.PackBool(i == 0);
                },
                [&](TRemoteReply& r) {
                  result = r.UnpackBool();
                  // Reading one byte more must fail, which proves that the answer ends after the
                  // first. The inner RaisedCode keeps that failure out of the outer result.
                  beyond = RaisedCode([&] { r.UnpackUInt8(); });
                }),
            NORVIK_NONE);
  EXPECT_TRUE(result);
  EXPECT_NE(beyond, NORVIK_NONE);
  // A create whose field count runs beyond the request, or whose index count is beyond the
  // slots, or whose stop-word count is beyond the request, is refused before anything is made.
  const auto create = [&](int32_t stopWords, uint16_t fields, uint8_t indexes) {
    // Captures by copy, since the returned lambda runs after create has returned and its
    // parameters are gone.
    return [=](TRemoteRequest& r) {
      r.PackString("Hostile");
      r.PackBool(false);
      r.PackInt32(0);
      r.PackUInt16(0);
      r.PackUInt16(0);
      r.PackBool(false);
      r.PackString("");
      r.PackString("");
      r.PackInt32(4096);
      r.PackInt32(512);
      r.PackInt32(-1);
      r.PackInt32(stopWords);
      r.PackString("");
      r.PackString("");
      r.PackBool(false);
      r.PackUInt16(fields);
      // The request ends here: no field, index or stop word follows, whatever the counts announce.
      r.PackUInt8(indexes);
    };
  };
  const auto none = [](TRemoteReply&) {};
  EXPECT_EQ(call(REQUEST_CREATETABLE, create(-1, 1024, 0), none), NORVIK_UNCOMPRESS);
  // 1 << 30 announces 1073741824 stop words, so the count has to be checked against the request
  // before room is made for them.
  EXPECT_EQ(call(REQUEST_CREATETABLE, create(1 << 30, 0, 0), none), NORVIK_UNCOMPRESS);
  EXPECT_EQ(call(REQUEST_CREATETABLE, create(-2, 0, 0), none), NORVIK_UNCOMPRESS);
  EXPECT_EQ(call(REQUEST_CREATETABLE, create(-1, 0, 31), none), NORVIK_UNCOMPRESS);
  // Looked up through the local session, so it shows that no refused request left a table in the
  // folder.
  EXPECT_FALSE(FDatabase->DataTableExists("Hostile", false, false));
}

}  // namespace
}  // namespace norvik
