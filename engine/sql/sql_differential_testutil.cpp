#include "engine/sql/sql_differential_testutil.h"

#include <algorithm>

#include "engine/library/native_types.h"

namespace norvik::testing {

namespace {

const std::vector<std::string> kWords = {"ant", "Bee", "cat", "Dog", "eel", "Fox", "gnu", "hen"};
const std::vector<std::string> kOperators = {"=", "<>", "<", ">", "<=", ">="};
const char* const kAliases[] = {"a", "b", "c", "d"};
// Texts of the 40-character column: long ones, blank-padded ones (leading and trailing
// blanks) and non-ASCII ones in UTF-8.
const std::vector<std::string> kLongTexts = {"a text of many words that runs long",
                                             "a text of many words",
                                             "ab  ",
                                             "  ab",
                                             "ab",
                                             "Ab c",
                                             "\xd8\xae\xd8\xa7\xd9\x86\xd9\x87",
                                             "\xc3\xa7"
                                             "ay",
                                             "\xc3\x9cnal",
                                             "na\xc3\xafve caf\xc3\xa9"};

std::string Join(const std::vector<std::string>& Items, const std::string& Separator) {
  std::string text;
  for (const std::string& item : Items) text += (text.empty() ? "" : Separator) + item;
  return text;
}

bool Less(const TSqlValue& Left, const TSqlValue& Right) {
  if (Left.Type == TYPE_INT32 || Left.Type == TYPE_BOOL) return Left.Integer < Right.Integer;
  if (Left.Type == TYPE_INT16 || Left.Type == TYPE_INT64) return Left.Large < Right.Large;
  if (Left.Type == TYPE_FLOAT || Left.Type == TYPE_BCD) return Left.Real < Right.Real;
  return Left.String < Right.String;
}

// The alias that qualifies a column ("a" of "a.i1").
std::string Alias(const std::string& Column) {
  return Column.substr(0, Column.find('.'));
}

// Kinds with arithmetic in the statements drawn (the values stay far from their limits).
bool Numeric(TDiffKind Kind) {
  return Kind == TDiffKind::Integer || Kind == TDiffKind::Float || Kind == TDiffKind::Bcd;
}

// Kinds that compare as numbers do (a NULL side makes an ordering comparison false): all but
// the texts.
bool Number(TDiffKind Kind) {
  return Kind != TDiffKind::Text && Kind != TDiffKind::Date && Kind != TDiffKind::LongText &&
         Kind != TDiffKind::Memo;
}

// Texts of either column size.
bool Textual(TDiffKind Kind) {
  return Kind == TDiffKind::Text || Kind == TDiffKind::LongText;
}

// Kinds compared with each other, of mixed types: the integers of every size; FLOAT and BCD.
TDiffKind Family(TDiffKind Kind) {
  if (Kind == TDiffKind::SmallInt || Kind == TDiffKind::LargeInt) return TDiffKind::Integer;
  if (Kind == TDiffKind::Bcd) return TDiffKind::Float;
  if (Kind == TDiffKind::LongText) return TDiffKind::Text;
  return Kind;
}

const int16_t kSmallInts[] = {-32768, 32767, -1, 0, 1, 2, 7, 300};
// (The smallest LARGEINT has no literal: its digits are past the type's range.)
const int64_t kLargeInts[] = {INT64_MAX,
                              INT64_MIN + 1,
                              int64_t{1} << 40,
                              -(int64_t{1} << 33),
                              2147483648,
                              -2147483649,
                              0,
                              1,
                              5,
                              -3,
                              9};

}  // namespace

TSqlValue TDiffGenerator::Value(TDiffKind Kind, bool AllowNull) {
  if (AllowNull && Chance(15)) return SqlNull();
  switch (Kind) {
    case TDiffKind::Integer:
      return SqlInt(Below(16) - 3);
    case TDiffKind::Float:
      if (Chance(8)) return SqlFloat(-0.0);
      return SqlFloat(static_cast<double>(Below(40) - 10) / 4);
    case TDiffKind::SmallInt:
      return SqlSmall(Chance(40) ? kSmallInts[Below(8)] : static_cast<int16_t>(Below(16) - 3));
    case TDiffKind::LargeInt:
      return SqlLarge(Chance(50) ? kLargeInts[Below(11)] : Below(16) - 3);
    case TDiffKind::Text:
      return SqlText(Pick(kWords));
    case TDiffKind::Date:
    case TDiffKind::Day: {
      const int32_t month = 1 + Below(3);
      const int32_t day = 1 + Below(4) * 9;
      const std::string text =
          "2024-0" + std::to_string(month) + (day < 10 ? "-0" : "-") + std::to_string(day);
      return Kind == TDiffKind::Day ? SqlDate(text) : SqlText(text);
    }
    case TDiffKind::Bcd:
      return SqlBcd(static_cast<double>(Below(40) - 10) / 4);
    case TDiffKind::Boolean:
      return SqlBool(Chance(50));
    case TDiffKind::Time: {
      const char* const times[] = {"00:00:00", "08:30:00", "12:00:00", "12:00:01", "23:59:59"};
      return SqlTime(times[Below(5)]);
    }
    case TDiffKind::LongText:
      return SqlText(Pick(kLongTexts));
    case TDiffKind::Memo: {
      std::string text = Pick(kLongTexts);
      for (int32_t i = Below(3); i > 0; --i) text += " " + Pick(kWords);
      return SqlMemo(text);
    }
  }
  return SqlNull();
}

// A LIKE pattern from one of the words: a prefix or an inner piece between "%", or the
// word with a letter made "_".
std::string TDiffGenerator::Pattern() {
  std::string word = Pick(kWords);
  switch (Below(3)) {
    case 0:
      word = word.substr(0, static_cast<size_t>(1 + Below(2))) + "%";
      break;
    case 1:
      word = "%" + word.substr(static_cast<size_t>(Below(2)), 1) + "%";
      break;
    default:
      word[static_cast<size_t>(Below(static_cast<int32_t>(word.size())))] = '_';
  }
  return "'" + word + "'";
}

std::string TDiffGenerator::Literal(const TSqlValue& Value) {
  switch (Value.Type) {
    case TYPE_INT32:
      return std::to_string(Value.Integer);
    case TYPE_INT16:
    case TYPE_INT64:
      return std::to_string(Value.Large);
    case TYPE_FLOAT:
    case TYPE_BCD:
      return FormatDouble(Value.Real);
    case TYPE_BOOL:
      return Value.Integer ? "TRUE" : "FALSE";
    case TYPE_ZSTRING:
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_BLOB:
      return "'" + Value.String + "'";
    default:
      return "NULL";
  }
}

std::vector<TDiffTable> TDiffGenerator::Schema(const std::string& Prefix) {
  std::vector<TDiffTable> tables(static_cast<size_t>(2 + Below(2)));
  const char* const prefixes[] = {"i", "f", "s", "d", "h", "l", "n", "b", "e", "t", "x", "m"};
  for (size_t t = 0; t < tables.size(); ++t) {
    TDiffTable& table = tables[t];
    table.Name = Prefix + std::to_string(t);
    // Every table has an integer and a text column, so that joins, sub-selects and set
    // operations always find partners; two to three more columns of any kind follow.
    std::vector<TDiffKind> kinds = {TDiffKind::Integer, TDiffKind::Text};
    for (int32_t extra = 2 + Below(2); extra > 0; --extra)
      kinds.push_back(static_cast<TDiffKind>(Below(kDiffKinds)));
    std::shuffle(kinds.begin(), kinds.end(), FRandom);
    int counts[kDiffKinds] = {};
    for (TDiffKind kind : kinds) {
      const int k = static_cast<int>(kind);
      table.Columns.push_back({prefixes[k] + std::to_string(++counts[k]), kind});
    }
    const int32_t rows = Chance(8) ? 0 : 1 + Below(24);
    for (int32_t r = 0; r < rows; ++r) {
      std::vector<TSqlValue> row;
      for (const TDiffColumn& column : table.Columns) row.push_back(Value(column.Kind, true));
      table.Rows.push_back(row);
    }
    // A unique index on the first integer column, whose rows then hold distinct values and
    // no NULL: inserts and updates of it may violate it.
    if (Chance(30)) {
      for (size_t c = 0; c < table.Columns.size(); ++c) {
        if (table.Columns[c].Kind != TDiffKind::Integer) continue;
        table.UniqueColumn = static_cast<uint16_t>(c + 1);
        std::vector<int32_t> values(table.Rows.size());
        for (size_t r = 0; r < values.size(); ++r) values[r] = static_cast<int32_t>(r) - 3;
        std::shuffle(values.begin(), values.end(), FRandom);
        for (size_t r = 0; r < values.size(); ++r) table.Rows[r][c] = SqlInt(values[r]);
        table.Indexes.push_back({table.UniqueColumn});
        table.IndexForms.push_back({.Unique = true, .Descending = Chance(30)});
        break;
      }
    }
    for (int32_t i = Below(3); i > 0; --i) {
      std::vector<uint16_t> fields = {
          static_cast<uint16_t>(1 + Below(static_cast<int32_t>(kinds.size())))};
      if (Chance(30))
        fields.push_back(static_cast<uint16_t>(1 + Below(static_cast<int32_t>(kinds.size()))));
      if (fields.size() == 2 && fields[0] == fields[1]) fields.pop_back();
      // A MEMO is no key.
      std::erase_if(fields, [&](uint16_t f) { return kinds[f - 1] == TDiffKind::Memo; });
      if (fields.empty()) continue;
      table.Indexes.push_back(fields);
      TDiffTable::TIndexForm form;
      form.Descending = Chance(25);
      form.CaseInsensitive = Textual(kinds[fields[0] - 1]) && Chance(30);
      form.Compressed = Chance(25);
      table.IndexForms.push_back(form);
    }
  }
  return tables;
}

std::vector<TDiffGenerator::TRef> TDiffGenerator::Refs(const TDiffTable& Table,
                                                       const std::string& Alias) {
  // A MEMO is only selected (see PlainSelect) and written.
  std::vector<TRef> refs;
  for (const TDiffColumn& column : Table.Columns)
    if (column.Kind != TDiffKind::Memo) refs.push_back({Alias + "." + column.Name, column.Kind});
  return refs;
}

std::vector<TDiffGenerator::TRef> TDiffGenerator::OfKind(const std::vector<TRef>& Refs,
                                                         TDiffKind Kind) {
  std::vector<TRef> refs;
  for (const TRef& ref : Refs)
    if (ref.Kind == Kind) refs.push_back(ref);
  return refs;
}

std::vector<TDiffGenerator::TRef> TDiffGenerator::OfFamily(const std::vector<TRef>& Refs,
                                                           TDiffKind Kind) {
  std::vector<TRef> refs;
  for (const TRef& ref : Refs)
    if (Family(ref.Kind) == Family(Kind)) refs.push_back(ref);
  return refs;
}

// Comparisons here are two-valued: NULL equals NULL and nothing else; an ordering comparison
// with a NULL side is false, except between texts, where a NULL is the empty text. SQLite's
// three-valued forms are written so that they mean the same: IS and IS NOT for equality, a
// NULL (unknown) made false, and texts compared with NULL made empty.
TDiffGenerator::TText TDiffGenerator::Compare(const std::string& Left, const std::string& Operator,
                                              const std::string& Right, TDiffKind Kind) {
  const std::string ours = Left + " " + Operator + " " + Right;
  if (Operator == "=") return {ours, Left + " IS " + Right};
  if (Operator == "<>") return {ours, Left + " IS NOT " + Right};
  if (!Number(Kind))
    return {ours, "COALESCE(" + Left + ", '') " + Operator + " COALESCE(" + Right + ", '')"};
  return {ours, "COALESCE(" + ours + ", 0)"};
}

TDiffGenerator::TText TDiffGenerator::Comparison(const std::vector<TRef>& Scope) {
  const TRef& column = Pick(Scope);
  if (column.Kind == TDiffKind::Boolean) {
    // A BOOLEAN is equal or not to a constant or another BOOLEAN, or NULL.
    if (Chance(20)) {
      const std::string text = column.Text + (Chance(50) ? " IS NULL" : " IS NOT NULL");
      return {text, text};
    }
    const std::vector<TRef> partners = OfKind(Scope, column.Kind);
    const TRef& other = Pick(partners);
    const std::string op = Chance(50) ? "=" : "<>";
    if (other.Text != column.Text && (!FOuterJoined || Alias(other.Text) == Alias(column.Text)))
      return Compare(column.Text, op, other.Text, column.Kind);
    return Compare(column.Text, op, Constant(column.Kind), column.Kind);
  }
  switch (Below(7)) {
    case 0: {
      // Integers of any size compare with each other.
      std::vector<TRef> partners;
      for (const TRef& other : OfFamily(Scope, column.Kind)) {
        if (!FOuterJoined || Alias(other.Text) == Alias(column.Text)) partners.push_back(other);
      }
      const TRef& other = Pick(partners);
      if (other.Text != column.Text)
        return Compare(column.Text, Pick(kOperators), other.Text, column.Kind);
      break;
    }
    case 1: {
      const std::string text = column.Text + (Chance(50) ? " IS NULL" : " IS NOT NULL");
      return {text, text};
    }
    case 2: {
      TSqlValue low = Value(column.Kind, false);
      TSqlValue high = Value(column.Kind, false);
      if (Chance(70) && Less(high, low)) std::swap(low, high);
      const std::string range = " BETWEEN " + Literal(low) + " AND " + Literal(high);
      if (!Number(column.Kind))
        return {column.Text + range, "COALESCE(" + column.Text + ", '')" + range};
      return {column.Text + range, "COALESCE(" + column.Text + range + ", 0)"};
    }
    case 3: {
      std::vector<std::string> values;
      for (int32_t i = 1 + Below(3); i > 0; --i) values.push_back(Constant(column.Kind));
      const std::string text = column.Text + " IN (" + Join(values, ", ") + ")";
      return {text, "COALESCE(" + text + ", 0)"};
    }
    case 5: {
      // Arithmetic of integers; NULL in it makes it NULL, and the comparison false.
      if (column.Kind != TDiffKind::Integer) break;
      const std::string sum =
          "(" + column.Text + " + " + Pick(OfKind(Scope, column.Kind)).Text + ")";
      return Compare(sum, Pick(kOperators), Constant(column.Kind), column.Kind);
    }
    case 4: {
      // NOT LIKE is the negation of LIKE, which is false for NULL.
      if (!Textual(column.Kind)) break;
      const std::string like = " LIKE " + Pattern();
      if (Chance(25))
        return {column.Text + " NOT" + like, "NOT COALESCE(" + column.Text + like + ", 0)"};
      return {column.Text + like, "COALESCE(" + column.Text + like + ", 0)"};
    }
    default:
      break;
  }
  if (Chance(5)) return Compare(column.Text, Chance(50) ? "=" : "<>", "NULL", column.Kind);
  return Compare(column.Text, Pick(kOperators), Constant(column.Kind), column.Kind);
}

TDiffGenerator::TText TDiffGenerator::Condition(const std::vector<TRef>& Scope, int Depth) {
  if (Depth <= 0 || Chance(45)) return Comparison(Scope);
  if (Chance(15)) {
    const TText inner = Condition(Scope, Depth - 1);
    return {"NOT (" + inner.Ours + ")", "NOT (" + inner.Sqlite + ")"};
  }
  const TText left = Condition(Scope, Depth - 1);
  const TText right = Condition(Scope, Depth - 1);
  const std::string op = Chance(50) ? " AND " : " OR ";
  return {"(" + left.Ours + op + right.Ours + ")", "(" + left.Sqlite + op + right.Sqlite + ")"};
}

// IN holds when the sub-select has a row whose column equals the value, NULL equal to NULL;
// NOT IN when it has none. SQLite says the same with EXISTS and IS.
TDiffGenerator::TText TDiffGenerator::InSubSelect(const std::vector<TDiffTable>& Tables,
                                                  const TRef& Column, const std::string& Alias) {
  const TDiffTable& table = Pick(Tables);
  const std::vector<TRef> refs = Refs(table, Alias);
  const std::vector<TRef> partners = OfFamily(refs, Column.Kind);
  if (partners.empty()) return Comparison({Column});
  const TRef& inner = Pick(partners);
  TText where;
  if (Chance(60)) where = Condition(refs, 1);
  const bool negated = Chance(40);
  const std::string from = " FROM " + table.Name + " " + Alias;
  // DISTINCT or GROUP BY inside change nothing of what IN finds; TOP keeps the first rows
  // of the order (whose values ties do not change) and UNION adds another table's values,
  // which SQLite's side reads as a table of its own.
  const int32_t shape = Below(6);
  if (shape >= 4) {
    std::string inside = "SELECT " + inner.Text + from;
    std::string theirs = "SELECT " + inner.Text + " AS v" + from;
    if (!where.Ours.empty()) {
      inside += " WHERE " + where.Ours;
      theirs += " WHERE " + where.Sqlite;
    }
    if (shape == 4) {
      const std::string order = " ORDER BY " + inner.Text + (Chance(50) ? " DESC" : "");
      const std::string count = std::to_string(Below(5));
      inside += order + " TOP " + count;
      theirs += order + " LIMIT " + count;
    } else {
      const TDiffTable& other = Pick(Tables);
      const std::vector<TRef> same = OfKind(Refs(other, Alias + "2"), inner.Kind);
      if (same.empty()) return Comparison({Column});
      const std::string part = std::string(Chance(50) ? " UNION " : " UNION ALL ") + "SELECT " +
                               Pick(same).Text + " FROM " + other.Name + " " + Alias + "2";
      inside += part;
      theirs += part;
    }
    return {Column.Text + (negated ? " NOT IN (" : " IN (") + inside + ")",
            std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1 FROM (" + theirs +
                ") WHERE v IS " + Column.Text + ")"};
  }
  const std::string ours = Column.Text + (negated ? " NOT IN " : " IN ") + "(SELECT " +
                           (shape == 0 ? "DISTINCT " : "") + inner.Text + from +
                           (where.Ours.empty() ? "" : " WHERE " + where.Ours) +
                           (shape == 1 ? " GROUP BY " + inner.Text : "") + ")";
  const std::string sqlite = std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1" + from +
                             " WHERE " + inner.Text + " IS " + Column.Text +
                             (where.Sqlite.empty() ? "" : " AND " + where.Sqlite) + ")";
  return {ours, sqlite};
}

TDiffGenerator::TText TDiffGenerator::ResultColumn(const std::vector<TRef>& Scope,
                                                   TDiffKind& Kind) {
  const TRef& column = Pick(Scope);
  const std::string& c = column.Text;
  Kind = column.Kind;
  if (Chance(20)) {
    // Functions: a NULL argument gives NULL on both sides, but concatenation, where a NULL
    // text is empty here.
    switch (column.Kind) {
      case TDiffKind::Text:
      case TDiffKind::LongText:
        // UPPER and LOWER map single bytes by the locale's character set, which a UTF-8
        // text's bytes are not: only the ASCII words are upper- and lower-cased.
        switch (column.Kind == TDiffKind::LongText ? 1 + Below(2) : Below(3)) {
          case 0: {
            const std::string text = (Chance(50) ? "UPPER(" : "LOWER(") + c + ")";
            return {text, text};
          }
          case 1:
            // Strings are bytes here (UTF-8 characters count by their bytes), and a text
            // result loses its trailing blanks as a stored text does.
            return {"SUBSTRING(" + c + " FROM 2 FOR 2)",
                    "rtrim(CAST(substr(CAST(" + c + " AS BLOB), 2, 2) AS TEXT), ' ')"};
          default:
            return {c + " || 'z'", "COALESCE(" + c + ", '') || 'z'"};
        }
      case TDiffKind::Integer:
        switch (Below(7)) {
          case 5:
            Kind = TDiffKind::Float;
            return {"CAST(" + c + " AS FLOAT)", "CAST(" + c + " AS REAL)"};
          case 6:
            Kind = TDiffKind::Text;
            return {"CAST(" + c + " AS VARCHAR(10))", "CAST(" + c + " AS TEXT)"};
          case 0:
            return {"ABS(" + c + ")", "ABS(" + c + ")"};
          case 1:
            return {c + " MOD 3", c + " % 3"};
          case 2:
            return {"COALESCE(" + c + ", 7)", "COALESCE(" + c + ", 7)"};
          case 3: {
            const std::string text = "CASE WHEN " + c + " > 2 THEN " + c + " ELSE 0 END";
            return {text, text};
          }
          default:
            // "/" divides as floating point here.
            Kind = TDiffKind::Float;
            return {c + " / 4", c + " / 4.0"};
        }
      case TDiffKind::SmallInt:
      case TDiffKind::LargeInt:
        return {"COALESCE(" + c + ", 7)", "COALESCE(" + c + ", 7)"};
      case TDiffKind::Float:
      case TDiffKind::Bcd:
        switch (Below(3)) {
          case 0:
            // Truncated toward zero on both sides.
            Kind = TDiffKind::Integer;
            return {"CAST(" + c + " AS INTEGER)", "CAST(" + c + " AS INTEGER)"};
          case 1: {
            // Halves (0.25 to one decimal) round away from zero on both sides.
            const std::string text = "ROUND(" + c + ", " + std::to_string(Below(2)) + ")";
            Kind = TDiffKind::Float;
            return {text, text};
          }
          default: {
            const std::string text = "ABS(" + c + ")";
            return {text, text};
          }
        }
      default:
        break;
    }
  }
  if (!Numeric(column.Kind) || Chance(70)) return {c, c};
  if (column.Kind != TDiffKind::Integer) {
    const std::string text = c + (Chance(50) ? " * 2" : " + 0.5");
    return {text, text};
  }
  const std::vector<TRef> partners = OfKind(Scope, TDiffKind::Integer);
  std::string text;
  switch (Below(3)) {
    case 0:
      text = c + " + " + std::to_string(Below(5));
      break;
    case 1:
      text = c + " * " + std::to_string(Below(4) - 1);
      break;
    default:
      text = c + " - " + Pick(partners).Text;
  }
  return {text, text};
}

namespace {

// ORDER BY over every result column (by position, in a random order and direction) makes the
// order of the rows total.
std::string OrderByAll(size_t Columns, std::mt19937& Random) {
  std::vector<std::string> items;
  for (size_t i = 1; i <= Columns; ++i)
    items.push_back(std::to_string(i) + (Random() % 3 == 0 ? " DESC" : ""));
  std::shuffle(items.begin(), items.end(), Random);
  return " ORDER BY " + Join(items, ", ");
}

}  // namespace

void TDiffGenerator::OrderAll(TDiffStatement& Statement, size_t Columns) {
  const std::string order = OrderByAll(Columns, FRandom);
  Statement.Ours += order;
  Statement.Sqlite += order;
  Statement.Ordered = true;
  if (Chance(30)) {
    const std::string top = std::to_string(1 + Below(6));
    Statement.Ours += " TOP " + top;
    Statement.Sqlite += " LIMIT " + top;
  }
}

TDiffStatement TDiffGenerator::PlainSelect(const std::vector<TDiffTable>& Tables) {
  const TDiffTable& table = Pick(Tables);
  const std::vector<TRef> scope = Refs(table, "a");
  std::vector<std::string> columns;
  std::vector<std::string> theirs;
  if (Chance(15)) {
    columns.push_back("*");
    theirs.push_back("*");
  } else {
    for (int32_t i = 1 + Below(3); i > 0; --i) {
      TDiffKind kind;
      const TText column = ResultColumn(scope, kind);
      columns.push_back(column.Ours);
      theirs.push_back(column.Sqlite);
    }
  }
  // A MEMO column is selected as it is (no key: neither DISTINCT nor ORDER BY over it).
  std::vector<std::string> memos;
  for (const TDiffColumn& column : table.Columns)
    if (column.Kind == TDiffKind::Memo) memos.push_back("a." + column.Name);
  bool memo = columns[0] == "*" && !memos.empty();
  if (columns[0] != "*" && !memos.empty() && Chance(40)) {
    columns.push_back(Pick(memos));
    theirs.push_back(columns.back());
    memo = true;
  }
  const std::string distinct = !memo && Chance(25) ? "DISTINCT " : "";
  const std::string from = " FROM " + table.Name + " a";
  TDiffStatement statement{"SELECT " + distinct + Join(columns, ", ") + from,
                           "SELECT " + distinct + Join(theirs, ", ") + from};
  if (Chance(75)) {
    const TText where = Chance(25) ? InSubSelect(Tables, Pick(scope), "s") : Condition(scope, 2);
    statement.Ours += " WHERE " + where.Ours;
    statement.Sqlite += " WHERE " + where.Sqlite;
  }
  if (columns[0] != "*" && !memo && Chance(40)) OrderAll(statement, columns.size());
  return statement;
}

TDiffStatement TDiffGenerator::IndexedTopSelect(const std::vector<TDiffTable>& Tables) {
  std::vector<const TDiffTable*> indexed;
  for (const TDiffTable& table : Tables)
    if (!table.Indexes.empty()) indexed.push_back(&table);
  if (indexed.empty()) return PlainSelect(Tables);
  const TDiffTable& table = *Pick(indexed);
  const std::vector<uint16_t>& index = Pick(table.Indexes);
  // Mostly against the index's direction (read from its end), sometimes along it.
  const bool descending = Chance(75);
  std::vector<std::string> columns;
  std::vector<std::string> order;
  for (int32_t i = 0, count = 1 + Below(static_cast<int32_t>(index.size())); i < count; ++i) {
    columns.push_back("a." + table.Columns[index[static_cast<size_t>(i)] - 1].Name);
    order.push_back(std::to_string(i + 1) + (descending ? " DESC" : ""));
  }
  const std::string head = "SELECT " + Join(columns, ", ") + " FROM " + table.Name + " a";
  TDiffStatement statement{head, head};
  if (Chance(60)) {
    const TText where = Condition(Refs(table, "a"), 2);
    statement.Ours += " WHERE " + where.Ours;
    statement.Sqlite += " WHERE " + where.Sqlite;
  }
  const std::string top = std::to_string(Below(8));
  statement.Ours += " ORDER BY " + Join(order, ", ") + " TOP " + top;
  statement.Sqlite += " ORDER BY " + Join(order, ", ") + " LIMIT " + top;
  statement.Ordered = true;
  return statement;
}

TDiffStatement TDiffGenerator::TopWithTies(const std::vector<TDiffTable>& Tables) {
  const TDiffTable& table = Pick(Tables);
  const std::vector<TRef> scope = Refs(table, "a");
  // The ORDER BY columns lead no index: an index would serve the order, and read in its order
  // ties come as the index holds them, not as the full sort (which reads every row) has them.
  // (The scope leaves MEMO columns out: a column's number in the table is found by its name.)
  std::vector<TRef> unindexed;
  for (const TRef& ref : scope) {
    size_t number = 0;
    for (size_t c = 0; c < table.Columns.size(); ++c)
      if (ref.Text == "a." + table.Columns[c].Name) number = c + 1;
    bool leads = false;
    for (const std::vector<uint16_t>& index : table.Indexes) leads = leads || index[0] == number;
    if (!leads) unindexed.push_back(ref);
  }
  std::vector<std::string> columns;
  std::vector<std::string> order;
  for (int32_t i = 1 + Below(3); i > 0; --i) {
    const bool ordered = order.size() < 2 && (order.empty() || Chance(40));
    columns.push_back(ordered ? Pick(unindexed).Text : Pick(scope).Text);
    if (ordered) order.push_back(std::to_string(columns.size()) + (Chance(40) ? " DESC" : ""));
  }
  std::shuffle(order.begin(), order.end(), FRandom);
  const std::string head = std::string("SELECT ") + (Chance(15) ? "DISTINCT " : "") +
                           Join(columns, ", ") + " FROM " + table.Name + " a";
  TDiffStatement statement{head, head};
  if (Chance(40)) {
    const TText where = Condition(scope, 1);
    statement.Ours += " WHERE " + where.Ours;
    statement.Sqlite += " WHERE " + where.Sqlite;
  }
  statement.Ours += " ORDER BY " + Join(order, ", ");
  statement.OursFull = statement.Ours;
  statement.Ours += " TOP " + std::to_string(Below(8));
  return statement;
}

TDiffGenerator::TText TDiffGenerator::JoinedFrom(const std::vector<TDiffTable>& Tables,
                                                 std::vector<TRef>& Scope) {
  const TDiffTable& first = Pick(Tables);
  Scope = Refs(first, "a");
  FOuterJoined = false;
  TText from{first.Name + " a", first.Name + " a"};
  const int joins = Chance(25) ? (Chance(40) ? 3 : 2) : 1;
  for (int j = joins; j > 0; --j) {
    const std::string alias = kAliases[1 + joins - j];
    const TDiffTable& next = Pick(Tables);
    const std::vector<TRef> refs = Refs(next, alias);
    TRef key = Pick(Scope);
    // Integers of any size join with each other.
    std::vector<TRef> partners = OfFamily(refs, key.Kind);
    if (partners.empty()) {
      // Every table has an integer column to fall back on.
      key = Pick(OfKind(Scope, TDiffKind::Integer));
      partners = OfKind(refs, TDiffKind::Integer);
    }
    const TRef& partner = Pick(partners);
    TText on = Compare(key.Text, "=", partner.Text, key.Kind);
    const bool outer = Chance(50);
    // A right outer join of two tables (read from its other side).
    const bool right = outer && joins == 1 && Chance(25);
    if (Chance(25)) {
      // A condition of the joined table's own, which an outer join keeps in ON.
      const TText own = Comparison(refs);
      on = {on.Ours + " AND " + own.Ours, on.Sqlite + " AND " + own.Sqlite};
    }
    if (outer && !right && Chance(15)) {
      // A condition of the driving table alone in the ON of an outer join.
      const TText driving = Comparison(Scope);
      on = {on.Ours + " AND " + driving.Ours, on.Sqlite + " AND " + driving.Sqlite};
    }
    if (!outer && key.Kind != TDiffKind::Boolean && Chance(15)) {
      // A second link that is no equality.
      const TText other = Compare(key.Text, Pick(kOperators), partner.Text, key.Kind);
      on = {on.Ours + " AND " + other.Ours, on.Sqlite + " AND " + other.Sqlite};
    }
    FOuterJoined = FOuterJoined || outer;
    const std::string join =
        right ? " RIGHT OUTER JOIN " : (outer ? " LEFT OUTER JOIN " : " INNER JOIN ");
    from.Ours += join + next.Name + " " + alias + " ON " + on.Ours;
    from.Sqlite += join + next.Name + " " + alias + " ON " + on.Sqlite;
    Scope.insert(Scope.end(), refs.begin(), refs.end());
  }
  return from;
}

TDiffStatement TDiffGenerator::JoinSelect(const std::vector<TDiffTable>& Tables) {
  std::vector<TRef> scope;
  TText from;
  TText on;
  if (Chance(35)) {
    // Tables listed with commas, joined by WHERE.
    const TDiffTable& left = Pick(Tables);
    const TDiffTable& right = Pick(Tables);
    scope = Refs(left, "a");
    const std::vector<TRef> rightRefs = Refs(right, "b");
    const TRef key = Pick(OfKind(scope, TDiffKind::Integer));
    on = Compare(key.Text, "=", Pick(OfKind(rightRefs, TDiffKind::Integer)).Text, key.Kind);
    scope.insert(scope.end(), rightRefs.begin(), rightRefs.end());
    from.Ours = left.Name + " a, " + right.Name + " b";
    from.Sqlite = from.Ours;
  } else {
    from = JoinedFrom(Tables, scope);
  }
  std::vector<std::string> columns;
  std::vector<std::string> theirs;
  for (int32_t i = 1 + Below(3); i > 0; --i) {
    TDiffKind kind;
    const TText column = ResultColumn(scope, kind);
    columns.push_back(column.Ours);
    theirs.push_back(column.Sqlite);
  }
  const std::string distinct = Chance(20) ? "DISTINCT " : "";
  TDiffStatement statement{"SELECT " + distinct + Join(columns, ", ") + " FROM " + from.Ours,
                           "SELECT " + distinct + Join(theirs, ", ") + " FROM " + from.Sqlite};
  TText where = on;
  if (Chance(70)) {
    const TText condition =
        Chance(15) ? InSubSelect(Tables, Pick(scope), "s") : Condition(scope, 1);
    where.Ours += (where.Ours.empty() ? "" : " AND ") + condition.Ours;
    where.Sqlite += (where.Sqlite.empty() ? "" : " AND ") + condition.Sqlite;
  }
  if (!where.Ours.empty()) {
    statement.Ours += " WHERE " + where.Ours;
    statement.Sqlite += " WHERE " + where.Sqlite;
  }
  if (Chance(30)) OrderAll(statement, columns.size());
  return statement;
}

TDiffStatement TDiffGenerator::GroupedSelect(const std::vector<TDiffTable>& Tables) {
  std::vector<TRef> scope;
  TText from;
  if (Chance(35)) {
    from = JoinedFrom(Tables, scope);
  } else {
    const TDiffTable& table = Pick(Tables);
    scope = Refs(table, "a");
    from = {table.Name + " a", table.Name + " a"};
  }
  std::vector<std::string> groups;
  if (!Chance(15)) {
    groups.push_back(Pick(scope).Text);
    if (Chance(30)) {
      const std::string second = Pick(scope).Text;
      if (second != groups[0]) groups.push_back(second);
    }
  }
  std::vector<TRef> aggregates;
  for (int32_t i = 1 + Below(3); i > 0; --i) {
    const TRef& column = Pick(scope);
    const std::string& text = column.Text;
    switch (Below(6)) {
      case 0:
        aggregates.push_back({"COUNT(*)", TDiffKind::Integer});
        break;
      case 1:
        aggregates.push_back({"COUNT(" + text + ")", TDiffKind::Integer});
        break;
      case 2:
      case 3:
        // MIN and MAX take no BOOLEAN here.
        if (column.Kind == TDiffKind::Boolean)
          aggregates.push_back({"COUNT(" + text + ")", TDiffKind::Integer});
        else
          aggregates.push_back({(Chance(50) ? "MIN(" : "MAX(") + text + ")", column.Kind});
        break;
      default:
        // SUM of a number; AVG of an integer truncates (SQLite's side says so); SMALLINT and
        // LARGEINT sums stay in their type here, so their extremes are not summed.
        if (column.Kind == TDiffKind::Float) {
          const char* const calls[] = {"AVG(", "SUM(", "STDDEV("};
          aggregates.push_back({calls[Below(3)] + text + ")", column.Kind});
        } else if (column.Kind == TDiffKind::Bcd) {
          aggregates.push_back({(Chance(50) ? "STDDEV(" : "SUM(") + text + ")", column.Kind});
        } else if (column.Kind == TDiffKind::Integer) {
          switch (Below(3)) {
            case 0:
              aggregates.push_back({"AVG(" + text + ")", column.Kind});
              break;
            case 1:
              aggregates.push_back({"SUM(" + text + " * 2 + 1)", column.Kind});
              break;
            default:
              aggregates.push_back({"SUM(" + text + ")", column.Kind});
          }
        } else {
          aggregates.push_back({"COUNT(" + text + ")", TDiffKind::Integer});
        }
    }
  }
  std::vector<std::string> columns = groups;
  std::vector<std::string> theirs = groups;
  for (const TRef& aggregate : aggregates) {
    columns.push_back(aggregate.Text);
    if (aggregate.Text.starts_with("STDDEV(")) {
      // The sample standard deviation, 0 for one value; SQLite has no STDDEV.
      const std::string x = aggregate.Text.substr(7, aggregate.Text.size() - 8);
      theirs.push_back("(CASE WHEN COUNT(" + x + ") = 0 THEN NULL WHEN COUNT(" + x +
                       ") = 1 THEN 0.0 ELSE sqrt(MAX(SUM(" + x + " * " + x + ") - SUM(" + x +
                       ") * SUM(" + x + ") / COUNT(" + x + "), 0) / (COUNT(" + x + ") - 1)) END)");
      continue;
    }
    theirs.push_back(aggregate.Text.starts_with("AVG(") && aggregate.Kind == TDiffKind::Integer
                         ? "CAST(" + aggregate.Text + " AS INTEGER)"
                         : aggregate.Text);
  }
  // An expression over aggregates.
  const std::vector<TRef> integers = OfKind(scope, TDiffKind::Integer);
  if (Chance(15)) {
    const std::string& column = Pick(integers).Text;
    columns.push_back(Chance(50) ? "SUM(" + column + ") * 2"
                                 : "MAX(" + column + ") - MIN(" + column + ")");
    theirs.push_back(columns.back());
  }
  TDiffStatement statement{"SELECT " + Join(columns, ", ") + " FROM " + from.Ours,
                           "SELECT " + Join(theirs, ", ") + " FROM " + from.Sqlite};
  if (Chance(50)) {
    const TText where = Condition(scope, 1);
    statement.Ours += " WHERE " + where.Ours;
    statement.Sqlite += " WHERE " + where.Sqlite;
  }
  if (!groups.empty()) {
    statement.Ours += " GROUP BY " + Join(groups, ", ");
    statement.Sqlite += " GROUP BY " + Join(groups, ", ");
    if (Chance(40)) {
      // An aggregate of HAVING must be one that a result column computes.
      const size_t pick = static_cast<size_t>(Below(static_cast<int32_t>(aggregates.size())));
      const TRef& aggregate = aggregates[pick];
      const std::string op =
          aggregate.Kind == TDiffKind::Boolean ? (Chance(50) ? "=" : "<>") : Pick(kOperators);
      const std::string constant = Constant(aggregate.Kind);
      statement.Ours += " HAVING " + Compare(aggregate.Text, op, constant, aggregate.Kind).Ours;
      statement.Sqlite +=
          " HAVING " + Compare(theirs[groups.size() + pick], op, constant, aggregate.Kind).Sqlite;
    }
    if (Chance(40)) OrderAll(statement, columns.size());
  }
  return statement;
}

TDiffStatement TDiffGenerator::SetOperation(const std::vector<TDiffTable>& Tables) {
  // One or two columns of kinds that the parts' tables all have.
  std::vector<TDiffKind> kinds = {static_cast<TDiffKind>(Below(kDiffKinds))};
  if (Chance(30)) kinds.push_back(static_cast<TDiffKind>(Below(kDiffKinds)));
  std::vector<TDiffTable> candidates;
  for (const TDiffTable& table : Tables) {
    const std::vector<TRef> refs = Refs(table, "a");
    if (std::all_of(kinds.begin(), kinds.end(),
                    [&](TDiffKind kind) { return !OfKind(refs, kind).empty(); }))
      candidates.push_back(table);
  }
  if (candidates.empty()) {
    kinds = {TDiffKind::Integer};
    candidates = Tables;
  }
  const char* const operators[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
  TDiffStatement statement;
  if (Chance(25)) {
    // INTERSECT ALL and EXCEPT ALL keep a row as many times as the multiset operation does.
    // SQLite has neither: it numbers the copies of each row in each part (ROW_NUMBER over the
    // row's columns), so that the plain INTERSECT or EXCEPT of the numbered rows is the
    // multiset one.
    const std::string op = Chance(50) ? " INTERSECT" : " EXCEPT";
    std::string theirs;
    for (int part = 0; part < 2; ++part) {
      const TDiffTable& table = Pick(candidates);
      const std::vector<TRef> scope = Refs(table, "a");
      std::vector<std::string> columns;
      std::vector<std::string> named;
      for (size_t k = 0; k < kinds.size(); ++k) {
        columns.push_back(Pick(OfKind(scope, kinds[k])).Text);
        named.push_back(columns.back() + " AS v" + std::to_string(k + 1));
      }
      const std::string from = " FROM " + table.Name + " a";
      statement.Ours += (part ? op + " ALL " : "") + "SELECT " + Join(columns, ", ") + from;
      theirs += (part ? op + " " : "") + "SELECT " + Join(named, ", ") +
                ", ROW_NUMBER() OVER (PARTITION BY " + Join(columns, ", ") + ") AS n" + from;
      if (Chance(50)) {
        const TText where = Condition(scope, 1);
        statement.Ours += " WHERE " + where.Ours;
        theirs += " WHERE " + where.Sqlite;
      }
    }
    std::vector<std::string> values;
    for (size_t k = 0; k < kinds.size(); ++k) values.push_back("v" + std::to_string(k + 1));
    statement.Sqlite = "SELECT " + Join(values, ", ") + " FROM (" + theirs + ")";
    if (Chance(30)) OrderAll(statement, kinds.size());
    return statement;
  }
  for (int part = 0, parts = Chance(20) ? 3 : 2; part < parts; ++part) {
    const TDiffTable& table = Pick(candidates);
    const std::vector<TRef> scope = Refs(table, "a");
    std::vector<std::string> columns;
    for (TDiffKind kind : kinds) columns.push_back(Pick(OfKind(scope, kind)).Text);
    const std::string op = part ? operators[Below(4)] : "";
    const std::string text = op + "SELECT " + Join(columns, ", ") + " FROM " + table.Name + " a";
    statement.Ours += text;
    statement.Sqlite += text;
    if (Chance(50)) {
      const TText where = Condition(scope, 1);
      statement.Ours += " WHERE " + where.Ours;
      statement.Sqlite += " WHERE " + where.Sqlite;
    }
  }
  if (Chance(30)) OrderAll(statement, kinds.size());
  return statement;
}

TDiffStatement TDiffGenerator::Select(const std::vector<TDiffTable>& Tables) {
  FOuterJoined = false;
  const int32_t shape = Below(100);
  if (shape < 25) return PlainSelect(Tables);
  if (shape < 30) return IndexedTopSelect(Tables);
  if (shape < 55) return JoinSelect(Tables);
  if (shape < 77) return GroupedSelect(Tables);
  if (shape < 85) return ParamSelect(Tables);
  return SetOperation(Tables);
}

TDiffStatement TDiffGenerator::ParamSelect(const std::vector<TDiffTable>& Tables) {
  const TDiffTable& table = Pick(Tables);
  const std::vector<TRef> scope = Refs(table, "a");
  // Parameters of the kinds whose values a parameter carries as they are.
  std::vector<TRef> columns;
  for (const TRef& ref : scope) {
    if (ref.Kind == TDiffKind::Integer || ref.Kind == TDiffKind::Float ||
        ref.Kind == TDiffKind::Text || ref.Kind == TDiffKind::LargeInt)
      columns.push_back(ref);
  }
  std::vector<TRef> compared;
  std::vector<std::string> operators;
  for (int32_t i = 1 + Below(3); i > 0; --i) {
    compared.push_back(Pick(columns));
    operators.push_back(Pick(kOperators));
  }
  const std::string head = "SELECT * FROM " + table.Name + " a WHERE ";
  TDiffStatement statement;
  statement.Ours = head;
  for (size_t i = 0; i < compared.size(); ++i)
    statement.Ours += (i ? " AND " : "") + compared[i].Text + " " + operators[i] + " ?";
  for (int32_t set = 2 + Below(2); set > 0; --set) {
    std::vector<TSqlValue> values;
    std::string sqlite = head;
    for (size_t i = 0; i < compared.size(); ++i) {
      values.push_back(Value(compared[i].Kind, false));
      sqlite +=
          (i ? " AND " : "") +
          Compare(compared[i].Text, operators[i], Literal(values.back()), compared[i].Kind).Sqlite;
    }
    statement.ParamSets.push_back(values);
    statement.SqliteWithParams.push_back(sqlite);
  }
  statement.Sqlite = statement.SqliteWithParams[0];
  return statement;
}

TDiffStatement TDiffGenerator::Insert(const std::vector<TDiffTable>& Tables) {
  const TDiffTable& table = Pick(Tables);
  TDiffStatement statement;
  statement.Target = table.Name;
  // A table with a unique column takes rows of values only, never NULL in that column; a
  // value it holds already fails the statement on both sides.
  statement.MayFail = table.UniqueColumn != 0;
  if (Chance(60) || table.UniqueColumn != 0) {
    std::vector<std::string> values;
    for (size_t c = 0; c < table.Columns.size(); ++c) {
      const bool unique = c + 1 == table.UniqueColumn;
      values.push_back(Literal(Value(table.Columns[c].Kind, !unique)));
    }
    statement.Ours = "INSERT INTO " + table.Name + " VALUES (" + Join(values, ", ") + ")";
    statement.Sqlite = statement.Ours;
    return statement;
  }
  // INSERT ... SELECT: each target column that the source table has a partner for.
  const TDiffTable& source = Pick(Tables);
  const std::vector<TRef> scope = Refs(source, "a");
  std::vector<std::string> targets;
  std::vector<std::string> values;
  for (const TDiffColumn& column : table.Columns) {
    const std::vector<TRef> partners = OfKind(scope, column.Kind);
    if (partners.empty() || Chance(20)) continue;
    targets.push_back(column.Name);
    values.push_back(Pick(partners).Text);
  }
  if (targets.empty()) return Insert(Tables);
  const std::string head = "INSERT INTO " + table.Name + " (" + Join(targets, ", ") + ") SELECT " +
                           Join(values, ", ") + " FROM " + source.Name + " a";
  statement.Ours = head;
  statement.Sqlite = head;
  if (Chance(70)) {
    const TText where = Condition(scope, 1);
    statement.Ours += " WHERE " + where.Ours;
    statement.Sqlite += " WHERE " + where.Sqlite;
  }
  return statement;
}

TDiffStatement TDiffGenerator::Update(const std::vector<TDiffTable>& Tables) {
  const TDiffTable& table = Pick(Tables);
  const std::vector<TRef> scope = Refs(table, table.Name);
  std::vector<std::string> sets;
  bool unique = false;
  for (int32_t i = 1 + Below(2); i > 0; --i) {
    const TDiffColumn& column = Pick(table.Columns);
    // A unique column takes a constant: a row that already holds it fails the statement on
    // both sides, whatever order the rows are written in.
    const bool isUnique =
        table.UniqueColumn != 0 && column.Name == table.Columns[table.UniqueColumn - 1].Name;
    unique = unique || isUnique;
    std::string value = Literal(Value(column.Kind, !isUnique));
    if (column.Kind == TDiffKind::Integer && !isUnique && Chance(40))
      value = table.Name + "." + column.Name + " + " + std::to_string(1 + Below(3));
    const std::string set = column.Name + " = " + value;
    if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
  }
  TDiffStatement statement;
  statement.Target = table.Name;
  statement.MayFail = unique;
  statement.Ours = "UPDATE " + table.Name + " SET " + Join(sets, ", ");
  statement.Sqlite = statement.Ours;
  if (Chance(30)) {
    AddJoinedWhere(Tables, table, statement);
  } else if (Chance(85)) {
    const TText where = Chance(20) ? WriteSubSelect(Tables, table, scope) : Condition(scope, 1);
    statement.Ours += " WHERE " + where.Ours;
    statement.Sqlite += " WHERE " + where.Sqlite;
  }
  return statement;
}

// FROM the target and another table (alias u), joined by WHERE: each target row that has a
// partner row is written once. SQLite's side tests for a partner with EXISTS, or, when the
// partner table is the target itself, takes the rows of the join with IN.
void TDiffGenerator::AddJoinedWhere(const std::vector<TDiffTable>& Tables, const TDiffTable& Target,
                                    TDiffStatement& Statement) {
  // Another table than the target: see kSelfJoinedWrites in sql_differential_test.cpp.
  std::vector<TDiffTable> others;
  for (const TDiffTable& table : Tables)
    if (table.Name != Target.Name || FSelfJoinedWrites) others.push_back(table);
  const TDiffTable& other = Pick(others);
  const std::vector<TRef> targetRefs = Refs(Target, Target.Name);
  const std::vector<TRef> otherRefs = Refs(other, "u");
  const TRef key = Pick(OfKind(targetRefs, TDiffKind::Integer));
  const TText link = Compare(key.Text, "=", Pick(OfKind(otherRefs, key.Kind)).Text, key.Kind);
  TText where = link;
  if (Chance(70)) {
    const TText own = Condition(otherRefs, 1);
    where = {where.Ours + " AND " + own.Ours, where.Sqlite + " AND " + own.Sqlite};
  }
  Statement.Ours += " FROM " + Target.Name + ", " + other.Name + " u WHERE " + where.Ours;
  if (other.Name == Target.Name) {
    // SQLite evaluates a correlated EXISTS over the target as it writes, so a later row sees
    // the rows already changed; the uncorrelated IN is read whole before the first write.
    Statement.Sqlite += " WHERE rowid IN (SELECT " + Target.Name + ".rowid FROM " + Target.Name +
                        ", " + other.Name + " u WHERE " + where.Sqlite + ")";
  } else {
    Statement.Sqlite +=
        " WHERE EXISTS (SELECT 1 FROM " + other.Name + " u WHERE " + where.Sqlite + ")";
  }
  if (Chance(50)) {
    const TText own = Condition(targetRefs, 1);
    Statement.Ours += " AND " + own.Ours;
    Statement.Sqlite += " AND " + own.Sqlite;
  }
}

// IN (SELECT ...) of another table than the one written: SQLite's EXISTS over the target
// would see the rows already written.
TDiffGenerator::TText TDiffGenerator::WriteSubSelect(const std::vector<TDiffTable>& Tables,
                                                     const TDiffTable& Target,
                                                     const std::vector<TRef>& Scope) {
  std::vector<TDiffTable> others;
  for (const TDiffTable& table : Tables)
    if (table.Name != Target.Name) others.push_back(table);
  if (others.empty()) return Condition(Scope, 1);
  return InSubSelect(others, Pick(Scope), "s");
}

TDiffStatement TDiffGenerator::Delete(const std::vector<TDiffTable>& Tables) {
  const TDiffTable& table = Pick(Tables);
  const std::vector<TRef> scope = Refs(table, table.Name);
  TDiffStatement statement;
  statement.Target = table.Name;
  statement.Ours = "DELETE";
  statement.Sqlite = "DELETE FROM " + table.Name;
  if (Chance(30)) {
    AddJoinedWhere(Tables, table, statement);
    return statement;
  }
  statement.Ours += " FROM " + table.Name;
  const TText where = Chance(20) ? WriteSubSelect(Tables, table, scope) : Condition(scope, 1);
  statement.Ours += " WHERE " + where.Ours;
  statement.Sqlite += " WHERE " + where.Sqlite;
  return statement;
}

TDiffStatement TDiffGenerator::SafeWrite(const std::vector<TDiffTable>& Tables) {
  TDiffStatement statement = Write(Tables);
  if (statement.MayFail || statement.Ours.find(" VALUES ") != std::string::npos) return statement;
  // A commit interval commits every few rows of the statement: below the table's row count,
  // so that the table is past it.
  if (Chance(50)) statement.Ours += " COMMIT INTERVAL " + std::to_string(1 + Below(4));
  return statement;
}

TDiffStatement TDiffGenerator::Write(const std::vector<TDiffTable>& Tables) {
  const int32_t shape = Below(100);
  if (shape < 40) return Insert(Tables);
  if (shape < 75) return Update(Tables);
  return Delete(Tables);
}

TNativeParamBuffer DiffParams(const std::vector<TSqlValue>& Set) {
  TNativeParamBuffer params;
  for (const TSqlValue& value : Set) {
    std::string bytes;
    switch (value.Type) {
      case TYPE_INT32:
        bytes.resize(4);
        StoreNative(bytes.data(), value.Integer);
        break;
      case TYPE_INT64:
        bytes.resize(8);
        StoreNative(bytes.data(), value.Large);
        break;
      case TYPE_FLOAT:
        bytes.resize(8);
        StoreNative(bytes.data(), value.Real);
        break;
      default:
        bytes = std::string(value.String.c_str(), value.String.size() + 1);
    }
    params.AddParam("p", value.Type, 0, bytes, false);
  }
  return params;
}

}  // namespace norvik::testing
