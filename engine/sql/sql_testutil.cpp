/*
 * Runs SQL statements through the engine and turns what comes back into plain strings that tests
 * can compare. Parse and Prepare both start from NewStatement, and Run executes a prepared
 * statement and hands its result cursor to ReadResult, which makes one string per row. InsertRow
 * works in the other direction: it stores a row in an engine table and returns the same values as
 * SQL text, so that a test can load a second database with equal data. DescribeQuery stands apart
 * from execution and writes a query tree as one line of text, descending into sub-queries and
 * merged queries.
 */
#include "engine/sql/sql_testutil.h"

#include <algorithm>
#include <cstdio>

#include "engine/expr/exp_literal.h"
#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "engine/library/query_plan_texts.h"
#include "engine/library/value_conversion.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"

namespace norvik::testing {

// Only engine errors are caught; any other exception passes through to the test framework.
// Whatever follows the throwing statement inside Call is skipped, so checks placed there do not
// run, and a caller has to look at Raised as well.
TSqlError CatchSqlError(const std::function<void()>& Call) {
  TSqlError caught;
  try {
    Call();
  } catch (const ENORVIKEngineError& e) {
    caught.Raised = true;
    caught.Code = e.ErrorCode();
    caught.Message = e.ErrorMessage();
    caught.Line = e.ErrorLine();
    caught.Column = e.ErrorColumn();
    caught.DatabaseName = e.ErrorDatabaseName();
  }
  return caught;
}

void TSqlTest::SetUp() {
  TCursorTest::SetUp();
  FSession->SetPrivateDirectory(Path());
}

// The statement is neither parsed nor prepared yet, which lets a test set options such as
// FWantLiveResult before it calls PrepareStatement itself.
std::unique_ptr<TQueryStatement> TSqlTest::NewStatement() {
  auto statement = std::make_unique<TQueryStatement>(FDatabase);
  // As the query component does, with its default of no row limit.
  statement->SetMaxNumOfRows(-1);
  return statement;
}

std::unique_ptr<TQueryStatement> TSqlTest::Parse(const std::string& Text) {
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  statement->ParseStatement(Text, 1, 1);
  return statement;
}

// The returned statement can be executed repeatedly, for example with new parameter values each
// time. Errors of preparation leave here as exceptions, so a test that expects one wraps the call
// in CatchSqlError.
std::unique_ptr<TQueryStatement> TSqlTest::Prepare(const std::string& Text) {
  std::unique_ptr<TQueryStatement> statement = NewStatement();
  statement->PrepareStatement(Text, 1, 1);
  return statement;
}

std::string FormatDouble(double Value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.9g", Value == 0 ? 0.0 : Value);
  return text;
}

// Each row becomes its visible fields joined by commas, with "-" for NULL: the values 3, NULL and
// 'date' give "3,-,date". Tests compare these strings for equality with rows read from SQLite, so
// a change of format here needs the same change on that side.
TRows ReadResult(TDataCursor& Cursor) {
  TRows rows;
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    // A flag rather than a test for an empty row string, because the first field may itself be an
    // empty text: "" and 5 must give ",5" and not "5".
    bool first = true;
    for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position) {
      const TFieldDefinition& field = *Cursor.GetFieldDefinition(position);
      if (field.Hidden) continue;
      // Zeroed again for every field, so nothing of the previous value remains behind a shorter
      // one. The BCD, date and timestamp cases below also convert in place here, so the buffer has
      // to hold both the native value and its converted form.
      uint8_t value[1024] = {};
      bool blank = true;
      Cursor.GetField(position, record.data(), value, blank);
      std::string text = "-";
      if (!blank) {
        switch (field.DataType) {
          case TYPE_INT16:
            text = std::to_string(LoadNative<int16_t>(value));
            break;
          case TYPE_INT32:
            text = std::to_string(LoadNative<int32_t>(value));
            break;
          case TYPE_INT64:
            text = std::to_string(LoadNative<int64_t>(value));
            break;
          case TYPE_FLOAT:
            text = FormatDouble(LoadNative<double>(value));
            break;
          case TYPE_ZSTRING:
            text = reinterpret_cast<const char*>(value);
            break;
          // The content is fetched through the cursor's blob calls, and the opened blob is freed
          // before the next field. With size 0 nothing is read, actual stays 0 and the text is
          // empty. Going through c_str() ends the text at the first zero byte, so binary content
          // is compared only up to there.
          case TYPE_BLOB: {
            int32_t size = 0;
            Cursor.OpenBlob(position, record.data(), BLOB_OPENREADONLY, false, false, size);
            std::string bytes(static_cast<size_t>(size), '\0');
            int32_t actual = 0;
            if (size > 0)
              Cursor.GetBlob(position, record.data(), 0, bytes.data(), size, actual, false);
            Cursor.FreeBlob(position, record.data(), false, false);
            text = bytes.substr(0, static_cast<size_t>(actual)).c_str();
            break;
          }
          // A boolean takes two bytes, and any nonzero value reads as "1", in line with the
          // integer that InsertRow writes into the SQL text.
          case TYPE_BOOL:
            text = LoadNative<uint16_t>(value) != 0 ? "1" : "0";
            break;
          // The packed value is converted to a double in the same buffer, so trailing zeros of the
          // column's scale disappear: 12.50 prints as "12.5".
          case TYPE_BCD:
            ConvertExpression(TYPE_BCD, field.DataSize, field.DataDecimals, TYPE_FLOAT, 8, 0,
                              value);
            text = FormatDouble(LoadNative<double>(value));
            break;
          // Milliseconds are decoded but not printed; five past nine reads "09:05:00".
          case TYPE_TIME: {
            int hour = 0, minute = 0, second = 0, msec = 0;
            DecodeTimeOfDay(LoadNative<int32_t>(value), hour, minute, second, msec);
            char clock[16];
            std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", hour, minute, second);
            text = clock;
            break;
          }
          case TYPE_DATE:
          case TYPE_TIMESTAMP:
            ConvertExpression(field.DataType, field.DataSize, 0, TYPE_ZSTRING, 64, 0, value);
            text = reinterpret_cast<const char*>(value);
            break;
          // A type without a case yields a visible mark instead of an exception, so it shows up as
          // a difference in the compared rows.
          default:
            text = "?";
        }
      }
      row += (first ? "" : ",") + text;
      first = false;
    }
    rows.push_back(row);
  }
  return rows;
}

// Sorting both sides turns an ordered comparison into one of multisets: duplicates still count,
// their positions do not. The order is that of text, "10" before "9", which does no harm as long
// as both sides are sorted here. The argument is a copy, so the caller's rows keep their order.
TRows Sorted(TRows Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// Appends one row to the engine's table and returns its values as the list for an SQL VALUES
// clause, such as "3,2,NULL,12.5,'date'". Values go by position, the first into field 1. The type
// of each value decides the bytes stored, so it must be the type of the column it lands in.
std::string TSqlTest::InsertRow(const std::string& Table, const std::vector<TSqlValue>& Values) {
  TDataCursor* cursor = NewCursor(Table, false);
  cursor->OpenCursor();
  std::vector<uint8_t> record = EmptyRecord(*cursor);
  cursor->InitRecord(record.data());
  std::string sql;
  for (size_t i = 0; i < Values.size(); ++i) {
    const TSqlValue& value = Values[i];
    const auto field = static_cast<uint16_t>(i + 1);
    sql += i ? "," : "";
    uint8_t bytes[64] = {};
    switch (value.Type) {
      case TYPE_INT32:
        PutInteger(*cursor, record, field, value.Integer);
        sql += std::to_string(value.Integer);
        break;
      // The engine stores the value narrowed to 16 bits while the SQL text gets all of Large, so
      // the value must lie between -32768 and 32767 for both rows to be equal.
      case TYPE_INT16:
        StoreNative(bytes, static_cast<int16_t>(value.Large));
        cursor->PutPhysicalField(field, record.data(), bytes);
        sql += std::to_string(value.Large);
        break;
      case TYPE_INT64:
        StoreNative(bytes, value.Large);
        cursor->PutPhysicalField(field, record.data(), bytes);
        sql += std::to_string(value.Large);
        break;
      case TYPE_FLOAT:
        StoreNative(bytes, value.Real);
        cursor->PutPhysicalField(field, record.data(), bytes);
        sql += FormatDouble(value.Real);
        break;
      // The text is placed between the quotes as it is, so a test string must not contain a single
      // quote.
      case TYPE_ZSTRING:
        PutText(*cursor, record, field, value.String);
        sql += "'" + value.String + "'";
        break;
      // The blob must be opened for writing before PutBlob, and its content put before the record
      // is appended below.
      case TYPE_BLOB: {
        int32_t size = 0;
        cursor->OpenBlob(field, record.data(), BLOB_OPENREADWRITE, true, false, size);
        cursor->PutBlob(field, record.data(), 0, value.String.data(),
                        static_cast<int32_t>(value.String.size()), true);
        sql += "'" + value.String + "'";
        break;
      }
      // The double is converted in place to the size and decimals of the column's own definition.
      // The SQL text keeps the value as given, so it should have no more decimals than the column.
      case TYPE_BCD: {
        const TFieldDefinition& definition = *cursor->GetFieldDefinition(field);
        StoreNative(bytes, value.Real);
        ConvertExpression(TYPE_FLOAT, 8, 0, TYPE_BCD, definition.DataSize, definition.DataDecimals,
                          bytes);
        cursor->PutPhysicalField(field, record.data(), bytes);
        sql += FormatDouble(value.Real);
        break;
      }
      case TYPE_BOOL:
        StoreNative(bytes, static_cast<uint16_t>(value.Integer));
        cursor->PutPhysicalField(field, record.data(), bytes);
        sql += std::to_string(value.Integer);
        break;
      // The buffer first holds the text, at most 63 characters so that a zero always ends it, and
      // then the four-byte native value at its start. The SQL side keeps the text itself, so a
      // time meant for comparison is written the way ReadResult prints it, with two digits for
      // each part.
      case TYPE_DATE:
      case TYPE_TIME: {
        uint8_t text[64] = {};
        value.String.copy(reinterpret_cast<char*>(text), sizeof text - 1);
        ConvertExpression(TYPE_ZSTRING, sizeof text, 0, value.Type, 4, 0, text);
        cursor->PutPhysicalField(field, record.data(), text);
        sql += "'" + value.String + "'";
        break;
      }
      // Nothing is put into the record, so the field stays as InitRecord left it. Any type without
      // a case above ends here as well, TYPE_TIMESTAMP among them.
      default:
        sql += "NULL";
    }
  }
  cursor->AppendRecord(record.data(), false);
  // The blob buffers are released only after AppendRecord, which still has to store what PutBlob
  // left in them.
  cursor->FreeAllBlobs(true);
  delete cursor;
  return sql;
}

// Executes without parameters and asks for a plan only when the caller passes a place for it. A
// missing result is recorded as a test failure and gives no rows, so the test goes on instead of
// reading through a null pointer.
TRows TSqlTest::Run(TQueryStatement& Statement, std::string* Plan) {
  TDataCursor* result = nullptr;
  std::string plan;
  Statement.ExecuteStatement(result, nullptr, Plan != nullptr, plan, false, false, false);
  if (Plan) *Plan = plan;
  EXPECT_NE(result, nullptr);
  return result ? ReadResult(*result) : TRows{};
}

// The rows are copied into strings before the local statement is destroyed, so they remain usable
// afterwards.
TRows TSqlTest::Run(const std::string& Text) {
  std::unique_ptr<TQueryStatement> statement = Prepare(Text);
  return Run(*statement);
}

namespace {

// Indexed directly by FCalculationType, so the entries must keep the order of that enumeration,
// and a new calculation type needs its entry here.
constexpr const char* kCalculations[] = {"",    "Sum",    "RunSum",    "Min",   "Max",
                                         "Avg", "StdDev", "StdDevSum", "Count", "List"};

// Builds the description by appending to FOut, one part after another. Most parts appear only when
// they differ from the default, which keeps the text of a simple query short. An instance
// describes one query and keeps only a reference to it, so the query must outlive it.
class TDescriber {
 public:
  explicit TDescriber(const TDataQuery& Query) : FQuery(Query) {}

  // The first assignment replaces FOut and all later parts append to it. The order of the calls is
  // the order of the text, so moving a line changes the description of any query that has both
  // parts.
  std::string Describe() {
    const TDataQuery& q = FQuery;
    FOut = InternalStatementTypeToString(q.FQueryType);
    Flag(q.FUsingParentheses, "parens");
    Flag(q.FIdentityOnly, "@@identity");
    Flag(q.FDistinctResult, "distinct");
    Flag(q.FUniqueIndex, "unique");
    Flag(q.FNoCaseIndex, "nocase");
    if (q.FQueryType == SELECT_STATEMENT && !q.FIdentityOnly) Columns();
    Flag(q.FSelectAllColumns, "allcols");
    if (q.FQueryType != SELECT_STATEMENT && q.FQueryType != DELETE_STATEMENT) UpdateItems();
    Value("table", q.FResultTableName);
    Value("newname", q.FNewResultTableName);
    Value("index", q.FResultIndexName);
    Flag(q.FOnlyIfExists, "ifexists");
    Flag(q.FOnlyIfNotExists, "ifnotexists");
    Sources();
    Flag(q.FJoinedResult, "joined");
    Joins();
    if (q.FWhereExpressionTokens) FOut += " where=(" + Literal(*q.FWhereExpressionTokens) + ")";
    GroupAndOrder();
    if (q.FHavingExpressionTokens) FOut += " having=(" + Literal(*q.FHavingExpressionTokens) + ")";
    // A negative number means that no TOP was given, so TOP 0 still shows, as "top=0".
    if (q.FTopRows >= 0) FOut += " top=" + std::to_string(q.FTopRows);
    if (q.FLocaleIDSet) FOut += " locale=" + std::to_string(q.FLocaleID);
    // Nothing is printed unless the clause was given. With encryption on, the password pw gives
    // "encrypted='pw'"; with it off and no password the text is "encrypted=none''".
    if (q.FEncryptedSet)
      FOut +=
          " encrypted=" + std::string(q.FEncrypted ? "'" : "none'") + q.FEncryptionPassword + "'";
    Flag(q.FNoJoinOptimizations, "nojoinopt");
    Flag(q.FJoinOptimizeCosts, "joinoptcosts");
    if (q.FCommitIntervalSet) FOut += " interval=" + std::to_string(q.FCommitInterval);
    Flag(q.FCommitFlush, "flush");
    Definitions();
    Transfer();
    Flag(q.FForceIndexRebuild, "forcerebuild");
    Flag(q.FNoBackups, "nobackup");
    if (q.FTransactionTables) FOut += " with=[" + Join(*q.FTransactionTables, ", ") + "]";
    Nested("subs", q.FSubQueries);
    Nested("merges", q.FMergeQueries);
    return FOut;
  }

 private:
  // The separator depends on the text so far being non-empty, so empty items at the start leave no
  // trace: "" and "a" give "a", while "a", "" and "b" give "a, , b" with the separator ", ".
  static std::string Join(const std::vector<std::string>& Items, const std::string& Separator) {
    std::string text;
    for (const std::string& item : Items) text += (text.empty() ? "" : Separator) + item;
    return text;
  }
  static std::string Literal(const TExpToken& Tree) { return BuildExpressionLiteral(&Tree); }

  void Flag(bool Set, const char* Name) {
    if (Set) FOut += std::string(" ") + Name;
  }
  void Value(const char* Name, const std::string& Text) {
    if (!Text.empty()) FOut += std::string(" ") + Name + "=" + Text;
  }

  // An automatic result name is left out, so "name=" marks one that was not generated. A list
  // separator shows only when it is not the comma: a semicolon adds " calc=List sep=';'".
  static std::string Column(const TResultField& field) {
    std::string text = field.FExpressionLiteral;
    if (field.FCalculationType != rcNone)
      text += std::string(" calc=") + kCalculations[field.FCalculationType];
    if (field.FCalculationType == rcList && field.FListSeparator != ",")
      text += " sep='" + field.FListSeparator + "'";
    if (field.FIsExpression) text += " expr";
    if (field.FIsAggregateExpression) text += " aggexpr";
    if (!field.FAutoResultName) text += " name=" + field.FResultName;
    if (!field.FFieldName.empty()) {
      text +=
          " field=" + (field.FAliasName.empty() ? "" : field.FAliasName + ".") + field.FFieldName;
    }
    return text;
  }

  void Columns() {
    std::vector<std::string> columns;
    for (const auto& field : FQuery.FResultFields) columns.push_back(Column(*field));
    FOut += " cols=[" + Join(columns, " | ") + "]";
    if (FQuery.FHiddenResultFields.empty()) return;
    columns.clear();
    for (const auto& field : FQuery.FHiddenResultFields) columns.push_back(Column(*field));
    FOut += " hidden=[" + Join(columns, " | ") + "]";
  }

  // Fields and values are two separate lists, each left out when empty, so a statement that has
  // only one of them still reads clearly.
  void UpdateItems() {
    std::vector<std::string> items;
    for (const auto& field : FQuery.FUpdateFields) {
      items.push_back((field->FAliasName.empty() ? "" : field->FAliasName + ".") +
                      field->FFieldName);
    }
    if (!items.empty()) FOut += " fields=[" + Join(items, ", ") + "]";
    items.clear();
    for (const auto& value : FQuery.FUpdateValues) items.push_back(value->FExpressionLiteral);
    if (!items.empty()) FOut += " values=[" + Join(items, ", ") + "]";
  }

  void Sources() {
    std::vector<std::string> tables;
    const TDataDirectory& directory = FQuery.GetDataDirectory();
    for (const auto& table : FQuery.FSourceTables) {
      std::string text = table->FTableName + "@" + std::to_string(table->FLine) + ":" +
                         std::to_string(table->FColumn);
      if (table->FAliasName != table->FTableName) text += " " + table->FAliasName;
      if (table->FDirectoryName != directory.GetDirectory())
        text += " dir=" + table->FDirectoryName;
      if (table->FExclusive) text += " excl";
      tables.push_back(text);
    }
    if (!tables.empty()) FOut += " from=[" + Join(tables, " | ") + "]";
  }

  void Joins() {
    std::vector<std::string> joins;
    for (const auto& join : FQuery.FJoinExpressions) {
      // Every type other than the two outer joins reads as INNER.
      const char* type = join->FJoinType == jtLeftOuter    ? "LEFT"
                         : join->FJoinType == jtRightOuter ? "RIGHT"
                                                           : "INNER";
      joins.push_back(std::string(type) + " " + join->FTargetTable->FAliasName + " ON " +
                      Literal(*join->FJoinTokens));
    }
    if (!joins.empty()) FOut += " joins=[" + Join(joins, " | ") + "]";
  }

  // Shared by the GROUP BY and ORDER BY lists, whose item types have these members in common. A
  // field number of 0 counts as absent; 2 adds " #2".
  template <typename TItems>
  static std::string Items(const TItems& List) {
    std::vector<std::string> items;
    for (const auto& item : List) {
      std::string text = item->FExpressionLiteral;
      if (item->FFieldNum) text += " #" + std::to_string(item->FFieldNum);
      if (!item->FFieldName.empty())
        text +=
            " field=" + (item->FAliasName.empty() ? "" : item->FAliasName + ".") + item->FFieldName;
      // Checked at compile time, so an item type without FDescending still compiles and simply
      // never shows "desc".
      if constexpr (requires { item->FDescending; }) {
        if (item->FDescending) text += " desc";
      }
      items.push_back(text);
    }
    return Join(items, ", ");
  }

  void GroupAndOrder() {
    const TDataQuery& q = FQuery;
    if (!q.FGroupByFields.empty()) FOut += " group=[" + Items(q.FGroupByFields) + "]";
    if (!q.FOrderByFields.empty()) {
      // The "auto" mark is written only along with an order list; without one the flag does not
      // show at all.
      FOut += " order=[" + Items(q.FOrderByFields) + "]";
      Flag(q.FAutoOrderedResult, "auto");
    }
    Flag(q.FOrderByCaseInsensitive, "ordernocase");
  }

  static std::string TypeName(const TCreateField& field) {
    int32_t size = field.FLength;
    // FLength counts characters, while the native size of a string includes its terminating zero,
    // so a length of 10 is passed on as 11.
    if (field.FDataType == TYPE_ZSTRING) size = field.FLength + 1;
    return NativeDataTypeToSQLString(field.FDataType, field.FSubType, size, field.FDecimals);
  }

  static std::string Index(const TCreateIndex& index) {
    std::vector<std::string> fields;
    for (const auto& field : index.FFieldsList)
      fields.push_back(field->FFieldName + (field->FDescending ? " desc" : ""));
    std::string text = index.FIndexName + "(" + Join(fields, ", ") + ")";
    if (index.FUnique) text += " unique";
    if (index.FCaseInsensitive) text += " nocase";
    if (index.FCompressionLevel) text += " compress=" + std::to_string(index.FCompressionLevel);
    if (index.FNoKeyStats) text += " nokeystats";
    if (index.FAddIndex) text += " add";
    if (index.FRedefineIndex) text += " redefine";
    if (index.FDropIndex) text += " drop";
    return text + " @" + std::to_string(index.FLine) + ":" + std::to_string(index.FColumn);
  }

  // Options with a companion Set flag are printed whenever the flag is on, whatever their value,
  // which tells an explicit setting from an absent one: FRequired false gives " nullable" if it
  // was set and nothing if it was not. In the same way an empty stop word list still shows as
  // "stopwords=[]".
  void Definitions() {
    const TDataQuery& q = FQuery;
    std::vector<std::string> items;
    for (const auto& field : q.FCreateFields) {
      std::string text = field->FFieldName;
      if (field->FDataType) text += " " + TypeName(*field);
      if (field->FAddField) text += " add";
      if (field->FRedefineField) text += " redefine";
      if (field->FDropField) text += " drop";
      if (field->FOnlyIfExists) text += " ifexists";
      if (field->FOnlyIfNotExists) text += " ifnotexists";
      if (!field->FNewFieldName.empty()) text += " newname=" + field->FNewFieldName;
      if (field->FAtPos) text += " at=" + std::to_string(field->FAtPos);
      if (field->FDescriptionSet) text += " desc='" + field->FDescription + "'";
      if (field->FRequiredSet) text += field->FRequired ? " notnull" : " nullable";
      if (field->FDefaultValueSet) text += " default=" + field->FDefaultValue;
      if (field->FMinimumValueSet) text += " min=" + field->FMinimumValue;
      if (field->FMaximumValueSet) text += " max=" + field->FMaximumValue;
      if (field->FCharCaseSet) text += " case=" + std::to_string(field->FCharCase);
      if (field->FCompressionSet) text += " compress=" + std::to_string(field->FCompression);
      items.push_back(text);
    }
    if (!items.empty()) FOut += " columns=[" + Join(items, " | ") + "]";
    items.clear();
    for (const auto& index : q.FCreateIndexes) items.push_back(Index(*index));
    if (!items.empty()) FOut += " indexes=[" + Join(items, " | ") + "]";
    if (q.FCreateTextIndex) FOut += " textindex=" + Index(*q.FCreateTextIndex);
    if (q.FStopWordsSet) FOut += " stopwords=[" + Join(q.FStopWords, "|") + "]";
    if (q.FSpaceCharsSet) FOut += " spacechars='" + CharSetToString(q.FSpaceChars) + "'";
    if (q.FIncludeCharsSet) FOut += " includechars='" + CharSetToString(q.FIncludeChars) + "'";
    if (q.FDescriptionSet) FOut += " description='" + q.FDescription + "'";
    if (q.FIndexPageSizeSet) FOut += " pagesize=" + std::to_string(q.FIndexPageSize);
    if (q.FBlobBlockSizeSet) FOut += " blocksize=" + std::to_string(q.FBlobBlockSize);
    if (q.FUserMajorVersionSet) FOut += " major=" + std::to_string(q.FUserMajorVersion);
    if (q.FUserMinorVersionSet) FOut += " minor=" + std::to_string(q.FUserMinorVersion);
    // Negative stands for not given, so an explicit 0 is printed.
    if (q.FLastAutoInc >= 0) FOut += " lastautoinc=" + std::to_string(q.FLastAutoInc);
  }

  void Transfer() {
    const TDataQuery& q = FQuery;
    // Delimiter, formats and decimal separator are written below without any condition, so without
    // this return they would appear in the description of every statement.
    if (q.FQueryType != EXPORT_TABLE_STATEMENT && q.FQueryType != IMPORT_TABLE_STATEMENT) return;
    Flag(q.FResultExclusive, "exclusive");
    FOut += " file=" + q.FResultFile + " delimiter='" + std::string(1, q.FDelimiter) + "'";
    Flag(q.FHeaders, "headers");
    if (q.FFields) FOut += " columns=[" + Join(*q.FFields, ", ") + "]";
    FOut += " date='" + q.FDateFormat + "' time='" + q.FTimeFormat + "' decimal='" +
            std::string(1, q.FDecSeparator) + "'";
  }

  // Each nested query stands in braces behind the text of its merge type, if there is one; the
  // SELECT that feeds an INSERT is marked "INSERT: " instead. The braces show where a nested query
  // ends, however deep the nesting goes.
  void Nested(const char* Name, const std::vector<std::unique_ptr<TDataQuery>>& Queries) {
    std::vector<std::string> items;
    for (const auto& query : Queries) {
      std::string prefix(GetMergeTypeText(query->FMergeType));
      if (query->FSubSelectType == stInsertSelect) prefix = "INSERT";
      // A new describer is needed for each nested query, because Describe overwrites FOut and
      // would lose the outer text.
      items.push_back("{" + (prefix.empty() ? "" : prefix + ": ") + TDescriber(*query).Describe() +
                      "}");
    }
    if (!items.empty()) FOut += std::string(" ") + Name + "=" + Join(items, " ");
  }

  const TDataQuery& FQuery;
  std::string FOut;
};

}  // namespace

std::string DescribeQuery(const TDataQuery& Query) {
  return TDescriber(Query).Describe();
}

}  // namespace norvik::testing
