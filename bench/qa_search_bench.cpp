// The search window's statements on the application's database of 100,000 questions, against
// SQLite holding the same subjects and questions in the same schema and running the same LIKE
// statements: one term in the questions and answers of the whole tree, four terms joined by
// every operator, and one term within a branch of about 5,000 questions (its subjects
// collected from the Parent links and written into a table that the statement's IN sub-select
// reads: a table of the in-memory database here, a temporary table in SQLite; collecting and
// writing it is timed too). Each run opens the statement and reads every row found.
//
// Usage: qa_search_bench [--folder DIR] [Google Benchmark flags]
// DIR: a data folder made by tools/make_qa_db (kept between runs); without it the database is
// made in a temporary folder (100,000 questions, 1,000 subjects six deep, as make_qa_db DIR
// --questions 100000 --subjects 1000 --depth 6 makes it), which takes a while. Runs offscreen; no
// test, CTest does not run it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "app/data_folders.h"
#include "app/data_module.h"
#include "app/qa_database.h"
#include "app/search_branch.h"
#include "app/search_terms.h"
#include "app/subject_branch.h"
#include "bench/ratio_reporter.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

namespace norvik::bench {
namespace {

// MakeDatabase asks for these three counts; a folder that already holds a database is used as it
// stands, whatever its own counts are.
constexpr int kQuestions = 100'000;
constexpr int kSubjects = 1'000;
constexpr int kDepth = 6;
constexpr int kBranchQuestions = 5'000;

// One case becomes two benchmarks. Name is also the operation's key in the reporter, Text is
// parsed again in each run, and InBranch limits the search to the subjects under the root that the
// bench chose.
struct TSearchCase {
  std::string Name;
  QString Text;
  bool InBranch = false;
};

// The subjects and how many questions each holds.
struct TTreeCounts {
  TSubjectChildren Children;
  // A subject without questions of its own has no entry, since the counts come from a GROUP BY;
  // BranchCount takes a missing entry as 0.
  std::map<int32_t, int> Questions;
};

// A connection that turns SQLite's error codes into exceptions. Statements from Prepare belong to
// the caller, who has to finalize them before the connection goes, because sqlite3_close refuses
// with SQLITE_BUSY while one is left.
class TSQLite {
 public:
  explicit TSQLite(const std::string& file) {
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) Fail("open");
    Exec("PRAGMA journal_mode=DELETE");
    Exec("PRAGMA synchronous=OFF");
  }
  ~TSQLite() { sqlite3_close(FDb); }
  void Exec(const std::string& sql) {
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(sql);
    return statement;
  }
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("SQLite " + what + ": " + sqlite3_errmsg(FDb));
  }

 private:
  sqlite3* FDb = nullptr;
};

// Holds the two databases and the search of each. The constructor's order matters: the tables are
// opened before ReadTree queries them, the tree is needed to choose the branch, and CopyToSQLite
// reads the tables through FDM's session. The constructor runs before the benchmarks do, so none
// of this is timed.
class TQASearchBench {
 public:
  TQASearchBench(const QString& folder, bool make) : FFolders(TDataFolders::At(folder)) {
    if (make) MakeDatabase();
    FDM.Open(FFolders.Database, DEFAULT_TABLE_PASSWORD);
    FTree = ReadTree();
    FBranchRoot = ChooseBranch();
    FSQLite = std::make_unique<TSQLite>(FTemp.filePath("qa.db").toStdString());
    CopyToSQLite();
  }

  int BranchQuestions() const { return BranchCount(FBranchRoot); }

  // Opens the search in QrySearch and reads every row; the digest of the QIDs found.
  uint64_t SearchNorvik(const TSearchCase& c) {
    std::string branchTable;
    if (c.InBranch) {
      FBranch.Fill(FBranchRoot);
      branchTable = FBranch.SQLName();
    }
    const TSearchStatement statement =
        BuildSearchStatement(ParseSearchTerms(c.Text), TSearchField::Both, branchTable);
    TNORVIKQuery& query = *FDM.QrySearch;
    query.Close();
    query.SetSQLText(statement.SQL);
    for (size_t i = 0; i < statement.Patterns.size(); ++i) {
      query.ParamByName("T" + std::to_string(i + 1))->SetAsString(statement.Patterns[i]);
    }
    query.Open();
    uint64_t digest = 0;
    TField* qid = query.FieldByName("QID");
    for (query.First(); !query.GetEOF(); query.Next()) digest += Digest(qid->AsInteger());
    query.Close();
    return digest;
  }

  // Does the work of SearchNorvik with a statement from the same function; what differs is the
  // branch table's name and the patterns in UTF-8. For the same case its digest therefore has to
  // equal SearchNorvik's.
  uint64_t SearchSQLite(const TSearchCase& c) {
    std::string branchTable;
    if (c.InBranch) {
      // The same walk over the subjects SQLite holds, into a temporary table.
      FSQLite->Exec("DELETE FROM temp.Branch");
      TSubjectChildren children;
      sqlite3_stmt* subjects = FSQLite->Prepare(
          "SELECT SubID, Parent, ItemOrder FROM Subject ORDER BY Parent, ItemOrder, SubID");
      while (sqlite3_step(subjects) == SQLITE_ROW) {
        children[sqlite3_column_int(subjects, 1)].push_back(sqlite3_column_int(subjects, 0));
      }
      sqlite3_finalize(subjects);
      sqlite3_stmt* insert = FSQLite->Prepare("INSERT INTO temp.Branch VALUES (?)");
      FSQLite->Exec("BEGIN");
      for (const int32_t id : CollectBranch(FBranchRoot, children)) {
        sqlite3_bind_int(insert, 1, id);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      FSQLite->Exec("COMMIT");
      sqlite3_finalize(insert);
      branchTable = "temp.Branch";
    }
    const TSearchStatement statement =
        BuildSearchStatement(ParseSearchTerms(c.Text), TSearchField::Both, branchTable);
    sqlite3_stmt* query = FSQLite->Prepare(statement.SQL);
    // SQLite numbers named parameters in the order they first appear and gives a repeated name one
    // number, so binding pattern i at i + 1 relies on the statement naming T1, T2 and so on in
    // that order.
    for (size_t i = 0; i < statement.Patterns.size(); ++i) {
      const std::string pattern = FromEngineText(statement.Patterns[i]).toStdString();
      // The pattern string ends with this pass of the loop, before the statement is stepped, so
      // SQLite has to take a copy (SQLITE_TRANSIENT).
      sqlite3_bind_text(query, static_cast<int>(i + 1), pattern.c_str(),
                        static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    }
    uint64_t digest = 0;
    while (sqlite3_step(query) == SQLITE_ROW) digest += Digest(sqlite3_column_int(query, 0));
    sqlite3_finalize(query);
    return digest;
  }

 private:
  // Added up, these give the same sum in whatever order the rows come, so the two engines need not
  // agree on the order. The + 1 makes a row with QID 0 count as well. QIDs 1 and 2 give 2654435762
  // + 5308871523 = 7963307285.
  static uint64_t Digest(int32_t qid) { return static_cast<uint64_t>(qid) * 2654435761u + 1; }

  void MakeDatabase() {
    TNewDatabaseSettings settings;
    settings.TablePassword = DEFAULT_TABLE_PASSWORD;
    settings.Generated = TGeneratedContent{kQuestions, kSubjects, kDepth, 1};
    CreateQADatabase(FFolders, settings);
  }

  TTreeCounts ReadTree() {
    TTreeCounts tree;
    TNORVIKQuery& query = *FDM.QryDefult;
    query.SetSQLText(
        "SELECT SubID, Parent, ItemOrder FROM Subject ORDER BY Parent, ItemOrder, SubID");
    query.Open();
    for (query.First(); !query.GetEOF(); query.Next()) {
      tree.Children[query.FieldByName("Parent")->AsInteger()].push_back(
          query.FieldByName("SubID")->AsInteger());
    }
    query.Close();
    query.SetSQLText("SELECT P, COUNT(*) AS N FROM Main GROUP BY P");
    query.Open();
    for (query.First(); !query.GetEOF(); query.Next()) {
      tree.Questions[query.FieldByName("P")->AsInteger()] = query.FieldByName("N")->AsInteger();
    }
    query.Close();
    return tree;
  }

  int BranchCount(int32_t root) const {
    int count = 0;
    for (const int32_t id : CollectBranch(root, FTree.Children)) {
      const auto found = FTree.Questions.find(id);
      if (found != FTree.Questions.end()) count += found->second;
    }
    return count;
  }

  // The subject whose branch holds the number of questions nearest to kBranchQuestions.
  int32_t ChooseBranch() const {
    int32_t best = 0;
    int bestDistance = INT32_MAX;
    for (const auto& [parent, children] : FTree.Children) {
      for (const int32_t id : children) {
        const int distance = std::abs(BranchCount(id) - kBranchQuestions);
        // Strictly smaller, so the first of two equal distances stays: after a branch of 4,800
        // questions, one of 5,200 is also 200 away and does not replace it.
        if (distance < bestDistance) {
          best = id;
          bestDistance = distance;
        }
      }
    }
    return best;
  }

  // Makes the schema and copies both tables in one transaction. The temporary table lives as long
  // as the connection, so SearchSQLite empties it instead of making it again.
  void CopyToSQLite() {
    FSQLite->Exec(
        "CREATE TABLE Subject (SubID INTEGER PRIMARY KEY, Title VARCHAR(250), Parent INTEGER, "
        "ItemOrder INTEGER)");
    FSQLite->Exec("CREATE INDEX ByParent ON Subject (Parent, ItemOrder, SubID)");
    FSQLite->Exec("CREATE INDEX ByTitle ON Subject (Title)");
    FSQLite->Exec(
        "CREATE TABLE Main (QID INTEGER PRIMARY KEY, P INTEGER, Q TEXT, A TEXT, Q2 "
        "VARCHAR(500), Lang VARCHAR(10), Mazhab VARCHAR(20))");
    FSQLite->Exec("CREATE INDEX ByP ON Main (P)");
    FSQLite->Exec("CREATE INDEX ByQ2 ON Main (Q2)");
    FSQLite->Exec("CREATE TEMP TABLE Branch (SubID INTEGER)");
    FSQLite->Exec("BEGIN");
    Copy("Subject", "INSERT INTO Subject VALUES (?, ?, ?, ?)",
         {"SubID", "Title", "Parent", "ItemOrder"}, {true, false, true, true});
    Copy("Main", "INSERT INTO Main VALUES (?, ?, ?, ?, ?, ?, ?)",
         {"QID", "P", "Q", "A", "Q2", "Lang", "Mazhab"},
         {true, true, false, false, false, false, false});
    FSQLite->Exec("COMMIT");
  }

  // Copies the table's fields, texts as UTF-8.
  void Copy(const char* tableName, const std::string& insert,
            const std::vector<const char*>& fields, const std::vector<bool>& integers) {
    TNORVIKTable table;
    table.SetSessionName(FDM.Session1->GetSessionName());
    table.SetDatabaseName("Data");
    table.SetTableName(tableName);
    table.Open();
    sqlite3_stmt* statement = FSQLite->Prepare(insert);
    for (table.First(); !table.GetEOF(); table.Next()) {
      // The lists fields and integers and the question marks of insert run in parallel: the same
      // position in each means the same column, which SQLite counts from 1.
      for (size_t i = 0; i < fields.size(); ++i) {
        TField* field = table.FieldByName(fields[i]);
        const int column = static_cast<int>(i + 1);
        if (field->IsNull()) {
          sqlite3_bind_null(statement, column);
        } else if (integers[i]) {
          sqlite3_bind_int(statement, column, field->AsInteger());
        } else {
          const std::string text = FromEngineText(field->AsString()).toStdString();
          sqlite3_bind_text(statement, column, text.c_str(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
        }
      }
      if (sqlite3_step(statement) != SQLITE_DONE) FSQLite->Fail(insert);
      // A reset keeps the old bindings, so each column is bound again for every row, with an
      // explicit null where the field is null.
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
  }

  // Members are destroyed from the last to the first: SQLite is closed before the temporary folder
  // with its file is removed, and FBranch goes before the FDM it was made with.
  QTemporaryDir FTemp;
  TDataFolders FFolders;
  TDM FDM;
  TTreeCounts FTree;
  int32_t FBranchRoot = 0;
  TSearchBranchTable FBranch{FDM};
  std::unique_ptr<TSQLite> FSQLite;
};

}  // namespace
}  // namespace norvik::bench

int main(int argc, char** argv) {
  using namespace norvik;
  using namespace norvik::bench;
  // QGuiApplication chooses its platform plugin when it is constructed, so the variable has to be
  // set before that; a value already set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QString folder;
  // The option is taken out of argv before Google Benchmark sees it, which would report it as
  // unrecognized. It counts only with a value after it, hence i + 1 < argc.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--folder") {
      folder = QString::fromLocal8Bit(argv[i + 1]);
      // Moves the later arguments two places down, together with the null pointer at argv[argc]:
      // with argc 4 and i 1, argv[3] goes to place 1 and argv[4] to place 2.
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Declared before bench, so that the folder is removed after the bench has been destroyed.
  QTemporaryDir made;
  // A named folder without a database gets one, which stays there for later runs; a database that
  // exists is not made again.
  const bool make = folder.isEmpty() || !QADatabaseExists(TDataFolders::At(folder).Database);
  if (folder.isEmpty()) folder = made.path();
  std::unique_ptr<TQASearchBench> bench;
  try {
    bench = std::make_unique<TQASearchBench>(folder, make);
  } catch (const std::exception& e) {
    std::cerr << "qa_search_bench: " << e.what() << "\n";
    return 1;
  }
  const QString times(QChar(0x00D7));
  // The multiplication sign in the second name is written as its UTF-8 bytes C3 97 in a literal of
  // its own: a hex escape takes every hex digit that follows, so a d in the same literal would
  // become part of it.
  const std::vector<TSearchCase> cases = {
      {"Search one term, Q and A, whole tree", QStringLiteral("ستاره")},
      {"Search a+b-c"
       "\xC3\x97"
       "d, Q and A, whole tree",
       QStringLiteral("ستاره+دریا-کوه") + times + QStringLiteral("خورشید")},
      {"Search one term, Q and A, branch", QStringLiteral("ستاره"), true},
  };
  TRatioReporter reporter(::isatty(STDOUT_FILENO) != 0);
  for (const TSearchCase& c : cases) {
    reporter.SetUnit(c.Name, {"search", 1});
    const auto run = [&reporter, &bench, c](const char* database, bool ours) {
      benchmark::RegisterBenchmark((c.Name + "/" + database).c_str(),
                                   [&reporter, &bench, c, database, ours](benchmark::State& state) {
                                     uint64_t digest = 0;
                                     for (auto _ : state)
                                       digest =
                                           ours ? bench->SearchNorvik(c) : bench->SearchSQLite(c);
                                     reporter.NoteDigest(c.Name, database, digest);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3)
          ->UseRealTime();
    };
    run("norvik", true);
    run("sqlite", false);
  }
  reporter.AddNote("The branch holds " + std::to_string(bench->BranchQuestions()) +
                   " questions. The keyword search is not offered (see app/search_form.h).");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
