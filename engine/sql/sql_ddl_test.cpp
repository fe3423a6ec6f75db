// The data-definition and maintenance statements end to end: each prepared and executed on
// tables the test makes, then the table's structure, records and files checked through a cursor
// of its own; the errors of missing and existing tables and of bad definitions; and the file
// name rules of EXPORT and IMPORT for local and remote sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/rights_mask.h"
#include "engine/sql/sql_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {
namespace {

class SqlDdlTest : public TSqlTest {
 protected:
  // Prepares and runs a statement; the rows it affected.
  int32_t Exec(const std::string& Text) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Text);
    return Execute(*statement);
  }
  int32_t Execute(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    std::string plan;
    Statement.ExecuteStatement(result, nullptr, false, plan, false, false, false);
    EXPECT_EQ(result, nullptr);
    return Statement.FRowsAffected;
  }
  TErrorCode Fails(const std::string& Text) {
    return CatchSqlError([&] { Exec(Text); }).Code;
  }

  // The fields of a table as "name:type[:length][:decimals][!]" (! for required), and its
  // indexes as "name(keys) u" with key fields by number, "-" descending, "u" unique.
  std::string Fields(const std::string& Table) {
    TDataCursor* cursor = NewCursor(Table, false);
    cursor->OpenCursor();
    std::string text;
    for (uint16_t n = 1; n <= cursor->GetPhysicalFieldCount(); ++n) {
      const TFieldDefinition& f = *cursor->GetPhysicalFieldDefinitionByPos(n);
      if (!text.empty()) text += " ";
      text += f.FieldName + ":" + std::to_string(f.DataType);
      if (f.Length != 0) text += ":" + std::to_string(f.Length);
      if (f.Decimals != 0) text += "." + std::to_string(f.Decimals);
      if (f.Required) text += "!";
    }
    cursor->CloseCursor(false);
    return text;
  }
  std::string Indexes(const std::string& Table) {
    TDataCursor* cursor = NewCursor(Table, false);
    cursor->OpenCursor();
    std::string text;
    for (int slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
      const TIndexDefinition& index = cursor->GetIndexDefinition(slot);
      if (!text.empty()) text += " ";
      text += index.IndexName + "(";
      for (int k = 0; k < index.KeyFieldCount; ++k) {
        if (k > 0) text += ",";
        if (index.KeyDescendingFields[k]) text += "-";
        const uint16_t field = index.KeyFields[k];
        text += field == RECORDID_FIELD_NUM     ? "id"
                : field == RECORDHASH_FIELD_NUM ? "hash"
                                                : std::to_string(field);
      }
      text += ")";
      if (index.KeyUnique) text += "u";
      if (index.KeyCaseInsensitive) text += "i";
    }
    cursor->CloseCursor(false);
    return text;
  }
  // A table t (k INTEGER, s VARCHAR(10)) with the rows (1,'one'), (2,'two'), (3,'12').
  void MakeNumbers() {
    Exec("CREATE TABLE t (k INTEGER, s VARCHAR(10))");
    InsertRow("t", {SqlInt(1), SqlText("one")});
    InsertRow("t", {SqlInt(2), SqlText("two")});
    InsertRow("t", {SqlInt(3), SqlText("12")});
  }
  // The rows of a table in physical order.
  TRows Physical(const std::string& Table) {
    TDataCursor* cursor = NewCursor(Table, false);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    TRows rows = ReadResult(*cursor);
    cursor->CloseCursor(false);
    return rows;
  }
  std::string FileText(const std::string& Name) {
    std::ifstream file(FDirectory / Name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

// --- CREATE TABLE ---------------------------------------------------------------------------

TEST_F(SqlDdlTest, CreateTableBuildsTheFieldsAndIndexesWritten) {
  Exec(
      "CREATE TABLE t (a INTEGER, b VARCHAR(10) NOT NULL DEFAULT 'x', c DECIMAL(10,2), d MEMO, "
      "CONSTRAINT pk UNIQUE PRIMARY KEY (b, a DESC) DESCRIPTION 'the t' USER MAJOR VERSION 3)");
  EXPECT_EQ(Fields("t"), "a:6 b:1:10! c:8.2 d:3");
  EXPECT_EQ(Indexes("t"), "(2,-1)u");
  TDataCursor* cursor = NewCursor("t", false);
  EXPECT_EQ(cursor->GetDescription(), "the t");
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  EXPECT_TRUE(FileExists("t.dat") && FileExists("t.idx") && FileExists("t.blb"));

  // The new table takes rows.
  InsertRow("t", {SqlInt(1), SqlText("y")});
  EXPECT_EQ(Run("SELECT a, b FROM t"), (TRows{"1,y"}));
}

TEST_F(SqlDdlTest, CreateTableIndexClauses) {
  struct TCase {
    const char* Statement;
    const char* Indexes;
  };
  const TCase cases[] = {
      // No key clause: the automatic primary index on the record ID.
      {"CREATE TABLE t (a INTEGER, b INTEGER)", "(id)u"},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER)", "(1)u"},
      // RecordID and RecordHash name the pseudo-fields, in any case.
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a, recordid))", "(1,id)u"},
      {"CREATE TABLE t (a INTEGER, NOCASE PRIMARY KEY (RECORDHASH))", "(hash)ui"},
      // A UNIQUE column is a secondary index named after it; the PRIMARY KEY clause is the
      // primary index even when written after it.
      {"CREATE TABLE t (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))", "(2)u a(1)u"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    Exec("DROP TABLE IF EXISTS t");
    Exec(c.Statement);
    EXPECT_EQ(Indexes("t"), c.Indexes);
  }
}

TEST_F(SqlDdlTest, CreateTableErrorsLeaveNoTable) {
  Exec("CREATE TABLE t (a INTEGER)");
  // An existing table fails in the cursor and stays as it was; IF NOT EXISTS does nothing.
  EXPECT_EQ(Fails("CREATE TABLE t (b VARCHAR(5))"), NORVIK_TABLEEXISTS);
  Exec("CREATE TABLE IF NOT EXISTS t (b VARCHAR(5))");
  EXPECT_EQ(Fields("t"), "a:6");

  // An index field that names no column is refused at preparation.
  const TSqlError unknown =
      CatchSqlError([&] { Exec("CREATE TABLE u (a INTEGER, PRIMARY KEY (b))"); });
  EXPECT_EQ(unknown.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(unknown.Column, 41);
  EXPECT_FALSE(FileExists("u.dat"));
  // A definition the cursor refuses (two columns of one name) leaves no files.
  EXPECT_NE(Fails("CREATE TABLE u (a INTEGER, A INTEGER)"), 0);
  EXPECT_FALSE(FileExists("u.dat") || FileExists("u.idx"));
}

TEST_F(SqlDdlTest, CreateTableRefusesMoreIndexesThanATableHas) {
  // The primary index and 30 secondary ones fit; one more is refused before any file exists.
  for (const int columns : {30, 31}) {
    std::string text = "CREATE TABLE t" + std::to_string(columns) + " (";
    for (int c = 1; c <= columns; ++c) text += "c" + std::to_string(c) + " INTEGER UNIQUE, ";
    text += "PRIMARY KEY (c1))";
    const TSqlError error = CatchSqlError([&] { Exec(text); });
    if (columns == 30) {
      EXPECT_FALSE(error.Raised) << error.Message;
      EXPECT_EQ(Indexes("t30").substr(0, 9), "(1)u c1(1");
    } else {
      EXPECT_EQ(error.Code, NORVIK_SQLPARSE);
      EXPECT_EQ(error.Message.find("Maximum number of indexes (30) exceeded"), 0u) << error.Message;
      EXPECT_FALSE(FileExists("t31.dat"));
    }
  }
}

// --- CREATE INDEX and DROP INDEX ------------------------------------------------------------

TEST_F(SqlDdlTest, CreateIndexBuildsOverTheRows) {
  MakeNumbers();
  Exec("CREATE NOCASE INDEX byS ON t (s DESC, k)");
  EXPECT_EQ(Indexes("t"), "(id)u byS(-2,1)i");
  // IF NOT EXISTS with that name does nothing; without it the name is refused.
  Exec("CREATE INDEX IF NOT EXISTS byS ON t (k)");
  EXPECT_EQ(Indexes("t"), "(id)u byS(-2,1)i");
  EXPECT_NE(Fails("CREATE INDEX BYS ON t (k)"), 0);
  EXPECT_EQ(Fails("CREATE INDEX byK ON t (nope)"), NORVIK_SQLPARSE);
  EXPECT_NE(Fails("CREATE INDEX byK ON missing (k)"), 0);
  EXPECT_EQ(Indexes("t"), "(id)u byS(-2,1)i");
}

TEST_F(SqlDdlTest, AUniqueIndexOverDuplicatesFailsAndKeepsEveryRow) {
  MakeNumbers();
  InsertRow("t", {SqlInt(4), SqlText("one")});
  const TSqlError error = CatchSqlError([&] { Exec("CREATE UNIQUE INDEX byS ON t (s)"); });
  EXPECT_EQ(error.Code, NORVIK_KEYVIOL);
  EXPECT_EQ(Indexes("t"), "(id)u");
  EXPECT_EQ(Sorted(Run("SELECT k FROM t")), (TRows{"1", "2", "3", "4"}));

  // A handler that lets the build go on gives up the duplicate; one that stops keeps all.
  for (const bool goOn : {false, true}) {
    std::unique_ptr<TQueryStatement> statement = Prepare("CREATE UNIQUE INDEX byS ON t (s)");
    int asked = 0;
    statement->SetDataLostCallback(
        nullptr, [&](TClientObject*, TDataLossCause cause, const std::string&, bool& go, bool&) {
          EXPECT_EQ(cause, dlKeyViolation);
          ++asked;
          go = goOn;
        });
    if (goOn) {
      Execute(*statement);
      EXPECT_EQ(Run("SELECT COUNT(*) FROM t"), (TRows{"3"}));
      EXPECT_EQ(Indexes("t"), "(id)u byS(2)u");
    } else {
      EXPECT_EQ(CatchSqlError([&] { Execute(*statement); }).Code, NORVIK_KEYVIOL);
      EXPECT_EQ(Run("SELECT COUNT(*) FROM t"), (TRows{"4"}));
      EXPECT_EQ(Indexes("t"), "(id)u");
    }
    EXPECT_EQ(asked, 1);
  }
}

TEST_F(SqlDdlTest, DropIndex) {
  Exec("CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a))");
  Exec("CREATE INDEX byB ON t (b)");
  EXPECT_EQ(Fails("DROP INDEX t.nope"), NORVIK_INVALIDINDEXNAME);
  Exec("DROP INDEX IF EXISTS t.nope");
  Exec("DROP INDEX t.BYB");
  EXPECT_EQ(Indexes("t"), "(1)u");
  Exec("DROP INDEX t.primary");
  EXPECT_EQ(Indexes("t"), "(id)u");
  // The automatic primary index is there already: IF EXISTS does nothing.
  Exec("DROP INDEX IF EXISTS t.PRIMARY");
  EXPECT_EQ(Indexes("t"), "(id)u");
  // IF EXISTS concerns the index; a missing table still fails.
  EXPECT_NE(Fails("DROP INDEX IF EXISTS missing.x"), 0);
}

// --- ALTER TABLE ----------------------------------------------------------------------------

TEST_F(SqlDdlTest, AlterTableAddsRedefinesAndDropsColumnsKeepingTheRows) {
  MakeNumbers();
  Exec(
      "ALTER TABLE t ADD n INTEGER AT 1, REDEFINE s name VARCHAR(20) NOT NULL, ADD m VARCHAR(3), "
      "DROP m, ADD PRIMARY KEY (k)");
  EXPECT_EQ(Fields("t"), "n:6 k:6 name:1:20!");
  EXPECT_EQ(Indexes("t"), "(2)u");
  EXPECT_EQ(Run("SELECT n, k, name FROM t"), (TRows{"-,1,one", "-,2,two", "-,3,12"}));
  // The old files stay as backup copies unless NOBACKUP.
  EXPECT_TRUE(FileExists("t.dbk"));

  // REDEFINE AT beyond the last position moves the column to the end; an index follows its
  // column to its new position.
  Exec("CREATE INDEX byName ON t (name)");
  Exec("ALTER TABLE t REDEFINE n AT 9 NOBACKUP");
  EXPECT_EQ(Fields("t"), "k:6 name:1:20! n:6");
  EXPECT_EQ(Indexes("t"), "(1)u byName(2)");
  EXPECT_EQ(Run("SELECT name FROM t WHERE name = 'two'"), (TRows{"two"}));
}

TEST_F(SqlDdlTest, AlterTableThatChangesNothingLeavesTheFiles) {
  MakeNumbers();
  Exec(
      "ALTER TABLE t ADD IF NOT EXISTS s INTEGER, REDEFINE IF EXISTS nope INTEGER, "
      "DROP IF EXISTS nope");
  EXPECT_FALSE(FileExists("t.dbk"));
  EXPECT_EQ(Fields("t"), "k:6 s:1:10");
  // IF EXISTS on a missing table does nothing.
  Exec("ALTER TABLE IF EXISTS missing ADD a INTEGER");
  EXPECT_FALSE(FileExists("missing.dat"));
}

TEST_F(SqlDdlTest, AlterTableErrors) {
  Exec("CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a))");
  struct TCase {
    const char* Statement;
    TErrorCode Code;
    const char* Message;  // the start of the message, when it matters
  };
  const TCase cases[] = {
      {"ALTER TABLE t ADD A INTEGER", NORVIK_SQLPARSE, "Duplicate A column not allowed"},
      {"ALTER TABLE t REDEFINE c INTEGER", NORVIK_SQLPARSE, "Expected"},
      {"ALTER TABLE t DROP c", NORVIK_SQLPARSE, "Expected"},
      {"ALTER TABLE t ADD PRIMARY KEY (b)", NORVIK_SQLPARSE,
       "Cannot REDEFINE an existing primary index using the ADD keyword"},
      {"ALTER TABLE t REDEFINE PRIMARY KEY (c)", NORVIK_SQLPARSE, "Expected"},
      {"ALTER TABLE missing ADD c INTEGER", 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const TSqlError error = CatchSqlError([&] { Exec(c.Statement); });
    EXPECT_TRUE(error.Raised);
    if (c.Code != 0) {
      EXPECT_EQ(error.Code, c.Code);
    }
    EXPECT_EQ(error.Message.find(c.Message), 0u) << error.Message;
  }
  EXPECT_EQ(Fields("t"), "a:6 b:6");
  EXPECT_EQ(Indexes("t"), "(1)u");
  // After DROP PRIMARY KEY in the same statement, ADD is allowed.
  Exec("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (b)");
  EXPECT_EQ(Indexes("t"), "(2)u");
}

TEST_F(SqlDdlTest, AlterTableThatLosesDataAsksTheStatementsHandler) {
  MakeNumbers();
  // The handler stops: the statement fails and the table is as it was.
  {
    std::unique_ptr<TQueryStatement> statement = Prepare("ALTER TABLE t REDEFINE s INTEGER");
    std::vector<TDataLossCause> causes;
    statement->SetDataLostCallback(
        nullptr, [&](TClientObject*, TDataLossCause cause, const std::string&, bool& go, bool&) {
          causes.push_back(cause);
          go = false;
        });
    EXPECT_EQ(CatchSqlError([&] { Execute(*statement); }).Code, NORVIK_SQLEXEC);
    EXPECT_EQ(causes, std::vector<TDataLossCause>{dlFieldConversion});
    EXPECT_EQ(Fields("t"), "k:6 s:1:10");
    EXPECT_EQ(Run("SELECT k, s FROM t"), (TRows{"1,one", "2,two", "3,12"}));
  }
  // Without a handler the alter goes on as the cursor's rule says, giving up what does not
  // convert.
  Exec("ALTER TABLE t REDEFINE s INTEGER");
  EXPECT_EQ(Fields("t"), "k:6 s:6");
  EXPECT_EQ(Run("SELECT s FROM t WHERE k = 3"), (TRows{"12"}));
}

// --- EMPTY, OPTIMIZE, DROP, RENAME -----------------------------------------------------------

TEST_F(SqlDdlTest, EmptyAndOptimizeReportTheirRows) {
  MakeNumbers();
  Exec("CREATE INDEX byS ON t (s)");
  EXPECT_EQ(Exec("OPTIMIZE TABLE t ON byS NOBACKUP"), 3);
  EXPECT_EQ(Physical("t"), (TRows{"3,12", "1,one", "2,two"}));
  EXPECT_FALSE(FileExists("t.dbk"));
  EXPECT_EQ(Exec("EMPTY TABLE t"), 3);
  EXPECT_EQ(Run("SELECT k FROM t"), TRows{});
  EXPECT_EQ(Indexes("t"), "(id)u byS(2)");
  EXPECT_EQ(Exec("EMPTY TABLE IF EXISTS missing"), 0);
  EXPECT_NE(Fails("EMPTY TABLE missing"), 0);
  EXPECT_NE(Fails("OPTIMIZE TABLE t ON nope"), 0);
}

TEST_F(SqlDdlTest, DropAndRenameTables) {
  MakeNumbers();
  Exec("CREATE TABLE u (a INTEGER)");
  EXPECT_NE(Fails("RENAME TABLE t TO u"), 0);
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t"), (TRows{"3"}));
  Exec("RENAME TABLE t TO v");
  EXPECT_FALSE(FileExists("t.dat"));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM v"), (TRows{"3"}));
  Exec("DROP TABLE v");
  EXPECT_FALSE(FileExists("v.dat") || FileExists("v.idx"));
  EXPECT_NE(Fails("DROP TABLE v"), 0);
  EXPECT_NE(Fails("RENAME TABLE v TO w"), 0);
  Exec("DROP TABLE IF EXISTS v");
  Exec("RENAME TABLE IF EXISTS v TO w");
  EXPECT_FALSE(FileExists("w.dat"));

  // A table another cursor has open is not dropped.
  TDataCursor* other = NewCursor("u", false);
  other->OpenCursor();
  EXPECT_NE(Fails("DROP TABLE u"), 0);
  other->CloseCursor(false);
  EXPECT_TRUE(FileExists("u.dat"));
}

// --- EXPORT and IMPORT ----------------------------------------------------------------------

TEST_F(SqlDdlTest, ExportAndImportThroughAFileOfTheDatabase) {
  MakeNumbers();
  EXPECT_EQ(Exec("EXPORT TABLE t TO [out.txt] DELIMITER ';' WITH HEADERS"), 3);
  EXPECT_EQ(FileText("out.txt").substr(0, 5), "k;s\r\n");
  Exec("CREATE TABLE u (k INTEGER, s VARCHAR(10))");
  EXPECT_EQ(Exec("IMPORT TABLE u FROM [out.txt] DELIMITER ';' WITH HEADERS"), 3);
  EXPECT_EQ(Run("SELECT k, s FROM u"), Run("SELECT k, s FROM t"));
  // A column list exports those columns in its order.
  EXPECT_EQ(Exec("EXPORT TABLE t TO [cols.txt] COLUMNS (s, k)"), 3);
  EXPECT_NE(FileText("cols.txt").find("one"), std::string::npos);
  EXPECT_EQ(Fails("EXPORT TABLE t TO [x.txt] COLUMNS (nope)"), NORVIK_OUTOFRANGE);
  EXPECT_EQ(Exec("EXPORT TABLE IF EXISTS missing TO [y.txt]"), 0);
  EXPECT_FALSE(FileExists("y.txt"));
}

TEST_F(SqlDdlTest, AnImportThatFailsPartWayLeavesTheTableAsItWas) {
  MakeNumbers();
  std::ofstream(FDirectory / "bad.txt", std::ios::binary)
      << "7,\"seven\"\r\n8,\"eight\"\r\n9,\"nine\",10\r\n";
  const TSqlError error = CatchSqlError([&] { Exec("IMPORT TABLE t FROM [bad.txt]"); });
  EXPECT_EQ(error.Code, NORVIK_IMPORTERROR);
  EXPECT_EQ(error.Line, 3);
  EXPECT_EQ(Run("SELECT k FROM t"), (TRows{"1", "2", "3"}));
  // Inside the caller's transaction the rows are the caller's to keep or take back.
  FDatabase->StartTransaction(false, {});
  EXPECT_EQ(Fails("IMPORT TABLE t FROM [bad.txt]"), NORVIK_IMPORTERROR);
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t"), (TRows{"5"}));
  FDatabase->RollbackTransaction(false);
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t"), (TRows{"3"}));
  // A sound file is imported and kept.
  std::ofstream(FDirectory / "good.txt", std::ios::binary) << "7,\"seven\"\r\n";
  EXPECT_EQ(Exec("IMPORT TABLE t FROM [good.txt]"), 1);
  EXPECT_EQ(Run("SELECT s FROM t WHERE k = 7"), (TRows{"seven"}));
}

// Sets the engine into server mode, with the session serving the test's database by name.
class TServerSession {
 public:
  TServerSession(TDataSession& Session, const std::string& Path) : FSession(Session) {
    DataEngine().FIsServer = true;
    Session.SetGetPathCallback(
        nullptr, [Path](TClientObject*, const std::string&, std::string& path) { path = Path; });
    Session.SetGetRightsCallback(
        nullptr, [](TClientObject*, const std::string&, int32_t& rights) { rights = -1; });
  }
  ~TServerSession() {
    DataEngine().FIsServer = false;
    FSession.SetGetPathCallback(nullptr, {});
    FSession.SetGetRightsCallback(nullptr, {});
  }

 private:
  TDataSession& FSession;
};

TEST_F(SqlDdlTest, TransferFileNamesOfRemoteSessionsStayInTheDatabase) {
  MakeNumbers();
  std::filesystem::create_directory(FDirectory / "sub");
  const std::string outside = (FDirectory.parent_path() / "h24b_outside.txt").string();
  std::filesystem::remove(outside);
  struct TCase {
    std::string File;
    bool Remote;
    bool Allowed;
  };
  const std::vector<TCase> cases = {
      {"in.txt", true, true},
      {"sub\\in.txt", true, true},
      {"sub/../in2.txt", true, true},
      {outside, true, false},
      {"..\\h24b_outside.txt", true, false},
      {"sub/../../h24b_outside.txt", true, false},
      {outside, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File + (c.Remote ? " remote" : " local"));
    for (const char* verb : {"EXPORT TABLE t TO ", "IMPORT TABLE t FROM "}) {
      const std::string text = verb + std::string("[") + c.File + "]";
      TErrorCode code = 0;
      if (c.Remote) {
        TServerSession server(*FSession, Path());
        code = Fails(text);
      } else {
        code = Fails(text);
      }
      if (c.Allowed) {
        EXPECT_EQ(code, 0);
      } else {
        EXPECT_EQ(code, NORVIK_SQLEXEC);
        EXPECT_FALSE(std::filesystem::exists(outside));
      }
    }
  }
  // The local session wrote there.
  EXPECT_TRUE(std::filesystem::exists(outside));
  std::filesystem::remove(outside);
}

// A SELECT INTO on behalf of a remote session places its table in the database that the path
// names once its backslashes are stripped (at the path the server gives for it), or in the
// statement's own database for a plain name; the user's rights on that database are fetched
// and a missing right to read refuses the statement before any table is made.
TEST_F(SqlDdlTest, SelectIntoOnAServerSessionNamesTheDatabaseAndChecksTheReadRight) {
  MakeNumbers();
  std::filesystem::create_directory(FDirectory / "main");
  const std::string ownDatabase =
      FSession->OpenDataDirectory("", Path(), false, false, false)->GetName();
  struct TCase {
    std::string Into;
    std::string Database;  // where the table goes
    std::string File;      // its data file, relative to the test's directory
    bool MayRead;
  };
  const std::vector<TCase> cases = {
      {"\"\\Main\\r1\"", "Main", "main/r1.dat", true},
      {"\"\\Main\\r2\"", "Main", "main/r2.dat", false},
      {"Main\\r3", "Main", "main/r3.dat", true},
      {"r4", ownDatabase, "r4.dat", true},
      {"r5", ownDatabase, "r5.dat", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Into);
    std::vector<std::string> asked;
    std::vector<TDatabaseRight> checked;
    TSqlError error;
    {
      TServerSession server(*FSession, Path());
      FSession->SetGetPathCallback(nullptr,
                                   [&](TClientObject*, const std::string& name, std::string& path) {
                                     asked.push_back("path " + name);
                                     path = name == "Main" ? Path() + "main/" : Path();
                                   });
      FSession->SetGetRightsCallback(
          nullptr, [&](TClientObject*, const std::string& name, int32_t& rights) {
            asked.push_back("rights " + name);
            rights = c.MayRead || name != c.Database ? -1 : ~(1 << READ_RIGHT);
          });
      FSession->SetCheckRightsCallback(
          nullptr, [&](TClientObject*, TDataDirectory& directory, TDatabaseRight right) {
            checked.push_back(right);
            if (!IsRightSet(static_cast<uint32_t>(directory.GetServerRights()), right))
              RaiseError(NORVIK_REMOTENOTAUTH, {.DatabaseName = directory.GetName()});
          });
      error = CatchSqlError([&] { Run("SELECT k, s INTO " + c.Into + " FROM t WHERE k > 1"); });
      FSession->SetCheckRightsCallback(nullptr, {});
    }
    // Only reading is asked for, and the rights of the result's database are fetched.
    EXPECT_FALSE(checked.empty());
    EXPECT_EQ(std::count(checked.begin(), checked.end(), READ_RIGHT),
              static_cast<std::ptrdiff_t>(checked.size()));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "rights " + c.Database), asked.end());
    if (c.MayRead) {
      EXPECT_EQ(error.Code, 0) << error.Message;
      EXPECT_TRUE(FileExists(c.File));
    } else {
      EXPECT_EQ(error.Code, NORVIK_REMOTENOTAUTH);
      EXPECT_EQ(error.DatabaseName, c.Database);
      EXPECT_FALSE(FileExists(c.File));
    }
  }
  EXPECT_EQ(Physical("r4"), (TRows{"2,two", "3,12"}));
}

// --- VERIFY, REPAIR, UPGRADE ----------------------------------------------------------------

// The lines that open and close every verify, repair and upgrade log, whatever it finds.
bool IsFramingLine(const std::string& line) {
  return line.find(" started at ") != std::string::npos ||
         line.find(" completed at ") != std::string::npos;
}

TEST_F(SqlDdlTest, VerifyRepairAndUpgradeOfASoundTable) {
  MakeNumbers();
  for (const char* text : {"VERIFY TABLE t", "REPAIR TABLE t", "REPAIR TABLE t FORCEINDEXREBUILD",
                           "UPGRADE TABLE t"}) {
    SCOPED_TRACE(text);
    std::unique_ptr<TQueryStatement> statement = Prepare(text);
    std::vector<std::string> log;
    statement->SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
      if (!IsFramingLine(line)) log.push_back(line);
      return true;
    });
    Execute(*statement);
    if (std::string(text).starts_with("UPGRADE")) {
      EXPECT_EQ(log, std::vector<std::string>{
                         "t is already at the highest table version of 4.00, upgrade aborted"});
    } else {
      EXPECT_EQ(log, std::vector<std::string>{});
    }
    EXPECT_EQ(Run("SELECT k, s FROM t"), (TRows{"1,one", "2,two", "3,12"}));
  }
  for (const char* verb : {"VERIFY", "REPAIR", "UPGRADE"}) {
    SCOPED_TRACE(verb);
    EXPECT_NE(Fails(std::string(verb) + " TABLE missing"), 0);
    Exec(std::string(verb) + " TABLE IF EXISTS missing");
  }
}

TEST_F(SqlDdlTest, VerifyReportsAndRepairMendsADamagedHeader) {
  MakeNumbers();
  // The data header's count of live records (offset 41) says 99.
  {
    std::fstream file(FDirectory / "t.dat", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(41);
    const char count[4] = {99, 0, 0, 0};
    file.write(count, 4);
  }
  const std::vector<uint8_t> damaged = FileBytes("t.dat");
  const auto logOf = [&](const std::string& Text) {
    std::unique_ptr<TQueryStatement> statement = Prepare(Text);
    std::vector<std::string> log;
    statement->SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
      if (!IsFramingLine(line)) log.push_back(line);
      return true;
    });
    Execute(*statement);
    return log;
  };
  const std::vector<std::string> verified = logOf("VERIFY TABLE t");
  EXPECT_FALSE(verified.empty());
  EXPECT_EQ(FileBytes("t.dat"), damaged);
  EXPECT_EQ(verified.front(), "Invalid total record count of 99");
  EXPECT_EQ(logOf("REPAIR TABLE t"),
            std::vector<std::string>{"Invalid total record count of 99, error fixed"});
  EXPECT_EQ(logOf("VERIFY TABLE t"), std::vector<std::string>{});
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t"), (TRows{"3"}));
}

}  // namespace
}  // namespace norvik::testing
