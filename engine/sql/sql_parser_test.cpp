// The statement grammar as one table: each statement and what parsing records for it (see
// DescribeQuery), or the exact SQL parse error it gives with its line and column.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/sql_testutil.h"

namespace norvik::testing {
namespace {

// Checks the SQL parser in two ways: against a table of texts with their expected results, and
// against the stored inputs of a fuzz target. For the table, each row's text goes through Outcome,
// which parses it and flattens either the error or the parsed query into one string, so a single
// equality test covers both results. The corpus test needs no such string: it asks that each
// stored text parse without an error and gathers the statement types met, then checks that a whole
// range of types was covered. Both tests make a new statement object for each text, since the
// error, the query, the parameter count and the type are read back after parsing.
struct TParseCase {
  std::string Text;
  // The description of the parsed query, followed by " params=N" when it has parameters; or
  // "! " + the error message + " @line:column".
  std::string Expected;
};

// The outcome of preparing Text, in the form of TParseCase::Expected.
std::string Outcome(TQueryStatement& Statement, const std::string& Text) {
  // The error is caught and handed back as a value, so a statement that is meant to fail is an
  // ordinary result here and does not end the test. Nothing is executed: a row pins down what
  // parsing accepts and records, not what running the statement would do. The lambda holds
  // Statement and Text by reference, which is enough because both outlive the call. Positions in
  // the table are one-based; the row "FOO" expects its error at 1:1.
  const TSqlError error = CatchSqlError([&] { Statement.ParseStatement(Text, 1, 1); });
  // An error has to be dealt with before FDataQuery is touched, because the description further
  // down is meant only for a parse that ran to its end. Both ways out of this block return a
  // string that begins with "! ", the mark by which the table tells errors from descriptions.
  if (error.Raised) {
    // An error of another kind is reduced to its code, with no message or position. No row of the
    // table expects this form, so such an error fails its row, and the number shown in the failure
    // tells which error came instead of a parse error. A row that is meant to end in another kind
    // of error would have to be written as "! code " and the number.
    if (error.Code != NORVIK_SQLPARSE) return "! code " + std::to_string(error.Code);
    // The message carries no position of its own, so line and column are added here to make them
    // part of the comparison. For "ALTER t" the result ends in "@1:7", the column of the t. When
    // the text ends too early the position is one past its last character: "SELECT a" has 8
    // characters and gives 1:9, and a text whose third line is just WHERE gives 3:6. The message
    // also names the statement being read: "FOO" gives "in SQL statement", while an unclosed
    // sub-select inside an INSERT gives "in SELECT SQL statement".
    return "! " + error.Message + " @" + std::to_string(error.Line) + ":" +
           std::to_string(error.Column);
  }
  // The description shows what the parser adds as well as what was written, so rows can pin down
  // both. An IN sub-select without an ORDER BY is expected with "order=[1 #1] auto", while one
  // that ends in ORDER BY 1 DESC shows its own order and no "auto". Likewise SUM(a) * 2 + COUNT(*)
  // is expected as one visible column plus two entries under "hidden", one for each aggregate in
  // the expression. A change to the wording of DescribeQuery therefore touches the expected text
  // of many rows at once.
  std::string outcome = DescribeQuery(*Statement.FDataQuery);
  // The count belongs to the whole statement, not to one query, which is why it is added here and
  // stands after the closing brace of any sub-selects. In "a > ? AND b IN (SELECT c FROM u WHERE d
  // = ?) OR e = ?" two markers are in the outer query and one in the inner, and the row expects
  // params=3. A count of zero adds nothing, so rows without parameters must not end in "params=0".
  if (Statement.FParametersCount)
    outcome += " params=" + std::to_string(Statement.FParametersCount);
  // A successful outcome starts with the kind of statement, such as SELECT or CREATE TABLE, in
  // every row that expects one. It cannot be mistaken for an error, so a statement that starts to
  // fail, or stops failing, always shows up as a mismatch.
  return outcome;
}

// In each row the text comes first and the expected outcome second. Long strings are split into
// adjacent literals, which C++ joins without a separator, so a space at a split has to be written
// inside one of the pieces. The comma between the two members matters for the same reason: without
// it the outcome would be joined to the text, and the row would still compile with an empty
// Expected. Rows do not depend on each other, so a new one can go in whichever group it fits.
// Limits are tested by values beyond them, such as 70000 for a range that ends at 65535.
const std::vector<TParseCase> kQueries = {
    // Statement kinds, the end of a statement, and the errors of the first keywords.
    {"select * from t", "SELECT cols=[* field=*] allcols from=[t@1:15]"},
    {"SELECT * FROM t;", "SELECT cols=[* field=*] allcols from=[t@1:15]"},
    {"SELECT * FROM t; this text is not read '",
     "! Expected end of statement after ; but instead found this in SELECT SQL statement @1:18"},
    {"SELECT * FROM t; /* a comment */", "SELECT cols=[* field=*] allcols from=[t@1:15]"},
    {"SELECT a FROM t WHERE", "! Missing expression in SELECT SQL statement @1:22"},
    {"SELECT a, b AS c, d e, t.f FROM t",
     "SELECT cols=[a field=a | b AS c name=c field=b | d e name=e field=d | t.f field=t.f] "
     "from=[t@1:33]"},
    {"SELECT ALL DISTINCT a FROM t", "SELECT distinct cols=[a field=a] from=[t@1:28]"},
    {"(SELECT a FROM t)", "SELECT parens cols=[a field=a] from=[t@1:16]"},
    {"(SELECT a FROM t", "! Missing ) in SELECT SQL statement @1:17"},
    {"(UPDATE t SET a = 1)", "! Expected SELECT but instead found UPDATE in SQL statement @1:2"},
    {"FOO",
     "! Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
     "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found FOO in "
     "SQL statement @1:1"},
    {"CREATE FOO",
     "! Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found FOO in SQL statement @1:8"},
    {"ALTER t", "! Expected TABLE but instead found t in SQL statement @1:7"},
    {"EMPTY t", "! Expected TABLE but instead found t in SQL statement @1:7"},
    {"DROP FOO", "! Expected TABLE or INDEX but instead found FOO in SQL statement @1:6"},
    {"START WORK", "! Expected TRANSACTION but instead found WORK in SQL statement @1:7"},
    {"SELECT @@IDENTITY", "SELECT @@identity"},
    {"SELECT @@IDENTITY FROM t",
     "! Expected end of statement but instead found FROM in SELECT SQL statement @1:19"},
    {"SELECT @ IDENTITY", "! Expected @ but instead found IDENTITY in SELECT SQL statement @1:10"},
    {"SELECT @@ROWCOUNT",
     "! Expected IDENTITY but instead found ROWCOUNT in SELECT SQL statement @1:10"},
    {"SELECT a", "! Missing FROM in SELECT SQL statement @1:9"},
    // FROM items: correlation names, EXCLUSIVE, duplicates, joins and their parentheses.
    {"SELECT a FROM t b c",
     "! Expected end of statement but instead found c in SELECT SQL statement @1:19"},
    {"SELECT a FROM t AS", "! Missing table correlation name in SELECT SQL statement @1:19"},
    {"SELECT a FROM t AS 'x'",
     "! Expected table correlation name but instead found 'x' in SELECT SQL statement @1:20"},
    {"SELECT a FROM customer c, orders JOINOPTIMIZECOSTS",
     "SELECT cols=[a field=a] from=[customer@1:15 c | orders@1:27 JOINOPTIMIZECOSTS] joined"},
    {"SELECT a FROM customer c EXCLUSIVE, [orders] AS o, \"order lines\"",
     "SELECT cols=[a field=a] from=[customer@1:15 c excl | orders@1:37 o | order lines@1:52] "
     "joined"},
    {"SELECT a FROM t, t",
     "! Duplicate table or table correlation name t in SELECT SQL statement @1:15"},
    {"SELECT a FROM t x, u x",
     "! Duplicate table or table correlation name x in SELECT SQL statement @1:15"},
    {"SELECT a FROM t x JOIN u ON x.a = u.a LEFT OUTER JOIN v ON u.b = v.b RIGHT JOIN w ON v.c = "
     "w.c INNER JOIN y ON 1 = 1",
     "SELECT cols=[a field=a] from=[t@1:15 x | u@1:24 | v@1:55 | w@1:81 | y@1:107] joined "
     "joins=[INNER u ON x.a = u.a | LEFT v ON u.b = v.b | RIGHT w ON v.c = w.c | INNER y ON 1 = "
     "1]"},
    {"SELECT a FROM a FULL JOIN b ON a.x = b.x",
     "SELECT cols=[a field=a] from=[a@1:15 FULL | b@1:27] joined joins=[INNER b ON a.x = b.x]"},
    {"SELECT a FROM a LEFT JOIN b ON a.x = b.x FULL JOIN c ON b.y = c.y",
     "! Invalid expression FULL found  in SELECT SQL statement @1:42"},
    {"SELECT a FROM (a JOIN b ON a.x = b.x)",
     "SELECT cols=[a field=a] from=[a@1:16 | b@1:23] joined joins=[INNER b ON a.x = b.x]"},
    {"SELECT a FROM ((a JOIN b ON a.x = b.x) JOIN c ON b.y = c.y), d",
     "SELECT cols=[a field=a] from=[a@1:17 | b@1:24 | c@1:45 | d@1:62] joined joins=[INNER b ON "
     "a.x = b.x | INNER c ON b.y = c.y]"},
    {"SELECT a FROM (a)",
     "! Expected end of statement but instead found ) in SELECT SQL statement @1:17"},
    {"SELECT a FROM (a JOIN b ON a.x = b.x", "! Missing ) in SELECT SQL statement @1:37"},
    {"SELECT a FROM a JOIN b", "! Missing ON in SELECT SQL statement @1:23"},
    {"SELECT a FROM a LEFT b ON a.x = b.x",
     "! Expected JOIN but instead found b in SELECT SQL statement @1:22"},
    {"SELECT a FROM a JOIN b x EXCLUSIVE ON a.x = x.x",
     "SELECT cols=[a field=a] from=[a@1:15 | b@1:22 x excl] joined joins=[INNER x ON a.x = x.x]"},
    {"SELECT a FROM db\\t, [c:\\data]\\u",
     "SELECT cols=[a field=a] from=[t@1:15 dir=db | u@1:21 dir=c:/data] joined"},
    // Sub-selects, INTO and merges.
    {"SELECT a FROM t WHERE a > ? AND b IN (SELECT c FROM u WHERE d = ?) OR e = ?",
     "SELECT cols=[a field=a] from=[t@1:15] where=(a > ? AND b IN (SELECT c FROM u WHERE d = ?) OR "
     "e = ?) subs={SELECT cols=[c field=c] from=[u@1:53] where=(d = ?) order=[1 #1] auto} "
     "params=3"},
    {"SELECT a FROM t WHERE a IN (SELECT c FROM u ORDER BY 1 DESC) AND b NOT IN (SELECT d FROM v)",
     "SELECT cols=[a field=a] from=[t@1:15] where=(a IN (SELECT c FROM u ORDER BY 1 DESC) AND b "
     "NOT IN (SELECT d FROM v)) subs={SELECT cols=[c field=c] from=[u@1:43] order=[1 DESC #1 "
     "desc]} {SELECT cols=[d field=d] from=[v@1:90] order=[1 #1] auto}"},
    {"SELECT a FROM t WHERE a IN (SELECT c FROM u UNION SELECT d FROM v ORDER BY 1)",
     "SELECT cols=[a field=a] from=[t@1:15] where=(a IN (SELECT c FROM u UNION SELECT d FROM v "
     "ORDER BY 1)) subs={SELECT cols=[c field=c] from=[u@1:43] order=[1 #1] merges={UNION: SELECT "
     "cols=[d field=d] from=[v@1:65]}}"},
    {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
     "! Invalid expression INTO found  in SELECT SQL statement @1:38"},
    {"SELECT a INTO x FROM t", "SELECT cols=[a field=a] table=x from=[t@1:22]"},
    {"SELECT a INTO dir\\x FROM t", "SELECT cols=[a field=a] table=dir\\x from=[t@1:26]"},
    {"SELECT a FROM t UNION SELECT b INTO y FROM u",
     "! Invalid expression INTO found  in SELECT SQL statement @1:32"},
    {"SELECT a FROM t UNION ALL SELECT b FROM u INTERSECT SELECT c FROM v EXCEPT ALL (SELECT d "
     "FROM w) UNION DISTINCT SELECT e FROM x ORDER BY 1 DESC TOP 3",
     "SELECT cols=[a field=a] from=[t@1:15] order=[1 DESC #1 desc] top=3 merges={UNION ALL: SELECT "
     "cols=[b field=b] from=[u@1:41]} {INTERSECT: SELECT cols=[c field=c] from=[v@1:67]} {EXCEPT "
     "ALL: SELECT parens cols=[d field=d] from=[w@1:95]} {UNION: SELECT cols=[e field=e] "
     "from=[x@1:127]}"},
    {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
     "! Expected end of statement but instead found UNION in SELECT SQL statement @1:28"},
    {"SELECT a FROM t UNION DELETE FROM u",
     "! Expected SELECT but instead found DELETE in SELECT SQL statement @1:23"},
    {"SELECT a FROM t UNION", "! Missing SELECT in SELECT SQL statement @1:22"},
    // GROUP BY, HAVING, ORDER BY and the trailing clauses.
    {"SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY 2 DESC, a ASC NOCASE",
     "SELECT cols=[a field=a | COUNT(*) calc=Count field=*] from=[t@1:25] group=[a field=a] "
     "order=[2 DESC #2 desc, a ASC field=a] ordernocase having=(COUNT(*) > 1)"},
    {"SELECT a FROM t GROUP a", "! Expected BY but instead found a in SELECT SQL statement @1:23"},
    {"SELECT a FROM t ORDER a", "! Expected BY but instead found a in SELECT SQL statement @1:23"},
    {"SELECT a FROM t ORDER BY a + 1",
     "! Expected end of statement but instead found + in SELECT SQL statement @1:28"},
    {"SELECT a FROM t ORDER BY 'x'",
     "! Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
     "'x' in SELECT SQL statement @1:26"},
    {"SELECT a FROM t ORDER BY 0",
     "! Expected column number but instead found 0 in SELECT SQL statement @1:26"},
    {"SELECT a FROM t ORDER BY 70000",
     "! Expected column number but instead found 70000 in SELECT SQL statement @1:26"},
    {"SELECT a FROM t ORDER BY 1.5",
     "! Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
     "1.5 in SELECT SQL statement @1:26"},
    {"SELECT a FROM t GROUP BY UPPER(a)",
     "! Expected column name, or constant value but instead found UPPER in SELECT SQL statement "
     "@1:26"},
    {"SELECT a FROM t ORDER BY t.a DESCENDING, 1 ASCENDING",
     "SELECT cols=[a field=a] from=[t@1:15] order=[t.a DESCENDING field=t.a desc, 1 ASCENDING #1]"},
    {"SELECT a FROM t TOP x",
     "! Expected Integer but instead found x in SELECT SQL statement @1:21"},
    {"SELECT a FROM t TOP 99999999999",
     "! Expected Integer from 0 to 2147483647 but instead found 99999999999 in SELECT SQL "
     "statement @1:21"},
    {"SELECT a FROM t TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'secret' NOJOINOPTIMIZE "
     "JOINOPTIMIZECOSTS",
     "SELECT cols=[a field=a] from=[t@1:15] top=10 locale=0 encrypted='secret' nojoinopt "
     "joinoptcosts"},
    {"SELECT a FROM t LOCALE CODE 99999999",
     "! Expected locale code but instead found 99999999 in SELECT SQL statement @1:29"},
    {"SELECT a FROM t LOCALE CODE x",
     "! Expected locale code but instead found x in SELECT SQL statement @1:29"},
    {"SELECT a FROM t LOCALE foo",
     "! Expected locale constant but instead found foo in SELECT SQL statement @1:24"},
    {"SELECT a FROM t LOCALE [ANSI Standard]", "SELECT cols=[a field=a] from=[t@1:15] locale=0"},
    {"SELECT a FROM t ENCRYPTED 'x'",
     "! Expected WITH but instead found 'x' in SELECT SQL statement @1:27"},
    {"SELECT a FROM t ENCRYPTED WITH x",
     "! Expected String but instead found x in SELECT SQL statement @1:32"},
    {"SELECT a FROM t ENCRYPTED WITH ''", "SELECT cols=[a field=a] from=[t@1:15] encrypted=none''"},
    // Select columns: aggregates, expressions, result names, parameters.
    {"SELECT COUNT(*), SUM(a), RUNSUM(b) AS r, MIN(c), MAX(d), AVG(e), STDDEV(f), LIST(g), LIST(h, "
     "'; ') FROM t",
     "SELECT cols=[COUNT(*) calc=Count field=* | SUM(a) calc=Sum field=a | RUNSUM(b) AS r "
     "calc=RunSum name=r field=b | MIN(c) calc=Min field=c | MAX(d) calc=Max field=d | AVG(e) "
     "calc=Avg field=e | STDDEV(f) calc=StdDev field=f | LIST(g) calc=List field=g | LIST(h, '; ') "
     "calc=List sep='; ' field=h] from=[t@1:105]"},
    {"SELECT COUNT(*) FROM t", "SELECT cols=[COUNT(*) calc=Count field=*] from=[t@1:22]"},
    {"SELECT SUM(a + 1) FROM t", "SELECT cols=[SUM(a + 1) calc=Sum expr] from=[t@1:24]"},
    {"SELECT SUM(a) * 2 + COUNT(*) AS x FROM t",
     "SELECT cols=[SUM(a) * 2 + COUNT(*) AS x expr aggexpr name=x] hidden=[SUM(a) calc=Sum field=a "
     "| COUNT(*) calc=Count field=*] from=[t@1:40]"},
    {"SELECT a, COUNT(*) + b FROM t",
     "! Invalid use of non-aggregated column in expression in SELECT SQL statement @1:22"},
    {"SELECT SUM(COUNT(a)) FROM t",
     "! Invalid nesting of aggregate functions in SELECT SQL statement @1:12"},
    {"SELECT LIST(a, b) FROM t",
     "! Expected constant value but instead found b in SELECT SQL statement @1:16"},
    {"SELECT a + 1, UPPER(b), 'x' FROM t",
     "SELECT cols=[a + 1 expr | UPPER(b) expr | 'x' expr] from=[t@1:34]"},
    {"SELECT a AS 1 FROM t",
     "! Expected column name but instead found 1 in SELECT SQL statement @1:13"},
    {"SELECT t.* FROM t", "SELECT cols=[t.* field=t.*] allcols from=[t@1:17]"},
    {"SELECT *, a FROM t", "SELECT cols=[* field=* | a field=a] from=[t@1:18]"},
    {"SELECT ? FROM t", "! Invalid expression ? found  in SELECT SQL statement @1:8"},
    {"SELECT a FROM t HAVING a IN (SELECT b FROM u)",
     "! Invalid expression SELECT found  in SELECT SQL statement @1:30"},
    // Lexical errors and positions over several lines.
    {"SELECT a FROM t WHERE a = 'x",
     "! Expected ' but instead found ' in SELECT SQL statement @1:27"},
    {"SELECT a FROM t /* no end",
     "! Expected / but instead found t /* no end in SELECT SQL statement @1:15"},
    {"SELECT a -- comment\nFROM t\nWHERE b = 1 --",
     "SELECT cols=[a field=a] from=[t@2:6] where=(b = 1)"},
    {"SELECT a\nFROM t\nWHERE", "! Missing expression in SELECT SQL statement @3:6"},
    // INSERT, UPDATE and DELETE.
    {"INSERT t VALUES (1)", "! Expected INTO but instead found t in INSERT SQL statement @1:8"},
    {"INSERT INTO t VALUES (1, 'x', ?)",
     "INSERT fields=[*] values=[1, 'x', ?] from=[t@1:13] params=1"},
    {"INSERT INTO t x EXCLUSIVE (a, x.b) VALUES (?, ? + 1)",
     "INSERT fields=[a, x.b] values=[?, ? + 1] from=[t@1:13 x excl] params=2"},
    {"INSERT INTO t (a, b", "! Missing ) in INSERT SQL statement @1:20"},
    {"INSERT INTO t (a) FOO",
     "! Expected VALUES or SELECT but instead found FOO in INSERT SQL statement @1:19"},
    {"INSERT INTO t (a) SELECT x FROM u",
     "INSERT fields=[a] from=[t@1:13] subs={INSERT: SELECT cols=[x field=x] from=[u@1:33]}"},
    {"INSERT INTO t (SELECT * FROM u)",
     "INSERT fields=[*] from=[t@1:13] subs={INSERT: SELECT parens cols=[* field=*] allcols "
     "from=[u@1:30]}"},
    {"INSERT INTO t (SELECT * FROM u", "! Missing ) in SELECT SQL statement @1:31"},
    {"INSERT INTO t SELECT a FROM u COMMIT INTERVAL 100 FLUSH",
     "INSERT fields=[*] from=[t@1:13] interval=100 flush subs={INSERT: SELECT cols=[a field=a] "
     "from=[u@1:29]}"},
    {"INSERT INTO t SELECT a FROM u COMMIT",
     "! Missing INTERVAL and/or FLUSH in SELECT SQL statement @1:37"},
    {"INSERT INTO t SELECT a FROM u UNION SELECT b FROM v COMMIT FLUSH",
     "INSERT fields=[*] from=[t@1:13] flush subs={INSERT: SELECT cols=[a field=a] from=[u@1:29] "
     "merges={UNION: SELECT cols=[b field=b] from=[v@1:51]}}"},
    {"INSERT INTO t VALUES (1) COMMIT",
     "! Missing INTERVAL and/or FLUSH in INSERT SQL statement @1:32"},
    {"INSERT INTO t VALUES (1) COMMIT FLUSH", "INSERT fields=[*] values=[1] from=[t@1:13] flush"},
    {"INSERT INTO t VALUES (t.a)", "! Invalid expression . found  in INSERT SQL statement @1:24"},
    {"INSERT INTO t VALUES (1) SELECT",
     "! Expected end of statement but instead found SELECT in INSERT SQL statement @1:26"},
    {"UPDATE t SET a = 1, b = b + ? WHERE c = ? COMMIT INTERVAL 5 NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
     "UPDATE fields=[a, b] values=[1, b + ?] from=[t@1:8] where=(c = ?) nojoinopt joinoptcosts "
     "interval=5 params=2"},
    {"UPDATE t x EXCLUSIVE SET x.a = u.b FROM t x JOIN u ON x.c = u.c, v WHERE v.d = x.d",
     "UPDATE fields=[x.a] values=[u.b] from=[t@1:8 x excl | u@1:50 | v@1:66] joined joins=[INNER u "
     "ON x.c = u.c] where=(v.d = x.d)"},
    {"UPDATE t SET a = 1 FROM u",
     "! Expected UPDATE table name but instead found u in UPDATE SQL statement @1:25"},
    {"UPDATE t x SET a = 1 FROM t y",
     "! Expected UPDATE table correlation name but instead found y in UPDATE SQL statement @1:29"},
    {"UPDATE t SET a = 1 FROM t EXCLUSIVE", "UPDATE fields=[a] values=[1] from=[t@1:8 excl]"},
    {"UPDATE t a = 1", "! Expected SET but instead found = in UPDATE SQL statement @1:12"},
    {"UPDATE t SET a 1", "! Expected = but instead found 1 in UPDATE SQL statement @1:16"},
    {"UPDATE 'x' SET a = 1",
     "! Expected table name but instead found 'x' in UPDATE SQL statement @1:8"},
    {"UPDATE t SET a = (SELECT b FROM u)",
     "! Expected ) but instead found b in UPDATE SQL statement @1:26"},
    {"DELETE t", "! Expected FROM but instead found t in DELETE SQL statement @1:8"},
    {"DELETE FROM t WHERE a IN (SELECT b FROM u) COMMIT FLUSH",
     "DELETE from=[t@1:13] where=(a IN (SELECT b FROM u)) flush subs={SELECT cols=[b field=b] "
     "from=[u@1:41] order=[1 #1] auto}"},
    {"DELETE FROM t x JOIN u ON x.a = u.a WHERE u.b = 1",
     "DELETE from=[t@1:13 x | u@1:22] joined joins=[INNER u ON x.a = u.a] where=(u.b = 1)"},
    {"DELETE FROM t, t",
     "! Duplicate table or table correlation name t in DELETE SQL statement @1:13"},
    // CREATE TABLE: columns, their attributes, the key clause and the table options.
    {"CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (a) DESCRIPTION "
     "'demo')",
     "CREATE TABLE table=t columns=[a INTEGER | b VARCHAR(20) notnull default=x] indexes=[(a) "
     "@1:64] description='demo'"},
    {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
     "! Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement @1:34"},
    {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)",
     "CREATE TABLE table=t columns=[a INTEGER] pagesize=8192"},
    {"CREATE TABLE t (a INTEGER PRIMARY KEY, b CHAR(5) UNIQUE)",
     "CREATE TABLE table=t columns=[a INTEGER | b CHAR(5)] indexes=[(a) @1:27 | b(b) unique "
     "@1:50]"},
    {"CREATE TABLE t (a)",
     "! Expected SQL data type but instead found ) in CREATE TABLE SQL statement @1:18"},
    {"CREATE TABLE t a INTEGER",
     "! Expected ( but instead found a in CREATE TABLE SQL statement @1:16"},
    {"CREATE TABLE IF EXISTS t (a INTEGER)",
     "! Expected NOT but instead found EXISTS in CREATE TABLE SQL statement @1:17"},
    {"CREATE TABLE IF NOT t (a INTEGER)",
     "! Expected EXISTS but instead found t in CREATE TABLE SQL statement @1:21"},
    {"CREATE TABLE IF NOT EXISTS t (a SMALLINT DESCRIPTION 'first' NULLABLE MIN -5 MAX +5 COMPRESS "
     "9, b DECIMAL(20,2) DEFAULT 1.5, c TIMESTAMP DEFAULT CURRENT_TIMESTAMP, d MEMO CHARCASE "
     "UPPER, e BYTES(16), f VARBYTES(8), g WIDECHAR(10), h GUID, i INTEGER IDENTITY, j BOOLEAN "
     "DEFAULT TRUE, k AUTOINC)",
     "CREATE TABLE table=t ifnotexists columns=[a SMALLINT desc='first' nullable min=-5 max=+5 "
     "compress=9 | b DECIMAL(0,2) default=1.5 | c TIMESTAMP default=CURRENT_TIMESTAMP | d MEMO "
     "case=2 | e BYTES(16) | f VARBYTES(8) | g WIDECHAR(10) | h GUID | i AUTOINC | j BOOLEAN "
     "default=TRUE | k AUTOINC]"},
    {"CREATE TABLE t (a INTEGER PAGE)",
     "! Expected ) but instead found PAGE in CREATE TABLE SQL statement @1:27"},
    {"CREATE TABLE t (a INTEGER CHARCASE FOO)",
     "! Expected UPPER, LOWER, or NOCHANGE but instead found FOO in CREATE TABLE SQL statement "
     "@1:36"},
    {"CREATE TABLE t (a BLOB COMPRESS x)",
     "! Expected Integer but instead found x in CREATE TABLE SQL statement @1:33"},
    {"CREATE TABLE t (a BLOB COMPRESS 300)",
     "! Expected Integer from 0 to 255 but instead found 300 in CREATE TABLE SQL statement @1:33"},
    {"CREATE TABLE t (a INTEGER DEFAULT (1))",
     "! Expected default expression but instead found ( in CREATE TABLE SQL statement @1:35"},
    {"CREATE TABLE t (a INTEGER MIN x)",
     "! Expected minimum expression but instead found x in CREATE TABLE SQL statement @1:31"},
    {"CREATE TABLE t (a INTEGER MAX)",
     "! Expected maximum expression but instead found ) in CREATE TABLE SQL statement @1:30"},
    {"CREATE TABLE t (a VARCHAR(0))",
     "! Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
     "statement @1:17"},
    {"CREATE TABLE t (a DECIMAL(10,5))",
     "! Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 "
     "in CREATE TABLE SQL statement @1:30"},
    {"CREATE TABLE t (a INTEGER, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC, b ASC) COMPRESS "
     "FULL NOKEYSTATS)",
     "CREATE TABLE table=t columns=[a INTEGER] indexes=[(a desc, b) unique nocase compress=3 "
     "nokeystats @1:28]"},
    {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
     "! Expected KEY but instead found ( in CREATE TABLE SQL statement @1:36"},
    {"CREATE TABLE t (a INTEGER, CONSTRAINT pk KEY (a))",
     "! Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement @1:42"},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS FOO)",
     "! Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found FOO in CREATE TABLE SQL "
     "statement @1:53"},
    {"CREATE TABLE t (a INTEGER, b MEMO, TEXT INDEX (b) STOP WORDS 'a an  the' SPACE CHARS ' -' "
     "INCLUDE CHARS '_' DESCRIPTION 'x' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 "
     "ENCRYPTED WITH 'pw' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 100)",
     "CREATE TABLE table=t locale=0 encrypted='pw' columns=[a INTEGER | b MEMO] textindex=(b) "
     "@1:36 stopwords=[a|an||the] spacechars=' -' includechars='_' description='x' pagesize=8192 "
     "blocksize=1024 major=3 minor=2 lastautoinc=100"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX () STOP WORDS 'x' + 'y')",
     "CREATE TABLE table=t columns=[a INTEGER] textindex=() @1:28 stopwords=[xy]"},
    {"CREATE TABLE t (a INTEGER, TEXT FOO)",
     "! Expected INDEX but instead found FOO in CREATE TABLE SQL statement @1:33"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP x)",
     "! Expected WORDS but instead found x in CREATE TABLE SQL statement @1:48"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP WORDS a)",
     "! Expected constant value but instead found a in CREATE TABLE SQL statement @1:54"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP WORDS 5)",
     "! Expected NULL, String expression but instead found 5 in CREATE TABLE SQL statement @1:54"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) SPACE x)",
     "! Expected CHARS but instead found x in CREATE TABLE SQL statement @1:49"},
    {"CREATE TABLE t (a INTEGER INDEX PAGE x)",
     "! Expected SIZE but instead found x in CREATE TABLE SQL statement @1:38"},
    {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE x)",
     "! Expected Integer but instead found x in CREATE TABLE SQL statement @1:43"},
    {"CREATE TABLE t (a INTEGER, USER FOO)",
     "! Expected MAJOR or MINOR but instead found FOO in CREATE TABLE SQL statement @1:33"},
    {"CREATE TABLE t (a INTEGER, USER MAJOR 1)",
     "! Expected VERSION but instead found 1 in CREATE TABLE SQL statement @1:39"},
    {"CREATE TABLE t (a INTEGER, USER MAJOR VERSION 70000)",
     "! Expected Integer from 0 to 65535 but instead found 70000 in CREATE TABLE SQL statement "
     "@1:47"},
    {"CREATE TABLE t (a INTEGER LAST 5)",
     "! Expected AUTOINC but instead found 5 in CREATE TABLE SQL statement @1:32"},
    // CREATE INDEX and ALTER TABLE.
    {"CREATE INDEX ix ON t (a, b DESC) COMPRESS DUPBYTE NOKEYSTATS",
     "CREATE INDEX table=t indexes=[ix(a, b desc) compress=1 nokeystats @1:14]"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS ix ON t (a)",
     "CREATE INDEX unique table=t ifnotexists indexes=[ix(a) unique @1:15]"},
    {"CREATE NOCASE UNIQUE INDEX ix ON t (a)",
     "CREATE INDEX nocase table=t indexes=[ix(a) unique nocase @1:15]"},
    {"CREATE UNIQUE NOCASE INDEX ix ON t (a)",
     "CREATE INDEX unique table=t indexes=[ix(a) unique nocase @1:15]"},
    {"CREATE UNIQUE ix ON t (a)",
     "! Expected INDEX but instead found ix in CREATE UNIQUE SQL statement @1:15"},
    {"CREATE UNIQUE INDEX ix t (a)",
     "! Expected ON but instead found t in CREATE UNIQUE SQL statement @1:24"},
    {"CREATE INDEX 'x' ON t (a)",
     "! Expected index name but instead found 'x' in CREATE INDEX SQL statement @1:14"},
    {"CREATE INDEX ix ON t a",
     "! Expected ( but instead found a in CREATE INDEX SQL statement @1:22"},
    {"ALTER TABLE t ADD a INTEGER, b INTEGER",
     "! Expected end of statement but instead found b in ALTER TABLE SQL statement @1:30"},
    {"ALTER TABLE t ADD COLUMN IF NOT EXISTS a INTEGER AT 1 NOT NULL, REDEFINE b c INTEGER, "
     "REDEFINE IF EXISTS d DESCRIPTION 'x', DROP COLUMN IF EXISTS e, DROP f INTEGER",
     "ALTER TABLE table=t columns=[a INTEGER add ifnotexists at=1 notnull | b INTEGER redefine "
     "newname=c | d redefine ifexists desc='x' | e drop ifexists | f INTEGER drop]"},
    {"ALTER TABLE IF EXISTS t REDEFINE a", "ALTER TABLE table=t ifexists columns=[a redefine]"},
    {"ALTER TABLE t REDEFINE a VARCHAR(10) AT 3",
     "ALTER TABLE table=t columns=[a VARCHAR(10) redefine at=3]"},
    {"ALTER TABLE t ADD a", "! Missing SQL data type in ALTER TABLE SQL statement @1:20"},
    {"ALTER TABLE t DROP CONSTRAINT pk PRIMARY KEY", "ALTER TABLE table=t indexes=[() drop @1:20]"},
    {"ALTER TABLE t DROP PRIMARY KEY, ADD CONSTRAINT pk PRIMARY KEY (a), REDEFINE UNIQUE PRIMARY "
     "KEY (b)",
     "ALTER TABLE table=t indexes=[() drop @1:20 | (a) add @1:37 | (b) unique redefine @1:77]"},
    {"ALTER TABLE t DROP CONSTRAINT pk FOO",
     "! Expected PRIMARY but instead found FOO in ALTER TABLE SQL statement @1:34"},
    {"ALTER TABLE t ADD a INTEGER AT x",
     "! Expected Integer but instead found x in ALTER TABLE SQL statement @1:32"},
    {"ALTER TABLE t ADD a INTEGER AT 70000",
     "! Expected Integer from 0 to 65535 but instead found 70000 in ALTER TABLE SQL statement "
     "@1:32"},
    {"ALTER TABLE t ADD a INTEGER, DESCRIPTION 'x' NOBACKUP",
     "ALTER TABLE table=t columns=[a INTEGER add] description='x' nobackup"},
    {"ALTER TABLE t LAST AUTOINC 5", "ALTER TABLE table=t lastautoinc=5"},
    // Maintenance statements, export and import.
    {"EMPTY TABLE IF EXISTS t", "EMPTY TABLE table=t ifexists"},
    {"VERIFY TABLE t", "VERIFY TABLE table=t"},
    {"UPGRADE TABLE t;", "UPGRADE TABLE table=t"},
    {"DROP TABLE t", "DROP TABLE table=t"},
    {"DROP TABLE IF t", "! Expected EXISTS but instead found t in DROP TABLE SQL statement @1:15"},
    {"OPTIMIZE TABLE t ON ix NOBACKUP", "OPTIMIZE TABLE table=t index=ix nobackup"},
    {"OPTIMIZE TABLE t ON 'x'",
     "! Expected index name but instead found 'x' in OPTIMIZE TABLE SQL statement @1:21"},
    {"REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE table=t forcerebuild"},
    {"RENAME TABLE t TO u", "RENAME TABLE table=t newname=u"},
    {"RENAME TABLE t u", "! Expected TO but instead found u in RENAME TABLE SQL statement @1:16"},
    {"EXPORT TABLE t TO [file.txt] DELIMITER ';' WITH HEADERS",
     "EXPORT TABLE table=t file=file.txt delimiter=';' headers date='yyyy-mm-dd' "
     "time='hh:mm:ss.zzz ampm' decimal='.'"},
    {"EXPORT TABLE t EXCLUSIVE TO \"out.csv\" COLUMNS (a, [b c]) DATE 'dd/mm/yyyy' TIME 'hh:mm' "
     "DECIMAL ','",
     "EXPORT TABLE table=t exclusive file=out.csv delimiter=',' columns=[a, b c] date='dd/mm/yyyy' "
     "time='hh:mm' decimal=','"},
    {"IMPORT TABLE t FROM f",
     "IMPORT TABLE table=t file=f delimiter=',' date='yyyy-mm-dd' time='hh:mm:ss.zzz ampm' "
     "decimal='.'"},
    {"EXPORT TABLE t 'x'",
     "! Expected TO but instead found 'x' in EXPORT TABLE SQL statement @1:16"},
    {"EXPORT TABLE t TO 'out.txt'",
     "! Expected file name but instead found 'out.txt' in EXPORT TABLE SQL statement @1:19"},
    {"EXPORT TABLE t TO f DELIMITER x",
     "! Expected constant value but instead found x in EXPORT TABLE SQL statement @1:31"},
    {"EXPORT TABLE t TO f DELIMITER 5",
     "! Expected NULL, String expression but instead found 5 in EXPORT TABLE SQL statement @1:31"},
    {"EXPORT TABLE t TO f WITH FOO",
     "! Expected HEADERS but instead found FOO in EXPORT TABLE SQL statement @1:26"},
    {"EXPORT TABLE t TO f COLUMNS (a, 'b')",
     "! Expected column name but instead found 'b' in EXPORT TABLE SQL statement @1:33"},
    {"EXPORT TABLE t TO f DATE 5",
     "! Expected date format string but instead found 5 in EXPORT TABLE SQL statement @1:26"},
    {"EXPORT TABLE t TO f TIME x",
     "! Expected time format string but instead found x in EXPORT TABLE SQL statement @1:26"},
    {"IMPORT TABLE t TO f",
     "! Expected FROM but instead found TO in IMPORT TABLE SQL statement @1:16"},
    {"DROP INDEX t.ix", "DROP INDEX table=t index=ix"},
    {"DROP INDEX t", "DROP INDEX table=t"},
    {"DROP INDEX t.'x'",
     "! Expected index name but instead found 'x' in DROP INDEX SQL statement @1:14"},
    // Transactions.
    {"START TRANSACTION", "START TRANSACTION"},
    {"START TRANSACTION WITH a, b", "START TRANSACTION with=[a, b]"},
    {"START TRANSACTION WITH", "! Missing table name in START TRANSACTION SQL statement @1:23"},
    {"ROLLBACK WORK", "ROLLBACK"},
    {"ROLLBACK x",
     "! Expected end of statement but instead found x in ROLLBACK SQL statement @1:10"},
    {"COMMIT WORK FLUSH", "COMMIT flush"},
    {"COMMIT FLUSH WORK",
     "! Expected end of statement but instead found WORK in COMMIT SQL statement @1:14"},
    // Bracketed keywords are names; nesting; functions that name tables.
    {"SELECT [from] FROM [select] WHERE \"where\" = 1",
     "SELECT cols=[[from] field=from] from=[select@1:20] where=(\"where\" = 1)"},
    {"select a from t where b in (1, 2, 3) group by a having count(*) > 1 order by a",
     "SELECT cols=[a field=a] from=[t@1:15] where=(b in (1 , 2 , 3)) group=[a field=a] order=[a "
     "field=a] having=(count(*) > 1)"},
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c IN (SELECT d FROM v WHERE e = ?)) AND f "
     "= ?",
     "SELECT cols=[a field=a] from=[t@1:15] where=(a IN (SELECT b FROM u WHERE c IN (SELECT d FROM "
     "v WHERE e = ?)) AND f = ?) subs={SELECT cols=[b field=b] from=[u@1:43] where=(c IN (SELECT d "
     "FROM v WHERE e = ?)) order=[1 #1] auto subs={SELECT cols=[d field=d] from=[v@1:71] where=(e "
     "= ?) order=[1 #1] auto}} params=2"},
    {"SELECT DISTINCT * FROM t TOP 5 ORDER BY a",
     "! Expected end of statement but instead found ORDER in SELECT SQL statement @1:32"},
    {"INSERT INTO t (a) (SELECT b FROM u)",
     "! Expected VALUES or SELECT but instead found ( in INSERT SQL statement @1:19"},
    {"SELECT a FROM t WHERE TEXTSEARCH('x' IN a) AND LASTAUTOINC('u') > 0",
     "SELECT cols=[a field=a] from=[t@1:15] where=(TEXTSEARCH('x',a) AND LASTAUTOINC('u') > 0)"},
};

// Adds nothing to the shared fixture; it exists so that these tests run under a suite name of
// their own. GoogleTest builds a new fixture object for each TEST_F, but all rows of the table run
// within one test and so share one. What has to be fresh for each row must therefore be made
// inside the loop and not in the fixture.
class SqlParserTest : public TSqlTest {};

// One test covers the whole grammar table, so a new case needs only a new row and no new code. The
// price is that the test name alone does not tell which statement failed; the failure output has
// to, which is why the statement text is streamed into the expectation.
TEST_F(SqlParserTest, StatementsGiveTheirQueryOrTheirError) {
  // The loop goes on after a mismatch, so one run lists all rows that a grammar change affects.
  // Only an exception that escapes from Outcome would cut it short and leave the later rows
  // unchecked.
  for (const TParseCase& row : kQueries) {
    // Outcome reads FDataQuery and FParametersCount after parsing, and a new object makes sure
    // that both come from this row. With one shared statement, a row could pass or fail because of
    // the text parsed before it, and the order of the table would start to matter. The statement
    // is destroyed at the end of each turn, after its outcome has been copied into a string.
    std::unique_ptr<TQueryStatement> statement = NewStatement();
    // The whole string is compared, spacing included. Expected messages such as "Invalid
    // expression FULL found  in SELECT SQL statement" therefore keep their two spaces after
    // "found"; tidying them in the table would make the row fail. EXPECT_EQ prints both strings,
    // and the statement is added because a description or a message seldom shows the full text it
    // came from.
    EXPECT_EQ(Outcome(*statement, row.Text), row.Expected) << row.Text;
  }
}

// The fuzz target of the parser starts from statements of every kind, each of which prepares.
TEST_F(SqlParserTest, TheFuzzCorpusHoldsAStatementOfEveryKind) {
  // NORVIK_TEST_DATA_DIR is engine/sql/testdata of the source tree.
  const std::filesystem::path root =
      std::filesystem::path(NORVIK_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  // Three steps up from engine/sql/testdata lead through engine/sql and engine to the root of the
  // source tree, and the corpus lies below that. The count depends on the macro having no trailing
  // slash: for a path that ends in one, the first parent_path() only removes the slash, and the
  // root would come out as engine. The parts joined here must stay relative, since operator/ drops
  // the left side when the right side is an absolute path.
  const std::filesystem::path corpus = root / "fuzz" / "corpus" / "sql_parser_fuzz";
  // A set, because only the presence of a type counts: ten SELECT texts leave the same single
  // entry as one. The elements are int to match the loop variable of the final check.
  std::set<int> kinds;
  // Reads the entries of this one directory, without going into sub-directories. Each entry is
  // taken to be a statement, so a file of notes placed in the corpus would be parsed as SQL and
  // fail the test. The order of the entries is unspecified, which does no harm because types are
  // only collected here and checked after the loop. If the directory cannot be opened, the
  // iterator throws and the test fails instead of passing over an empty corpus.
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode gives the parser the bytes as they are stored. In text mode Windows would turn
    // each CR LF into LF, so the text tested there could differ from the file.
    std::ifstream in(entry.path(), std::ios::binary);
    // Takes the whole file, with its line breaks and a trailing newline if there is one:
    // istreambuf_iterator reads raw characters, while istream_iterator would skip white space and
    // run words together. The braces matter too, since with parentheses this line could be read as
    // the declaration of a function.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The type read below has to be that of this file. A statement object kept from the previous
    // turn could still hold an earlier type if this text failed to parse, and the failure would
    // then be credited to the wrong kind.
    std::unique_ptr<TQueryStatement> statement = NewStatement();
    // Any error fails the file here, whatever its code, because only Raised is looked at; the
    // code, message and position are not shown. The text is printed in their place, and putting it
    // into a row of the table above would bring out the exact message. The expectation does not
    // stop the test, so the remaining files are still parsed.
    EXPECT_FALSE(CatchSqlError([&] { statement->ParseStatement(text, 1, 1); }).Raised) << text;
    // This runs even when the parse above raised an error. It cannot hide the failure, since the
    // expectation has already marked the test as failed.
    kinds.insert(statement->FStatementType);
  }
  // Both ends are included, so the test relies on the statement types being consecutive numbers
  // with SELECT_STATEMENT lowest and COMMIT_TRANSACTION_STATEMENT highest. A type added between
  // them is demanded here at once and needs a corpus file that parses to it; a type added after
  // the last one goes unchecked until the upper bound is moved. A gap in the numbers would be
  // reported as a missing type. The check comes after the loop because a type may be supplied by
  // any file, and each missing one is reported by name.
  for (int kind = SELECT_STATEMENT; kind <= COMMIT_TRANSACTION_STATEMENT; ++kind)
    EXPECT_TRUE(kinds.count(kind)) << InternalStatementTypeToString(static_cast<uint8_t>(kind));
}

}  // namespace
}  // namespace norvik::testing
