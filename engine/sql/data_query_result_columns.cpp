// The select list of a prepared SELECT: hidden aggregate columns moved to its end, stars
// expanded, every column verified, typed, numbered and named, expressions over aggregates
// rewritten to read their hidden columns, and the ORDER BY, GROUP BY and DISTINCT columns
// checked against the result.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/ascii_text.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik {

namespace {

// One more than the 512 bytes allowed for a byte column, which leaves a string of 512 characters
// room for its terminator.
constexpr uint16_t kMaxResultSize = 513;
constexpr size_t kMaxResultName = 60;

// COUNT(*) is recognised by its tree: a COUNT call whose first argument is a field named "*".
bool IsCountAll(const TResultField& Column) {
  const TExpToken* call = Column.FExpressionTokens.get();
  if (!call || call->FTokenOperator != eoCOUNT) return false;
  const TExpToken* argument = call->GetArgumentExpToken(0);
  return argument && argument->FTokenType == etFIELD && argument->FFieldName == "*";
}

bool IsAggregateColumn(const TResultField& Column) {
  return Column.FCalculationType != rcNone;
}

// Column nodes of the select list: source columns, and the "*" of COUNT(*) as an integer.
// The table of a column named in the select list, as FindSourceTableForField finds it; a
// name no table has as a field that names the record ID (any case) is that pseudo-field of
// the aliased or the first table, with field number -1.
TSourceTable* FindColumnTable(const TDataQuery& Query, const std::string& Alias,
                              const std::string& FieldName, int32_t& FieldNumber) {
  TSourceTable* table = Query.FindSourceTableForField(Alias, FieldName, FieldNumber, false);
  if (table || !AsciiEqualsIgnoreCase(FieldName, "RecordID")) return table;
  table = Query.FindSourceTable(Alias);
  FieldNumber = table ? -1 : 0;
  return table;
}

// Field callback for typing the select list. It handles the two names that are not ordinary
// fields, the star of COUNT(*) and the record ID, and hands the rest to the callback used for
// WHERE. False means the name was not resolved.
bool VerifyResultFieldData(TExpContext* ClientData, TExpToken* Token) {
  if (Token->FFieldName == "*") {
    auto* query = dynamic_cast<TDataQuery*>(ClientData);
    TSourceTable* table = query ? query->FindSourceTable(Token->FSourceAlias) : nullptr;
    if (!table) return false;
    Token->FDataSource = table;
    Token->FSourceAlias = table->FAliasName;
    Token->FDataType = TYPE_INT32;
    Token->SetDataSize(4);
    return true;
  }
  // A token bound to another query is left to the WHERE callback, since a record ID is looked up
  // here among this query's own tables only.
  if (auto* query = dynamic_cast<TDataQuery*>(ClientData);
      query && (!Token->FSourceObject || Token->FSourceObject == query)) {
    // The record ID of a source row may be selected: a 32-bit integer, never written.
    int32_t number = 0;
    TSourceTable* table = FindColumnTable(*query, Token->FSourceAlias, Token->FFieldName, number);
    if (table && number == -1) {
      Token->FDataSource = table;
      Token->FSourceAlias = table->FAliasName;
      Token->FFieldNumber = RECORDID_FIELD_NUM;
      Token->FDataType = TYPE_INT32;
      Token->FSubType = 0;
      Token->SetDataSize(4);
      Token->FDataDecimals = 0;
      return true;
    }
  }
  return TDataQuery::VerifyWhereExpressionFieldData(ClientData, Token);
}

// Builds the default name of a column without a correlation name. A null FieldName stands for an
// expression: SUM(Amount) gives "Sum Of Amount", SUM(Amount * 2) gives "Sum Of Expr", and COUNT(*)
// is passed "*" and gives "Count Of *".
std::string CalculationName(TResultCalculation Calculation, const std::string* FieldName) {
  if (!FieldName) {
    switch (Calculation) {
      case rcSum:
        return "Sum Of Expr";
      case rcRunSum:
        return "Running Sum Of Expr";
      case rcMin:
        return "Min Of Expr";
      case rcMax:
        return "Max Of Expr";
      case rcAvg:
        return "Average Of Expr";
      case rcStdDev:
        return "StdDev Of Expr";
      case rcCount:
        return "Count Of Expr";
      case rcList:
        return "List of Expr";
      default:
        return "Expression";
    }
  }
  switch (Calculation) {
    case rcSum:
      return "Sum Of " + *FieldName;
    case rcRunSum:
      return "Running Sum Of " + *FieldName;
    case rcMin:
      return "Min Of " + *FieldName;
    case rcMax:
      return "Max Of " + *FieldName;
    case rcAvg:
      return "Average Of " + *FieldName;
    case rcStdDev:
      return "StdDev Of " + *FieldName;
    case rcCount:
      return "Count Of " + *FieldName;
    case rcList:
      return "List Of " + *FieldName;
    default:
      return *FieldName;
  }
}

}  // namespace

// Shortens the base from its front so that the number is never cut off: a base of 60 characters
// with "_1" keeps its last 58 characters and comes out at 60 again.
std::string TDataQuery::AppendUniqueFieldID(const std::string& Base, const std::string& Number) {
  const std::string suffix = "_" + Number;
  std::string base = Base;
  if (base.size() + suffix.size() > kMaxResultName)
    base = base.substr(base.size() - (kMaxResultName - suffix.size()));
  return base + suffix;
}

// Compares only with the columns ahead of this one, so the columns must be named in list order.
// Case is ignored. Three columns that would all be called ID become ID, ID_1 and ID_2, because the
// suffix is put on the base and not on the last candidate.
std::string TDataQuery::GetUniqueResultName(const std::string* FieldName,
                                            const TResultField& Column) {
  std::string base;
  if (!Column.FAutoResultName) {
    base = Column.FResultName.size() > kMaxResultName
               ? Column.FResultName.substr(Column.FResultName.size() - kMaxResultName)
               : Column.FResultName;
  } else {
    base = CalculationName(Column.FCalculationType, FieldName);
  }
  std::string candidate = base;
  int32_t counter = 0;
  // Bounded: every pass that changes the name raises the counter, and at most as many names
  // as there are columns can clash.
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::unique_ptr<TResultField>& earlier : FResultFields) {
      if (earlier.get() == &Column) break;
      if (AsciiEqualsIgnoreCase(candidate, "RecordID") ||
          AsciiEqualsIgnoreCase(candidate, "RecordHash") ||
          AsciiEqualsIgnoreCase(candidate, earlier->FResultName)) {
        candidate = AppendUniqueFieldID(base, std::to_string(++counter));
        changed = true;
      }
    }
    // Needed for the first column, for which the loop above stops before it compares anything. A
    // selected record ID therefore comes out as RecordID_1.
    if (AsciiEqualsIgnoreCase(candidate, "RecordID") ||
        AsciiEqualsIgnoreCase(candidate, "RecordHash")) {
      candidate = AppendUniqueFieldID(base, std::to_string(++counter));
      changed = true;
    }
  }
  return candidate.substr(0, kMaxResultName);
}

// The token holds only names and the star's position. Its table, number and type are filled in by
// the verification that follows the expansion.
TExpTree TDataQuery::StarFieldToken(const TSourceTable& Table, const std::string& FieldName,
                                    int32_t Line, int32_t Column) {
  TExpTree token(new TExpToken());
  token->FTokenType = etFIELD;
  token->FTokenOperator = eoFIELD;
  token->FSourceAlias = Table.FAliasName;
  token->FFieldName = FieldName;
  token->FTokenLiteral = FieldName;
  token->FLine = Line;
  token->FColumn = Column;
  return token;
}

// Inserts the fields at Position and moves it past them: with Position 1 and three visible fields
// they land at 1, 2 and 3, and Position ends at 4. The caller can thus expand several tables one
// after another in order.
void TDataQuery::AddAllResultFields(TSourceTable& Table, size_t& Position, int32_t Line,
                                    int32_t Column) {
  TDataCursor& cursor = *Table.FDataCursor;
  for (uint16_t number = 1; number <= cursor.GetPhysicalFieldCount(); ++number) {
    const TFieldDefinition& field = *cursor.GetPhysicalFieldDefinition(number);
    if (field.Hidden) continue;
    auto column = std::make_unique<TResultField>(this);
    column->FSourceTable = &Table;
    column->FAliasName = Table.FAliasName;
    column->FFieldName = field.FieldName;
    column->FFieldNum = number;
    column->FExpressionLiteral = field.FieldName;
    column->FExpressionTokens = StarFieldToken(Table, field.FieldName, Line, Column);
    FResultFields.insert(FResultFields.begin() + static_cast<std::ptrdiff_t>(Position++),
                         std::move(column));
  }
}

// Completes the select list in passes that depend on one another: hidden columns go last, stars
// are expanded, types are set, then numbers and names, and only then are expressions over
// aggregates rewritten, since that copies the names and numbers. The checks on sub-queries and
// merged queries come last. The source tables must be open, as fields are read from their cursors.
void TDataQuery::VerifyResultFields() {
  TExpressionVerifier& verifier = Verifier();
  // Hidden columns go behind the visible ones, so the visible columns are numbered from 1 without
  // gaps. Only the owning pointers move; the objects stay where they are, and aggregate tokens
  // that point to them remain valid.
  for (std::unique_ptr<TResultField>& hidden : FHiddenResultFields)
    FResultFields.push_back(std::move(hidden));
  FHiddenResultFields.clear();

  // Stars, in place.
  for (size_t i = 0; i < FResultFields.size();) {
    TResultField& column = *FResultFields[i];
    // The star of COUNT(*) is an argument, not a request for all columns, and stays.
    if (column.FFieldName != "*" || IsAggregateColumn(column)) {
      ++i;
      continue;
    }
    // Taken out of the column before the erase below destroys it, because the star's position is
    // still needed for the new tokens and for an unknown alias.
    TExpTree star = std::move(column.FExpressionTokens);
    if (!column.FAutoResultName) {
      verifier.GeneralError(column.FResultExpressionTokens.get(),
                            "Invalid use of column correlation name " + column.FResultName);
    }
    const std::string alias = column.FAliasName;
    FResultFields.erase(FResultFields.begin() + static_cast<std::ptrdiff_t>(i));
    size_t position = i;
    if (!alias.empty()) {
      TSourceTable* table = FindSourceTable(alias);
      if (!table) verifier.ExpectedTokenTypesError(star.get(), {etFIELD});
      AddAllResultFields(*table, position, star->FLine, star->FColumn);
    } else {
      std::vector<TSourceTable*> tables;
      for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
        tables.push_back(table.get());
      // A bare star lists the tables by FOutputOrder, whatever their present order in
      // FSourceTables; the stable sort keeps ties as they stand.
      std::stable_sort(tables.begin(), tables.end(), [](const auto* a, const auto* b) {
        return a->FOutputOrder < b->FOutputOrder;
      });
      for (TSourceTable* table : tables)
        AddAllResultFields(*table, position, star->FLine, star->FColumn);
    }
    // Goes on behind the inserted columns, which hold no stars. If a star at index 1 gave three
    // columns, the next one examined is at index 4.
    i = position;
  }
  // Checked after the expansion, so the columns a star stands for and the hidden ones count
  // towards the limit.
  if (FResultFields.size() > MAX_QUERY_FIELDS) {
    verifier.GeneralError(
        FResultFields[MAX_QUERY_FIELDS]->FExpressionTokens.get(),
        "Maximum number of columns (" + std::to_string(MAX_QUERY_FIELDS) + ") exceeded");
  }

  // Types.
  verifier.SetFieldCallback(this, VerifyResultFieldData);
  // A column has two types. FDataType describes the value read, which for an aggregate is its
  // argument, and FResultDataType describes what the column returns. For COUNT over a string field
  // the first is the string's type and the second is that of the call.
  for (const std::unique_ptr<TResultField>& column : FResultFields) {
    TExpToken* token = column->FExpressionTokens.get();
    verifier.VerifyExpression(token, false, true);
    const TExpToken* value = token;
    if (IsAggregateColumn(*column) && IsAggregateToken(token) && token->GetArgumentExpToken(0))
      value = token->GetArgumentExpToken(0);
    column->FDataType = value->FDataType;
    column->FSubType = value->FSubType;
    column->FDataSize =
        static_cast<uint16_t>(std::min<int32_t>(value->GetDataSize(), kMaxResultSize));
    column->FDataDecimals = value->FDataDecimals;
    column->FResultDataType = token->FDataType;
    column->FResultSubType = token->FSubType;
    column->FResultDataSize =
        static_cast<uint16_t>(std::min<int32_t>(token->GetDataSize(), kMaxResultSize));
    column->FResultDataDecimals = token->FDataDecimals;
    if (column->FResultDataType == TYPE_BLOB) {
      FHasBlobFields = true;
      if (column->FIsExpression) FHasBlobExpressions = true;
    }
    switch (column->FDataType) {
      case TYPE_ZSTRING:
        // A size of 0 or 1 leaves no room for text, so the length is treated as unknown and the
        // largest size is used.
        if (column->FDataSize <= 1) column->FDataSize = kMaxResultSize;
        break;
      case TYPE_BYTES:
      case TYPE_VARBYTES:
        if (value->GetDataSize() > 512) {
          verifier.GeneralError(token, "Maximum field size (512) exceeded for column expression " +
                                           column->FExpressionLiteral);
        }
        if (column->FDataSize == 0) column->FDataSize = 512;
        break;
      default:
        // A constant that the verifier let through without a type cannot define a column.
        if (value->FTokenType == etCONST && value->FDataType == TYPE_UNKNOWN)
          verifier.GeneralError(token, "Invalid column expression");
        break;
    }
    if (column->FResultDataType == TYPE_ZSTRING && column->FResultDataSize <= 1)
      column->FResultDataSize = kMaxResultSize;
    if ((column->FResultDataType == TYPE_BYTES || column->FResultDataType == TYPE_VARBYTES) &&
        column->FResultDataSize == 0)
      column->FResultDataSize = 512;
  }

  // Numbers, tables and names.
  uint16_t number = 0;
  // Numbering and naming share one pass because GetUniqueResultName reads the names already given
  // to the columns ahead.
  for (const std::unique_ptr<TResultField>& pointer : FResultFields) {
    TResultField& column = *pointer;
    column.FResultNum = ++number;
    TExpToken* token = column.FExpressionTokens.get();
    int32_t fieldNumber = 0;
    if (IsAggregateColumn(column)) {
      FContainsCalcFields = true;
      // COUNT(*) names no field, so it is tied to field 1 of its table, while FCountAll marks that
      // rows are counted and not values.
      if (IsCountAll(column)) {
        column.FCountAll = true;
        TSourceTable* table = FindSourceTable(column.FAliasName);
        if (!table) verifier.ExpectedTokenTypesError(token, {etFIELD});
        column.FSourceTable = table;
        column.FFieldNum = 1;
        const TFieldDefinition* first = table->FDataCursor->GetPhysicalFieldDefinition(1);
        column.FFieldName = first ? first->FieldName : std::string();
        const std::string star = "*";
        column.FResultName = GetUniqueResultName(&star, column);
      } else if (!column.FIsExpression) {
        TSourceTable* table =
            FindColumnTable(*this, column.FAliasName, column.FFieldName, fieldNumber);
        if (!table) verifier.ExpectedTokenTypesError(token->GetArgumentExpToken(0), {etFIELD});
        column.FSourceTable = table;
        column.FFieldNum = fieldNumber;
        column.FResultName = GetUniqueResultName(&column.FFieldName, column);
      } else {
        // An aggregate over an expression has no single source field, so its field number is not
        // set here. The table may be null, which is not an error, and the alias is updated below
        // only when there is one.
        column.FSourceTable = FindSourceTable(column.FAliasName);
        column.FResultName = GetUniqueResultName(nullptr, column);
      }
    } else {
      const bool plain = !column.FIsExpression;
      // SUM(a) * 2 reads fields only inside the aggregate and does not count here; SUM(a) + b
      // does, because b has a value per row. This must be tested before the rewrite below, which
      // turns aggregate calls into field tokens.
      if (plain || ContainsFieldsOutsideAggregates(token)) FContainsNonCalcFields = true;
      if (plain) {
        TSourceTable* table =
            FindColumnTable(*this, column.FAliasName, column.FFieldName, fieldNumber);
        if (!table) verifier.ExpectedTokenTypesError(token, {etFIELD});
        column.FSourceTable = table;
        column.FFieldNum = fieldNumber;
        column.FResultName = GetUniqueResultName(&column.FFieldName, column);
      } else {
        column.FSourceTable = FindSourceTable(column.FAliasName);
        column.FResultName = GetUniqueResultName(nullptr, column);
      }
    }
    if (column.FSourceTable) column.FAliasName = column.FSourceTable->FAliasName;
  }

  if (FHasAggregateCalcs) {
    for (const std::unique_ptr<TResultField>& column : FResultFields)
      if (column->FIsAggregateExpression)
        VerifyAggregateResultFields(column->FExpressionTokens.get());
  }
  // SELECT Name, COUNT(*) without GROUP BY ends here: Name varies from row to row while the count
  // covers them all. The error points at the first column with an aggregate.
  if (FContainsCalcFields && FContainsNonCalcFields && FGroupByFields.empty()) {
    for (const std::unique_ptr<TResultField>& column : FResultFields) {
      if (IsAggregateColumn(*column) || column->FIsAggregateExpression) {
        verifier.GeneralError(
            column->FExpressionTokens.get(),
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
      }
    }
  }
  const auto visible = [](const TDataQuery& Query) {
    size_t count = 0;
    for (const std::unique_ptr<TResultField>& column : Query.FResultFields)
      if (!column->FIsHidden) ++count;
    return count;
  };
  // Index 1 is the second visible column, because the hidden ones stand at the end.
  if (FSubSelectType == stSubSelect && visible(*this) > 1) {
    verifier.GeneralError(FResultFields[1]->FExpressionTokens.get(),
                          "The number of columns in an IN sub-query cannot be more than 1");
  }
  const size_t count = visible(*this);
  for (const std::unique_ptr<TDataQuery>& merge : FMergeQueries) {
    const size_t other = visible(*merge);
    if (other != count) {
      // Points at the first surplus column of the merged query, or at its last one when it has too
      // few: with 2 columns here and 4 there the index is 2, with 3 here and 1 there it is 0.
      const size_t at = other > count ? count : other - 1;
      verifier.GeneralError(merge->FResultFields[at]->FExpressionTokens.get(),
                            "The number of columns in queries involved in a UNION, INTERSECT, or "
                            "EXCEPT operation must match");
    }
    // Without ALL, rows have to be compared to find duplicates, which BLOB columns do not allow;
    // the ALL forms are let through to the type checks below.
    const bool distinct = merge->FMergeType == mtUnion || merge->FMergeType == mtIntersect ||
                          merge->FMergeType == mtExcept;
    // Index i means the same column in both queries because hidden columns come last in each list.
    // The merged query's tokens are already typed, since PrepareQuery prepares it first.
    for (size_t i = 0; i < count; ++i) {
      const TResultField& mine = *FResultFields[i];
      const TResultField& theirs = *merge->FResultFields[i];
      if (distinct && (mine.FResultDataType == TYPE_BLOB || theirs.FResultDataType == TYPE_BLOB)) {
        verifier.GeneralError(mine.FExpressionTokens.get(),
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without "
                              "the ALL clause on queries containing BLOB columns");
      }
      verifier.CheckArgumentTypes(mine.FExpressionTokens.get(), theirs.FExpressionTokens.get(),
                                  true);
      if (mine.FResultDataType == TYPE_BLOB || theirs.FResultDataType == TYPE_BLOB) {
        verifier.CheckBlobTypes(mine.FExpressionTokens.get(), true);
        verifier.CheckBlobTypes(theirs.FExpressionTokens.get(), true);
      }
    }
  }
}

// Turns aggregate calls inside an expression into reads of the hidden columns that compute them.
// In SELECT SUM(a) / COUNT(a), the sole visible column, with its hidden columns numbered 2 and 3,
// the tree becomes field 2 divided by field 3. It must run after the columns are numbered and
// named, as both are copied into the token.
void TDataQuery::VerifyAggregateResultFields(TExpToken* Token) {
  if (!Token) return;
  if (IsAggregateToken(Token)) {
    auto* hidden = dynamic_cast<TResultField*>(Token->FDataSource);
    // A call that is not linked to a hidden column is left as it is.
    if (!hidden) return;
    // The arguments are now evaluated by the hidden column, so their trees are freed here, and the
    // list is cleared to leave no pointers to them.
    for (TExpToken*& argument : Token->FArgumentExpTokens) FreeExpressionTokens(argument);
    Token->FArgumentExpTokens.clear();
    Token->FTokenType = etFIELD;
    Token->FTokenOperator = eoFIELD;
    Token->FFieldName = hidden->FResultName;
    Token->FFieldNumber = hidden->FResultNum;
    // The name now belongs to a result column, so it must no longer be tied to a source table's
    // alias.
    Token->FSourceAlias.clear();
    Token->FDataType = hidden->FResultDataType;
    Token->FSubType = hidden->FResultSubType;
    Token->SetDataSize(hidden->FResultDataSize);
    Token->FDataDecimals = hidden->FResultDataDecimals;
    return;
  }
  VerifyAggregateResultFields(Token->FLeftExpToken);
  VerifyAggregateResultFields(Token->FRightExpToken);
  for (TExpToken* argument : Token->FArgumentExpTokens) VerifyAggregateResultFields(argument);
}

namespace {

// The checks of ORDER BY and GROUP BY items, with the clause's own texts.
template <typename TItem>
void VerifyItems(TDataQuery& Query, const std::vector<std::unique_ptr<TItem>>& Items,
                 TExpressionVerifier& Verifier, const std::string& Clause) {
  // Both clauses refer to columns of the result, so VerifyResultFields must have typed and named
  // the select list before. On return every item holds a column number, whether it was written as
  // a number or a name; BuildOrderByIndexDefinition relies on that.
  if (Items.size() > MAX_QUERY_FIELDS) {
    Verifier.GeneralError(Items[MAX_QUERY_FIELDS]->FExpressionTokens.get(),
                          "Maximum number of " + Clause + " columns (" +
                              std::to_string(MAX_QUERY_FIELDS) + ") exceeded");
  }
  size_t visible = 0;
  for (const std::unique_ptr<TResultField>& column : Query.FResultFields)
    if (!column->FIsHidden) ++visible;
  for (const std::unique_ptr<TItem>& item : Items) {
    const TExpToken* token = item->FExpressionTokens.get();
    // An empty name means the item was written as a number. Only visible columns can be chosen
    // this way: with two visible columns and one hidden, ORDER BY 3 is refused although a third
    // result column exists.
    if (item->FFieldName.empty()) {
      if (item->FFieldNum < 1 || item->FFieldNum > visible)
        Verifier.ExpectedExpressionError(token, "column number");
      if (Query.GetResultField(item->FFieldNum).FDataType == TYPE_BLOB)
        Verifier.GeneralError(token, "Invalid " + Clause + " BLOB column number");
      continue;
    }
    uint16_t number = 0;
    const TResultField* column =
        Query.FindResultField(false, item->FFieldName, number, item->FAliasName);
    // The lines below use the column, so this relies on the error call not returning.
    if (!column) Verifier.ExpectedExpressionError(token, "column name");
    item->FFieldNum = number;
    if (column->FDataType == TYPE_BLOB)
      Verifier.GeneralError(token, "Invalid " + Clause + " BLOB column name");
  }
}

}  // namespace

void TDataQuery::VerifyOrderByFields() {
  VerifyItems(*this, FOrderByFields, Verifier(), "ORDER BY");
}

// Called only for a canned result and after the joins are planned, whereas the ORDER BY items are
// checked earlier, because the choice of a live result depends on them.
void TDataQuery::VerifyGroupByFields() {
  VerifyItems(*this, FGroupByFields, Verifier(), "GROUP BY");
}

// DISTINCT has no items of its own: the whole select list is what gets compared, so the limit and
// the BLOB rule apply to all its columns, hidden ones included. The type tested is that of the
// result, not that of an aggregate's argument.
void TDataQuery::VerifyDistinctFields() {
  TExpressionVerifier& verifier = Verifier();
  if (FResultFields.size() > MAX_QUERY_FIELDS) {
    verifier.GeneralError(
        FResultFields[MAX_QUERY_FIELDS]->FExpressionTokens.get(),
        "Maximum number of DISTINCT columns (" + std::to_string(MAX_QUERY_FIELDS) + ") exceeded");
  }
  for (const std::unique_ptr<TResultField>& column : FResultFields)
    if (column->FResultDataType == TYPE_BLOB)
      verifier.GeneralError(column->FExpressionTokens.get(), "Invalid DISTINCT BLOB column");
}

}  // namespace norvik
