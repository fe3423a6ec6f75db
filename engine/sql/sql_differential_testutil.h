// The random schemas, data and statements of the differential test: each statement is written
// twice, once in this engine's dialect and once in SQLite's, with the same meaning over the
// same rows. The generator keeps to the part of the language both read alike (see the list of
// deliberate differences in sql_differential_test.cpp); everything it draws comes from one
// seed, so a failing statement is found again from the seed the test prints.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/library/native_params.h"
#include "engine/sql/sql_testutil.h"

namespace norvik::testing {

// What a column holds; each kind is stored alike on both sides.
enum class TDiffKind {
  Integer,   // 32-bit integers in a small range (many duplicates)
  Float,     // multiples of 0.25 (and -0.0), so that sums and averages are exact on both sides
  Text,      // short words of mixed case
  Date,      // dates as "YYYY-MM-DD" texts, which order as the dates do
  SmallInt,  // SMALLINT values, the type's limits among them
  LargeInt,  // LARGEINT values, the type's limits and values past 32 bits among them
  Bcd,       // BCD (DECIMAL(10, 2)) multiples of 0.25
  Boolean,   // BOOLEAN
  Day,       // DATE values
  Time,      // TIME values, to the second
  LongText,  // 40-character strings: long, blank-padded and non-ASCII (UTF-8) texts
  Memo,      // MEMO texts: only selected, written and tested for NULL
};
inline constexpr int kDiffKinds = 12;

struct TDiffColumn {
  std::string Name;
  TDiffKind Kind;
};

struct TDiffTable {
  std::string Name;
  std::vector<TDiffColumn> Columns;
  std::vector<std::vector<TSqlValue>> Rows;
  // Secondary indexes, by 1-based column numbers.
  std::vector<std::vector<uint16_t>> Indexes;
  // Per index: unique (its one column holds distinct values and no NULL), descending,
  // case-insensitive (a text column) and compressed.
  struct TIndexForm {
    bool Unique = false;
    bool Descending = false;
    bool CaseInsensitive = false;
    bool Compressed = false;
  };
  std::vector<TIndexForm> IndexForms;
  // The 1-based column that a unique index covers; 0 for none. Writes keep it free of NULLs
  // and leave its values alone but for constants.
  uint16_t UniqueColumn = 0;
};

struct TDiffStatement {
  std::string Ours;
  std::string Sqlite;
  // The order of the rows counts: ORDER BY covers every result column.
  bool Ordered = false;
  // A write: the test compares the whole of Target afterwards.
  std::string Target;
  // A TOP whose ORDER BY leaves ties: Ours must give the first rows of OursFull (the same
  // statement without TOP) in order, and OursFull the rows of Sqlite (which has neither).
  std::string OursFull;
  // The statement may fail (a unique key violated): both sides fail, or neither.
  bool MayFail = false;
  // A SELECT with parameters ("?" in Ours): prepared once and executed with each set of
  // values in turn, its rows compared with those of the SQLite text of the same set.
  std::vector<std::vector<TSqlValue>> ParamSets;
  std::vector<std::string> SqliteWithParams;
};

// One set of a statement's parameter values as the engine binds them ("?" markers in order).
TNativeParamBuffer DiffParams(const std::vector<TSqlValue>& Set);

class TDiffGenerator {
 public:
  // SelfJoinedWrites: an UPDATE or DELETE may join its target with the same table.
  explicit TDiffGenerator(uint32_t Seed, bool SelfJoinedWrites = false)
      : FRandom(Seed), FSelfJoinedWrites(SelfJoinedWrites) {}

  // Two or three tables named Prefix + "0", "1", ... with their rows.
  std::vector<TDiffTable> Schema(const std::string& Prefix);
  // A SELECT over the tables.
  TDiffStatement Select(const std::vector<TDiffTable>& Tables);
  // An INSERT, UPDATE or DELETE of one of the tables.
  TDiffStatement Write(const std::vector<TDiffTable>& Tables);
  // A SELECT whose WHERE compares columns with parameters, with two or three sets of values.
  TDiffStatement ParamSelect(const std::vector<TDiffTable>& Tables);
  // A write that no key can make fail, sometimes with a commit interval (written to this
  // engine's side only: it changes when the rows are committed, not which).
  TDiffStatement SafeWrite(const std::vector<TDiffTable>& Tables);
  // TOP over an ORDER BY of some of the result columns only (ties and NULLs among them), mostly
  // of columns no index serves.
  TDiffStatement TopWithTies(const std::vector<TDiffTable>& Tables);

 private:
  // A piece of a statement in both dialects.
  struct TText {
    std::string Ours;
    std::string Sqlite;
  };
  // A column as a query names it: its table's alias, the column, and the kind.
  struct TRef {
    std::string Text;
    TDiffKind Kind;
  };

  int32_t Below(int32_t Limit) {
    return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(Limit));
  }
  bool Chance(int32_t Percent) { return Below(100) < Percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& Items) {
    return Items[static_cast<size_t>(Below(static_cast<int32_t>(Items.size())))];
  }

  TSqlValue Value(TDiffKind Kind, bool AllowNull);
  static std::string Literal(const TSqlValue& Value);
  std::string Pattern();
  std::string Constant(TDiffKind Kind) { return Literal(Value(Kind, false)); }

  static std::vector<TRef> Refs(const TDiffTable& Table, const std::string& Alias);
  static std::vector<TRef> OfKind(const std::vector<TRef>& Refs, TDiffKind Kind);
  // The columns of Kind's family: the integers of every size are one family.
  static std::vector<TRef> OfFamily(const std::vector<TRef>& Refs, TDiffKind Kind);

  // A condition over the columns in scope; Depth bounds its nesting.
  TText Condition(const std::vector<TRef>& Scope, int Depth);
  TText Comparison(const std::vector<TRef>& Scope);
  static TText Compare(const std::string& Left, const std::string& Operator,
                       const std::string& Right, TDiffKind Kind);
  // An IN or NOT IN with a sub-select of another table.
  TText InSubSelect(const std::vector<TDiffTable>& Tables, const TRef& Column,
                    const std::string& Alias);
  // Two to four tables joined by INNER or LEFT OUTER JOIN ... ON (aliases a, b, c, d); Scope
  // receives their columns.
  TText JoinedFrom(const std::vector<TDiffTable>& Tables, std::vector<TRef>& Scope);
  // A result column: a column or, for integers and floats, a little arithmetic, or a
  // function of a column (UPPER, SUBSTRING, ||, ABS, MOD, COALESCE, CASE, division).
  TText ResultColumn(const std::vector<TRef>& Scope, TDiffKind& Kind);

  // ORDER BY every result column, sometimes with TOP.
  void OrderAll(TDiffStatement& Statement, size_t Columns);
  TDiffStatement PlainSelect(const std::vector<TDiffTable>& Tables);
  // TOP over an ORDER BY of the leading columns of a secondary index (and only those, so that
  // the order is total), mostly against the index's direction.
  TDiffStatement IndexedTopSelect(const std::vector<TDiffTable>& Tables);
  TDiffStatement JoinSelect(const std::vector<TDiffTable>& Tables);
  TDiffStatement GroupedSelect(const std::vector<TDiffTable>& Tables);
  TDiffStatement SetOperation(const std::vector<TDiffTable>& Tables);

  // Appends " FROM target, other u WHERE ..." (SQLite: " WHERE EXISTS ..." or, over the target
  // itself, " WHERE rowid IN ...") to an UPDATE or DELETE of Target.
  void AddJoinedWhere(const std::vector<TDiffTable>& Tables, const TDiffTable& Target,
                      TDiffStatement& Statement);
  // IN (SELECT ...) of a table other than Target, for an UPDATE or DELETE of Target.
  TText WriteSubSelect(const std::vector<TDiffTable>& Tables, const TDiffTable& Target,
                       const std::vector<TRef>& Scope);
  TDiffStatement Insert(const std::vector<TDiffTable>& Tables);
  TDiffStatement Update(const std::vector<TDiffTable>& Tables);
  TDiffStatement Delete(const std::vector<TDiffTable>& Tables);

  std::mt19937 FRandom;
  bool FSelfJoinedWrites;
  // The statement being drawn has an outer join: its WHERE compares no columns of two tables
  // (the dialect makes such a comparison a join, and an outer join's target may have no
  // other).
  bool FOuterJoined = false;
};

}  // namespace norvik::testing
