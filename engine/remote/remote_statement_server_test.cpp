// SQL statements through a real server on 127.0.0.1: every statement runs on a remote session
// and on a local session over a copy of the same tables, and both must give the same rows and
// leave the same tables; progress and abort reach the client; parameters of every type; rights;
// and what the server refuses of a hostile client.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/bcd.h"
#include "engine/library/field_definition.h"
#include "engine/library/memory_buffer.h"
#include "engine/library/native_params.h"
#include "engine/library/native_types.h"
#include "engine/library/os_info.h"
#include "engine/library/request_codes.h"
#include "engine/remote/local_reply.h"
#include "engine/remote/server_testutil.h"
#include "engine/remote/statement_log_text.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_differential_testutil.h"
#include "engine/sql/sql_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::TRows;

// Compares two sessions statement by statement: a local one on its own folder and a remote one
// that reaches a second folder through a server. A test makes the served tables through the local
// session, closes that folder, calls Start and then sends the same SQL to both sides, reducing
// each outcome to a list of row texts in which a failure is a row too. Tests of the protocol pack
// requests by hand on the remote session's channel and look at error codes or at the reply's
// fields. The last test needs no server and checks how a statement's text is cleaned for the log.
std::string Literal(const testing::TSqlValue& value) {
  switch (value.Type) {
    case TYPE_INT32:
      return std::to_string(value.Integer);
    // The 16-bit and 64-bit types share the value's Large member; just the 32-bit case above reads
    // Integer.
    case TYPE_INT16:
    case TYPE_INT64:
      return std::to_string(value.Large);
    case TYPE_FLOAT:
    // A BCD value is carried as a double here, so its literal is written the same way as a
    // FLOAT's.
    case TYPE_BCD:
      return testing::FormatDouble(value.Real);
    case TYPE_BOOL:
      return value.Integer ? "TRUE" : "FALSE";
    // Type 0 marks a NULL of no particular type; it has to become the keyword, as the default case
    // would give a quoted string.
    case 0:
      return "NULL";
    default:
      return "'" + value.String + "'";
  }
}

// Load uses this to write the CREATE TABLE text, so the column type given here must accept the
// form that Literal gives the same kind's values.
std::string ColumnType(testing::TDiffKind kind) {
  using K = testing::TDiffKind;
  switch (kind) {
    case K::Integer:
      return "INTEGER";
    case K::Float:
      return "FLOAT";
    case K::Text:
    // Date is a date kept as text, hence the VARCHAR; the kind that makes a real DATE column is
    // Day.
    case K::Date:
      return "VARCHAR(10)";
    case K::SmallInt:
      return "SMALLINT";
    case K::LargeInt:
      return "LARGEINT";
    case K::Bcd:
      return "DECIMAL(10,2)";
    case K::Boolean:
      return "BOOLEAN";
    case K::Day:
      return "DATE";
    case K::Time:
      return "TIME";
    case K::LongText:
      return "VARCHAR(40)";
    case K::Memo:
      return "MEMO";
  }
  // Reached for a value that is none of the enumerators. The switch has no default label, so a
  // compiler can still warn when a new kind lacks a case.
  return "INTEGER";
}

// The fixture keeps the served tables in a folder of their own, because both sides hold tables of
// the same names. FSession and FDatabase are the local side, FRemote and FRemoteDb the remote
// side, which exists once Start has run.
class RemoteStatements : public testing::TServerTest {
 protected:
  void SetUp() override {
    // The base goes first, since the lines below use the session it provides.
    TServerTest::SetUp();
    FSession->SetPrivateDirectory(Path());
    FServerFolder = Path() + "served/";
    std::filesystem::create_directories(FServerFolder);
  }

  // A server whose "Db" is the served folder, on which the user holds Rights; a remote
  // session with it open.
  void Start(int32_t rights = ADMINISTRATOR_RIGHTS) {
    // The assignment replaces the whole list of databases, so this server offers the one database
    // and nothing else.
    StartServer([&](TServerSettings&, TConfigurationData& data) {
      data.Databases = {testing::TestDatabase(FServerFolder, rights)};
    });
    FRemote = RemoteSession();
    FRemote->SetProgress(10);
    FRemoteDb = FRemote->OpenDataDirectory("Db", "", false, false, false);
  }

  // The served folder as a database of the local session (to make its tables before the
  // server reads them).
  TDataDirectory* ServedLocally() {
    // Opened by path with an empty name. The caller closes it before Start, so that the local
    // session has let go of the folder when the server begins to work in it.
    return FSession->OpenDataDirectory("", FServerFolder, false, false, false);
  }

  // For tests that execute a statement more than once or look at its members. The caller owns the
  // statement, and the result cursor it hands out lives no longer than the statement does.
  static std::unique_ptr<TQueryStatement> Prepare(TDataDirectory* db, const std::string& text) {
    auto statement = std::make_unique<TQueryStatement>(db);
    statement->SetMaxNumOfRows(-1);
    statement->PrepareStatement(text, 1, 1);
    return statement;
  }

  // Runs Text on Db: its rows (a SELECT's) or, when it fails, "error " and its code.
  static TRows Run(TDataDirectory* db, const std::string& text,
                   const TNativeParamBuffer* params = nullptr, bool wantLive = false) {
    TRows rows;
    // Preparing, executing and reading all happen inside, so an error from any of the three ends
    // up in the one code; 0 means nothing was raised.
    const TErrorCode code = RaisedCode([&] {
      auto statement = std::make_unique<TQueryStatement>(db);
      statement->SetMaxNumOfRows(-1);
      statement->FWantLiveResult = wantLive;
      statement->PrepareStatement(text, 1, 1);
      TDataCursor* result = nullptr;
      std::string plan;
      statement->ExecuteStatement(result, params, false, plan, false, false, false);
      // Read here because the cursor goes away with the statement at the end of the lambda. A
      // statement without a result leaves the pointer null and the rows empty.
      if (result) rows = testing::ReadResult(*result);
    });
    // A raised code 42 gives the single row "error 42". Success without rows gives an empty list,
    // so a comparison with TRows{} also proves that the statement did not fail, and a mismatch
    // prints the code.
    if (code != 0) return {"error " + std::to_string(code)};
    return rows;
  }

  // Runs Text on both sides and expects the same outcome; false when it failed on both.
  bool Same(const std::string& text, bool ordered = false, bool wantLive = false) {
    // The statement really runs on both sides, so a write changes both copies and keeps them
    // comparable for the next call.
    TRows local = Run(FDatabase, text, nullptr, wantLive);
    TRows remote = Run(FRemoteDb, text, nullptr, wantLive);
    // Without an ORDER BY the two sides may deliver the rows in different orders, so they are
    // sorted before they are compared; with ordered set the sequence itself has to match.
    if (!ordered) {
      local = testing::Sorted(local);
      remote = testing::Sorted(remote);
    }
    EXPECT_EQ(remote, local) << text;
    // Looking at the local rows is enough: if just one side failed, the expectation above has
    // already reported it. A failure is recognised as exactly one row that begins with "error ".
    return local.size() != 1 || local[0].rfind("error ", 0) != 0;
  }

  // Makes the tables with their rows and indexes in the local database and in the served one.
  void Load(const std::vector<testing::TDiffTable>& tables) {
    // Must run before Start, as it writes the served tables through the local session.
    TDataDirectory* served = ServedLocally();
    for (TDataDirectory* db : {FDatabase, served}) {
      for (const testing::TDiffTable& table : tables) {
        std::string create = "CREATE TABLE " + table.Name + " (";
        // Builds for instance "CREATE TABLE t (a INTEGER, b FLOAT"; the closing bracket is added
        // where the statement is run.
        for (size_t i = 0; i < table.Columns.size(); ++i) {
          create +=
              (i ? ", " : "") + table.Columns[i].Name + " " + ColumnType(table.Columns[i].Kind);
        }
        ASSERT_EQ(Run(db, create + ")"), TRows{});
        for (size_t i = 0; i < table.Indexes.size(); ++i) {
          std::string columns;
          // Index columns are numbered from 1, hence the - 1 in the lookup: the list {2, 1} over
          // the columns a and b gives "b, a".
          for (const uint16_t column : table.Indexes[i])
            columns += (columns.empty() ? "" : ", ") + table.Columns[column - 1].Name;
          // IndexForms runs parallel to Indexes, so the same position describes the same index.
          const bool unique = table.IndexForms[i].Unique;
          ASSERT_EQ(Run(db, std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX ix" +
                                std::to_string(i) + " ON " + table.Name + " (" + columns + ")"),
                    TRows{});
        }
        // The rows go in after the indexes, so a generated row that broke a unique index would
        // fail its own INSERT here instead of failing the index creation.
        for (const std::vector<testing::TSqlValue>& row : table.Rows) {
          std::string values;
          for (const testing::TSqlValue& value : row)
            values += (values.empty() ? "" : ", ") + Literal(value);
          ASSERT_EQ(Run(db, "INSERT INTO " + table.Name + " VALUES (" + values + ")"), TRows{});
        }
      }
    }
    FSession->CloseDataDirectory(served, false);
  }

  // Ends with a slash, as it is used as a folder prefix.
  std::string FServerFolder;
  // Null until Start runs, like FRemoteDb, which is a database of this session.
  TDataSession* FRemote = nullptr;
  TDataDirectory* FRemoteDb = nullptr;
};

TEST_F(RemoteStatements, GeneratedStatementsGiveWhatALocalSessionGives) {
  testing::TDiffGenerator generator(20261218, true);
  const std::vector<testing::TDiffTable> tables = generator.Schema("t");
  Load(tables);
  Start();
  // Counts the statements that ran. The check at the end wants more than 50 of the 60, so up to
  // nine may fail, provided that they fail with the same code on both sides.
  int succeeded = 0;
  for (int i = 0; i < 60; ++i) {
    const int draw = i % 4;
    // Every fourth statement is a write, the one after it a SELECT with parameters, and the other
    // two are plain SELECTs: 15, 15 and 30 of the 60. Writes mixed in this way make later SELECTs
    // read tables that have already been changed.
    const testing::TDiffStatement statement = draw == 0   ? generator.Write(tables)
                                              : draw == 1 ? generator.ParamSelect(tables)
                                                          : generator.Select(tables);
    if (!statement.ParamSets.empty()) {
      // Prepared once on each side, executed with each set of values.
      auto local = Prepare(FDatabase, statement.Ours);
      auto remote = Prepare(FRemoteDb, statement.Ours);
      // The remote side learns the count from the server's prepare reply, so this checks the reply
      // before any values are bound to it.
      ASSERT_EQ(remote->FParametersCount, local->FParametersCount);
      for (const std::vector<testing::TSqlValue>& set : statement.ParamSets) {
        // One buffer serves both sides, so a difference in the rows cannot come from the values.
        const TNativeParamBuffer params = testing::DiffParams(set);
        TRows rows[2];
        // Index 0 is the local side and index 1 the remote one, in both arrays.
        TQueryStatement* both[2] = {local.get(), remote.get()};
        for (int side = 0; side < 2; ++side) {
          TDataCursor* result = nullptr;
          std::string plan;
          both[side]->ExecuteStatement(result, &params, false, plan, false, false, false);
          ASSERT_NE(result, nullptr);
          // The rows are copied out before the next set executes the same statement again and
          // changes its result.
          rows[side] = testing::Sorted(testing::ReadResult(*result));
        }
        EXPECT_EQ(rows[1], rows[0]) << statement.Ours;
      }
      ++succeeded;
    } else {
      if (Same(statement.Ours, statement.Ordered)) ++succeeded;
      // The table is compared even when the write failed on both sides, which shows that a failed
      // write left the same rows behind.
      if (!statement.Target.empty()) Same("SELECT * FROM " + statement.Target);
    }
  }
  // The generator's statements run (a few writes may fail alike on a unique key).
  EXPECT_GT(succeeded, 50);
}

// The steps form one script: each needs the table as the steps before it left it. After the ALTER,
// for example, an INSERT must give four values. A new step therefore has to fit the state at its
// place.
TEST_F(RemoteStatements, EveryStatementKindGivesWhatALocalSessionGives) {
  Start();
  // Each statement, then the table it leaves (when there is one), on both sides.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"CREATE TABLE k (a INTEGER PRIMARY KEY, b VARCHAR(10), c VARCHAR(12))", "k"},
      {"INSERT INTO k VALUES (1, 'one', 'first')", "k"},
      {"INSERT INTO k VALUES (2, 'two', NULL)", "k"},
      {"INSERT INTO k VALUES (3, 'three', 'third')", "k"},
      {"INSERT INTO k VALUES (1, 'again', NULL)", "k"},
      {"UPDATE k SET b = 'deux' WHERE a = 2", "k"},
      {"DELETE FROM k WHERE a = 3", "k"},
      {"ALTER TABLE k ADD d INTEGER", "k"},
      {"CREATE INDEX byB ON k (b)", "k"},
      {"OPTIMIZE TABLE k", "k"},
      {"VERIFY TABLE k", "k"},
      {"REPAIR TABLE k", "k"},
      {"UPGRADE TABLE k", "k"},
      {"DROP INDEX k.byB", "k"},
      {"START TRANSACTION", ""},
      {"INSERT INTO k VALUES (4, 'four', NULL, 4)", "k"},
      {"ROLLBACK", "k"},
      {"START TRANSACTION WITH k", ""},
      {"INSERT INTO k VALUES (5, 'five', NULL, 5)", "k"},
      {"COMMIT", "k"},
      {"SELECT a, b FROM k WHERE a > 1 ORDER BY a", ""},
      {"SELECT COUNT(*), MAX(b) FROM k", ""},
      {"RENAME TABLE k TO k2", "k2"},
      {"EMPTY TABLE k2", "k2"},
      {"DROP TABLE k2", ""},
      {"SELECT * FROM k2", ""},
      {"SELEKT nothing", ""},
  };
  for (const auto& [statement, table] : steps) {
    // The return value is ignored on purpose, since some steps must fail: the second row with key
    // 1, the SELECT from the dropped k2 and the misspelt statement pass when both sides raise the
    // same code.
    Same(statement, true);
    if (!table.empty()) Same("SELECT * FROM " + table);
  }
  // The client keeps its own transaction state, mirrored from the statements that the server ran.
  // After one ROLLBACK and one COMMIT it must be back outside a transaction.
  EXPECT_FALSE(FRemoteDb->GetInTransaction());
}

TEST_F(RemoteStatements, LiveResultsAreReadAndWrittenThroughTheServer) {
  TDataDirectory* served = ServedLocally();
  for (TDataDirectory* db : {FDatabase, served}) {
    ASSERT_EQ(Run(db, "CREATE TABLE p (a INTEGER PRIMARY KEY, b VARCHAR(10))"), TRows{});
    for (int i = 1; i <= 5; ++i)
      ASSERT_EQ(
          Run(db, "INSERT INTO p VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')"),
          TRows{});
  }
  FSession->CloseDataDirectory(served, false);
  Start();
  // The three texts differ in what the client must rebuild: all columns, a chosen column with a
  // computed one whose expression travels in the reply, and an order by a column that is not
  // selected. Same compares the rows and does not insist that a result was live.
  for (const char* text : {"SELECT * FROM p WHERE a > 2", "SELECT a, a * 2 AS d FROM p WHERE a < 4",
                           "SELECT b FROM p ORDER BY a DESC"}) {
    Same(text, true, true);
  }
  // A live result is the table itself: a write through it reaches the table.
  auto statement = Prepare(FRemoteDb, "SELECT * FROM p");
  ASSERT_TRUE(statement->FIsLiveResult || !statement->FWantLiveResult);
  // The wish for a live result is sent with the prepare request, so it must be set before
  // preparing; set between preparing and executing it would come too late. The same object is
  // simply prepared again.
  statement->FWantLiveResult = true;
  statement->PrepareStatement("SELECT * FROM p WHERE a >= 4", 1, 1);
  ASSERT_TRUE(statement->FIsLiveResult);
  TDataCursor* result = nullptr;
  std::string plan;
  statement->ExecuteStatement(result, nullptr, true, plan, false, false, false);
  ASSERT_NE(result, nullptr);
  // The cursor handed out by the execution is the one the statement keeps, not a second one over
  // the same result.
  EXPECT_EQ(statement->GetResultTable(), result);
  EXPECT_FALSE(plan.empty());
  EXPECT_EQ(testing::ReadResult(*result), (TRows{"4,v4", "5,v5"}));
  // Reading the rows has moved the cursor, so it goes back to the start; the next record is then
  // the one with key 4, which is deleted below.
  result->SetToBegin();
  std::vector<uint8_t> record(result->RecordSize());
  ASSERT_EQ(result->GetNextRecord(record.data()), 0);
  result->DeleteRecord(record.data(), false);
  // Asked through a new statement, so the missing key 4 comes from the table on the server and not
  // from the state of the first cursor.
  EXPECT_EQ(Run(FRemoteDb, "SELECT a FROM p"), (TRows{"1", "2", "3", "5"}));
  // Executed again, the same cursor shows the table as it is now.
  statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  EXPECT_EQ(testing::ReadResult(*result), (TRows{"5,v5"}));
  // This also ends the cursor that result points to; the pointer is not used again until the next
  // execution sets it.
  statement.reset();
  // The canned result of a statement is saved as a table of the database.
  auto canned = Prepare(FRemoteDb, "SELECT b FROM p WHERE a < 3");
  canned->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  // The empty database name means the statement's own database, where the next line finds the
  // table.
  canned->SaveResultToTable("", "saved", true);
  EXPECT_EQ(Run(FRemoteDb, "SELECT * FROM saved"), (TRows{"v1", "v2"}));
  // A table name that climbs out of the database's folder and, below, a database that the server
  // does not offer are both turned down with the same code.
  EXPECT_EQ(RaisedCode([&] { canned->SaveResultToTable("", "../outside", false); }),
            NORVIK_REMOTENOTAUTH);
  EXPECT_EQ(RaisedCode([&] { canned->SaveResultToTable("Other", "x", false); }),
            NORVIK_REMOTENOTAUTH);
}

// With the keys 1 to 6, the statement's a > 1 leaves 2 to 6 and the client's a < 4 cuts that to 2
// and 3. After another execution 2 to 6 must be back: the client's filter is gone while the
// statement's own condition still holds.
TEST_F(RemoteStatements, AClientsFilterOnAResultEndsWithItsExecution) {
  TDataDirectory* served = ServedLocally();
  ASSERT_EQ(Run(served, "CREATE TABLE f (a INTEGER PRIMARY KEY)"), TRows{});
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(Run(served, "INSERT INTO f VALUES (" + std::to_string(i) + ")"), TRows{});
  }
  FSession->CloseDataDirectory(served, false);
  Start();
  // A live result keeps the WHERE filter of its statement; a canned one is made anew.
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto statement = Prepare(FRemoteDb, "SELECT a FROM f");
    statement->FWantLiveResult = live;
    // Prepared a second time because the live flag takes effect at preparation; the assertion
    // after it makes sure that each round tests the kind of result it names.
    statement->PrepareStatement("SELECT a FROM f WHERE a > 1", 1, 1);
    ASSERT_EQ(statement->FIsLiveResult, live);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
    ASSERT_NE(result, nullptr);
    TFilter* filter = result->AddFilter(nullptr, "a < 4", nullptr, {});
    result->ActivateFilter(filter);
    EXPECT_EQ(testing::ReadResult(*result), (TRows{"2", "3"}));
    // Done twice, so that a client filter that returned later, or a WHERE filter lost by repeated
    // execution, would show in the second round.
    for (int again = 0; again < 2; ++again) {
      statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
      EXPECT_EQ(testing::ReadResult(*result), (TRows{"2", "3", "4", "5", "6"}));
    }
  }
}

TEST_F(RemoteStatements, ProgressReachesTheClientAndItsAbortStopsTheStatement) {
  TDataDirectory* served = ServedLocally();
  ASSERT_EQ(Run(served, "CREATE TABLE big (n INTEGER)"), TRows{});
  {
    // Writing the 2000 rows through a cursor avoids 2000 INSERT statements. The block ends the
    // cursor's life before its database is closed below.
    TDataCursor cursor(served);
    cursor.SetTableName("big");
    cursor.OpenCursor();
    std::vector<uint8_t> record = testing::EmptyRecord(cursor);
    for (int i = 0; i < 2000; ++i) {
      testing::PutInteger(cursor, record, 1, i);
      cursor.AppendRecord(record.data(), false);
    }
    cursor.CloseCursor(true);
  }
  FSession->CloseDataDirectory(served, false);
  Start();
  auto update = Prepare(FRemoteDb, "UPDATE big SET n = n + 1");
  std::vector<uint16_t> seen;
  update->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t percent, bool& abort) {
    seen.push_back(percent);
    // The flag is written at each call: false for the first two and true at the third.
    abort = seen.size() == 3;
  });
  TDataCursor* result = nullptr;
  std::string plan;
  // An abort is no error to the caller. The call is not wrapped in RaisedCode, so it has to return
  // normally with the rows counted so far.
  update->ExecuteStatement(result, nullptr, false, plan, true, false, false);
  // Exactly three: the server sends no further progress once it has the abort answer.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_LT(update->FRowsAffected, 2000);
  // Without the progress flag the server sends nothing, and the statement runs through.
  seen.clear();
  // The callback is still set and still counts, so the empty list proves that the request's flag
  // keeps the server quiet, not the lack of a listener.
  update->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(update->FRowsAffected, 2000);
  // The relay went with its request: a later statement on the same server statement reports
  // nothing it was not asked to.
  auto count = Prepare(FRemoteDb, "SELECT COUNT(*) FROM big");
  // The callback fails the test if it is reached at all. It is set although no progress is asked
  // for, to catch a relay left on by the earlier execution.
  count->SetAbortProgressCallback(nullptr, [&](TClientObject*, uint16_t, bool&) { FAIL(); });
  count->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  EXPECT_EQ(testing::ReadResult(*result), TRows{"2000"});
}

TEST_F(RemoteStatements, ParametersOfEveryTypeBindAsLocally) {
  const std::string create =
      "CREATE TABLE v (s SMALLINT, i INTEGER, l LARGEINT, f FLOAT, d DECIMAL(10,2), b BOOLEAN, "
      "dt DATE, tm TIME, ts TIMESTAMP, t VARCHAR(20), m MEMO, g BLOB, w WORD, x INTEGER)";
  ASSERT_EQ(Run(FDatabase, create), TRows{});
  TDataDirectory* served = ServedLocally();
  ASSERT_EQ(Run(served, create), TRows{});
  FSession->CloseDataDirectory(served, false);
  Start();
  // Gives the raw bytes of a value in the machine's own layout, the form in which the buffer takes
  // fixed-width values. The argument's type decides the width, hence the explicit int16_t, int32_t
  // and so on.
  const auto bytes = [](auto value) {
    std::string out(sizeof(value), '\0');
    std::memcpy(out.data(), &value, sizeof(value));
    return out;
  };
  TNativeParamBuffer params;
  params.AddParam("s", TYPE_INT16, 0, bytes(int16_t{-12}), false);
  params.AddParam("i", TYPE_INT32, 0, bytes(int32_t{123456}), false);
  params.AddParam("l", TYPE_INT64, 0, bytes(int64_t{1} << 40), false);
  params.AddParam("f", TYPE_FLOAT, 0, bytes(2.5), false);
  std::string bcd(TYPE_BCD_SIZE, '\0');
  StoreBCD(CurrToTBCD(12345000, 2), bcd.data());
  params.AddParam("d", TYPE_BCD, 0, bcd, false);
  // A boolean takes two bytes as a parameter, so it is passed as a uint16_t and not as a bool.
  params.AddParam("b", TYPE_BOOL, 0, bytes(uint16_t{1}), false);
  params.AddParam("dt", TYPE_DATE, 0, bytes(int32_t{738000}), false);
  params.AddParam("tm", TYPE_TIME, 0, bytes(int32_t{3600000}), false);
  params.AddParam("ts", TYPE_TIMESTAMP, 0, bytes(63800000000000.0), false);
  // The length 5 keeps the closing zero as part of the value. The server refuses a string
  // parameter without it, as HostileStatementRequestsAreRefused checks.
  params.AddParam("t", TYPE_ZSTRING, 0, std::string("text\0", 5), false);
  params.AddBlobParam("m", SUBTYPE_MEMO, "a memo's text", false);
  // The explicit length is needed because the data begins with a zero byte, at which a plain
  // literal would end: three control bytes, a space and "binary" make 10.
  params.AddBlobParam("g", 0, std::string("\0\1\2 binary", 10), false);
  params.AddParam("w", TYPE_UINT16, 0, bytes(uint16_t{65535}), false);
  // The last argument marks the parameter as NULL, so the zero bytes given with it must not show
  // up as the number 0.
  params.AddParam("x", TYPE_INT32, 0, bytes(int32_t{0}), true);
  // Fourteen placeholders, matched by position, so the parameters above are added in the order of
  // the table's columns.
  const std::string insert = "INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  for (TDataDirectory* db : {FDatabase, FRemoteDb}) {
    EXPECT_EQ(Run(db, insert, &params), TRows{});
  }
  // (MemoAndBlobColumnsOfAResultReadAsLocally reads BLOB columns of a result.)
  Same("SELECT s, i, l, f, d, b, dt, tm, ts, t, w, x FROM v");
  // The memo and the BLOB are checked by conditions instead of being read. The doubled apostrophe
  // is SQL's way to write the single one that was bound, and 'text' shows that the closing zero
  // did not become part of the value.
  Same(
      "SELECT COUNT(*) FROM v WHERE x IS NULL AND m = 'a memo''s text' AND t = 'text' AND "
      "g IS NOT NULL");
  // Compares with fixed values, so an error made alike on both sides would still show: 1 << 40 is
  // 1099511627776, and "-" stands for the NULL.
  const TRows rows = Run(FRemoteDb, "SELECT i, l, t, x FROM v");
  EXPECT_EQ(rows, (TRows{"123456,1099511627776,text,-"}));
}

TEST_F(RemoteStatements, MemoAndBlobColumnsOfAResultReadAsLocally) {
  const std::string create = "CREATE TABLE b (k INTEGER, m MEMO, g BLOB)";
  ASSERT_EQ(Run(FDatabase, create), TRows{});
  TDataDirectory* served = ServedLocally();
  ASSERT_EQ(Run(served, create), TRows{});
  FSession->CloseDataDirectory(served, false);
  Start();
  std::string large(70000, '\0');
  // The pattern repeats after 251 bytes, which does not divide the 4096 bytes of a read: byte 4096
  // continues at place 80 of the pattern. A piece that was repeated or put in the wrong place
  // would therefore change the data.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
  // Row 2 is too large for one read, row 3 has NULL in both columns, and row 4 has empty values
  // that are not NULL, so that the two sides must agree on how each of them reads.
  const struct {
    int32_t Key;
    std::string Memo;
    std::string Blob;
    bool Null;
  } rows[] = {{1, "a memo", std::string("\0\1\2 binary", 10), false},
              {2, std::string(6000, 'm'), large, false},
              {3, "", "", true},
              {4, "", "", false}};
  for (const auto& row : rows) {
    TNativeParamBuffer params;
    std::string key(sizeof row.Key, '\0');
    std::memcpy(key.data(), &row.Key, sizeof row.Key);
    params.AddParam("k", TYPE_INT32, 0, key, false);
    params.AddBlobParam("m", SUBTYPE_MEMO, row.Memo, row.Null);
    params.AddBlobParam("g", 0, row.Blob, row.Null);
    for (TDataDirectory* db : {FDatabase, FRemoteDb}) {
      ASSERT_EQ(Run(db, "INSERT INTO b VALUES (?, ?, ?)", &params), TRows{});
    }
  }
  // Each BLOB field of each row, read through the result in pieces ("null" for a null one).
  const auto blobs = [](TDataCursor& result) {
    std::vector<std::string> values;
    std::vector<uint8_t> record(result.RecordSize());
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0) {
      for (uint16_t position = 1; position <= result.FieldCount(); ++position) {
        // MEMO columns have this data type as well, differing in the subtype, so each row gives
        // two values: m and then g.
        if (result.GetFieldDefinition(position)->DataType != TYPE_BLOB) continue;
        uint8_t value[64] = {};
        bool blank = true;
        result.GetField(position, record.data(), value, blank);
        // A null field has nothing to open; the marker text keeps its place in the list, so that
        // the positions checked below stay right.
        if (blank) {
          values.emplace_back("null");
          continue;
        }
        int32_t size = 0;
        // Reports the whole size, which bounds the loop below. Each opened BLOB is freed again
        // before the next field is read.
        result.OpenBlob(position, record.data(), BLOB_OPENREADONLY, false, false, size);
        std::string bytes;
        for (int32_t offset = 0; offset < size;) {
          char piece[4096];
          int32_t read = 0;
          result.GetBlob(position, record.data(), offset, piece, sizeof piece, read, false);
          // A read that brings nothing would leave offset unchanged and the loop endless; stopping
          // gives a short value, which the comparison then reports.
          if (read <= 0) break;
          bytes.append(piece, static_cast<size_t>(read));
          // Advances by what was read and not by what was asked. The 70000 bytes take 18 reads: 17
          // full ones, which make 69632, and one of 368.
          offset += read;
        }
        result.FreeBlob(position, record.data(), false, false);
        values.push_back(bytes);
      }
    }
    return values;
  };
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    std::vector<std::string> read[2];
    TDataDirectory* databases[2] = {FDatabase, FRemoteDb};
    for (int side = 0; side < 2; ++side) {
      auto statement = Prepare(databases[side], "SELECT k FROM b");
      statement->FWantLiveResult = live;
      statement->PrepareStatement("SELECT k, m, g FROM b WHERE k > 0", 1, 1);
      ASSERT_EQ(statement->FIsLiveResult, live);
      TDataCursor* result = nullptr;
      std::string plan;
      statement->ExecuteStatement(result, nullptr, false, plan, false, false, false);
      ASSERT_NE(result, nullptr);
      read[side] = blobs(*result);
    }
    // Four rows with two columns each. It is an ASSERT because the lines below index into the
    // list: 0 and 1 are row 1's memo and BLOB, 2 and 3 are row 2's.
    ASSERT_EQ(read[1].size(), 8u);
    EXPECT_EQ(read[1][2], std::string(6000, 'm'));
    EXPECT_EQ(read[1][3], large);
    EXPECT_EQ(read[1][1], std::string("\0\1\2 binary", 10));
    // The fixed values above guard against both sides being wrong alike; this covers the rest,
    // including the null and the empty row.
    EXPECT_EQ(read[1], read[0]);
  }
}

TEST_F(RemoteStatements, AReadOnlyUserRunsNoWritingStatement) {
  TDataDirectory* served = ServedLocally();
  ASSERT_EQ(Run(served, "CREATE TABLE r (a INTEGER)"), TRows{});
  ASSERT_EQ(Run(served, "INSERT INTO r VALUES (7)"), TRows{});
  FSession->CloseDataDirectory(served, false);
  // Rights are a set of bits and READ_RIGHT is a bit's number, so the shift gives a set with that
  // right alone.
  Start(1 << READ_RIGHT);
  EXPECT_EQ(Run(FRemoteDb, "SELECT * FROM r"), TRows{"7"});
  for (const char* text :
       {"INSERT INTO r VALUES (8)", "UPDATE r SET a = 9", "DELETE FROM r", "DROP TABLE r",
        "CREATE TABLE s (a INTEGER)", "ALTER TABLE r ADD b INTEGER", "EMPTY TABLE r",
        "CREATE INDEX byA ON r (a)", "RENAME TABLE r TO q", "OPTIMIZE TABLE r"}) {
    // The exact code matters: it shows that the right was missing, where another error could mean
    // that the statement failed for some other reason.
    EXPECT_EQ(Run(FRemoteDb, text), TRows{"error " + std::to_string(NORVIK_REMOTENOTAUTH)}) << text;
  }
  // Its live result is read-only, and it saves no result.
  auto live = Prepare(FRemoteDb, "SELECT * FROM r");
  live->FWantLiveResult = true;
  live->PrepareStatement("SELECT * FROM r WHERE a > 0", 1, 1);
  TDataCursor* result = nullptr;
  std::string plan;
  live->ExecuteStatement(result, nullptr, false, plan, false, false, false);
  ASSERT_NE(result, nullptr);
  std::vector<uint8_t> record(result->RecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(record.data()), 0);
  // Any error will do here, as the point is that the delete does not happen; the last line
  // confirms that the row is still there.
  EXPECT_NE(RaisedCode([&] { result->DeleteRecord(record.data(), false); }), 0);
  EXPECT_EQ(RaisedCode([&] { live->SaveResultToTable("", "copy", false); }), NORVIK_REMOTENOTAUTH);
  EXPECT_EQ(Run(FRemoteDb, "SELECT * FROM r"), TRows{"7"});
}

TEST_F(RemoteStatements, HostileStatementRequestsAreRefused) {
  TDataDirectory* served = ServedLocally();
  ASSERT_EQ(Run(served, "CREATE TABLE h (a INTEGER, t VARCHAR(10))"), TRows{});
  FSession->CloseDataDirectory(served, false);
  Start();
  auto statement = Prepare(FRemoteDb, "SELECT * FROM h WHERE a = ?");
  const int32_t handle = statement->FRemoteID;
  const int32_t resultHandle = statement->GetResultTable()->RemoteID();
  // Sends a request packed by hand on the client's own channel and gives the code the server
  // answered with, 0 when it was carried out. This gets past the client's classes, which would not
  // build such requests.
  const auto call = [&](TRequestCode code, const std::function<void(TRemoteRequest&)>& pack) {
    return RaisedCode([&] {
      TRemoteRequest request(FRemote->Channel(), code);
      pack(request);
      request.Exchange();
    });
  };
  // Wraps the given parameter part in an otherwise correct execute request, the statement's ID
  // before it and the four flags after it, so that a refusal comes from the parameters.
  const auto execute = [&](const std::function<void(TRemoteRequest&)>& parameters) {
    return call(REQUEST_EXECUTESTMT, [&](TRemoteRequest& request) {
      request.PackInt32(handle);
      parameters(request);
      for (int flag = 0; flag < 4; ++flag) request.PackBool(false);
    });
  };
  // A count beyond what the request holds, one beyond the limit, a value of the wrong width
  // for its type, a string without its closing zero, a BLOB whose length is not its bytes'.
  EXPECT_EQ(execute([](TRemoteRequest& r) { r.PackUInt16(5); }), NORVIK_UNCOMPRESS);
  EXPECT_EQ(execute([](TRemoteRequest& r) { r.PackUInt16(1025); }), NORVIK_UNCOMPRESS);
  EXPECT_EQ(execute([&](TRemoteRequest& r) {
              r.PackUInt16(1);
              // The definition claims two bytes for a 32-bit integer. The packed bytes agree with
              // that claim, one leading byte and two of value, so it is the type that does not
              // fit.
              testing::PackParameterDefinition(r, TYPE_INT32, 2);
              testing::PackBytes(r, std::string("\1\0\0", 3));
            }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(execute([&](TRemoteRequest& r) {
              r.PackUInt16(1);
              // Here the definition is right, but two bytes of value arrive instead of the four it
              // promises.
              testing::PackParameterDefinition(r, TYPE_INT32, 4);
              testing::PackBytes(r, std::string("\1\0\0", 3));
            }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(execute([&](TRemoteRequest& r) {
              r.PackUInt16(1);
              testing::PackParameterDefinition(r, TYPE_ZSTRING, 4);
              testing::PackBytes(r, "\1abcd");
            }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(execute([&](TRemoteRequest& r) {
              r.PackUInt16(1);
              testing::PackParameterDefinition(r, TYPE_BLOB, 8);
              // After the leading byte comes the length, lowest byte first: 16, while the data
              // packed next has five bytes.
              testing::PackBytes(r, std::string("\1\x10\0\0\0\xff\xff\xff\xff", 9));
              testing::PackBytes(r, "short");
            }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(execute([&](TRemoteRequest& r) {
              r.PackUInt16(1);
              // A cursor cannot be bound as a value, even though the width and the bytes agree
              // with each other.
              testing::PackParameterDefinition(r, TYPE_CURSOR, 4);
              testing::PackBytes(r, std::string("\1\0\0\0\0", 5));
            }),
            NORVIK_UNCOMPRESS);
  // The statement still works.
  EXPECT_EQ(execute([&](TRemoteRequest& r) {
              // The well-formed counterpart of the requests above: one leading byte and the four
              // bytes of the integer 7. It also shows that the refused requests left the channel
              // in step.
              r.PackUInt16(1);
              testing::PackParameterDefinition(r, TYPE_INT32, 4);
              testing::PackBytes(r, std::string("\1\7\0\0\0", 5));
            }),
            0);
  // The result cursor belongs to the statement: the client neither closes nor frees it.
  for (const TRequestCode code : {REQUEST_CLOSECURSOR, REQUEST_FREECURSOR}) {
    EXPECT_EQ(call(code, [&](TRemoteRequest& r) { r.PackInt32(resultHandle); }),
              NORVIK_REMOTEINVREQUEST);
  }
  // The cursor can still be used, so the refused close and free had no effect on it.
  EXPECT_EQ(call(REQUEST_SETTOBEGIN, [&](TRemoteRequest& r) { r.PackInt32(resultHandle); }), 0);
  // A statement handle is no cursor's, and a made-up one names nothing.
  EXPECT_EQ(call(REQUEST_SETTOBEGIN, [&](TRemoteRequest& r) { r.PackInt32(handle); }),
            NORVIK_REMOTEINVREQUEST);
  // Flipping some bits always gives a number different from the real handle.
  EXPECT_EQ(call(REQUEST_FREESTMT, [&](TRemoteRequest& r) { r.PackInt32(handle ^ 0x5a5a); }),
            NORVIK_REMOTEINVREQUEST);
  // Another session's statement handle is not this one's.
  TDataSession* other = RemoteSession();
  // The other session has the same database open, so the refusal comes from the handle belonging
  // to another session and not from a database it lacks.
  other->OpenDataDirectory("Db", "", false, false, false);
  EXPECT_EQ(RaisedCode([&] {
              TRemoteRequest request(other->Channel(), REQUEST_FREESTMT);
              request.PackInt32(handle);
              request.Exchange();
            }),
            NORVIK_REMOTEINVREQUEST);
  // Freed, the statement takes its result cursor's handle with it.
  statement.reset();
  EXPECT_EQ(call(REQUEST_SETTOBEGIN, [&](TRemoteRequest& r) { r.PackInt32(resultHandle); }),
            NORVIK_REMOTEINVREQUEST);
}

// The rows of a block as their first field's values, with the read's status and count.
std::string BlockRows(TDataCursor& cursor, TErrorCode status, int32_t rows,
                      const std::vector<uint8_t>& records) {
  // Two rows with the keys 0 and 1 read with status 0 give "0:2:0 1 ". The status and the count
  // are part of the text, so that one comparison covers all of them.
  std::string out = std::to_string(status) + ":" + std::to_string(rows) + ":";
  for (int32_t row = 0; row < rows; ++row) {
    int32_t value = 0;
    bool blank = true;
    // The records lie one after another, RecordSize bytes apart. The cursor supplies just the
    // layout, and the first field has to be a 32-bit integer to fit value.
    cursor.GetField(1, records.data() + static_cast<size_t>(row) * cursor.RecordSize(),
                    reinterpret_cast<uint8_t*>(&value), blank);
    out += (blank ? std::string("-") : std::to_string(value)) + " ";
  }
  return out;
}

TEST_F(RemoteStatements, AResultsFirstBlockComesWithItsExecution) {
  const std::string create = "CREATE TABLE k (a INTEGER PRIMARY KEY, t VARCHAR(10))";
  TDataDirectory* served = ServedLocally();
  for (TDataDirectory* db : {FDatabase, served}) {
    ASSERT_EQ(Run(db, create), TRows{});
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(Run(db, "INSERT INTO k VALUES (" + std::to_string(i) + ", 'r')"), TRows{});
    }
  }
  FSession->CloseDataDirectory(served, false);
  Start();
  int32_t requests = 0;
  // Counts requests through the channel's progress reports: the report of 0 percent stands for the
  // start of a request, and the later ones of the same request add nothing.
  TServerTest::ChannelOf(*FRemote).SetHandlers(
      {.SendProgress = [&](int64_t, uint8_t percent) { requests += percent == 0 ? 1 : 0; }});
  // Kept: the rows asked with the execution; the first read is a first block of Asked rows
  // (or, with Next, a next block from where the cursor shows), then a next block of the rest.
  struct TCase {
    // Bound to a < ? over the keys 0 to 9, so it is also the number of rows in the result: 3 gives
    // the keys 0, 1 and 2.
    int32_t Limit;
    int32_t Kept;
    bool Next;
    int32_t Asked;
    int32_t Requests;  // of the first read
  };
  const TCase cases[] = {
      {10, 4, false, 4, 0},        // read as the block was
      {3, 4, false, 10, 0},        // the result ended within the block
      {0, 4, false, 4, 0},         // no rows at all
      {3, 4, false, 3, 1},         // exactly the rows read: the server might stop elsewhere
      {10, 4, false, 2, 1},        // fewer rows
      {10, 4, false, 20, 1},       // more rows than a full block holds
      {10, 4, true, 3, 2},         // the server is brought back before it goes on (refresh, read)
      {10, 1 << 30, false, 5, 1},  // too large for a frame: not sent, the read asks
  };
  for (const bool live : {false, true}) {
    for (const TCase& c : cases) {
      // Makes a new statement for each case, so no block kept from an earlier case can answer the
      // read.
      const auto reads = [&](TDataDirectory* db) {
        auto statement = std::make_unique<TQueryStatement>(db);
        statement->SetMaxNumOfRows(-1);
        statement->FWantLiveResult = live;
        // Set before the execution, since the wished number of rows travels with the execute
        // request.
        statement->FResultBlockRows = c.Kept;
        statement->PrepareStatement("SELECT a, t FROM k WHERE a < ?", 1, 1);
        TNativeParamBuffer params;
        params.AddParam("p", TYPE_INT32, 0, std::string(reinterpret_cast<const char*>(&c.Limit), 4),
                        false);
        TDataCursor* result = nullptr;
        std::string plan;
        statement->ExecuteStatement(result, &params, false, plan, false, false, false);
        // Cleared after the execution, so that just the requests made by the reads are counted.
        requests = 0;
        // Room for 20 rows: the largest number asked for in the table, and also the size of the
        // second read.
        std::vector<uint8_t> records(static_cast<size_t>(20) * result->RecordSize());
        std::vector<uint8_t> bookmarks(static_cast<size_t>(20) * result->GetBookmarkSize());
        // Goes in as the number of rows wanted and comes back as the number read.
        int32_t rows = c.Asked;
        TErrorCode status =
            c.Next ? result->ReadNextRecordBlock(rows, records.data(), bookmarks.data())
                   : result->ReadFirstRecordBlock(rows, records.data(), bookmarks.data());
        // Turned into text now, because the second read overwrites the same buffers.
        std::string out = BlockRows(*result, status, rows, records);
        const int32_t firstRequests = requests;
        rows = 20;
        // This second read shows where the first one left the cursor. With limit 10 and 4 rows
        // asked it must go on at key 4, even when the first block was answered without the server.
        status = result->ReadNextRecordBlock(rows, records.data(), bookmarks.data());
        return std::make_pair(out + "| " + BlockRows(*result, status, rows, records),
                              firstRequests);
      };
      const auto local = reads(FDatabase);
      const auto remote = reads(FRemoteDb);
      EXPECT_EQ(remote.first, local.first) << live << " " << c.Limit << " " << c.Asked;
      // Just the remote count is checked. 0 means that the read was answered from the block that
      // came with the execution.
      EXPECT_EQ(remote.second, c.Requests) << live << " " << c.Limit << " " << c.Asked;
    }
  }
}

TEST_F(RemoteStatements, TheExecuteReplyCarriesTheFirstBlockAsABlockReadRepliesIt) {
  TDataDirectory* served = ServedLocally();
  ASSERT_EQ(Run(served, "CREATE TABLE k (a INTEGER PRIMARY KEY)"), TRows{});
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Run(served, "INSERT INTO k VALUES (" + std::to_string(i) + ")"), TRows{});
  }
  FSession->CloseDataDirectory(served, false);
  Start();
  auto statement = Prepare(FRemoteDb, "SELECT a FROM k");
  TDataCursor& result = *statement->GetResultTable();
  const int32_t bookmarkSize = result.GetBookmarkSize();
  // A state: record number, physical record, count, records in use, last autoincrement (4
  // each), last update (8), table records (4), bookmark, BOF, EOF (1 each).
  const std::vector<size_t> stateSizes = {4, 4, 4, 4, 4, 8, 4, size_t(bookmarkSize), 1, 1};
  // Takes the ten values of a cursor state off the reply in their fixed order and checks each
  // one's width, so a changed layout is noticed at the value where it begins. Position 7 is the
  // bookmark, 8 the BOF flag.
  const auto state = [&](TRemoteRequest& reply) {
    std::vector<std::string> values;
    for (const size_t size : stateSizes) {
      values.push_back(reply.UnpackString());
      EXPECT_EQ(values.back().size(), size);
    }
    return values;
  };
  // The number of reply bytes not yet unpacked, found on a copy of the reply. 0 means that the
  // reply held nothing beyond what was read.
  const auto rest = [&]() {
    TLocalReply copy;
    copy.Save(FRemote->Channel());
    return copy.Remaining();
  };
  // Execute: the handle, no parameters (a count of 0), four flags, [the block's rows]; the
  // reply's time, rows affected and state.
  std::vector<std::string> before;
  // The read callback runs while the request is still alive, right after the part common to both
  // forms of the reply; whatever follows that part is the callback's to unpack.
  const auto execute = [&](std::optional<int32_t> blockRows,
                           const std::function<void(TRemoteRequest&)>& read) {
    TRemoteRequest request(FRemote->Channel(), REQUEST_EXECUTESTMT);
    request.PackInt32(statement->FRemoteID);
    request.PackUInt16(0);
    for (int flag = 0; flag < 4; ++flag) request.PackBool(false);
    // Left out altogether when there is no value, which is different from sending 0: the request
    // then has the form of a client that does not know about blocks.
    if (blockRows) request.PackInt32(*blockRows);
    request.Exchange();
    // The time and the affected rows are taken off to reach the state behind them; the time
    // changes from run to run, so it is not compared.
    request.UnpackDouble();
    request.UnpackInt32();
    before = state(request);
    read(request);
  };
  // A client that asks for no block gets the reply as before.
  execute(std::nullopt, [&](TRemoteRequest&) { EXPECT_EQ(rest(), 0); });
  // Copied, since the next execution overwrites before.
  const std::vector<std::string> plain = before;
  uint16_t status = 0;
  std::vector<std::string> after;
  std::string records;
  std::string bookmarks;
  execute(2, [&](TRemoteRequest& reply) {
    status = reply.UnpackUInt16();
    after = state(reply);
    EXPECT_EQ(reply.UnpackInt32(), 2);
    records = reply.UnpackString();
    bookmarks = reply.UnpackString();
    EXPECT_EQ(rest(), 0);
  });
  // The execution's state is the one without a block, the block's that after the read.
  EXPECT_EQ(before[8], plain[8]);
  EXPECT_EQ(before[7], plain[7]);
  // Reading two rows moves the cursor, so the bookmark in the block's state must differ from the
  // one at the start of the result.
  EXPECT_NE(after[7], before[7]);
  // A first-block request of 2 rows on the result replies exactly that.
  TRemoteRequest block(FRemote->Channel(), REQUEST_READFIRSTRECORDBLOCK);
  block.PackInt32(result.RemoteID());
  block.PackInt32(2);
  block.Exchange();
  // The fields are unpacked in the order in which they were packed for the block above, so these
  // checks cannot be rearranged.
  EXPECT_EQ(block.UnpackUInt16(), status);
  EXPECT_EQ(state(block), after);
  EXPECT_EQ(block.UnpackInt32(), 2);
  EXPECT_EQ(block.UnpackString(), records);
  EXPECT_EQ(block.UnpackString(), bookmarks);
  // The keys start at 0, so a block of two rows holds 0 and 1. The client's cursor decodes the raw
  // records without being moved.
  std::vector<uint8_t> rows(records.begin(), records.end());
  EXPECT_EQ(BlockRows(result, 0, 2, rows), "0:2:0 1 ");
  // A negative count is refused before the statement runs.
  EXPECT_EQ(RaisedCode([&] { execute(-1, [](TRemoteRequest&) {}); }), NORVIK_UNCOMPRESS);
}

TEST_F(RemoteStatements, TheLogKeepsAFailedStatementWithoutItsLiterals) {
  Start();
  // The table does not exist, which makes the statement fail and brings it into the log; the two
  // conditions give it a string and a number to hide.
  EXPECT_EQ(Run(FRemoteDb, "SELECT * FROM missing WHERE name = 'topsecret' AND pin = 4711"),
            TRows{"error " + std::to_string(NORVIK_OSENOENT)});
  bool logged = false;
  for (const TDataLogRecord& record : LogRecords()) {
    // Checked on each record, as a literal must not turn up in some other entry either.
    EXPECT_EQ(record.Text.find("topsecret"), std::string::npos) << record.Text;
    EXPECT_EQ(record.Text.find("4711"), std::string::npos) << record.Text;
    // The whole text is looked for, so that leaving the statement out of the log would not pass as
    // having hidden its literals.
    logged = logged || record.Text.find("SELECT * FROM missing WHERE name = ? AND pin = ?") !=
                           std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(RemoteStatements, StreamsAndServerInformationComeFromTheServer) {
  // Both sides get the same rows in the same order, because their streams are compared byte by
  // byte below.
  for (TDataDirectory* db : {FDatabase, ServedLocally()}) {
    ASSERT_EQ(Run(db, "CREATE TABLE s (a INTEGER, b VARCHAR(8))"), TRows{});
    ASSERT_EQ(Run(db, "CREATE TABLE copy (a INTEGER, b VARCHAR(8))"), TRows{});
    for (int i = 1; i <= 3; ++i)
      ASSERT_EQ(
          Run(db, "INSERT INTO s VALUES (" + std::to_string(i) + ", 'r" + std::to_string(i) + "')"),
          TRows{});
    if (db != FDatabase) FSession->CloseDataDirectory(db, false);
  }
  Start();
  // The stream of the server's table is the local one of the same rows.
  TDataCursor local(FDatabase);
  local.SetTableName("s");
  local.OpenCursor();
  TByteBuffer expected;
  int32_t expectedSize = 0;
  local.SaveToStream(expected, expectedSize, false, 0);
  TDataCursor source(FRemoteDb);
  source.SetTableName("s");
  source.OpenCursor();
  // Packs what such a request begins with: the cursor's ID and the place where the client believes
  // it stands, as bookmark, BOF and EOF.
  const auto position = [](TRemoteRequest& request, TDataCursor& cursor) {
    request.PackInt32(cursor.RemoteID());
    request.Channel().Pack(cursor.BookmarkBuffer().data(), cursor.GetBookmarkSize());
    request.PackBool(cursor.IsBOF());
    request.PackBool(cursor.IsEOF());
  };
  std::string stream;
  ASSERT_EQ(RaisedCode([&] {
              TRemoteRequest request(FRemote->Channel(), REQUEST_SAVETOSTREAM);
              position(request, source);
              request.PackUInt8(0);
              request.PackBool(false);
              request.Exchange();
              // The reply gives the size first and then the bytes, and the two have to agree.
              const int32_t size = request.UnpackInt32();
              stream = request.UnpackString();
              EXPECT_EQ(static_cast<size_t>(size), stream.size());
            }),
            0);
  // The buffer may be longer than the stream, so expectedSize decides how much of it counts.
  EXPECT_EQ(stream, std::string(expected.begin(), expected.begin() + expectedSize));
  // Loaded into another table of the server, it brings the same rows; a size that is not the
  // stream's, or an unknown mode, loads nothing.
  TDataCursor target(FRemoteDb);
  target.SetTableName("copy");
  target.OpenCursor();
  // The size is passed apart from the stream, so that a test can announce a length other than the
  // one it sends.
  const auto load = [&](int32_t size, uint8_t mode) {
    return RaisedCode([&] {
      TRemoteRequest request(FRemote->Channel(), REQUEST_LOADFROMSTREAM);
      position(request, target);
      request.PackInt32(size);
      request.Channel().Pack(stream.data(), static_cast<int32_t>(stream.size()));
      request.PackUInt8(mode);
      request.PackBool(false);
      request.PackBool(false);
      request.Exchange();
    });
  };
  const auto size = static_cast<int32_t>(stream.size());
  EXPECT_EQ(load(size + 1, 0), NORVIK_UNCOMPRESS);
  EXPECT_EQ(load(size, 7), NORVIK_UNCOMPRESS);
  // Read between the refused loads and the good one, so a partial load by either of them would
  // show here.
  EXPECT_EQ(Run(FRemoteDb, "SELECT * FROM copy"), TRows{});
  EXPECT_EQ(load(size, 0), 0);
  EXPECT_EQ(Run(FRemoteDb, "SELECT * FROM copy"), (TRows{"1,r1", "2,r2", "3,r3"}));

  const auto ask = [&](TRequestCode code, const std::function<void(TRemoteRequest&)>& read) {
    TRemoteRequest request(FRemote->Channel(), code);
    request.Exchange();
    read(request);
  };
  ask(REQUEST_GETSERVERNAME, [](TRemoteRequest& r) { EXPECT_EQ(r.UnpackString(), "ZUVADI"); });
  ask(REQUEST_GETSERVERDESC,
      [](TRemoteRequest& r) { EXPECT_EQ(r.UnpackString(), "NORVIK Database Server"); });
  double utc = 0;
  ask(REQUEST_GETUTCDATETIME, [&](TRemoteRequest& r) { utc = r.UnpackDouble(); });
  // Times are counted in days, so 1.0 / 24 / 60 allows a difference of one minute.
  EXPECT_NEAR(utc, OSUTCDateTime(), 1.0 / 24 / 60);
  // The local time is the UTC time moved by at most a day's zone offset.
  ask(REQUEST_GETDATETIME, [&](TRemoteRequest& r) { EXPECT_NEAR(r.UnpackDouble(), utc, 1.0); });
}

TEST(StatementLogText, LiteralsAndCommentsGoNamesAndOperatorsStay) {
  // A doubled quote stays inside its literal, so 'x''y' becomes one question mark. Digits within
  // names such as t2 or "c 1" stay, a minus sign remains in front of its number's mark, a comment
  // turns into one space, and an unclosed string reaches to the end of the text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT a FROM t WHERE b = 'x''y' AND c > 1.5e-3", "SELECT a FROM t WHERE b = ? AND c > ?"},
      {"INSERT INTO [my t] (\"c 1\") VALUES (-42, 'p')",
       "INSERT INTO [my t] (\"c 1\") VALUES (-?, ?)"},
      {"CREATE TABLE t2 (a INTEGER) ENCRYPTED WITH 'pw' -- 'rest'\n",
       "CREATE TABLE t2 (a INTEGER) ENCRYPTED WITH ?  "},
      {"SELECT /* 'c' 7 */ x1 FROM t WHERE s = 'unclosed", "SELECT   x1 FROM t WHERE s = ?"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(StatementLogText(text), logged) << text;
  // The text is one long name without a literal, so nothing but the length limit can shorten it,
  // here from 500 characters to 200.
  EXPECT_EQ(StatementLogText(std::string(500, 'a')).size(), 200u);
}

}  // namespace
}  // namespace norvik
