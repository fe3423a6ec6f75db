// The statement frame and the grammar of SELECT, INSERT, UPDATE and DELETE.
#include <charconv>
#include <span>

#include "engine/expr/exp_verifier.h"
#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using TWords = std::span<const std::string_view>;

// Words that end a FROM item without being taken as its correlation name.
constexpr std::string_view kSelectItemEnders[] = {
    "EXCLUSIVE", "LEFT",           "RIGHT",  "INNER",     "JOIN",  "WHERE",
    "ORDER",     "GROUP",          "HAVING", "TOP",       "RANGE", "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE", "UNION",  "INTERSECT", "EXCEPT"};
// Holds the words of kSelectItemEnders plus COMMIT. A COMMIT clause behind an INSERT ... SELECT
// belongs to the INSERT, so in "FROM orders COMMIT INTERVAL 100" the word COMMIT must not become
// the correlation name of orders.
constexpr std::string_view kInsertSelectItemEnders[] = {
    "EXCLUSIVE", "LEFT",           "RIGHT",  "INNER",     "JOIN",   "WHERE",
    "ORDER",     "GROUP",          "HAVING", "TOP",       "RANGE",  "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE", "UNION",  "INTERSECT", "EXCEPT", "COMMIT"};
// Used for the table items of UPDATE and DELETE. Words such as ORDER or GROUP are left out because
// neither statement has those clauses.
constexpr std::string_view kUpdateItemEnders[] = {"EXCLUSIVE", "LEFT",  "RIGHT",  "INNER",
                                                  "JOIN",      "WHERE", "COMMIT", "NOJOINOPTIMIZE"};
// Words that keep the loop in ParseJoins going. LEFT, RIGHT and INNER must still lead to JOIN
// there, or the statement is refused.
constexpr std::string_view kJoinWords[] = {"JOIN", "INNER", "LEFT", "RIGHT"};
// ON has to follow a joined table, so beside EXCLUSIVE it is the one word that must be kept from
// becoming a correlation name.
constexpr std::string_view kJoinedTableEnders[] = {"EXCLUSIVE", "ON"};
// The "(" of a column list needs no entry here, since a correlation name has to be a symbol token.
constexpr std::string_view kInsertTargetEnders[] = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::string_view kUpdateTargetEnders[] = {"EXCLUSIVE", "SET"};

// Statements named by one keyword, and those whose first keyword is followed by TABLE.
struct TKeywordKind {
  // An upper-case keyword, compared with the current token through CheckTokenSymbol.
  std::string_view Keyword;
  TStatementKind Kind;
};
// A match leaves the parser on the keyword itself; ParseQuery steps over it afterwards.
constexpr TKeywordKind kOneWordKinds[] = {
    {"SELECT", SELECT_STATEMENT},
    {"INSERT", INSERT_STATEMENT},
    {"UPDATE", UPDATE_STATEMENT},
    {"DELETE", DELETE_STATEMENT},
    {"ROLLBACK", ROLLBACK_TRANSACTION_STATEMENT},
    {"COMMIT", COMMIT_TRANSACTION_STATEMENT},
};
// CREATE and DROP are missing on purpose: their second word can also name an index, so
// RecogniseStatementKind handles them by hand.
constexpr TKeywordKind kTableKinds[] = {
    {"ALTER", ALTER_TABLE_STATEMENT},       {"EMPTY", EMPTY_TABLE_STATEMENT},
    {"OPTIMIZE", OPTIMIZE_TABLE_STATEMENT}, {"EXPORT", EXPORT_TABLE_STATEMENT},
    {"IMPORT", IMPORT_TABLE_STATEMENT},     {"VERIFY", VERIFY_TABLE_STATEMENT},
    {"REPAIR", REPAIR_TABLE_STATEMENT},     {"UPGRADE", UPGRADE_TABLE_STATEMENT},
    {"RENAME", RENAME_TABLE_STATEMENT},
};
// Text for the error message alone. A keyword added to the tables above has to be added here as
// well, or the message will not mention it.
constexpr char kStatementKeywords[] =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// Most tables one query reads or writes.
constexpr size_t kMaxSourceTables = 256;

// ASCII letters upper-cased, every other byte kept.
std::string UpperLetters(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}

// The operator and table of a merge: UNION, INTERSECT or EXCEPT, then ALL or DISTINCT.
struct TMergeWord {
  // Distinct is the type taken when neither ALL nor DISTINCT is written, so a plain UNION becomes
  // mtUnion and UNION ALL becomes mtUnionAll.
  std::string_view Keyword;
  TMergeType Distinct;
  TMergeType All;
};
constexpr TMergeWord kMergeWords[] = {
    {"UNION", mtUnion, mtUnionAll},
    {"INTERSECT", mtIntersect, mtIntersectAll},
    {"EXCEPT", mtExcept, mtExceptAll},
};

}  // namespace

// --- Statement frame ------------------------------------------------------------------------

bool TDataQuery::CheckTokenSymbols(std::span<const std::string_view> Words) const {
  // Looks at the current token without consuming it, so the caller can still read the word that
  // matched. An empty list gives false.
  for (std::string_view word : Words)
    if (Parser().CheckTokenSymbol(word)) return true;
  return false;
}

// Entry point for a main query, a sub-query and a merge part alike. It finds the statement kind,
// steps over the last keyword, hands the rest to the grammar of that kind and finally keeps the
// source text. CallingQuery is the enclosing query, or null when there is none. An open query is
// left as it is.
void TDataQuery::ParseQuery(TDataQuery* CallingQuery) {
  if (FIsOpen) return;
  FParentQuery = CallingQuery;
  TExpressionParser& parser = Parser();
  // This query counts as 1 and each ancestor adds one, so a sub-query inside a sub-query of the
  // main statement has depth 3. The test comes before any of the query's text is read, which
  // bounds the recursion through ParseNestedQuery.
  int32_t depth = 1;
  for (const TDataQuery* parent = CallingQuery; parent; parent = parent->FParentQuery) ++depth;
  if (depth > MAX_QUERY_NESTING)
    parser.RaiseParseError("Queries nested too deeply", parser.GetCurLine(), parser.GetCurColumn());
  // Offset of the first keyword, used below to cut the statement's name out of the source for
  // error messages.
  size_t keywords = parser.GetTokenOffset();
  // The text of the query begins at its "(", but the keyword offset moves on to SELECT so that the
  // parenthesis does not get into the error context. FUsingParentheses later makes
  // ParseSelectQuery demand the matching ")".
  if (parser.CheckToken('(')) {
    FTextStart = keywords;
    parser.NextToken();
    keywords = parser.GetTokenOffset();
    FUsingParentheses = true;
    parser.ErrorIfNotSymbol("SELECT");
    FQueryType = SELECT_STATEMENT;
  } else {
    // A query whose "(" its caller read (INSERT INTO t (SELECT ...)) has its start already.
    if (!FUsingParentheses) FTextStart = keywords;
    // Position of the first keyword. It has to be taken before RecogniseStatementKind, which may
    // move on to a second one.
    FKeywordLine = parser.GetCurLine();
    FKeywordColumn = parser.GetCurColumn();
    RecogniseStatementKind();
  }
  // RecogniseStatementKind leaves the parser on the last keyword it matched, and the branch above
  // leaves it on SELECT, so one step reaches the body in both cases.
  parser.NextToken();
  // For "create table t (...)" the text from the first keyword to the current position gives the
  // context "CREATE TABLE SQL statement".
  const std::string context = UpperLetters(ItemText(keywords)) + " SQL statement";
  // The parser and the verifier report errors separately, so both are given the same context
  // before the body is parsed.
  parser.FErrorContext = context;
  Verifier().FErrorContext = context;
  ParseStatementOfKind();
  // Taken after the body, when the parser has passed the whole query, including a closing ")".
  FStatementText = parser.SourceTextFrom(FTextStart);
}

// Sets FQueryType and stops on the last keyword it recognised rather than behind it. ParseQuery
// relies on this for its single NextToken, so a new branch here must stop at the same place.
void TDataQuery::RecogniseStatementKind() {
  TExpressionParser& parser = Parser();
  // Sub-queries and merge parts are queries.
  if (!IsMainQuery()) parser.ErrorIfNotSymbol("SELECT");
  // The order of the tests does not matter, since a token can equal one of these keywords at most.
  for (const TKeywordKind& kind : kOneWordKinds) {
    if (parser.CheckTokenSymbol(kind.Keyword)) {
      FQueryType = kind.Kind;
      return;
    }
  }
  for (const TKeywordKind& kind : kTableKinds) {
    if (parser.CheckTokenSymbol(kind.Keyword)) {
      // These keywords start no other statement, so a second word other than TABLE is an error
      // here and not a reason to try further kinds.
      parser.NextToken();
      parser.ErrorIfNotSymbol("TABLE");
      FQueryType = kind.Kind;
      return;
    }
  }
  if (parser.CheckTokenSymbol("CREATE")) {
    parser.NextToken();
    if (parser.CheckTokenSymbol("TABLE")) {
      FQueryType = CREATE_TABLE_STATEMENT;
      return;
    }
    // Both tests look at the same token, so at most one flag is set. For CREATE UNIQUE NOCASE
    // INDEX the parser stops on UNIQUE, and ParseCreateIndexQuery reads NOCASE and INDEX.
    FUniqueIndex = parser.CheckTokenSymbol("UNIQUE");
    FNoCaseIndex = parser.CheckTokenSymbol("NOCASE");
    if (!FUniqueIndex && !FNoCaseIndex && !parser.CheckTokenSymbol("INDEX"))
      parser.ExpectedExpressionError("TABLE, INDEX, UNIQUE, or NOCASE");
    FQueryType = CREATE_INDEX_STATEMENT;
  } else if (parser.CheckTokenSymbol("DROP")) {
    // The second word alone decides the kind, and the parser stays on it, as it does for CREATE.
    parser.NextToken();
    if (parser.CheckTokenSymbol("TABLE"))
      FQueryType = DROP_TABLE_STATEMENT;
    else if (parser.CheckTokenSymbol("INDEX"))
      FQueryType = DROP_INDEX_STATEMENT;
    else
      parser.ExpectedExpressionError("TABLE or INDEX");
  } else if (parser.CheckTokenSymbol("START")) {
    parser.NextToken();
    parser.ErrorIfNotSymbol("TRANSACTION");
    FQueryType = START_TRANSACTION_STATEMENT;
  } else {
    parser.ExpectedExpressionError(kStatementKeywords);
  }
}

// Entered with the parser on the first token behind the keywords. The method chosen reads the rest
// of the statement and checks its end through ParseTerm. A sub-select or a merge part instead
// returns to its caller, which goes on with the following text.
void TDataQuery::ParseStatementOfKind() {
  switch (FQueryType) {
    case SELECT_STATEMENT:
      return ParseSelectQuery();
    case INSERT_STATEMENT:
      return ParseInsertQuery();
    case UPDATE_STATEMENT:
      return ParseUpdateQuery();
    case DELETE_STATEMENT:
      return ParseDeleteQuery();
    case CREATE_TABLE_STATEMENT:
      return ParseCreateTableQuery();
    case CREATE_INDEX_STATEMENT:
      return ParseCreateIndexQuery();
    case ALTER_TABLE_STATEMENT:
      return ParseAlterTableQuery();
    case OPTIMIZE_TABLE_STATEMENT:
      return ParseOptimizeTableQuery();
    // EXPORT and IMPORT share one grammar and differ in the word before the file name.
    case EXPORT_TABLE_STATEMENT:
      return ParseTransferTableQuery("TO");
    case IMPORT_TABLE_STATEMENT:
      return ParseTransferTableQuery("FROM");
    case REPAIR_TABLE_STATEMENT:
      return ParseRepairTableQuery();
    case RENAME_TABLE_STATEMENT:
      return ParseRenameTableQuery();
    case DROP_INDEX_STATEMENT:
      return ParseDropIndexQuery();
    case START_TRANSACTION_STATEMENT:
      return ParseStartTransaction();
    case ROLLBACK_TRANSACTION_STATEMENT:
      return ParseRollbackTransaction();
    case COMMIT_TRANSACTION_STATEMENT:
      return ParseCommitTransaction();
    default:  // EMPTY, VERIFY, UPGRADE and DROP TABLE
      return ParseTableStatement();
  }
}

// Checks that nothing is left over. A clause written out of its fixed order also ends up here,
// because the optional-clause methods simply pass over words they do not expect.
void TDataQuery::ParseTerm() {
  TExpressionParser& parser = Parser();
  // One statement is prepared at a time: only blanks and comments may follow its ";".
  if (parser.CheckToken(';')) {
    parser.NextToken();
    if (!parser.CheckToken(tkEnd)) parser.ExpectedExpressionError("end of statement after ;");
    return;
  }
  // The ";" itself is optional; the end of the text is enough.
  if (!parser.CheckToken(tkEnd)) parser.ExpectedExpressionError("end of statement");
}

// Reads a name with at most one qualifier before a backslash: sales\orders comes back as one
// string with the backslash kept. The parser ends up behind the name.
std::string TDataQuery::ParseTableName() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name");
  // The position must be read before NextToken moves the parser away from the name.
  const int32_t line = parser.GetCurLine();
  const int32_t column = parser.GetCurColumn();
  std::string name = parser.TokenAsString();
  parser.NextToken();
  if (parser.SkipToken('\\')) {
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name");
    name += "\\" + parser.TokenAsString();
    parser.NextToken();
  }
  // Recorded once the qualifier has been joined, so the entry holds the full name together with
  // the position where it starts.
  FNamePositions.push_back({name, line, column});
  return name;
}

// Reads an unsigned integer token and checks it against both bounds, which are inclusive. The
// result is narrowed to int32_t, so a caller must keep its bounds within that type. The token is
// consumed after the checks, so an error is raised while the parser still stands on it.
int32_t TDataQuery::ParseInteger(std::string_view Expected, int64_t Minimum, int64_t Maximum) {
  TExpressionParser& parser = Parser();
  if (!parser.CheckToken(tkInteger)) parser.ExpectedExpressionError(Expected);
  const std::string text = parser.TokenLiteralString();
  int64_t value = 0;
  // A number too large for int64_t sets error, and characters that from_chars does not take leave
  // end short of the text. A value such as 99999999999 converts well but exceeds INT32_MAX, and is
  // then refused by the range test with the bounds in the message.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < Minimum ||
      value > Maximum) {
    parser.ExpectedExpressionError(std::string(Expected) + " from " + std::to_string(Minimum) +
                                   " to " + std::to_string(Maximum));
  }
  parser.NextToken();
  return static_cast<int32_t>(value);
}

// Parses Query with itself as the parser's object context and this query as its parent. Callers
// hand over ownership first, through AddSubQuery or AddMergeQuery, and keep a reference to pass
// here.
void TDataQuery::ParseNestedQuery(TDataQuery& Query) {
  TExpressionParser& parser = Parser();
  // Restoring in a destructor brings the outer context back on a parse error as well, when
  // ParseQuery is left by an exception.
  struct TContextScope {
    TExpressionParser& Parser;
    TExpContext* Previous;
    ~TContextScope() { Parser.FObjectContext = Previous; }
  } scope{parser, parser.FObjectContext};
  parser.FObjectContext = &Query;
  Query.ParseQuery(this);
}

// True for the SELECT of an INSERT ... SELECT and for the queries merged to it. In INSERT INTO a
// SELECT ... UNION SELECT ... FROM c COMMIT FLUSH, the second SELECT has the first as its parent.
// One level up is enough, because a merge part does not parse merges of its own.
bool TDataQuery::IsInsertSelect() const {
  if (FSubSelectType == stInsertSelect) return true;
  return FMergeType != mtNone && FParentQuery && FParentQuery->FSubSelectType == stInsertSelect;
}

// Gives the source text of an item from Start to the parser's position. Call it once the parser
// has moved past the item and before it reads on.
std::string TDataQuery::ItemText(size_t Start) const {
  return StripCRLFs(Parser().SourceTextFrom(Start));
}

// --- SELECT ---------------------------------------------------------------------------------

void TDataQuery::ParseSelectQuery() {
  TExpressionParser& parser = Parser();
  // SELECT @@IDENTITY is a complete statement: two "@" tokens and the word, with no FROM or other
  // clause behind it.
  if (parser.SkipToken('@')) {
    parser.ErrorIfNotSkipToken('@');
    parser.ErrorIfNotSymbol("IDENTITY");
    parser.NextToken();
    FIdentityOnly = true;
    return ParseTerm();
  }
  // ALL names the default, so it is skipped without setting a flag.
  if (parser.CheckTokenSymbol("ALL")) parser.NextToken();
  if (parser.CheckTokenSymbol("DISTINCT")) {
    FDistinctResult = true;
    parser.NextToken();
  }
  // At least one column is required. The field is put in the list first and then filled in place.
  do {
    FResultFields.push_back(std::make_unique<TResultField>(this));
    ParseSelectColumnExpression(*FResultFields.back());
  } while (parser.SkipToken(','));
  // True for a lone "*". "SELECT *, a" has two items and does not count, nor does an item that has
  // a calculation type.
  const TResultField& first = *FResultFields.front();
  FSelectAllColumns =
      FResultFields.size() == 1 && first.FFieldName == "*" && first.FCalculationType == rcNone;
  ParseInto();
  parser.ErrorIfNotSymbol("FROM");
  parser.NextToken();
  const TWords enders =
      IsInsertSelect() ? TWords(kInsertSelectItemEnders) : TWords(kSelectItemEnders);
  // Passed by reference through all FROM items and joins, so the numbers run on: in "FROM a JOIN b
  // ON ..., c" the tables get 1, 2 and 3.
  uint16_t nextTableOrder = 1;
  int32_t numJoinParens = 0;
  ParseFromItem(enders, nextTableOrder, numJoinParens);
  while (parser.SkipToken(',')) {
    // A comma joins the tables too, but adds no TJoinExpression; a condition between them can come
    // from WHERE.
    FJoinedResult = true;
    ParseFromItem(enders, nextTableOrder, numJoinParens);
  }
  // The clauses have a fixed order. Each method returns at once when its first word is not the
  // current token.
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  // A merge part leaves ORDER BY alone, because an ORDER BY behind the last part orders the merged
  // result and is read by ParseMerge of the owning query.
  if (FMergeType == mtNone) ParseOrderBy();
  ParseSelectExtensions();
  if (FUsingParentheses) parser.ErrorIfNotSkipToken(')');
  // The part stops here and the owner's loop reads the next operator. So "a UNION b UNION c" gives
  // the first query two parts side by side, not one nested in the other.
  if (FMergeType != mtNone) return;
  // A written ORDER BY closes the query and no merge may follow it. The automatic order of a
  // sub-select does not count, since it stands for no text.
  if (!FOrderedResult || FAutoOrderedResult) ParseMerge();
  // A sub-select is followed by text of the enclosing statement, so the end of the statement is
  // checked for the outer query.
  if (FSubSelectType == stNone) ParseTerm();
}

void TDataQuery::ParseInto() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("INTO")) return;
  // The rows of a sub-query or merge part go to the enclosing query, so INTO is refused there.
  if (!IsMainQuery()) parser.InvalidExpressionError();
  parser.NextToken();
  FWantLiveResult = false;
  FResultTableName = ParseTableName();
}

// Appends a table and reads its name. The limit is tested first, so the 256th table is accepted
// and the 257th refused. The returned reference stays good while more tables are added, because
// the list holds pointers to separately allocated objects.
TSourceTable& TDataQuery::AddSourceTable(uint16_t& NextTableOrder) {
  TExpressionParser& parser = Parser();
  if (FSourceTables.size() >= kMaxSourceTables) {
    parser.RaiseParseError(
        "Maximum number of tables (" + std::to_string(kMaxSourceTables) + ") exceeded",
        parser.GetCurLine(), parser.GetCurColumn());
  }
  FSourceTables.push_back(std::make_unique<TSourceTable>(this));
  TSourceTable& table = *FSourceTables.back();
  table.FOutputOrder = NextTableOrder++;
  // Taken before ParseTableName, which moves the parser behind the name.
  table.FLine = parser.GetCurLine();
  table.FColumn = parser.GetCurColumn();
  table.SetTableName(ParseTableName());
  return table;
}

// With AS, a following symbol is the name even when it is in ItemEnders. Without AS, a word from
// ItemEnders is left for the caller: "FROM orders o" names the table o, while "FROM orders WHERE"
// leaves it unnamed.
void TDataQuery::ParseCorrelationName(TSourceTable& Table, TWords ItemEnders) {
  TExpressionParser& parser = Parser();
  if (parser.CheckTokenSymbol("AS")) {
    parser.NextToken();
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table correlation name");
  } else if (!parser.TokenIsSymbol() || CheckTokenSymbols(ItemEnders)) {
    return;
  }
  Table.SetAliasName(parser.TokenAsString());
  parser.NextToken();
}

// EXCLUSIVE stands behind the correlation name, which is why the lists of enders contain it.
void TDataQuery::ParseExclusive(TSourceTable& Table) {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("EXCLUSIVE")) return;
  Table.FExclusive = true;
  parser.NextToken();
}

// Reads one comma-separated item: opening parentheses, the first table and the joins behind it.
// The duplicate check needs FAliasName and so has to follow ParseCorrelationName. Returns the
// first table of the item, not a joined one.
TSourceTable& TDataQuery::ParseFromItem(TWords ItemEnders, uint16_t& NextTableOrder,
                                        int32_t& NumJoinParens) {
  ParseJoinLeftParens(NumJoinParens);
  TSourceTable& table = AddSourceTable(NextTableOrder);
  ParseCorrelationName(table, ItemEnders);
  ParseExclusive(table);
  CheckForDuplicateSourceTable(table.FAliasName, table);
  ParseJoins(NextTableOrder, NumJoinParens);
  return table;
}

// Parentheses are counted, not parsed recursively. For "((a JOIN b ON x) JOIN c ON y)" the count
// is 2; ParseJoins lowers it to 1 after x and to 0 after y.
void TDataQuery::ParseJoinLeftParens(int32_t& NumJoinParens) {
  TExpressionParser& parser = Parser();
  while (parser.SkipToken('(')) ++NumJoinParens;
}

void TDataQuery::ParseJoins(uint16_t& NextTableOrder, int32_t& NumJoinParens) {
  TExpressionParser& parser = Parser();
  bool joined = false;
  while (CheckTokenSymbols(kJoinWords)) {
    // Plain JOIN and INNER JOIN mean the same.
    TJoinType joinType = jtInner;
    if (parser.CheckTokenSymbol("LEFT") || parser.CheckTokenSymbol("RIGHT")) {
      joinType = parser.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
      parser.NextToken();
      // OUTER is optional and has no effect on the join type.
      if (parser.CheckTokenSymbol("OUTER")) parser.NextToken();
    } else if (parser.CheckTokenSymbol("INNER")) {
      parser.NextToken();
    }
    parser.ErrorIfNotSymbol("JOIN");
    parser.NextToken();
    FJoinedResult = true;
    joined = true;
    TSourceTable& table = AddSourceTable(NextTableOrder);
    ParseCorrelationName(table, kJoinedTableEnders);
    ParseExclusive(table);
    CheckForDuplicateSourceTable(table.FAliasName, table);
    // A joined table must have its condition; a join without one is written with a comma.
    parser.ErrorIfNotSymbol("ON");
    parser.NextToken();
    // The expression keeps a plain pointer to the joined table. FSourceTables owns that table on
    // the heap, so the pointer survives growth of the list, but the table must not be removed
    // before the expression.
    FJoinExpressions.push_back(
        std::make_unique<TJoinExpression>(this, joinType, ParseJoinExpression(), &table));
    while (NumJoinParens > 0 && parser.SkipToken(')')) --NumJoinParens;
  }
  if (!joined) return;
  // FULL is not in kJoinWords, so it ends the loop above and is refused here when it follows an
  // earlier join.
  if (parser.CheckTokenSymbol("FULL")) parser.InvalidExpressionError();
  // All counted parentheses have to be closed by the last join of the item.
  if (NumJoinParens > 0) parser.ExpectedTokenError(')');
}

// Reads the queries merged to this one, then the ORDER BY and options behind the last of them.
// Without a merge word it changes nothing.
void TDataQuery::ParseMerge() {
  TExpressionParser& parser = Parser();
  bool merged = false;
  for (;;) {
    const TMergeWord* word = nullptr;
    for (const TMergeWord& candidate : kMergeWords)
      if (parser.CheckTokenSymbol(candidate.Keyword)) word = &candidate;
    if (!word) break;
    parser.NextToken();
    auto part = std::make_unique<TDataQuery>(FQueryStatement);
    part->FWantLiveResult = true;
    // DISTINCT is the default; ALL replaces the type below.
    part->FMergeType = word->Distinct;
    if (parser.CheckTokenSymbol("ALL")) {
      part->FMergeType = word->All;
      parser.NextToken();
    } else if (parser.CheckTokenSymbol("DISTINCT")) {
      parser.NextToken();
    }
    // The reference is taken before the move, since part is empty afterwards. The query is handed
    // over before it is parsed, so it already has its owner if parsing fails.
    TDataQuery& query = *part;
    AddMergeQuery(std::move(part));
    ParseNestedQuery(query);
    merged = true;
  }
  if (!merged) return;
  // Second call for this query, now for the merged result. For a sub-select, a written ORDER BY
  // replaces the automatic one set during the first call.
  ParseOrderBy();
  ParseSelectExtensions();
}

void TDataQuery::ParseWhere() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("WHERE")) return;
  parser.NextToken();
  FHasWhereExpression = true;
  FWhereExpressionTokens = ParseWhereExpression(true);
}

void TDataQuery::ParseGroupBy() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("GROUP")) return;
  parser.NextToken();
  parser.ErrorIfNotSymbol("BY");
  parser.NextToken();
  // Set as soon as the words are read; the loop then requires at least one field.
  FGroupedResult = true;
  do {
    FGroupByFields.push_back(std::make_unique<TGroupByField>(this));
    ParseGroupByFieldExpression(*FGroupByFields.back());
  } while (parser.SkipToken(','));
}

void TDataQuery::ParseHaving() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("HAVING")) return;
  parser.NextToken();
  FHasHavingExpression = true;
  FHavingResult = true;
  FHavingExpressionTokens = ParseHavingExpression();
}

// Reads a written ORDER BY or, for a sub-select without one, supplies an order. It can run twice
// for one query, before and after its merges. FOrderedResult keeps the second run from adding the
// automatic item again.
void TDataQuery::ParseOrderBy() {
  TExpressionParser& parser = Parser();
  if (parser.CheckTokenSymbol("ORDER")) {
    parser.NextToken();
    parser.ErrorIfNotSymbol("BY");
    parser.NextToken();
    // A written ORDER BY takes the place of the one a sub-select was given.
    if (FAutoOrderedResult) {
      FOrderByFields.clear();
      FAutoOrderedResult = false;
    }
    FOrderedResult = true;
    do {
      FOrderByFields.push_back(std::make_unique<TOrderByField>(this));
      ParseOrderByFieldExpression(*FOrderByFields.back());
    } while (parser.SkipToken(','));
    if (parser.CheckTokenSymbol("NOCASE")) {
      FOrderByCaseInsensitive = true;
      parser.NextToken();
    }
    return;
  }
  // A sub-select of an IN condition is ordered by its first column.
  if (FSubSelectType != stSubSelect || FOrderedResult) return;
  FOrderedResult = true;
  FAutoOrderedResult = true;
  FOrderByCaseInsensitive = false;
  // Builds by hand the item that "ORDER BY 1" stands for. The literal, the field number and the
  // constant in the token all say 1 and have to be changed together.
  auto item = std::make_unique<TOrderByField>(this);
  item->FExpressionLiteral = "1";
  item->FFieldNum = 1;
  item->FExpressionTokens.reset(new TExpToken);
  TExpToken& one = *item->FExpressionTokens;
  one.FTokenType = etCONST;
  one.FTokenLiteral = "1";
  one.FDataType = TYPE_INT32;
  // Four bytes match the int32_t stored next; the size is set before the value is written.
  one.SetDataSize(4);
  StoreNative(one.GetValue(), int32_t{1});
  one.FSourceObject = this;
  FOrderByFields.push_back(std::move(item));
}

void TDataQuery::ParseTop() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("TOP")) return;
  parser.NextToken();
  // Zero is accepted, and a negative number is not.
  FTopRows = ParseInteger("Integer", 0, INT32_MAX);
}

// Accepts LOCALE CODE with a number or LOCALE with a constant's name. Both forms are validated by
// the engine and end in FLocaleID. The last token is consumed after the branch for both.
void TDataQuery::ParseLocale() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("LOCALE")) return;
  parser.NextToken();
  const TDataEngine& engine = DataEngine();
  if (parser.CheckTokenSymbol("CODE")) {
    parser.NextToken();
    int32_t code = 0;
    const std::string text = parser.TokenLiteralString();
    // The conversion runs before the token type is known. Its result counts only when the token is
    // an integer, all of its text was converted and the engine knows the code.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (!parser.CheckToken(tkInteger) || error != std::errc() || end != text.data() + text.size() ||
        !engine.IsValidLocale(code)) {
      parser.ExpectedExpressionError("locale code");
    }
    FLocaleID = code;
  } else {
    if (!parser.TokenIsSymbol() || !engine.IsValidLocaleConstant(parser.TokenAsString()))
      parser.ExpectedExpressionError("locale constant");
    FLocaleID = engine.ConvertLocaleConstantToID(parser.TokenAsString());
  }
  parser.NextToken();
  FLocaleIDSet = true;
}

void TDataQuery::ParseEncrypted() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("ENCRYPTED")) return;
  parser.NextToken();
  parser.ErrorIfNotSymbol("WITH");
  parser.NextToken();
  if (!parser.TokenIsString()) parser.ExpectedExpressionError("String");
  FEncryptionPassword = parser.TokenAsString();
  // An empty password turns encryption off, while FEncryptedSet still records that the clause was
  // written. That keeps "switched off" apart from "not mentioned".
  FEncrypted = !FEncryptionPassword.empty();
  FEncryptedSet = true;
  parser.NextToken();
}

void TDataQuery::ParseNoJoinOptimize() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("NOJOINOPTIMIZE")) return;
  FNoJoinOptimizations = true;
  parser.NextToken();
}

void TDataQuery::ParseJoinOptimizeCosts() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("JOINOPTIMIZECOSTS")) return;
  FJoinOptimizeCosts = true;
  parser.NextToken();
}

// All of these are optional but must come in this order. A TOP behind LOCALE, for example, is not
// read and is refused as left-over text.
void TDataQuery::ParseSelectExtensions() {
  ParseTop();
  ParseLocale();
  ParseEncrypted();
  ParseNoJoinOptimize();
  ParseJoinOptimizeCosts();
}

// Accepts COMMIT INTERVAL n, COMMIT FLUSH and COMMIT INTERVAL n FLUSH. COMMIT with neither word is
// an error.
void TDataQuery::ParseCommitInterval() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("COMMIT")) return;
  parser.NextToken();
  if (parser.CheckTokenSymbol("INTERVAL")) {
    parser.NextToken();
    FCommitInterval = ParseInteger("Integer", 0, INT32_MAX);
    FCommitIntervalSet = true;
  } else if (!parser.CheckTokenSymbol("FLUSH")) {
    parser.ExpectedExpressionError("INTERVAL and/or FLUSH");
  }
  // Tested again on its own, since FLUSH may be the word after COMMIT or the one after the
  // interval.
  if (parser.CheckTokenSymbol("FLUSH")) {
    FCommitFlush = true;
    parser.NextToken();
  }
}

void TDataQuery::ParseInsertExtensions() {
  ParseCommitInterval();
}

// The COMMIT clause comes first, then the two join options.
void TDataQuery::ParseUpdateExtensions() {
  ParseCommitInterval();
  ParseNoJoinOptimize();
  ParseJoinOptimizeCosts();
}

void TDataQuery::ParseDeleteExtensions() {
  ParseUpdateExtensions();
}

// --- INSERT, UPDATE, DELETE -----------------------------------------------------------------

void TDataQuery::ParseInsertQuery() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  parser.ErrorIfNotSymbol("INTO");
  parser.NextToken();
  uint16_t nextTableOrder = 1;
  // The target is source table 1 of the INSERT. The tables of a SELECT behind it belong to the
  // sub-query and are numbered there.
  TSourceTable& target = AddSourceTable(nextTableOrder);
  ParseCorrelationName(target, kInsertTargetEnders);
  ParseExclusive(target);

  // "(" opens a column list, or a query in parentheses.
  std::optional<size_t> queryParenthesis;
  if (parser.CheckToken('(')) {
    // The "(" has to be consumed to see what follows it, so its offset is kept for the case that a
    // query begins here.
    const size_t parenthesis = parser.GetTokenOffset();
    parser.NextToken();
    if (parser.CheckTokenSymbol("SELECT")) {
      queryParenthesis = parenthesis;
    } else {
      do {
        FUpdateFields.push_back(std::make_unique<TUpdateField>(this));
        ParseUpdateColumnExpression(*FUpdateFields.back());
      } while (parser.SkipToken(','));
      parser.ErrorIfNotSkipToken(')');
    }
  }
  if (FUpdateFields.empty()) {
    // "*": every column in table order.
    auto all = std::make_unique<TUpdateField>(this);
    // The token is built by hand because the statement has no text for it. The column name and the
    // literal are "*" in both the token and the field.
    parser.MarkSaveToken();
    all->FExpressionTokens.reset(parser.GetNewExpToken());
    all->FExpressionTokens->FTokenType = etFIELD;
    all->FExpressionTokens->FFieldName = "*";
    all->FExpressionTokens->FTokenLiteral = "*";
    all->FFieldName = "*";
    all->FExpressionLiteral = "*";
    FUpdateFields.push_back(std::move(all));
  }

  if (!queryParenthesis && parser.CheckTokenSymbol("VALUES")) {
    parser.NextToken();
    parser.ErrorIfNotSkipToken('(');
    do {
      FUpdateValues.push_back(std::make_unique<TUpdateValue>(this));
      // Table qualifiers are not allowed here, unlike in UPDATE, as a VALUES list has no joined
      // tables to refer to.
      ParseUpdateValueExpression(*FUpdateValues.back(), {pmAllowExtPredicates, pmAllowParameters});
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  } else if (queryParenthesis || parser.CheckTokenSymbol("SELECT")) {
    auto select = std::make_unique<TDataQuery>(FQueryStatement);
    select->FWantLiveResult = true;
    select->FSubSelectType = stInsertSelect;
    if (queryParenthesis) {
      // ParseQuery will not see the "(" read above. The flag makes it keep FTextStart as set here,
      // and makes ParseSelectQuery read the closing ")".
      select->FUsingParentheses = true;
      select->FTextStart = *queryParenthesis;
    }
    TDataQuery& query = *select;
    AddSubQuery(std::move(select));
    ParseNestedQuery(query);
  } else {
    parser.ExpectedExpressionError("VALUES or SELECT");
  }
  // The COMMIT clause is read after the nested query has returned, so that query must have left
  // the word alone; see kInsertSelectItemEnders.
  ParseInsertExtensions();
  ParseTerm();
}

void TDataQuery::ParseUpdateQuery() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  uint16_t nextTableOrder = 1;
  TSourceTable& target = AddSourceTable(nextTableOrder);
  ParseCorrelationName(target, kUpdateTargetEnders);
  ParseExclusive(target);
  parser.ErrorIfNotSymbol("SET");
  parser.NextToken();
  // Fields and values grow in step: the entry at one index of FUpdateFields is assigned the entry
  // at the same index of FUpdateValues.
  do {
    FUpdateFields.push_back(std::make_unique<TUpdateField>(this));
    ParseUpdateColumnExpression(*FUpdateFields.back());
    parser.ErrorIfNotSkipToken('=');
    FUpdateValues.push_back(std::make_unique<TUpdateValue>(this));
    // Qualifiers are allowed, since a value may come from a table joined in the FROM clause.
    ParseUpdateValueExpression(*FUpdateValues.back(),
                               {pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
  } while (parser.SkipToken(','));

  if (parser.CheckTokenSymbol("FROM")) {
    parser.NextToken();
    // The first item names the target table again.
    int32_t numJoinParens = 0;
    // A parenthesis may open before the target's name when joins follow it.
    ParseJoinLeftParens(numJoinParens);
    const int32_t line = parser.GetCurLine();
    const int32_t column = parser.GetCurColumn();
    const size_t start = parser.GetTokenOffset();
    // The repeated target is read as a plain name and not through AddSourceTable. It stays table
    // 1, and the first table joined to it gets 2.
    const std::string name = ParseTableName();
    // Path and data extension are removed before comparing, so sales\orders matches the target
    // orders. The comparison follows the file-name rules of OSCompareFileNames.
    if (OSCompareFileNames(
            StripFilePathAndExtension(ConvertSlashes(name), DataEngine().FDataExtension),
            target.FTableName) != 0) {
      parser.RaiseParseError(
          "Expected UPDATE table name but instead found " + parser.SourceTextFrom(start), line,
          column);
    }
    // Its correlation name, when it has one, is the target's.
    const bool as = parser.CheckTokenSymbol("AS");
    if (as) {
      parser.NextToken();
      if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table correlation name");
    }
    if (as || (parser.TokenIsSymbol() && !CheckTokenSymbols(kUpdateItemEnders))) {
      // A different correlation name is refused, as it would give the target a second name.
      // Leaving it out in FROM is accepted.
      if (OSCompareFileNames(parser.TokenAsString(), target.FAliasName) != 0)
        parser.ExpectedExpressionError("UPDATE table correlation name");
      parser.NextToken();
    }
    ParseExclusive(target);
    // Joins behind the target are read here, because the target itself did not go through
    // ParseFromItem.
    ParseJoins(nextTableOrder, numJoinParens);
    while (parser.SkipToken(',')) {
      FJoinedResult = true;
      ParseFromItem(kUpdateItemEnders, nextTableOrder, numJoinParens);
    }
  }
  ParseWhere();
  ParseUpdateExtensions();
  ParseTerm();
}

void TDataQuery::ParseDeleteQuery() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  parser.ErrorIfNotSymbol("FROM");
  parser.NextToken();
  uint16_t nextTableOrder = 1;
  int32_t numJoinParens = 0;
  // Reads the same kind of table list as SELECT, but with the enders of UPDATE, so that a COMMIT
  // clause is not taken for a correlation name.
  ParseFromItem(kUpdateItemEnders, nextTableOrder, numJoinParens);
  while (parser.SkipToken(',')) {
    FJoinedResult = true;
    ParseFromItem(kUpdateItemEnders, nextTableOrder, numJoinParens);
  }
  ParseWhere();
  ParseDeleteExtensions();
  ParseTerm();
}

}  // namespace norvik
