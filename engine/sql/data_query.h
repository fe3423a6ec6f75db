// TDataQuery: one parsed query of an SQL statement: the main statement, a sub-query (the
// sub-select of an IN or NOT IN condition, or the SELECT of an INSERT ... SELECT), or one part
// of a UNION, INTERSECT or EXCEPT chain. The statement (TQueryStatement) owns the main query;
// a query owns its sub-queries, its merge parts and every item and token tree it holds.
//
// Parsing (data_query_parse*.cpp) drives the statement's expression parser token by token and
// only records what was written: the statement kind, the clauses' flags and values, the item
// lists and the condition trees. Names are resolved, types checked and tables opened when the
// query is prepared; it is then executed any number of times.
//
// The parser is untrusted-input safe: every text gives a query or an SQL parse error
// (NORVIK_SQLPARSE) naming the line and column of the offending token and ending in " in " +
// the statement context ("SELECT SQL statement", "CREATE TABLE SQL statement", ...). Queries
// nest at most MAX_QUERY_NESTING deep (within the expression parser's own nesting limit),
// and every value that a field holds in fewer than 32 bits is range-checked, never wrapped.
//
// Expressions reach a query through its TExpContext hooks: an IN (SELECT ...) sub-select
// parses its statement here, the verifier adds the tables of LASTAUTOINC and IDENT_CURRENT
// calls as extra source tables, and the query is the client data of the callbacks its
// execution installs on cursors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/table_structure.h"
#include "engine/expr/exp_context.h"
#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/custom_functions.h"
#include "engine/library/error_codes.h"
#include "engine/library/query_plan_texts.h"
#include "engine/library/string_helpers.h"
#include "engine/sql/dml_values.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_items.h"
#include "engine/sql/statement_kinds.h"
#include "engine/sql/sub_select_values.h"
#include "engine/storage/client_object.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/md5.h"
#include "engine/storage/table_limits.h"

namespace norvik {

struct TBulkCopyKeys;
class ENORVIKEngineError;
class TDataCursor;
class TDataDirectory;
class TDmlTransaction;
class TFilter;
class TDataSession;
class TExpressionVerifier;
class TQueryStatement;

enum TSubSelectType : uint8_t {
  stNone = 0,
  stInsertSelect = 1,  // the SELECT of an INSERT
  stSubSelect = 2,     // the sub-select of an IN or NOT IN condition
};

// Which validity check a DEFAULT, MIN or MAX clause gives.
enum TFieldValueClause : uint8_t { feDefault = 0, feMinimum = 1, feMaximum = 2 };

// Most result, update and column items of one query, and most field definitions of a table.
inline constexpr size_t MAX_QUERY_FIELDS = 1024;
// Most queries nested in one another (sub-selects in sub-selects, merge parts, the SELECT of
// an INSERT), the main query counting as the first.
inline constexpr int32_t MAX_QUERY_NESTING = 64;

class TDataQuery : public TExpContext, public TClientObject {
 public:
  explicit TDataQuery(TQueryStatement* Owner);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // --- Query tree ---------------------------------------------------------------------------
  void AddSubQuery(std::unique_ptr<TDataQuery> NewSubQuery);
  void AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery);
  void FreeSubQueries() { FSubQueries.clear(); }
  void FreeMergeQueries() { FMergeQueries.clear(); }
  void FreeResultTable();
  void FreeSourceTables();
  void FreeExtraTables();
  void FreeFieldDefinitions();
  void FreeIndexDefinitions();

  // --- Parsing (data_query_parse.cpp, data_query_parse_ddl.cpp) ------------------------------

  // Parses one statement from the parser's current token. CallingQuery is the enclosing query
  // of a sub-query or merge part (nullptr for the main query). Nothing while FIsOpen.
  void ParseQuery(TDataQuery* CallingQuery);

  // --- Services to the layers below and to the execution -------------------------------------
  TQueryStatement& GetQueryStatement() const { return *FQueryStatement; }
  TDataDirectory& GetDataDirectory() const;
  TDataSession& GetDataSession() const;
  bool GetGeneratePlan() const;
  uint16_t GetProgressPercent() const;
  // The first source table; only for queries that have one.
  TSourceTable* GetMasterSourceTable() const { return FSourceTables.front().get(); }
  // Raises NORVIK_SQLEXEC with the message and the statement's database name.
  [[noreturn]] void ExecuteError(const std::string& ErrorMessage) const;
  // Asks the session to check the right this statement kind needs on a database (a server
  // session's check-rights handler raises when the user lacks it).
  void CheckResultRights(TDataDirectory& DataDirectory) const;
  // Forward to the statement's callbacks.
  void AbortProgress(uint16_t PercentDone, bool& Abort);
  void Progress(uint16_t PercentDone);
  void SteppedProgress(const std::string& Step, uint16_t PercentDone);
  void DataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue, bool& StopAsking);
  void Log(const std::string& LogMessage);

  // --- Preparation and execution (data_query_execute.cpp) ------------------------------------

  // Prepares every sub-query, then every merge part, then this query by its kind.
  void PrepareQuery();
  // Runs sub-queries and merge parts first, then this query; ResultSet receives the result
  // cursor of a SELECT. False when an execution loop was aborted.
  bool ExecuteQuery(TDataCursor*& ResultSet);

  // --- Data definition and maintenance (data_query_ddl*.cpp, data_query_maintenance.cpp,
  // data_query_transfer.cpp, data_query_repair.cpp) -------------------------------------------
  // Each runs one cursor operation on the target table (FResultTable, placed at preparation)
  // and leaves that cursor closed on every exit. A failed operation leaves the table as it
  // was; IF EXISTS and IF NOT EXISTS turn a missing (or existing) table into no work.

  // Builds the field and index definitions of the new table.
  void PrepareCreateTableQuery();
  // Reads the table's fields to build the new index's definition into index slot 0.
  void PrepareCreateIndexQuery();
  // Applies the statement's clauses to copies of the table's definitions; FStructureAltered
  // tells whether anything changed.
  void PrepareAlterTableQuery();
  void ExecuteCreateTableQuery();
  void ExecuteCreateIndexQuery();
  void ExecuteAlterTableQuery();
  void ExecuteEmptyTableQuery();
  void ExecuteOptimizeTableQuery();
  void ExecuteExportTableQuery();
  void ExecuteImportTableQuery();
  void ExecuteVerifyTableQuery();
  void ExecuteRepairTableQuery();
  void ExecuteUpgradeTableQuery();
  void ExecuteDropTableQuery();
  void ExecuteRenameTableQuery();
  void ExecuteDropIndexQuery();
  // The target cursor set up for an operation: not temporary, not a result set, exclusive as
  // asked. True when IF EXISTS was given and the table is not there (nothing to do).
  bool PrepareTargetTable(bool Exclusive);
  // The definition of one index clause, each key field named against Fields (case ignored),
  // else RecordID or RecordHash for the pseudo-fields; any other name is refused at its token.
  TIndexDefinition BuildIndexDefinition(const TCreateIndex& CreateIndex,
                                        const std::vector<TFieldDefinition>& Fields) const;
  // The full-text index definition of a TEXT INDEX clause.
  TIndexDefinition BuildTextIndexDefinition(const std::vector<TFieldDefinition>& Fields) const;
  // The structure a CREATE TABLE or ALTER TABLE hands to the cursor.
  TTableStructure BuildTableStructure() const;

  // --- Preparing a SELECT (data_query_prepare_select.cpp) -----------------------------------

  // Checks and completes the select list, decides between a live and a canned result, checks
  // ORDER BY, GROUP BY and DISTINCT, plans the joins and creates the canned result table.
  void PrepareSelectQuery();
  bool CanReturnLiveResult() const;
  bool CanReturnSingleRowResult() const;
  // A lone COUNT(*), or a lone MIN or MAX of a column that leads an index of the one table.
  bool CanReturnSimpleFunctionResult();
  // Looks for an index of the first source table that serves the ORDER BY as written.
  void CheckForLiveOrderBy();
  // The index definition the ORDER BY asks for (its columns and directions); false when no
  // index of the first source table can serve it (an expression, another table's column, a
  // merge part).
  bool BuildOrderByIndexDefinition(TIndexDefinition& Wanted);
  // The first index of the first source table (slot 0 on) whose leading key fields are
  // Wanted's, directions compared with Descending.
  bool FindOrderByIndex(const TIndexDefinition& Wanted, bool Descending, int32_t& Position);
  // Gives the live cursor one field per result column.
  void SetupLiveMapping();
  void OpenExtraTables();
  // Per execution: each source cursor refreshed (and the tables listed in the plan); an extra
  // table that was never opened is an execution error.
  void RefreshSourceTables();
  void RefreshExtraTables();
  // Some source table is the same table (same database and name) as Table.
  bool SameSourceTable(const TSourceTable& Table) const;

  // --- Result columns (data_query_result_columns.cpp) ---------------------------------------

  // Expands stars, verifies, types, numbers and names every result column.
  void VerifyResultFields();
  // Inserts a column per non-hidden field of Table at Position, advancing it.
  void AddAllResultFields(TSourceTable& Table, size_t& Position, int32_t Line, int32_t Column);
  // The field token a star stands for: Table's field FieldName, placed at the star.
  static TExpTree StarFieldToken(const TSourceTable& Table, const std::string& FieldName,
                                 int32_t Line, int32_t Column);
  // The name of Column: its AS name, else one made from the field name (none for an
  // expression) and the calculation, made unique among the columns before it.
  std::string GetUniqueResultName(const std::string* FieldName, const TResultField& Column);
  // Base + "_" + Number, the base cut from the front so that it stays within 60 characters.
  static std::string AppendUniqueFieldID(const std::string& Base, const std::string& Number);
  // Turns every aggregate call of Token into a reference to its hidden result column.
  void VerifyAggregateResultFields(TExpToken* Token);
  void VerifyOrderByFields();
  void VerifyGroupByFields();
  void VerifyDistinctFields();

  // --- The result table (data_query_result_table.cpp) ---------------------------------------

  // Opens the database of the result (or target) table and a cursor for it: a temporary table
  // of the session's private directory when the query names none.
  void AssignResultTableParams();
  // Creates the canned result table, left open on its cursor. A named result never replaces
  // an existing table.
  void CreateResultTable();
  // The result column at a 1-based result position.
  TResultField& GetResultField(uint16_t ResultNum) const { return *FResultFields[ResultNum - 1]; }

  // --- SELECT execution (data_query_select.cpp, data_query_grouping.cpp) -------------------

  // The SELECT branch of ExecuteQuery; false when aborted.
  bool ExecuteSelect(TDataCursor*& ResultSet);
  bool ExecuteSelectQuery();
  // --- TOP read from the end of an index (data_query_top_walk.cpp) --------------------------
  // With TOP, an ORDER BY that an index of the first table serves in the opposite direction:
  // notes that index (FOrderByReversedIndex).
  void CheckForReversedOrderBy();
  // The plain rows of this execution come from that index read from its end.
  bool CanReadTopFromIndexEnd() const;
  // Plain rows with TOP read backwards along the reversed index until the result is full; the
  // rows, their order and ties are those of reading every row.
  bool ExecuteTopFromIndexEnd();
  bool ExecuteDistinctSelectQuery();
  bool ExecuteGroupedSelectQuery();
  bool ExecuteSingleRowSelectQuery();
  bool ExecuteIdentityQuery();
  // The shared row loop: PerRow gets every qualifying combination of source rows and answers
  // false to stop. False when aborted. Without ReportProgress the loop reports no progress
  // (and so cannot be aborted): for a caller that reports on a later step of its own.
  // With Backward the rows come from the last one to the first. With Walk, a caller whose
  // PerRow reads only the source rows' buffers (never the cursor's position, and writing no
  // source table) lets a single table in physical order be read in one pass
  // (TSourceTable::WalkRecords), the same rows in the same order.
  bool RunRowLoop(const std::function<bool()>& PerRow, bool ReportProgress = true,
                  bool Backward = false, bool Walk = false);
  // The most rows the result keeps: the smaller of the row limit and TOP; -1 for no limit.
  int32_t GetResultRowLimit() const;
  // Reading may stop: the result's first rows are read in its order and Rows of them made.
  bool HitMaxRows(int32_t Rows) const;
  // Keeps at most TOP rows in ORDER BY order while rows are added.
  void AddTopRow(uint8_t* NewRecord, uint8_t* ScratchRecord);
  // The result columns the primary index orders by, when AddTopRow may first build a row from
  // those alone (no expression or BLOB column); empty otherwise.
  std::vector<uint16_t> GetTopOrderColumns() const;
  // While TOP keeps the result full: whether the current source rows make a row that falls
  // behind the last row kept, judged on a row built in RecordBuffer from OrderColumns alone.
  bool TopRowFallsBehind(uint8_t* RecordBuffer, const std::vector<uint16_t>& OrderColumns);
  // TOP over a temporary ORDER BY index with the best rows held in memory (top_rows.h).
  bool ExecuteHeldTopRows(size_t Limit);
  // Deletes rows from the end of the primary index order until at most the row limit and TOP
  // remain.
  void TrimTopRows();
  // One result row from the current source rows: every column that is not an expression over
  // aggregates (plain columns, expressions and aggregate arguments alike, each evaluated over
  // the current rows), in its per-row aggregate form.
  // With Only, just the columns whose result numbers it lists.
  void PopulateResultRecord(uint8_t* RecordBuffer, const std::vector<uint16_t>* Only = nullptr);
  void EvaluateAggregateResultFields(uint8_t* RecordBuffer);
  // Writes an evaluated value into a BLOB column of a result row.
  void StoreBlobValue(uint16_t ResultNum, uint8_t* RecordBuffer, TExpToken& Value);
  // Notes the result table's field definitions for GroupRecords (once per execution).
  void NoteResultFieldDefinitions();
  void GroupRecords(uint8_t* NewRecord, uint8_t* GroupRecord);
  void CalculateGroupRecord(uint8_t* GroupRecord);
  // LIST: the new row's text, after the separator when the group's list has a value.
  void AppendToList(const TResultField& Column, uint8_t* NewRecord, uint8_t* GroupRecord);
  bool HavingRecord(const uint8_t* GroupRecord);
  void ApplyRunSums();
  void FreeSourceBlobs();
  // Deletes these rows (record buffers read from the result table) from the result table.
  void DeleteResultRecords(const std::vector<std::vector<uint8_t>>& Rows);
  // Appends a finished row to the result table (in bulk between BeginBulkResult and
  // FinishBulkResult).
  void AppendResultRecord(uint8_t* RecordBuffer, bool SetRecordHash);
  // Rows appended to an empty canned result that nothing reads until they are all in go into
  // the table without entering its index: their keys are gathered, and FinishBulkResult
  // builds the index from them sorted, instead of one B-tree insert a row. False (rows
  // appended one by one) when the table cannot take that. Past a budget of gathered keys the
  // index is built from them and the remaining rows are appended one by one.
  bool BeginBulkResult();
  void FinishBulkResult();

  // --- INSERT, UPDATE and DELETE (data_query_prepare_dml.cpp, data_query_dml_values.cpp,
  //     data_query_insert.cpp, data_query_update.cpp) -------------------------------------------
  // The target is the first source table. UPDATE and DELETE read every qualifying row before
  // they write any, so the statement sees the table as it was before it (self-joins and
  // sub-selects over the target included), and each target row is written at most once.

  void PrepareInsertQuery();
  void PrepareUpdateQuery();
  void PrepareDeleteQuery();
  // Appends one target column per non-hidden field of Table, its token at Line and Column.
  void AddAllUpdateFields(TSourceTable& Table, int32_t Line, int32_t Column);
  // Resolves the target columns (a star, for INSERT only, stands for all of them) and checks
  // that there are as many values as columns.
  void VerifyUpdateFields(bool AllowStar);
  // Verifies each value and checks that its type suits its column. Values of INSERT ...
  // VALUES may not refer to columns.
  void VerifyUpdateValues(bool AllowUnknownTypes);
  // The values of INSERT ... SELECT: one per visible column of the SELECT, read from its
  // result rows.
  void ProcessSubSelectUpdateValues();
  // The INSERT, UPDATE and DELETE branch of ExecuteQuery. An abort stops the statement (the
  // rows its own transaction has not committed are rolled back) but is not reported: these
  // executors return true.
  bool ExecuteDml();
  bool ExecuteInsertQuery();
  bool ExecuteSubSelectInsertQuery();
  bool ExecuteUpdateQuery();
  bool ExecuteDeleteQuery();
  // The implicit transaction of INSERT ... SELECT, UPDATE and DELETE on the target table.
  TDmlTransaction StartDmlTransaction();
  // The row loop UPDATE and DELETE share: in the statement's transaction, with progress and
  // abort, the cursor on each collected row in the order of the file, handed to WriteRow
  // (cursor, record buffer, the row's place), which reads the row and refuses it (8708) when
  // it changed since it was collected; a failure's message says which row and what stays
  // written.
  template <typename TWriteRow>
  bool WriteTargetRows(TDmlTransaction& Transaction, const std::vector<int32_t>& Rows,
                       bool FreeBlobs, const TWriteRow& WriteRow);
  // Every value of FUpdateValues evaluated over the current source rows, appended to Values
  // (one per SET column, in order).
  void EvaluateUpdateValues(std::vector<TDmlValue>& Values);
  // Stores Count values, one per SET column from the first, in their columns of a target
  // record; Update empties BLOBs first.
  void WriteUpdateValues(TDataCursor& Target, uint8_t* RecordBuffer, const TDmlValue* Values,
                         size_t Count, bool Update);
  // Source is the SET or VALUES expression that gave Value: its text and position name it
  // in the error of a value the column cannot take.
  void WriteUpdateValue(TDataCursor& Target, uint8_t* RecordBuffer, const TUpdateField& Column,
                        const TDmlValue& Value, const TUpdateValue& Source, bool Update);
  // The target rows that the WHERE clause and the joins select, each once, in the order first
  // met: their physical record numbers and the hashes of the records as read; with Values,
  // the values evaluated for each (over the first combination of rows that selected it), one
  // row's after the other's.
  void CollectTargetRows(std::vector<int32_t>& Rows, std::vector<TMD5Digest>& Hashes,
                         std::vector<TDmlValue>* Values);
  // The table INSERT, UPDATE and DELETE write: the first source table as written (the join
  // planning may put another table first).
  TSourceTable* FTargetTable = nullptr;

  // --- Set operations (data_query_set_operations.cpp) ---------------------------------------
  void ExecuteMerge();
  void AddMergeIndex(TMergeType MergeType);
  // Copies a BLOB value of another cursor's record into the same column of a result row.
  void CopyBlob(TDataCursor& Source, uint8_t* SourceRecord, uint16_t SourceField,
                uint8_t* RecordBuffer);
  void RemoveMergeIndex();

  // --- Plan text (data_query_plan.cpp) ------------------------------------------------------

  // Appends one plan entry, wrapped at 80 columns; nothing unless the statement wants a plan.
  void Plan(std::string_view Text);
  void PlanBlank() { Plan(std::string_view()); }
  void PlanHeader();
  void PlanFooter();
  void PlanTablesInvolved();
  void PlanResultSetGeneration();
  void PlanScanAndJoinExecution();
  std::string GetJoinsPlan() const;
  // The NOTE lines of a condition with TEXTSEARCH or NOT, and "The expression:" with its text.
  void PlanNotes(const TExpToken* Condition);
  void PlanExpression(const TExpToken* Condition);
  // The WHERE heading, and one entry per condition as it is placed.
  void GenerateWherePlan();
  // Filters each target of a left outer join by the ON conditions over it alone.
  void PlaceOnConditions();
  void PlanWhereFilter(const TExpToken* Condition, const TSourceTable& Table,
                       const TFilter& Filter);
  void PlanWhereRowTest(const TExpToken* Condition, const TSourceTable& Table, TOptimizeLevel Level,
                        bool OuterTarget);
  void PlanJoinFilter(const TExpToken* Condition, const TFilter& Filter);
  void PlanSubQueryFilter(const TExpToken* Condition, const TFilter& Filter);
  void PlanJoinOrdering();
  void PlanJoinOrderingResult(bool Attempted, bool Kept);
  // The order line of a live result: the first source table's active order.
  std::string GetOrderPlan(uint8_t IndexPos) const;

  // --- Source tables and joins (data_query_joins.cpp) ----------------------------------------

  // Opens the source tables in list order (numbering their join order 1, 2, ...) and gives
  // each its current-record buffer.
  void OpenSourceTables();
  void InitializeSourceRecordBuffers();
  // Builds the join tree of a SELECT, UPDATE or DELETE over its open source tables: the
  // default joins between FROM tables, the JOIN clauses, right outer joins turned into left
  // outer ones, the WHERE split (after verifying WHERE for a SELECT), the join orders, and for
  // a joined query the reduction of the join conditions and a second WHERE split. Afterwards
  // the joins from the first source table reach every source table exactly once, or the
  // statement was refused with an SQL parse error.
  void PrepareJoins();
  void SetupDefaultJoins();
  void SetupJoinExpressions(bool AllowUnknownTypes);
  // The driving table of a JOIN condition for Target, nullptr when there is none.
  TSourceTable* GetJoinExpressionSourceTable(TExpToken* Token, const TSourceTable* Target);
  // Every column of Token belongs to a table not later than HighestJoinOrder.
  bool CheckFieldsJoinOrder(TExpToken* Token, uint16_t HighestJoinOrder);
  void FlipRightOuterJoins();
  // Makes Child the root of its part of the join tree, reversing the joins above it.
  void FlipJoins(TJoinType JoinType, TSourceTable* Child);
  void FlipJoin(TSourceTable* Parent, TSourceTable* Child, bool AlignNextTo);
  void SortJoinOrders();
  void SetJoinOrders();
  void ReduceDefaultJoins();
  void VerifyJoins(bool AllowUnknownTypes);
  // Every join condition names only tables not later than its target (after a re-ordering).
  bool CheckJoinOrders();
  void ReduceJoins();
  // Raises the SQL parse error of a join graph that does not form a tree from the first
  // source table (a loop, or a table that no join reaches).
  [[noreturn]] void JoinLoopError(const TSourceTable& Table) const;
  // The join graph is a tree below the first source table that reaches every source table.
  void CheckJoinTree() const;

  // Join-graph queries over the joins of all source tables.
  TSourceTable* GetParentTable(TJoinType JoinType, const TSourceTable* Table) const;
  bool IsTargetOfInnerJoin(const TSourceTable* Table) const;
  bool IsTargetOfOuterJoin(TJoinType JoinType, const TSourceTable* Table) const;
  TSourceTable* GetDriverTable(TSourceTable* Table) const;
  bool IsTargetOfJoin(const TJoin* Join, const TSourceTable* Table) const;

  // The source table of a column: by alias the first table with that alias that has the field
  // ("*", or an empty name when AllowNoField, gives the aliased table itself); without an
  // alias the first table that has the field ("*" or an allowed empty name: the first
  // table). FieldNumber receives the field's physical number.
  TSourceTable* FindSourceTableForField(const std::string& Alias, const std::string& FieldName,
                                        int32_t& FieldNumber, bool AllowNoField) const;
  // The table of an alias; an empty alias gives the first source table.
  TSourceTable* FindSourceTable(const std::string& Alias) const;

  // --- Join filters and reading (data_query_join_filters.cpp) --------------------------------

  // A filter tree for Join's target in which every expression over other tables is a constant
  // that remembers its source expression.
  TExpTree BuildNextJoinFilter(const TJoin& Join, TExpToken* Token);
  // Puts Join's condition as a filter on the target's cursor for the current driving rows:
  // built for the first driving row, its constants evaluated anew for every later one.
  void BuildJoinFilter(TJoin& Join);
  // Selects the target rows that match the current driving rows in the join's lookup
  // (data_query_join_lookup.cpp), making the lookup at the first driving row of an
  // execution: false when the join has none or the driving value needs the filter.
  bool SeekJoinLookup(TJoin& Join);
  void GenerateJoinScanTokensPlan(TJoin& Join);
  // Drops every join filter and every filter of the source cursors.
  void ResetAllSourceFilters();
  // The query-level reader: the first source table's reader, after a once-only test of the
  // per-row conditions that name no column.
  bool FirstRecordRead();
  bool NextRecordRead();
  bool PriorRecordRead();
  bool LastRecordRead();
  bool RefreshRecordRead();
  bool EvaluateScanExpression();
  // Evaluates a condition tree over the current rows: true when it is true (not NULL).
  bool ConditionHolds(TExpToken* Tree);
  TCustomFunctionHost* CustomFunctions() const;

  // --- Join order (data_query_join_order.cpp) ------------------------------------------------

  // The combined level at which the target cursors' indexes answer the join conditions.
  TOptimizeLevel CalculateJoinOptimizeLevels();
  bool CanOptimizeJoins() const;
  // Makes the smallest candidate the driving table; the driving table before.
  TSourceTable* OptimizeJoins();
  void UnOptimizeJoins(TSourceTable* Previous);
  // Tries the smaller driving tables in turn and keeps the first order that answers the join
  // conditions no worse and keeps every condition on earlier tables.
  void ProcessJoins();

  // --- Placing WHERE at execution (data_query_where_placement.cpp) ---------------------------

  // Drops the filters of the last execution and places the WHERE conditions anew: in one pass
  // for a live result; otherwise what indexes answer, then the join order, then the rest.
  void PlaceWhereConditions();
  void EvaluateWhereExpression(bool OptimizedOnly);
  void EvaluateNextWhereExpression(bool OptimizedOnly, TExpToken* Token);
  void BuildWhereFilter(bool OptimizedOnly, TExpToken* StartToken, TSourceTable& Table);
  bool EvaluateTempScanExpression();

  // --- WHERE conditions (data_query_where.cpp) -----------------------------------------------

  // Splits the WHERE tree: comparisons linking two tables become joins, conditions over
  // several tables otherwise become per-row scan conditions, one-table conditions stay.
  void ReduceWhereExpression();
  // Whether Token involves more than one table; Alias receives the alias text of what it
  // involves (empty, one alias, or several joined by ";").
  bool ContainsMultipleDataSources(std::string& Alias, TExpToken* Token);
  static bool EvaluateAliases(const std::string& Left, const std::string& Right,
                              std::string& Result);
  // Token holds a comparison between columns of two tables (through NOT, AND and OR).
  bool ContainsJoins(TExpToken* Token);
  bool ValidPathExists(TSourceTable* Left, TSourceTable* Right, size_t MaxDepth) const;
  void AddWhereExpressionTokens(TExpToken* Token);
  void AddScanTokens(TExpToken* Token);
  void VerifyWhereExpression(bool AllowUnknownTypes);
  void VerifyScanExpression(bool AllowUnknownTypes);
  void VerifyJoinExpression(TExpToken* Token, bool AllowUnknownTypes);

  // --- HAVING (data_query_having.cpp) --------------------------------------------------------

  // Verifies HAVING against the source columns under its aggregates (ResultFields false) or,
  // once they are replaced, against the result columns.
  void VerifyHavingExpression(bool ResultFields);
  // Replaces every aggregate call of HAVING, wherever it stands, by a reference to the result
  // column (hidden ones included) that computes the same call; one that none computes is
  // refused at the call.
  void ReduceHavingExpression();
  TResultField* FindResultAggregateFieldForExpression(const TExpToken* Token) const;
  // A result column by field name (aggregate columns only when AllowCalculated) or, without
  // an alias, by result name; ResultNumber receives its number.
  TResultField* FindResultField(bool AllowCalculated, const std::string& FieldName,
                                uint16_t& ResultNumber, const std::string& Alias) const;
  static bool VerifyHavingExpressionFieldData(TExpContext* ClientData, TExpToken* Token);
  static bool VerifyHavingExpressionResultFieldData(TExpContext* ClientData, TExpToken* Token);
  // HAVING over one result row (a record buffer of the result cursor): true when it holds.
  bool EvaluateHavingExpression(const uint8_t* RecordBuffer);
  // Fills a column node from a record buffer of the query's result cursor.
  static bool EvaluateResultFieldData(TExpContext* ClientData, const uint8_t* RecordBuffer,
                                      TExpToken* Token);

  // --- Field callbacks (data_query_fields.cpp) -----------------------------------------------
  static bool VerifyWhereExpressionFieldData(TExpContext* ClientData, TExpToken* Token);
  // Fills a column node from the current row of its source table (null without one).
  static bool EvaluateExpressionFieldData(TExpContext* ClientData, const uint8_t* RecordBuffer,
                                          TExpToken* Token);

  // --- Expression hooks -----------------------------------------------------------------------
  void ParseSubSelect(TExpressionParser& Parser, TExpContext* CallingQuery) override;
  std::string GetStatementText() const override { return FStatementText; }
  TExpContext* AddExtraSourceTable(const std::string& TableName) override;
  // IN (SELECT c ...) on this sub-select: the number of result rows whose c equals the tested
  // value (the token's argument 0, evaluated); -1 while the sub-select has no result.
  int64_t CountSubSelectMatches(TExpToken* SubSelectToken) override;

  // --- Sub-select services (data_query_subselect.cpp) ----------------------------------------
  // The cursor a sub-select's matches are counted on: its source cursor for a live result.
  TDataCursor* GetSubSelectResultCursor() const;
  // The filter c = value of an IN (SELECT c ...) token, the value a constant that remembers
  // its expression; the token stays as it is.
  TExpTree BuildNextSubSelectFilter(TExpToken* SubSelectToken);
  // The count of CountSubSelectMatches from the result's counted values, made at the first
  // test of an execution; -1 when the column or the tested value needs the filter.
  int64_t CountSubSelectValues(TExpToken* SubSelectToken);
  // The values of this sub-select's result counted for IN (SELECT c ...) tests, counted at the
  // first call of an execution; nullptr when they are not counted (see CountSubSelectValues).
  const TSubSelectValues* CountedSubSelectValues(TExpToken* SubSelectToken);
  // Forgets the filter and the counted values of the last execution.
  void ResetSubSelectValues();
  // The scan expression's answer for the current row when it is just "column IN (SELECT ...)"
  // over a column of the master table whose values the sub-select has counted (the column of
  // the sub-select's type): 1 or 0 from the count, read straight from the row; -1 when the
  // evaluator must answer (another shape, or no counted values yet).
  int ProbeScanIn();
  // Whether the scan expression is "column IN (SELECT ...)" in ProbeScanIn's shape; reads the
  // shape into FScanInQuery and the field's place once per tree.
  bool ReadScanInShape();
  // When that column leads an index of the master table, a SELECT of that one table takes
  // the sub-select's counted values as an IN list filter of the master cursor, which the
  // index answers by key: the row loop then reads only the records holding one of the values
  // instead of every record. The scan expression stays the row test.
  void PlaceScanInKeyFilter();
  // Sets the change detection of every source cursor that reads the master source table's
  // table.
  void SetCursorChangeDetection(bool Value);

  // --- Fields ---------------------------------------------------------------------------------
  TQueryStatement* FQueryStatement;
  TDataQuery* FParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> FSubQueries;
  std::vector<std::unique_ptr<TDataQuery>> FMergeQueries;
  bool FIsOpen = false;
  TStatementKind FQueryType = NO_STATEMENT;
  bool FNoCaseIndex = false;
  bool FUniqueIndex = false;
  bool FUsingParentheses = false;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  int32_t FRowsAffected = 0;
  int32_t FMaxNumOfRows = -1;
  bool FDistinctResult = false;
  bool FHasAggregateCalcs = false;
  bool FHasAvgs = false;
  bool FHasStdDevs = false;
  bool FHasRunSums = false;
  bool FHasExpressions = false;
  bool FHasBlobExpressions = false;
  bool FHasScanExpressions = false;
  bool FHasTempScanExpressions = false;
  bool FJoinedResult = false;
  bool FNoJoinOptimizations = false;
  bool FJoinOptimizeCosts = false;
  bool FHasWhereExpression = false;
  bool FHasHavingExpression = false;
  bool FOrderedResult = false;
  bool FAutoOrderedResult = false;
  bool FOrderByExistingIndex = false;
  // Index position answering the ORDER BY; 255 is physical order.
  uint8_t FOrderByIndexPos = 0;
  // An index of the first table serving the ORDER BY read from its end (TOP only).
  bool FOrderByReversedIndex = false;
  uint8_t FOrderByReversedIndexPos = 0;
  bool FOrderByContainsExpressions = false;
  std::vector<std::unique_ptr<TOrderByField>> FOrderByFields;
  bool FOrderByCaseInsensitive = false;
  bool FGroupedResult = false;
  std::vector<std::unique_ptr<TGroupByField>> FGroupByFields;
  // Bytes of group rows that grouping folds in memory before it writes them to the result
  // table and folds further rows of those groups there.
  size_t FGroupMemoryBudget = size_t{32} << 20;
  bool FSingleRowResult = false;
  bool FSimpleFunctionResult = false;
  // The result table's field definitions by result number (entry 0 unused), noted per
  // execution for the folding of rows into groups.
  std::vector<const TFieldDefinition*> FResultFieldDefinitions;
  // Per result column (select-list order), noted per execution: a column that is a value of
  // one source field stored unchanged, copied by its bytes from the source row (Size 0: the
  // column is filled value by value).
  struct TColumnCopy {
    TSourceTable* Table = nullptr;
    uint32_t SourceOffset = 0;
    uint32_t ResultOffset = 0;
    uint16_t Size = 0;
    bool Text = false;
    bool Fixed = false;
  };
  std::vector<TColumnCopy> FColumnCopies;
  bool FColumnCopiesNoted = false;
  void NoteColumnCopies();
  // The result fields whose equal values may differ in their bytes (a floating-point zero and
  // its negative), noted once: DISTINCT and the set operations tell rows apart by their bytes.
  std::vector<uint32_t> FZeroSignOffsets;
  bool FZeroSignOffsetsNoted = false;
  void NormaliseRowValues(uint8_t* RecordBuffer);
  // The rows a lone COUNT(*) counted through an index while its WHERE was placed (-1: none).
  int32_t FIndexCountedRows = -1;
  uint8_t FSimpleFunctionIndexPos = 0;
  bool FHavingResult = false;
  bool FLiveResult = false;
  bool FInPlaceResult = false;
  TSubSelectType FSubSelectType = stNone;
  TMergeType FMergeType = mtNone;
  std::string FResultTableName;
  std::string FNewResultTableName;
  bool FResultExclusive = false;
  std::string FResultIndexName;
  std::string FResultFile;
  char FDelimiter = '\0';
  bool FHeaders = false;
  // COLUMNS list of EXPORT and IMPORT; absent until one is parsed.
  std::optional<std::vector<std::string>> FFields;
  std::string FDateFormat = "yyyy-mm-dd";
  std::string FTimeFormat = "hh:mm:ss.zzz ampm";
  char FDecSeparator = '.';
  bool FForceIndexRebuild = false;
  // The database opened for the result table (one use of it) and the result cursor: the
  // result of a SELECT, or the table a data-definition or maintenance statement works on.
  TDataDirectory* FResultDataDirectory = nullptr;
  TDataCursor* FResultTable = nullptr;
  bool FHasBlobFields = false;
  // FROM, INTO, UPDATE and DELETE tables in order of appearance.
  std::vector<std::unique_ptr<TSourceTable>> FSourceTables;
  // Tables of LASTAUTOINC and IDENT_CURRENT calls, added while expressions are verified.
  std::vector<std::unique_ptr<TSourceTable>> FExtraTables;
  // Tables already tried as the smallest driving table (not owned).
  std::vector<TSourceTable*> FLastSmallestTable;
  std::vector<std::unique_ptr<TJoinExpression>> FJoinExpressions;
  std::vector<std::unique_ptr<TResultField>> FResultFields;
  // The hidden helper columns of aggregates nested in select expressions; preparation moves
  // them to the end of FResultFields.
  std::vector<std::unique_ptr<TResultField>> FHiddenResultFields;
  std::vector<std::unique_ptr<TUpdateField>> FUpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> FUpdateValues;
  std::vector<std::unique_ptr<TCreateField>> FCreateFields;
  // Where the statement's keyword and each table name it names (ParseTableName) stand, for
  // the errors that preparation and execution meet without a position of their own.
  struct TNamePosition {
    std::string Name;
    int32_t Line = 0;
    int32_t Column = 0;
  };
  std::vector<TNamePosition> FNamePositions;
  int32_t FKeywordLine = 0;
  int32_t FKeywordColumn = 0;
  // Raises Error again at the position of what it concerns (a table, column or index name of
  // the statement, else the statement's keyword); returns when Error has a position already
  // or none is known.
  void RaiseAtStatementPosition(const ENORVIKEngineError& Error) const;
  std::vector<std::unique_ptr<TCreateIndex>> FCreateIndexes;
  std::unique_ptr<TCreateIndex> FCreateTextIndex;
  bool FWhereCostSet = false;
  int64_t FTotalWhereCost = 0;
  TExpTree FWhereExpressionTokens;
  TExpTree FHavingExpressionTokens;
  // The HAVING condition as written, before its aggregates became result columns.
  std::string FHavingExpressionLiteral;
  TExpTree FScanExpressionTokens;
  TExpTree FTempScanExpressionTokens;
  // The filter kept on a sub-select's result (a filter handle of its result cursor).
  TFilter* FSubSelectFilterHandle = nullptr;
  // The values of a sub-select's result for IN tests, and whether this execution looked into
  // counting them (sub_select_values.h).
  std::unique_ptr<TSubSelectValues> FSubSelectValues;
  bool FSubSelectValuesTried = false;
  // ProbeScanIn's reading of the scan expression: the tree it looked at, the sub-select (null
  // when the shape does not serve) and the master table's field tested (its place in the
  // record, its size and type).
  const TExpToken* FScanInTree = nullptr;
  TDataQuery* FScanInQuery = nullptr;
  uint16_t FScanInOffset = 0;
  uint16_t FScanInSize = 0;
  uint8_t FScanInType = 0;
  bool FEncrypted = false;
  std::string FEncryptionPassword;
  int32_t FLocaleID = 0;
  int32_t FIndexPageSize = 4096;
  int32_t FBlobBlockSize = 512;
  std::string FDescription;
  uint16_t FUserMajorVersion = 1;
  uint16_t FUserMinorVersion = 0;
  int32_t FLastAutoInc = -1;
  bool FNoBackups = false;
  int32_t FCommitInterval = 0;
  bool FCommitFlush = false;
  bool FEncryptedSet = false;
  bool FLocaleIDSet = false;
  bool FIndexPageSizeSet = false;
  bool FBlobBlockSizeSet = false;
  bool FDescriptionSet = false;
  bool FUserMajorVersionSet = false;
  bool FUserMinorVersionSet = false;
  bool FCommitIntervalSet = false;
  int32_t FTopRows = -1;
  // Key of the last row in the result's order while TOP keeps the table full (empty: unknown).
  std::vector<uint8_t> FTopLastKey;
  // The keys gathered while the result is filled in bulk (null otherwise).
  std::unique_ptr<TBulkCopyKeys> FBulkResultKeys;
  int32_t FRangeStart = -1;
  int32_t FRangeEnd = -1;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  std::vector<std::string> FStopWords;
  bool FStopWordsSet = false;
  TCharSet FSpaceChars;
  bool FSpaceCharsSet = false;
  TCharSet FIncludeChars;
  bool FIncludeCharsSet = false;
  bool FSelectAllColumns = false;
  // START TRANSACTION WITH tables; absent for a transaction over the whole database.
  std::optional<std::vector<std::string>> FTransactionTables;
  // Field and index definitions built for a new or altered table: at most MAX_QUERY_FIELDS
  // fields; index slot 0 the primary index, 1 to FIndexCount the secondary ones, 31 the text
  // index.
  std::vector<TFieldDefinition> FFieldDefinitions;
  uint8_t FIndexCount = 0;
  std::array<TIndexDefinition, INDEX_SLOT_COUNT> FIndexDefinitions{};
  // The text of this query as written, from its first keyword (its opening parenthesis when
  // it was written in parentheses) to the end of its last token.
  std::string FStatementText;
  bool FIdentityOnly = false;
  bool FStructureAltered = false;
  bool FContainsNonCalcFields = false;
  bool FContainsCalcFields = false;
  // The abort flag of the running execution.
  bool FAborted = false;
  // The merge part's hidden INTERSECT mark column (0 when none).
  uint16_t FIntersectMarkNum = 0;

 private:
  TExpressionParser& Parser() const;
  TExpressionVerifier& Verifier() const;

  // --- Statement frame (data_query_parse.cpp) -----------------------------------------------
  // The current token is one of Words (plain identifiers, ignoring case).
  bool CheckTokenSymbols(std::span<const std::string_view> Words) const;
  void RecogniseStatementKind();
  void ParseStatementOfKind();
  void ParseTerm();
  std::string ParseTableName();
  // Reads an integer literal within [Minimum, Maximum]; Expected names it in errors.
  int32_t ParseInteger(std::string_view Expected, int64_t Minimum, int64_t Maximum);
  // Parses Query (a sub-query or merge part) with the parser's object context naming it.
  void ParseNestedQuery(TDataQuery& Query);
  bool IsMainQuery() const { return FParentQuery == nullptr; }
  bool IsInsertSelect() const;

  // --- Queries and data manipulation (data_query_parse.cpp) ---------------------------------
  void ParseSelectQuery();
  void ParseInsertQuery();
  void ParseUpdateQuery();
  void ParseDeleteQuery();
  void ParseInto();
  // One FROM item and its joins. ItemEnders are the words that end it without being its
  // correlation name.
  TSourceTable& ParseFromItem(std::span<const std::string_view> ItemEnders,
                              uint16_t& NextTableOrder, int32_t& NumJoinParens);
  // A new source table named by the current tokens, at their position.
  TSourceTable& AddSourceTable(uint16_t& NextTableOrder);
  void ParseCorrelationName(TSourceTable& Table, std::span<const std::string_view> ItemEnders);
  void ParseExclusive(TSourceTable& Table);
  void ParseJoinLeftParens(int32_t& NumJoinParens);
  void ParseJoins(uint16_t& NextTableOrder, int32_t& NumJoinParens);
  void ParseMerge();
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  void ParseTop();
  void ParseLocale();
  void ParseEncrypted();
  void ParseNoJoinOptimize();
  void ParseJoinOptimizeCosts();
  void ParseSelectExtensions();
  void ParseCommitInterval();
  void ParseInsertExtensions();
  void ParseUpdateExtensions();
  void ParseDeleteExtensions();

  // --- Items (data_query_parse_items.cpp) ---------------------------------------------------
  void ParseSelectColumnExpression(TResultField& ResultField);
  void ParseUpdateColumnExpression(TUpdateField& UpdateField);
  void ParseUpdateValueExpression(TUpdateValue& UpdateValue, TParseOptions ParseOptions);
  void ParseGroupByFieldExpression(TGroupByField& GroupByField);
  void ParseOrderByFieldExpression(TOrderByField& OrderByField);
  TExpTree ParseJoinExpression();
  TExpTree ParseWhereExpression(bool AllowSubSelects);
  TExpTree ParseHavingExpression();
  // The text from Start (a scan offset) to the end of the last token read, CR and LF removed.
  std::string ItemText(size_t Start) const;
  // The text value of a constant string expression, evaluated on a copy of it; a column in it
  // is refused (the verifier's expected-constant error).
  std::string EvaluateConstantText(const TExpToken& Expression);

  // --- Aggregates and source tables of the select list (data_query_aggregates.cpp) ----------
  void CreateAggregateResultFields(TExpToken* ExpToken);
  void SetupAggregateResultField(TResultField& ResultField, const std::string& Literal);
  void CheckForDuplicateSourceTable(const std::string& AliasName, const TSourceTable& Table);

  // --- Data definition, maintenance and transactions (data_query_parse_ddl.cpp) -------------
  void ParseCreateTableQuery();
  void ParseCreateIndexQuery();
  void ParseAlterTableQuery();
  void ParseAlteration();
  void ParseTableStatement();
  void ParseOptimizeTableQuery();
  void ParseTransferTableQuery(std::string_view Direction);
  void ParseRepairTableQuery();
  void ParseRenameTableQuery();
  void ParseDropIndexQuery();
  void ParseStartTransaction();
  void ParseRollbackTransaction();
  void ParseCommitTransaction();
  bool ParseIfExists();
  bool ParseIfNotExists();
  // A new index or column definition at the current token; columns are limited to
  // MAX_QUERY_FIELDS.
  TCreateIndex& AddCreateIndex();
  TCreateField& AddCreateField();
  void ParsePrimaryKeyClause(TCreateIndex& CreateIndex);
  void ParseTextIndex();
  void ParseDescription();
  void ParseIndexPageSize();
  void ParseBlobBlockSize();
  void ParseUserVersion();
  void ParseLastAutoInc();
  void ParseNoBackup();
  void ParseCreateTableExtensions();
  void ParseAlterTableExtensions();
  void ParseIndexAttributes(TCreateIndex& CreateIndex);
  void ParseIndexFields(TCreateIndex& CreateIndex);
  void ParseIndexCompression(TCreateIndex& CreateIndex);
  void ParseIndexStatistics(TCreateIndex& CreateIndex);
  void ParseDelimiter();
  void ParseHeaders();
  void ParseFields();
  void ParseFormats();
  std::string ParseValidityCheck(TFieldValueClause FieldExpressionType);
  void ParseCreateColumnExpression(TCreateField& CreateField, bool NeedDataType);
  void ParseCreateColumnAttributes(TCreateField& CreateField);
  void ParseCreateIndexFieldExpression(TCreateIndexField& CreateIndexField);
  // The text of a constant string expression (STOP WORDS, SPACE CHARS, INCLUDE CHARS).
  std::string ParseConstantTextExpression();
  // The first character of a constant string (DELIMITER, DECIMAL).
  char ParseCharacterExpression();

  // Where the text of this query begins (a scan offset).
  size_t FTextStart = 0;

  bool ReduceNextWhereExpressionToken(TExpToken* Token, TExpToken* Upper);
  bool ReduceWhereComparison(TExpToken* Token);
  void ReverseJoin(TExpToken* Token, TSourceTable*& Left, TSourceTable*& Right);
  // The longest walk over joins that a tree of the source tables allows.
  size_t MaxJoinWalk() const { return FSourceTables.size() + 1; }
  bool IsSubSelectWithCannedResult(const TExpContext* Context) const;
  // A table the join ordering may make the driving table.
  bool IsJoinCandidate(TSourceTable* Table) const;
  // The candidate with the fewest records when it has fewer than the driving table.
  TSourceTable* FindSmallestCandidate() const;
  void AddTempScanTokens(TExpTree Token);
  void ReduceNextHavingExpressionToken(TExpToken* Token, TExpToken* Upper);
  void ReplaceAggregate(TExpToken* Token);
  TFilter* PlaceWhereFilter(TExpTree Prepared, TSourceTable& Table);
  // A lone COUNT(*) whose whole WHERE (StartToken, prepared as Prepared) is one condition that
  // an index of its one table counts exactly: the count, kept in FIndexCountedRows instead of
  // a filter; false otherwise.
  bool CountWhereThroughIndex(const TExpToken* StartToken, TExpToken* Prepared,
                              TSourceTable& Table);
  void ActivateWhereFilter(TFilter* Filter, TSourceTable& Table);
};

}  // namespace norvik
