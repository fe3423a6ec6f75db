// The query component over real tables: parameters of every type, texts of several
// statements, preparation, the error handler and its retry bound, transactions of a text,
// master-detail parameters, and SQL run through the database and the provider call.

#include "engine/components/query_component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/components/components_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/date_time.h"
#include "engine/library/silent_abort.h"
#include "engine/sql/query_statement.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"
#include "platform/data/stream.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TTableDataSet;

// Drives TNORVIKQuery against a real database: a test gives a query its text, binds parameters or
// hooks events, opens or executes it, and then checks rows, counts, event order and transaction
// state. The fixture rebuilds the same three records in the table Things before each test, so a
// test may change or delete them freely. Helpers create a query on that database and read back the
// ID column. Several tests rely on tables that do not exist, such as Nowhere, to make a statement
// fail. The constant is 12:34:56 on day 738000, since (12*3600 + 34*60 + 56) * 1000 = 45296000
// milliseconds.
const TDateTime kWhen = TimeStampToDateTime({.Time = 45296000, .Date = 738000});

// Fixture that holds one open database with a filled table. Each test gets a fresh instance, and
// queries and tables made in a test take the form as their owner.
class QueryTest : public TComponentsTest {
 protected:
  // The base SetUp must run first, then the database has to be open before the table can be
  // created and filled through it.
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    CreateTable(
        *database, "Things",
        testing::Structure({testing::Field("ID", TYPE_INT32), testing::Field("S", TYPE_ZSTRING, 20),
                            testing::Field("SI", TYPE_INT16), testing::Field("W", TYPE_UINT16),
                            testing::Field("B", TYPE_BOOL), testing::Field("F", TYPE_FLOAT),
                            testing::Field("C", TYPE_FLOAT, 0, SUBTYPE_MONEY),
                            testing::Field("D", TYPE_DATE), testing::Field("T", TYPE_TIME),
                            testing::Field("DT", TYPE_TIMESTAMP), testing::Field("L", TYPE_INT64),
                            testing::Field("M", TYPE_BLOB, 0, SUBTYPE_MEMO)}));
    // This data set goes out of scope at the end of SetUp, so the tests start without a cursor of
    // the fixture on Things.
    TTableDataSet things("Things", &form);
    things.SetDatabaseName("Db");
    things.Open();
    // The records are built so that one value picks out one record: record 2 has S "s2", SI -2, W
    // 60002, F 2.5 and C 20.5. W lies above the signed 16-bit limit of 32767 and L above 32 bits,
    // so a parameter narrowed on the way would miss its record.
    for (int id = 1; id <= 3; ++id) {
      things.Append();
      things.FieldByName("ID")->SetAsInteger(id);
      things.FieldByName("S")->SetAsString("s" + std::to_string(id));
      things.FieldByName("SI")->SetAsInteger(-id);
      things.FieldByName("W")->SetAsInteger(60000 + id);
      things.FieldByName("B")->SetAsBoolean(id == 2);
      things.FieldByName("F")->SetAsFloat(id + 0.5);
      things.FieldByName("C")->SetAsFloat(id * 10.25);
      things.FieldByName("D")->SetAsDateTime(std::floor(kWhen) + id);
      // A time is a fraction of a day, here whole hours: id 2 gives 7200000 / 86400000, which is
      // 2/24.
      things.FieldByName("T")->SetAsDateTime((id * 3600000.0) / 86400000.0);
      things.FieldByName("DT")->SetAsDateTime(kWhen + id);
      things.FieldByName("L")->SetAsLargeInt((int64_t{1} << 40) + id);
      things.FieldByName("M")->SetAsString("memo " + std::to_string(id));
      things.Post();
    }
  }

  // The query comes back closed and unprepared. Its parameter list can already be used, because
  // setting the text collects the names unless ParamCheck is off.
  std::unique_ptr<TNORVIKQuery> NewQuery(const std::string& text) {
    auto query = std::make_unique<TNORVIKQuery>(&form);
    query->SetDatabaseName("Db");
    query->SetSQLText(text);
    return query;
  }

  // Starts from First, so the earlier cursor position does not matter, and leaves the cursor at
  // the end. The order of the records is kept, which lets callers check sorting as well as
  // content.
  static std::vector<int> Ids(TDataSet& dataSet) {
    std::vector<int> ids;
    for (dataSet.First(); !dataSet.GetEOF(); dataSet.Next())
      ids.push_back(dataSet.FieldByName("ID")->AsInteger());
    return ids;
  }

  TComponent form;
  // Set in SetUp and not deleted by the fixture.
  TNORVIKDatabase* database = nullptr;
};

// Binds a value through each typed setter and compares it with a column of the matching type. A
// wrong conversion shows up as an empty or a different list of IDs.
TEST_F(QueryTest, ParametersOfEveryTypeSelectTheirRecord) {
  struct TCase {
    const char* Column;
    std::function<void(TNORVIKParam&)> Set;
  };
  // Every entry describes record 2. BCD and currency values are passed as integers scaled by
  // 10000: 25000 stands for 2.5 in F, and 205000 for 20.5, which is 2 * 10.25 in C.
  const TCase cases[] = {
      {"ID", [](TNORVIKParam& p) { p.SetAsInteger(2); }},
      {"S", [](TNORVIKParam& p) { p.SetAsString("s2"); }},
      {"S", [](TNORVIKParam& p) { p.SetAsString("s2   "); }},  // trailing blanks go
      {"S", [](TNORVIKParam& p) { p.SetValue(TVariant("s2")); }},
      {"SI", [](TNORVIKParam& p) { p.SetAsSmallInt(-2); }},
      {"W", [](TNORVIKParam& p) { p.SetAsWord(60002); }},
      {"F", [](TNORVIKParam& p) { p.SetAsFloat(2.5); }},
      {"F", [](TNORVIKParam& p) { p.SetAsBCD(25000); }},
      {"C", [](TNORVIKParam& p) { p.SetAsCurrency(205000); }},
      {"D", [](TNORVIKParam& p) { p.SetAsDate(std::floor(kWhen) + 2); }},
      {"T", [](TNORVIKParam& p) { p.SetAsTime(2.0 / 24.0); }},
      {"DT", [](TNORVIKParam& p) { p.SetAsDateTime(kWhen + 2); }},
      {"L", [](TNORVIKParam& p) { p.SetAsLargeInt((int64_t{1} << 40) + 2); }},
      {"ID", [](TNORVIKParam& p) { p.SetValue(TVariant(int64_t{2})); }},
  };
  // A new query for each entry keeps the type and value bound by one case from reaching the next.
  for (const TCase& c : cases) {
    auto query = NewQuery(std::string("SELECT ID FROM Things WHERE ") + c.Column + " = :p");
    ASSERT_EQ(query->ParamCount(), 1);
    c.Set(*query->ParamByName("p"));
    query->Open();
    EXPECT_EQ(Ids(*query), std::vector<int>{2}) << c.Column;
  }
  // Kept apart from the table of cases, though it too finds record 2: B is true there and false in
  // the other records.
  auto flags = NewQuery("SELECT ID FROM Things WHERE B = :b");
  flags->ParamByName("b")->SetAsBoolean(true);
  flags->Open();
  EXPECT_EQ(Ids(*flags), std::vector<int>{2});
  // Compares the content of a memo column, not just a short text field, with the parameter.
  auto memo = NewQuery("SELECT ID FROM Things WHERE M = :m");
  memo->ParamByName("m")->SetAsMemo("memo 3");
  memo->Open();
  EXPECT_EQ(Ids(*memo), std::vector<int>{3});
  auto none = NewQuery("SELECT ID FROM Things WHERE ID = :p");
  none->ParamByName("p")->SetDataType(ftInteger);  // null: nothing equals it
  none->Open();
  EXPECT_EQ(Ids(*none), std::vector<int>{});
}

// With ParamCheck off the text is not searched for names, so the list stays empty until the
// program fills it. The first parameter then serves the first marker and the second the next,
// whatever they are called.
TEST_F(QueryTest, WithoutParamCheckTheProgramsListIsBoundByPosition) {
  auto query = std::make_unique<TNORVIKQuery>(&form);
  query->SetDatabaseName("Db");
  query->SetParamCheck(false);
  query->SetSQLText("SELECT ID FROM Things WHERE ID = :a OR ID = :b");
  EXPECT_EQ(query->ParamCount(), 0);
  // The names match nothing in the text on purpose. By position :a becomes 3 and :b becomes 1, and
  // the result still arrives in table order as 1, 3.
  query->Params().CreateParam(ftInteger, "first")->SetAsInteger(3);
  query->Params().CreateParam(ftInteger, "second")->SetAsInteger(1);
  query->Open();
  EXPECT_EQ(Ids(*query), (std::vector<int>{1, 3}));
  EXPECT_EQ(query->ParamCount(), 2);
}

// Each statement runs with its own parameters and its own pair of events, and the last SELECT
// supplies the records. Afterwards the query again shows the text of the first statement.
TEST_F(QueryTest, SeveralStatementsShowTheLastResultAndScanTheFirstAgain) {
  auto query =
      NewQuery("SELECT ID FROM Things WHERE ID = :a;\r\nSELECT ID FROM Things WHERE ID > :b");
  // Text gives the current statement as it is sent: the name has become a question mark and the
  // semicolon is gone.
  EXPECT_EQ(query->Text(), "SELECT ID FROM Things WHERE ID = ?\r\n");
  query->ParamByName("a")->SetAsInteger(1);
  int before = 0;
  int after = 0;
  // ParamByName raises an error for an unknown name, so the hook asks FindParam first; while the
  // first statement is current there is no b to set.
  query->BeforeExecute = [&](TNORVIKQuery& q) {
    ++before;
    // The second statement's own parameter, filled as it comes up.
    if (q.ParamCount() == 1 && q.Params().FindParam("b")) q.ParamByName("b")->SetAsInteger(1);
  };
  query->AfterExecute = [&](TNORVIKQuery&) { ++after; };
  query->Open();
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  // These are the records of the second statement, ID > 1. The first one alone would have given 1.
  EXPECT_EQ(Ids(*query), (std::vector<int>{2, 3}));
  EXPECT_EQ(query->Text(), "SELECT ID FROM Things WHERE ID = ?\r\n");
  EXPECT_EQ(query->SQLStatementType(), stSelect);
  query->Close();
  // The list was rebuilt for each statement: only names of the last one kept their values.
  EXPECT_TRUE(query->ParamByName("a")->IsNull());
  // Only a needs a value again, since the hook fills b on every run.
  query->ParamByName("a")->SetAsInteger(1);
  query->Open();
  EXPECT_EQ(Ids(*query), (std::vector<int>{2, 3}));
}

// A query's stream form becomes a parameter's value; a closed query takes none.
TEST_F(QueryTest, AParameterCarriesAQueryAsItsStreamForm) {
  auto query = NewQuery("SELECT ID, S FROM Things WHERE ID > 1");
  TNORVIKParams params;
  TNORVIKParam* p = params.AddParam();
  p->SetAsBlob("before");
  // Copying fails in both directions while the query is closed. Assign saves the query to a
  // temporary stream before it touches the parameter, so the old value survives the error.
  EXPECT_FALSE(ErrorOf([&] { p->AssignTo(*query); }).empty());
  EXPECT_FALSE(ErrorOf([&] { p->Assign(*query); }).empty());
  EXPECT_EQ(p->AsBlob(), "before");

  query->Open();
  TMemoryStream saved;
  query->SaveToStream(saved);
  p->Assign(*query);
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_GT(saved.GetSize(), 0);
  // The blob must equal byte for byte what SaveToStream writes, because Assign takes that same
  // route.
  EXPECT_EQ(p->AsBlob(), std::string(saved.Bytes().begin(), saved.Bytes().end()));
}

// What follows the semicolon is only a comment, so the text counts as one statement and its
// prepared handle can be kept from run to run.
TEST_F(QueryTest, ASingleStatementIsPreparedOnceAndSameTextKeepsIt) {
  auto query = NewQuery("SELECT ID FROM Things; -- one statement\r\n");
  query->Prepare();
  TQueryStatement* statement = query->StmtHandle();
  ASSERT_NE(statement, nullptr);
  // Executing a SELECT leaves the query open on its result, so the records can be read without a
  // call to Open.
  query->ExecSQL();
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(Ids(*query), (std::vector<int>{1, 2, 3}));
  query->Close();
  // The new text differs from the old one only in the final line break. That does not count as a
  // change, and the handle stays the same.
  query->SetSQLText("SELECT ID FROM Things; -- one statement");
  query->ExecSQL();
  EXPECT_EQ(query->StmtHandle(), statement);
  query->Close();
  // UnPrepare gives up both the statement and the link to the database, which Close alone had left
  // in place.
  query->UnPrepare();
  EXPECT_EQ(query->StmtHandle(), nullptr);
  EXPECT_EQ(query->Database(), nullptr);
}

// When the query prepared itself for ExecSQL and no result came of it, it lets go of the statement
// and the database again.
TEST_F(QueryTest, ExecSQLOfANonSelectLeavesTheQueryClosedAndUnprepared) {
  auto query = NewQuery("START TRANSACTION;\r\nCOMMIT");
  query->ExecSQL();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_FALSE(database->InTransaction());
  // Open executes both statements and fails only afterwards, for want of a result. The COMMIT has
  // run by then, so no transaction stays behind.
  EXPECT_EQ(ErrorOf([&] { query->Open(); }), "Error creating table handle");
  EXPECT_FALSE(database->InTransaction());
  // An empty text is refused before anything runs, and the query must not stay attached to the
  // database.
  auto empty = NewQuery("");
  EXPECT_EQ(ErrorOf([&] { empty->ExecSQL(); }), "No SQL statement available");
  EXPECT_EQ(empty->Database(), nullptr);
}

// Two cases are told apart by who started the transaction: the text itself, or the program before
// the query ran.
TEST_F(QueryTest, AFailureRollsBackTheTransactionTheTextStarted) {
  // The last statement names a table that does not exist.
  auto query =
      NewQuery("START TRANSACTION; SELECT ID FROM Things; INSERT INTO Nowhere (ID) VALUES (9)");
  EXPECT_NE(ErrorOf([&] { query->ExecSQL(); }), "");
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(query->Database(), nullptr);
  // A transaction the text did not start is left to its owner.
  database->StartTransaction();
  // The misspelled keyword makes the statement fail. The transaction around it has to survive the
  // error, and the test ends it itself.
  auto plain = NewQuery("SELEC 1");
  EXPECT_NE(ErrorOf([&] { plain->ExecSQL(); }), "");
  EXPECT_TRUE(database->InTransaction());
  database->Rollback();
}

// Takes the handler through its three answers. The table Later does not exist at first, which
// makes the statement that reads it fail.
TEST_F(QueryTest, TheErrorHandlerContinuesRetriesOrAborts) {
  auto query = NewQuery("SELECT ID FROM Later; SELECT ID FROM Things WHERE ID = 3");
  int errors = 0;
  // With aaContinue the failed statement is skipped and the next one runs, so the result is record
  // 3 and the handler is called once.
  query->OnQueryError = [&](TNORVIKQuery&, const std::exception&, TAbortAction& action) {
    ++errors;
    action = aaContinue;
  };
  query->Open();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(Ids(*query), std::vector<int>{3});
  query->Close();
  // Continuing past a failed last statement leaves no result to open.
  query->SetSQLText("SELECT ID FROM Things; SELECT ID FROM Later");
  EXPECT_EQ(ErrorOf([&] { query->Open(); }), "Error creating table handle");
  // The counter was not reset, so 2 means one more call for this text. The missing result itself
  // is not reported to the handler.
  EXPECT_EQ(errors, 2);

  // Retry: the handler makes the missing table, and the same statement runs again.
  errors = 0;
  // Creating the table removes the cause, so the second attempt succeeds and the handler is called
  // exactly once.
  query->OnQueryError = [&](TNORVIKQuery&, const std::exception&, TAbortAction& action) {
    ++errors;
    CreatePeople(*database, "Later");
    action = aaRetry;
  };
  query->SetSQLText("SELECT ID FROM Later");
  query->Open();
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(query->Active());
  query->Close();

  // Abort: silent.
  query->SetSQLText("SELECT ID FROM Nowhere; SELECT ID FROM Things");
  query->OnQueryError = [&](TNORVIKQuery&, const std::exception&, TAbortAction& action) {
    action = aaAbort;
  };
  // EAbort takes the place of the statement's own error, and the query stays closed although its
  // second statement names a table that exists.
  EXPECT_THROW(query->ExecSQL(), EAbort);
  EXPECT_FALSE(query->Active());
}

// A handler that asks for a retry without curing the cause must not loop forever. Once the bound
// is reached, the statement's own error comes out and the text's transaction is rolled back.
TEST_F(QueryTest, AHandlerThatAlwaysRetriesIsBounded) {
  auto query = NewQuery("START TRANSACTION; SELECT ID FROM Nowhere");
  int errors = 0;
  query->OnQueryError = [&](TNORVIKQuery&, const std::exception&, TAbortAction& action) {
    ++errors;
    action = aaRetry;
  };
  const std::string message = ErrorOf([&] { query->ExecSQL(); });
  EXPECT_NE(message.find("Nowhere"), std::string::npos) << message;
  // The handler is called for the first failure and once more for each retry; a bound of 3, for
  // example, would give 4 calls.
  EXPECT_EQ(errors, QUERY_MAX_RETRIES + 1);
  EXPECT_FALSE(database->InTransaction());
  // After the failure the query shows its first statement again, not the one that failed.
  EXPECT_EQ(query->Text(), "START TRANSACTION ");
}

// A parameter without a value of its own takes it from the master field of the same name, and the
// query follows as the master moves.
TEST_F(QueryTest, MasterRecordsFillUnboundParameters) {
  CreatePeople(*database, "People");
  InsertPerson(*database, "People", 1, "one");
  InsertPerson(*database, "People", 3, "three");
  TTableDataSet people("People", &form);
  people.SetDatabaseName("Db");
  // The index fixes the order of the master, so First stands on ID 1 and Next on ID 3.
  people.SetIndexName("ByID");
  TDataSource source(&form);
  source.SetDataSet(&people);
  people.Open();

  auto query = NewQuery("SELECT ID, S FROM Things WHERE ID = :ID");
  query->SetDataSource(&source);
  // A query that were its own master would have to refresh itself without end, so the link is
  // refused. The earlier data source must still be in force, as the checks below depend on it.
  EXPECT_EQ(ErrorOf([&] {
              TDataSource own(&form);
              own.SetDataSet(query.get());
              query->SetDataSource(&own);
            }),
            "Circular data links are not allowed");
  query->Open();
  EXPECT_EQ(query->FieldByName("S")->AsString(), "s1");
  people.Next();
  EXPECT_EQ(query->FieldByName("S")->AsString(), "s3");
  // A value taken from the master does not mark the parameter as bound. That is why the next move
  // of the master may replace it.
  EXPECT_FALSE(query->ParamByName("ID")->Bound());
  // A value the program binds stays.
  query->ParamByName("ID")->SetAsInteger(2);
  // The master goes back to ID 1, yet the query stays on s2 because the program's value 2 takes
  // precedence.
  people.First();
  EXPECT_EQ(query->FieldByName("S")->AsString(), "s2");
  std::vector<TField*> masterFields, detailFields;
  // The two lists belong together by position: entry 0 of one is linked to entry 0 of the other.
  query->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], people.FieldByName("ID"));
  EXPECT_EQ(detailFields[0], query->FieldByName("ID"));
}

// The first query edits the table through its result, and the second finds the change by its new
// value, which proves that it reached the table.
TEST_F(QueryTest, ALiveResultWritesThroughToTheTableAndACannedOneDoesNot) {
  auto live = NewQuery("SELECT ID, S FROM Things WHERE ID >= 2");
  live->SetRequestLive(true);
  live->Open();
  EXPECT_TRUE(live->ResultIsLive());
  EXPECT_TRUE(live->CanModify());
  // The cursor stands on the first record with ID >= 2, so record 2 is the one changed.
  live->Edit();
  live->FieldByName("S")->SetAsString("changed");
  live->Post();
  live->Close();

  auto canned = NewQuery("SELECT ID, S FROM Things WHERE S = 'changed'");
  canned->Open();
  EXPECT_FALSE(canned->ResultIsLive());
  EXPECT_EQ(Ids(*canned), std::vector<int>{2});
  // Same text again: the query stays open and prepared.
  TQueryStatement* statement = canned->StmtHandle();
  canned->SetSQLText("SELECT ID, S FROM Things WHERE S = 'changed'");
  EXPECT_TRUE(canned->Active());
  EXPECT_EQ(canned->StmtHandle(), statement);
  // ReadOnly is the program's: it refuses edits, and only while closed may it change.
  EXPECT_EQ(ErrorOf([&] { canned->SetReadOnly(true); }),
            "Cannot perform this operation on an open dataset");
  canned->Close();
  canned->SetReadOnly(true);
  canned->Open();
  EXPECT_FALSE(canned->CanModify());
}

// Checks the log as a whole, so a missing, doubled or misplaced event fails the test.
TEST_F(QueryTest, EventsFireInOrderAndOnGetParamsOnlyWithParameters) {
  std::vector<std::string> log;
  auto query = NewQuery("SELECT ID FROM Things WHERE ID = :p; START TRANSACTION; ROLLBACK");
  query->OnGetParams = [&](TNORVIKQuery& q) {
    log.push_back("params");
    q.ParamByName("p")->SetAsInteger(1);
  };
  query->BeforeExecute = [&](TNORVIKQuery& q) { log.push_back("before " + q.Text()); };
  query->AfterExecute = [&](TNORVIKQuery&) { log.push_back("after"); };
  query->ExecSQL();
  // Parameters are asked for once, as only the first statement has one. Its text in the log
  // already carries the marker in place of :p, and only the last statement ends in a line break.
  EXPECT_EQ(log, (std::vector<std::string>{"params", "before SELECT ID FROM Things WHERE ID = ? ",
                                           "after", "before START TRANSACTION ", "after",
                                           "before ROLLBACK\r\n", "after"}));
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(database->InTransaction());
}

// The new table gets the selected fields and records only: two columns, and the records 3 and 2.
TEST_F(QueryTest, TheResultIsSavedToATable) {
  auto query = NewQuery("SELECT ID, S FROM Things WHERE ID > 1 ORDER BY ID DESC");
  query->SaveToTable("", "Nothing");  // closed: nothing happens
  query->Open();
  int progress = 0;
  query->OnSaveProgress = [&](TNORVIKQuery&, uint16_t) { ++progress; };
  // An empty database name means the query's own database, where the copy is then opened.
  query->SaveToTable("", "Copy");
  TTableDataSet copy("Copy", &form);
  copy.SetDatabaseName("Db");
  copy.Open();
  EXPECT_EQ(copy.FieldCount(), 2);
  // Read without an index, the copy keeps the order in which the query delivered its records,
  // descending by ID.
  EXPECT_EQ(Ids(copy), (std::vector<int>{3, 2}));
  EXPECT_EQ(RecordCount(*database, "Copy"), 2);
}

// Covers the calls by which other components run SQL, and the PS methods by which a provider sets
// and reads a query.
TEST_F(QueryTest, TheDatabaseAndTheProviderRunSQLThroughAQuery) {
  // Transaction statements affect no records, so the count returned is 0.
  EXPECT_EQ(database->Execute("START TRANSACTION"), 0);
  EXPECT_TRUE(database->InTransaction());
  // When a query is passed in, the statement runs through it, so it holds the executed text
  // afterwards.
  auto kept = NewQuery("");
  EXPECT_EQ(database->Execute("ROLLBACK", nullptr, kept.get()), 0);
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(kept->Text(), "ROLLBACK\r\n");

  TTableDataSet things("Things", &form);
  things.SetDatabaseName("Db");
  TParams params;
  params.CreateParam(ftInteger, "id")->SetAsInteger(2);
  std::unique_ptr<TNORVIKQuery> result;
  // A SELECT counts the rows of its result.
  EXPECT_EQ(things.PSExecuteStatement("SELECT S FROM Things WHERE ID = :id", params, &result), 1);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->Active());
  EXPECT_EQ(result->FieldByName("S")->AsString(), "s2");
  // The table only lends its database settings to the call. It was not open before and must not
  // stay attached.
  EXPECT_EQ(things.Database(), nullptr);

  auto query = NewQuery("SELECT ID FROM Things WHERE ID = :id");
  query->PSSetParams(params);
  EXPECT_EQ(query->ParamByName("id")->AsInteger(), 2);
  // The values come back as the platform's TParams, with name and value as they were set.
  const TParams& back = query->PSGetParams();
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Items(0)->Name(), "id");
  EXPECT_EQ(back.Items(0)->AsInteger(), 2);
  EXPECT_EQ(query->PSGetTableName(), "Things");
  EXPECT_EQ(query->PSGetDefaultOrder(), nullptr);  // no ORDER BY
  query->PSExecute();
  EXPECT_EQ(Ids(*query), std::vector<int>{2});
  query->Close();
  query->PSSetCommandText("SELECT ID FROM Things");
  // The new text has no markers, so the parameter of the old text is gone.
  EXPECT_EQ(query->ParamCount(), 0);
  query->PSSetCommandText("SELECT ID, S FROM Things\r\nORDER BY S DESC, Things.ID");
  const std::unique_ptr<TIndexDef> order = query->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  // The order becomes an index definition: the table prefix of Things.ID is dropped, the fields
  // are joined by semicolons, and only S is listed as descending.
  EXPECT_EQ(order->Fields(), "S;ID");
  EXPECT_EQ(order->DescFields(), "S");
  EXPECT_TRUE(order->Options().Contains(ixDescending));
}

// Follows the count from a single statement to a script, then to a statement run by Open and one
// run by the database.
TEST_F(QueryTest, DataStatementsCountTheRowsTheyAffect) {
  auto insert = NewQuery("INSERT INTO Things (ID, S) VALUES (:id, :s)");
  insert->ParamByName("id")->SetAsInteger(10);
  insert->ParamByName("s")->SetAsString("ten");
  insert->ExecSQL();
  EXPECT_EQ(insert->RowsAffected(), 1);
  EXPECT_EQ(insert->SQLStatementType(), stUnknown);  // unprepared again
  EXPECT_FALSE(insert->Active());
  EXPECT_EQ(insert->Database(), nullptr);

  auto script = NewQuery(
      "START TRANSACTION;\r\n"
      "INSERT INTO Things (ID, S) VALUES (11, 'x');\r\n"
      "UPDATE Things SET S = 'u' WHERE ID >= 10;\r\n"
      "DELETE FROM Things WHERE ID = 1;\r\n"
      "COMMIT");
  script->ExecSQL();
  // The count adds up over the script: one record inserted, two updated (10 and 11), one deleted.
  // That leaves 3 + 2 - 1 = 4 records in the table.
  EXPECT_EQ(script->RowsAffected(), 1 + 2 + 1);
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(RecordCount(*database, "Things"), 4);

  // Open runs every statement before it finds no result.
  auto update = NewQuery("UPDATE Things SET S = 'v' WHERE ID = 11");
  EXPECT_EQ(ErrorOf([&] { update->Open(); }), "Error creating table handle");
  // The update has taken effect although Open raised an error.
  auto check = NewQuery("SELECT ID FROM Things WHERE S = 'v'");
  check->Open();
  EXPECT_EQ(Ids(*check), std::vector<int>{11});

  // Record 1 was deleted above, so ID < 4 finds 2 and 3, and the statement adds 102 and 103.
  EXPECT_EQ(database->Execute("INSERT INTO Things (ID) SELECT ID + 100 FROM Things WHERE ID < 4"),
            2);
}

// The same failing insert ends both texts; what differs is whether a COMMIT came before it.
TEST_F(QueryTest, AFailedInsertRollsBackTheTextsTransactionUnlessItCommitted) {
  auto failing = NewQuery(
      "START TRANSACTION; INSERT INTO Things (ID) VALUES (20); INSERT INTO Nowhere (ID) VALUES (1)");
  EXPECT_NE(ErrorOf([&] { failing->ExecSQL(); }), "");
  EXPECT_FALSE(database->InTransaction());
  // Record 20 went with the rollback, so the three records of the fixture remain.
  EXPECT_EQ(RecordCount(*database, "Things"), 3);

  auto committed = NewQuery(
      "START TRANSACTION; INSERT INTO Things (ID) VALUES (21); COMMIT;"
      " INSERT INTO Nowhere (ID) VALUES (1)");
  EXPECT_NE(ErrorOf([&] { committed->ExecSQL(); }), "");
  // COMMIT closed the text's transaction, so the later failure has nothing to undo and record 21
  // stays. It also remains in the count of affected records.
  EXPECT_EQ(RecordCount(*database, "Things"), 4);
  EXPECT_EQ(committed->RowsAffected(), 1);
}

}  // namespace
}  // namespace norvik
