// TSourceTable: one table that a statement reads or writes (FROM, JOIN, UPDATE, DELETE FROM,
// INSERT INTO), or a table named by a LASTAUTOINC or IDENT_CURRENT call (the query's extra
// tables). The parser creates it with its name, correlation name, EXCLUSIVE flag, position in
// the text and output order; preparation opens its own cursor on it, and the row reader keeps
// the table's current row in its record buffer.
//
// Expressions reach a source table as the data source of their column nodes (text search,
// text occurrences, the last autoincrement value and the table name for custom functions go
// to its cursor) and as the data source of LASTAUTOINC and IDENT_CURRENT nodes.
//
// Rows reach a statement through the nested-loop reader (FirstRecordRead ... RefreshRecordRead):
// after each step this table's buffer holds its row of the current combination and every
// table below it through FJoins holds its row, or a zero-filled (all null) buffer for a left
// outer join without a match.
//
// The table owns its joins, its cursor and its use of the cursor's database. A database frees the
// cursors still registered with it when it is freed itself, so the destructor frees the cursor
// only while it is still a live object, and hands the database back through the session,
// which ignores one that it has already freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_context.h"
#include "engine/expr/exp_tree.h"
#include "engine/sql/join.h"
#include "engine/sql/row_blob_values.h"

namespace norvik {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TJoinLookup;

class TSourceTable : public TExpContext {
 public:
  explicit TSourceTable(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Takes Value as the table's name while its cursor is absent or closed: the table name
  // without directory and data-file extension, and the database it lives in: the directory
  // written in Value (on a server session a database name; "Memory" for the in-memory
  // database), else the statement's own database. The alias defaults to the table name.
  void SetTableName(const std::string& Value);
  // The correlation name, while the cursor is absent or closed.
  void SetAliasName(const std::string& Value);
  // Opens the table's database and its own cursor (for writing when WantLive); on a server
  // session only when the user may read the database. An AppendTarget (the table INSERT
  // writes) is opened on its primary index, not in physical order.
  void Open(bool WantLive, bool AppendTarget = false);
  // A zero-filled current-record buffer of the cursor's record size.
  void InitializeCurRecordBuffer();
  // The physical field number of a field name, -1 when the table has no such field.
  int32_t FindField(const std::string& FieldName) const;

  // --- Joins ----------------------------------------------------------------------------------
  // The first join to Target of JoinType, or of no type, takes Condition; otherwise a new join.
  void AddJoin(TJoinType JoinType, TExpTree Condition, TSourceTable* Target);
  // Numbers the targets of the real joins below this table after it, depth first; MaxDepth
  // bounds the walk.
  void BumpJoinOrders(size_t MaxDepth);
  // Where a join that depends upon some targets of this table's joins goes in its list.
  size_t GetJoinPosition(const TJoin& Join, size_t MaxDepth) const;
  bool IsJoinedTo(TJoinType JoinType, const TSourceTable* Target) const {
    return GetJoin(JoinType, Target) != nullptr;
  }
  TJoin* GetJoin(TJoinType JoinType, const TSourceTable* Target) const;
  // ANDs Condition onto the conditions tested on every row read from this table.
  void AddJoinScanTokens(TExpToken* Condition);
  // ANDs Condition onto the ON conditions over this table alone (the target of a left outer
  // join), which every execution places as a filter of its cursor.
  void AddOnConditionTokens(TExpToken* Condition);
  void FreeJoins();

  // --- Nested-loop reader ---------------------------------------------------------------------
  // Each answers whether a complete combination is positioned: a row of this table and, below
  // it, a row (or a null row for a left outer join) of every target.
  bool FirstRecordRead();
  bool LastRecordRead();
  bool NextRecordRead();
  bool PriorRecordRead();
  bool RefreshRecordRead();

  // --- One-pass walk --------------------------------------------------------------------------
  // Whether WalkRecords may stand in for the reader: a local cursor in physical record order,
  // no joins below this table and no lookup feeding it.
  bool CanWalkRecords() const;
  // Reads the rows of the cursor's set once, in physical record order (the reader's order),
  // each into FCurRecordBuffer, and calls Row (with the record's number) for each live one
  // that passes the join scan conditions; Row answering false ends the walk. The rows come
  // through the walk of a record callback filter, which copies the records that its read
  // window holds instead of stepping the cursor over each and caching it. The cursor's
  // position does not move, its set is the same afterwards, and the buffer holds the null
  // row. A failure of Row is raised once the walk has ended.
  void WalkRecords(const std::function<bool(int32_t RecordNumber)>& Row);

  // --- Expression services ------------------------------------------------------------------
  bool TextSearch(const TExpToken& Field, std::string_view SearchText) override;
  int32_t TextOccurs(const TExpToken& Field, std::string_view SearchText) override;
  int32_t GetLastAutoIncID() override;
  // A BLOB column's value is kept while FRowBlobValues keeps values (see row_blob_values.h).
  bool ReadCurrentFieldValue(TExpToken& Field) override;
  std::string GetTableName() const override { return FTableName; }

  TDataQuery* FDataQuery;
  // The database opened for this table (one use of it) and the table's own cursor.
  TDataDirectory* FDataDirectory = nullptr;
  TDataCursor* FDataCursor = nullptr;
  // Position in the join order, 1 = the driving table.
  uint16_t FJoinOrder = 0;
  // Position in the statement text: the order in which "*" expands the tables' columns.
  uint16_t FOutputOrder = 0;
  // A database name on a server, "Memory" for the in-memory database, else a path.
  std::string FDirectoryName;
  std::string FTableName;
  std::string FAliasName;
  bool FExclusive = false;
  uint16_t FRecordSize = 0;
  // The table's current row, read by the column callbacks.
  std::vector<uint8_t> FCurRecordBuffer;
  bool FBeginOfTable = false;
  bool FEndOfTable = false;
  // After a read: true when it found no row at all and the joins below the null row it left
  // all hold (a cartesian partner with rows, an inner join target that matches), so that the
  // null row may stand as the unmatched side of a left outer join.
  bool FNullRowJoinsHold = true;
  // While set, the reader takes this table's rows from the lookup of the join into it (the
  // rows matching the current driving row) instead of from its cursor.
  TJoinLookup* FActiveLookup = nullptr;
  // Joins whose driving side is this table, in the order they are read.
  std::vector<std::unique_ptr<TJoin>> FJoins;
  // Conditions tested on every row the reader takes from this table.
  TExpTree FJoinScanTokens;
  // The ON conditions of the left outer join into this table that read this table alone.
  TExpTree FOnConditionTokens;
  // BLOB values of the current row, kept while the statement works on one row.
  TRowBlobValues FRowBlobValues;
  // Position of the table name in the statement (0 when none was recorded).
  int32_t FLine = 0;
  int32_t FColumn = 0;

 private:
  bool CursorIsOpen() const;
  // A BLOB column of the current row through FRowBlobValues.
  bool ReadKeptBlobValue(TExpToken& Field);
  void FirstRecord();
  void LastRecord();
  void ReadNextRecords();
  void ReadPriorRecords();
  // The next (prior) row of the cursor, or of the active lookup, into Buffer; false off the set.
  bool ReadRecord(bool Forward, uint8_t* Buffer);
  // Steps until a live row that passes the join scan conditions; true when it ran off the set.
  bool ReadRecords(bool Forward);
  bool EvaluateJoinScanExpression();
  // Builds or resets the join's filter for the current row, then reads the target from its
  // first row.
  bool InitializeJoin(TJoin& Join);
  bool RestartTarget(TJoin& Join, bool Forward);
  // No row: the joins are set up under the null row (their answers kept in
  // FNullRowJoinsHold), and the read answers false.
  bool NoRow();
  // The per-row loop: steps (forward or backward) until the joins of a row all answer.
  bool ReadJoinedRows(bool Forward, bool AllJoins);
  bool PriorJoinRead(int32_t Position, bool Forward);
};

}  // namespace norvik
