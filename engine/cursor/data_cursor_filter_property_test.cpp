// An index never changes what a filter selects. Random tables (NULLs, duplicates, strings that
// differ in case and accents, a locale's collation or byte order) are filled twice: table A
// with many indexes (ascending, descending, case-insensitive, over two fields, a full-text
// index), table B with the primary index only. Random filters (comparisons, AND, OR, NOT, IN,
// LIKE, BETWEEN, IS NULL, UPPER, partial matches, constants that do not fit the field's type,
// text searches, a lower and an upper bound of one field under AND, the case-insensitive and
// no-partial-match options) must select on A exactly
// what record-by-record evaluation selects on B, and what a small evaluator of the test's own
// finds in its model of the records; also after the filtered cursors wrote records.
//
// Seeded; NORVIK_FILTER_PROPERTY_ROUNDS=<n> runs n seeds per configuration instead of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/table_limits.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::Structure;

// Field numbers count from 1 in the order in which Table() lists the fields; Record() and the
// index definitions use them, so a field inserted in that list shifts the numbers after it.
constexpr uint16_t kNum = 1;
constexpr uint16_t kSmall = 2;
constexpr uint16_t kText = 3;
constexpr uint16_t kFloat = 4;
constexpr uint16_t kFlag = 5;
constexpr uint16_t kWords = 6;
// The longest of kTexts, "band-aid", has 8 characters, so no value is cut when stored and model
// and table hold the same text.
constexpr int kTextLength = 12;

// One record of the model.
struct TRow {
  // An empty optional is NULL. Words has no NULL in the model: an empty string stands for a field
  // that Record() leaves unset.
  std::optional<int32_t> Num;
  std::optional<int16_t> Small;
  std::optional<std::string> Text;
  std::optional<double> Float;
  std::optional<bool> Flag;
  std::string Words;
  // A deleted record stays in the vector with Live false, so that the row at index i remains
  // physical record i + 1.
  bool Live = true;
};

// The same words in different case, prefixes of one another and an accented first letter make the
// collations disagree about order and equality. The literal with \xE9 is split because the c after
// it would be read as another hex digit.
const std::vector<std::string> kTexts = {"apple",
                                         "Apple",
                                         "APPLE",
                                         "apricot",
                                         "ap",
                                         "banana",
                                         "Band",
                                         "band-aid",
                                         "\xE9"
                                         "clair",
                                         "eclair",
                                         "zebra",
                                         "Zoo",
                                         "a",
                                         "b"};
const std::vector<std::string> kWordList = {"red",   "green",   "blue", "the", "an",
                                            "apple", "apricot", "pie",  "Pie"};
// Each value is exact in binary and with two decimals, so the constant written into a filter's
// text is the very number the model compares with.
const std::vector<double> kFloats = {-1.5, 0, 0.25, 2, 2.5, 1e10};

// --- The test's own evaluator ---------------------------------------------------------------

class TModel {
 public:
  // Both members are references: the stop word list passed in must outlive the model.
  TModel(int32_t localeID, const TLocaleStringList& stopWords)
      : FCollation(LocaleCollation(localeID)), FStopWords(stopWords) {}

  // Partial is 0 for whole strings; for a prefix match the callers pass the prefix's length.
  int Compare(const std::string& a, const std::string& b, int32_t partial, bool ci) const {
    return FCollation.Compare(a, b, partial, ci);
  }
  std::string Upper(std::string text) const {
    FCollation.UpperString(text.data(), text.size());
    return text;
  }
  // The words of a text: runs of letters, compared ignoring case.
  static std::vector<std::string> Split(const std::string& text) {
    // Blanks alone separate words here, which is enough because Words and the searches are built
    // from kWordList with single blanks. A trailing * stays attached to its word.
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
  }
  // Every wanted word must occur, in any order. Stop words are passed over, so a search made of
  // nothing else holds for each record, even one with empty Words.
  bool TextSearch(const std::string& search, const std::string& value) const {
    const std::vector<std::string> words = Split(value);
    for (const std::string& wanted : Split(search)) {
      const bool wildcard = wanted.back() == '*';
      const std::string stem = wildcard ? wanted.substr(0, wanted.size() - 1) : wanted;
      int index = 0;
      // Only whole words are looked up as stop words: a stem with a wildcard must be found even if
      // it equals one. Index merely receives the position found and is not used.
      if (!wildcard && FStopWords.Find(stem, index)) continue;
      bool found = false;
      for (const std::string& word : words) {
        // The comparison with 0 applies to whichever branch was chosen: a wildcard compares as
        // many characters as the stem has, a plain word compares whole, both ignoring case.
        found = found || (wildcard ? Compare(word, stem, static_cast<int32_t>(stem.size()), true)
                                   : Compare(word, stem, 0, true)) == 0;
      }
      if (!found) return false;
    }
    return true;
  }

 private:
  const TLocaleCollation& FCollation;
  const TLocaleStringList& FStopWords;
};

// A comparison's outcome from an order (-1, 0, 1).
bool Holds(const std::string& op, int order) {
  if (op == "=") return order == 0;
  if (op == "<>") return order != 0;
  if (op == "<") return order < 0;
  if (op == ">") return order > 0;
  if (op == "<=") return order <= 0;
  // What is left is ">=", the last of the six operators the generator draws.
  return order >= 0;
}

template <typename T, typename U>
int Order(T a, U b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A NULL against a value: = false, <> true, orderings false.
bool NullHolds(const std::string& op, bool bothNull) {
  // "Num = NULL" passes bothNull as true for a NULL record and so selects it; "Num <> NULL"
  // selects the others. Against a real constant bothNull is false, so a NULL record satisfies only
  // <>.
  if (op == "=") return bothNull;
  if (op == "<>") return !bothNull;
  return false;
}

// --- Random filters ----------------------------------------------------------------------------

struct TFilterCase {
  // Text goes to the engine and Selects to the model; the two must state the same condition.
  // Selects copies what it captures, but some also hold the generator's this pointer, so the
  // generator has to live as long as its cases.
  std::string Text;
  std::function<bool(const TRow&)> Selects;
};

class TFilterGenerator {
 public:
  // The options must be those later given to AddFilter, since they change what the same filter
  // text selects.
  TFilterGenerator(std::mt19937& random, const TModel& model, bool caseInsensitive,
                   bool noPartialMatch)
      : FRandom(random),
        FModel(model),
        FCaseInsensitive(caseInsensitive),
        FNoPartialMatch(noPartialMatch) {}

  // Kinds 0 to 10 are leaves, 11 and 12 range pairs, 13 AND, 14 OR and 15 NOT. At depth 0 only the
  // first 13 kinds can be drawn, and each operand gets a smaller depth, which ends the recursion.
  TFilterCase Expression(int depth) {
    const int kind = Pick(depth > 0 ? 16 : 13);
    if (kind == 11 || kind == 12) return RangePair(depth);
    if (kind == 13 || kind == 14) {
      // The operands are drawn in separate statements, so the order of the draws is fixed and a
      // seed reproduces the same filter.
      TFilterCase left = Expression(depth - 1);
      TFilterCase right = Expression(depth - 1);
      const bool isAnd = kind == 13;
      return {"(" + left.Text + (isAnd ? " AND " : " OR ") + right.Text + ")",
              [=](const TRow& row) {
                return isAnd ? left.Selects(row) && right.Selects(row)
                             : left.Selects(row) || right.Selects(row);
              }};
    }
    // NOT simply flips the outcome, as there is no third truth value: "Num > 2" is false for a
    // NULL Num, so "NOT (Num > 2)" selects that record.
    if (kind == 15) {
      TFilterCase operand = Expression(depth - 1);
      return {"NOT (" + operand.Text + ")", [=](const TRow& row) { return !operand.Selects(row); }};
    }
    return Leaf(kind);
  }

 private:
  // A plain remainder of the generator's output, instead of a standard distribution, gives the
  // same draws with every standard library, so a reported seed can be replayed elsewhere.
  int Pick(int n) { return static_cast<int>(FRandom() % static_cast<unsigned>(n)); }
  std::string Op() {
    static const char* kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    return kOps[Pick(6)];
  }
  std::string LowerBoundOp() { return Pick(2) == 0 ? ">" : ">="; }
  std::string UpperBoundOp() { return Pick(2) == 0 ? "<" : "<="; }

  // A lower and an upper bound of one field joined by AND, in either order (the index answers
  // them as one run), now and then with another condition between them in the chain.
  TFilterCase RangePair(int depth) {
    const std::string lowOp = LowerBoundOp();
    const std::string highOp = UpperBoundOp();
    // Bound is called once per operator and draws its constant anew each time. The two bounds
    // share the field but not the value, so a pair such as "Num > 5 AND Num < 0", which selects
    // nothing, also comes up.
    std::function<TFilterCase(const std::string&)> bound;
    switch (Pick(5)) {
      case 0:
        bound = [this](const std::string& op) {
          return NumberComparison("Num", &TRow::Num, {-4, 7}, op);
        };
        break;
      case 1:
        bound = [this](const std::string& op) { return SmallComparison(op); };
        break;
      case 2:
        bound = [this](const std::string& op) { return TextComparison(op); };
        break;
      case 3:
        bound = [this](const std::string& op) { return UpperComparison(op); };
        break;
      default:
        bound = [this](const std::string& op) { return FloatComparison(op); };
        break;
    }
    TFilterCase first = bound(lowOp);
    TFilterCase second = bound(highOp);
    if (Pick(2) == 0) std::swap(first, second);
    // The extra condition is drawn at depth 0, so it may be a leaf or a range pair of its own, but
    // one without a further condition inside. It separates the two bounds in the AND chain, where
    // they are no longer direct neighbours.
    std::optional<TFilterCase> between;
    if (depth > 0 && Pick(3) == 0) between = Expression(0);
    std::string text = "(" + first.Text + " AND ";
    if (between) text += between->Text + " AND ";
    text += second.Text + ")";
    return {text, [=](const TRow& row) {
              return first.Selects(row) && second.Selects(row) &&
                     (!between || between->Selects(row));
            }};
  }
  // Nothing is escaped: no text in kTexts or kWordList contains an apostrophe, and new ones must
  // not either.
  static std::string Quote(const std::string& text) { return "'" + text + "'"; }

  TFilterCase Leaf(int kind) {
    switch (kind) {
      case 0:
        return NumberComparison("Num", &TRow::Num, {-4, 7}, Op());
      case 1:
        return SmallComparison(Op());
      case 2:
        return TextComparison(Op());
      case 3:
        return UpperComparison(Op());
      case 4:
        return FloatComparison(Op());
      case 5:
        return FlagComparison();
      case 6:
        return NumberIn();
      case 7:
        return Between();
      case 8:
        return Like();
      case 9:
        return IsNull();
      default:
        return TextSearch();
    }
  }

  TFilterCase NumberComparison(const std::string& name, std::optional<int32_t> TRow::*field,
                               std::pair<int, int> span, const std::string& op) {
    // One draw in ten compares with NULL, one with 2.5 and one with 3000000000; the other seven
    // take a whole number from the span.
    const int choice = Pick(10);
    if (choice == 0) {
      return {name + " " + op + " NULL",
              [=](const TRow& row) { return NullHolds(op, !(row.*field)); }};
    }
    // Constants the field's type holds only approximately, or not at all.
    const double value = choice == 1   ? 2.5
                         : choice == 2 ? 3000000000.0
                                       : span.first + Pick(span.second - span.first + 1);
    // The special constants are written as fixed text, since the cast to int would turn 2.5 into 2
    // and cannot hold 3000000000. The cast runs only when choice is above 2.
    std::ostringstream text;
    text << name << " " << op << " " << (choice == 2 ? "3000000000" : "")
         << (choice == 1 ? "2.5" : "")
         << (choice > 2 ? std::to_string(static_cast<int>(value)) : "");
    return {text.str(), [=](const TRow& row) {
              // Both sides are compared as doubles, which hold every 32-bit integer exactly: "Num
              // < 2.5" selects 2 but not 3, and "Num < 3000000000" selects each record whose Num
              // is not NULL.
              return row.*field ? Holds(op, Order(static_cast<double>(*(row.*field)), value))
                                : NullHolds(op, false);
            }};
  }

  TFilterCase SmallComparison(const std::string& op) {
    // Stored values run from -2 to 4, so -3 lies just below them and 4 is the highest. 70000 and
    // -70000 do not fit a 16-bit field, and the model widens the field to int to compare them
    // properly.
    static const int kConstants[] = {-3, 0, 2, 4, 70000, -70000};
    const int value = kConstants[Pick(6)];
    return {"Small " + op + " " + std::to_string(value), [=](const TRow& row) {
              return row.Small ? Holds(op, Order(int{*row.Small}, value)) : NullHolds(op, false);
            }};
  }

  // Strings order as text with NULL as the empty text; = and <> under the filter's options.
  bool TextHolds(const std::string& op, const std::optional<std::string>& value,
                 const std::string& constant, int32_t partial, bool ci) const {
    // Equality treats NULL as different from any constant, whereas the orderings below take it as
    // the empty text. Partial and case options count for = and <> only; orderings compare whole
    // strings with case.
    if (op == "=" || op == "<>") {
      if (!value) return op == "<>";
      const bool equal = FModel.Compare(*value, constant, partial, ci) == 0;
      return op == "=" ? equal : !equal;
    }
    return Holds(op, FModel.Compare(value.value_or(""), constant, 0, false));
  }

  TFilterCase TextComparison(const std::string& op) {
    std::string constant = kTexts[Pick(static_cast<int>(kTexts.size()))];
    const bool equality = op == "=" || op == "<>";
    // An ordering against NULL orders NULL as the empty text.
    if (!equality && Pick(8) == 0) {
      return {"Text " + op + " NULL", [=, this](const TRow& row) {
                return Holds(op, FModel.Compare(row.Text.value_or(""), "", 0, false));
              }};
    }
    // "banana" may be cut to "ba" and written as 'ba*'. Normally Partial is then 2 and texts
    // starting with "ba" are equal; with no partial match the star is an ordinary character,
    // Partial stays 0 and none of kTexts equals 'ba*'.
    int32_t partial = 0;
    std::string written = constant;
    if (equality && Pick(3) == 0) {
      constant = constant.substr(0, 1 + Pick(2));
      written = constant + "*";
      if (!FNoPartialMatch) partial = static_cast<int32_t>(constant.size());
    }
    const bool ci = equality && FCaseInsensitive;
    const std::string compared = FNoPartialMatch ? written : constant;
    return {"Text " + op + " " + Quote(written),
            [=, this](const TRow& row) { return TextHolds(op, row.Text, compared, partial, ci); }};
  }

  // The constant is already in upper case and the filter applies UPPER to it once more, which
  // gives the expression a function on both sides. With both sides in upper case the model ignores
  // the case-insensitive option. A NULL stays NULL instead of becoming an empty text.
  TFilterCase UpperComparison(const std::string& op) {
    const std::string constant = FModel.Upper(kTexts[Pick(static_cast<int>(kTexts.size()))]);
    return {"UPPER(Text) " + op + " UPPER(" + Quote(constant) + ")", [=, this](const TRow& row) {
              const std::optional<std::string> upper =
                  row.Text ? std::optional<std::string>(FModel.Upper(*row.Text)) : std::nullopt;
              return TextHolds(op, upper, constant, 0, false);
            }};
  }

  TFilterCase FloatComparison(const std::string& op) {
    const double value = kFloats[Pick(static_cast<int>(kFloats.size()))];
    // Fixed notation writes 1e10 as 10000000000.00; the stream's default format would put an
    // exponent into the filter text.
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << "Flt " << op << " " << value;
    return {text.str(), [=](const TRow& row) {
              return row.Float ? Holds(op, Order(*row.Float, value)) : NullHolds(op, false);
            }};
  }

  TFilterCase FlagComparison() {
    const bool value = Pick(2) == 0;
    const std::string op = Pick(2) == 0 ? "=" : "<>";
    return {"Flag " + op + (value ? " TRUE" : " FALSE"), [=](const TRow& row) {
              // A NULL flag satisfies <> for either constant. Otherwise the outcome is whether
              // equality agrees with the operator: for "Flag <> TRUE" and a false flag both sides
              // are false, so the record is selected.
              if (!row.Flag) return op == "<>";
              return (*row.Flag == value) == (op == "=");
            }};
  }

  TFilterCase NumberIn() {
    const bool negated = Pick(2) == 0;
    std::vector<std::optional<int>> items;
    std::string text = negated ? "Num NOT IN (" : "Num IN (";
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i) {
      const bool null = Pick(6) == 0;
      // The numbers run from -3 to 6, exactly the range RandomRow stores, so a list usually finds
      // records.
      items.push_back(null ? std::nullopt : std::optional<int>(Pick(10) - 3));
      text += (i ? ", " : "") + (null ? std::string("NULL") : std::to_string(*items.back()));
    }
    return {text + ")", [=](const TRow& row) {
              bool found = false;
              for (const auto& item : items) {
                // A NULL in the list matches NULL records. "Num IN (NULL, 2)" therefore selects
                // NULL and 2, while "Num NOT IN (1, 2)" selects NULL records too, because the
                // negation flips the whole outcome.
                found = found || (item ? row.Num && *row.Num == *item : !row.Num);
              }
              return found != negated;
            }};
  }

  TFilterCase Between() {
    const bool negated = Pick(3) == 0;
    const std::string keyword = negated ? " NOT BETWEEN " : " BETWEEN ";
    const int kind = Pick(3);
    if (kind == 0) {
      // A NULL bound orders against no number.
      const int low = Pick(8) - 3;
      // High runs from low - 1 to low + 3, so one range in five is empty and BETWEEN must then
      // select nothing.
      const int high = low + Pick(5) - 1;
      const int nullBound = Pick(6);
      const std::string lowText = nullBound == 0 ? "NULL" : std::to_string(low);
      const std::string highText = nullBound == 1 ? "NULL" : std::to_string(high);
      return {"Num" + keyword + lowText + " AND " + highText, [=](const TRow& row) {
                // With nullBound 0 or 1 one of the bounds is NULL and no record lies within, so
                // NOT BETWEEN selects every live record, including those with a NULL Num.
                const bool within = nullBound > 1 && row.Num && *row.Num >= low && *row.Num <= high;
                return within != negated;
              }};
    }
    if (kind == 1) {
      // The bounds are drawn independently, so low may be above high; the range is then empty.
      const double low = kFloats[Pick(static_cast<int>(kFloats.size()))];
      const double high = kFloats[Pick(static_cast<int>(kFloats.size()))];
      std::ostringstream text;
      text << std::fixed << std::setprecision(2) << "Flt" << keyword << low << " AND " << high;
      return {text.str(), [=](const TRow& row) {
                const bool within = row.Float && *row.Float >= low && *row.Float <= high;
                return within != negated;
              }};
    }
    std::string low = kTexts[Pick(static_cast<int>(kTexts.size()))];
    std::string high = kTexts[Pick(static_cast<int>(kTexts.size()))];
    return {"Text" + keyword + Quote(low) + " AND " + Quote(high), [=, this](const TRow& row) {
              // A NULL text counts as the empty text, which sorts before every constant in kTexts;
              // so it is outside each range and selected by NOT BETWEEN.
              const std::string value = row.Text.value_or("");
              const bool within = FModel.Compare(value, low, 0, false) >= 0 &&
                                  FModel.Compare(value, high, 0, false) <= 0;
              return within != negated;
            }};
  }

  TFilterCase Like() {
    const bool negated = Pick(3) == 0;
    // Up to three characters are kept, fewer when the text is shorter; the length compared later
    // is that of the cut prefix. Unlike equality, LIKE respects case whatever the filter's options
    // are.
    const std::string prefix = kTexts[Pick(static_cast<int>(kTexts.size()))].substr(0, 1 + Pick(3));
    return {std::string("Text") + (negated ? " NOT LIKE " : " LIKE ") + Quote(prefix + "%"),
            [=, this](const TRow& row) {
              const bool like =
                  row.Text && FModel.Compare(*row.Text, prefix, static_cast<int32_t>(prefix.size()),
                                             false) == 0;
              return like != negated;
            }};
  }

  // With IS NULL, negated is false and the record is selected when has_value() is false; with IS
  // NOT NULL both are true. One comparison thus serves both forms.
  TFilterCase IsNull() {
    const bool negated = Pick(2) == 0;
    const std::string suffix = negated ? " IS NOT NULL" : " IS NULL";
    switch (Pick(4)) {
      case 0:
        return {"Num" + suffix, [=](const TRow& row) { return row.Num.has_value() == negated; }};
      case 1:
        return {"Text" + suffix, [=](const TRow& row) { return row.Text.has_value() == negated; }};
      case 2:
        return {"Flt" + suffix, [=](const TRow& row) { return row.Float.has_value() == negated; }};
      default:
        return {"Small" + suffix,
                [=](const TRow& row) { return row.Small.has_value() == negated; }};
    }
  }

  TFilterCase TextSearch() {
    std::string search;
    const int count = 1 + Pick(2);
    for (int i = 0; i < count; ++i) {
      std::string word = kWordList[Pick(static_cast<int>(kWordList.size()))];
      // The cut keeps two letters: "apple" and "apricot" both become "ap*", which finds either
      // word, and "an" becomes "an*", which is no longer looked up as a stop word.
      if (Pick(4) == 0) word = word.substr(0, 2) + "*";
      search += (i ? " " : "") + word;
    }
    const bool negated = Pick(4) == 0;
    return {(negated ? "NOT " : "") + std::string("TEXTSEARCH(") + Quote(search) + " IN Words)",
            [=, this](const TRow& row) { return FModel.TextSearch(search, row.Words) != negated; }};
  }

  // This is the test's own generator, not a copy: each draw here moves the sequence from which the
  // test takes its later options, tables and writes.
  std::mt19937& FRandom;
  const TModel& FModel;
  bool FCaseInsensitive;
  bool FNoPartialMatch;
};

// --- The tables --------------------------------------------------------------------------------

struct TConfig {
  const char* Name;
  int32_t LocaleID;
  uint32_t Seed;
};

class FilterProperty : public testing::TCursorTest, public ::testing::WithParamInterface<TConfig> {
 protected:
  TTableStructure Table(bool indexed) const {
    TTableStructure structure =
        Structure({Field("Num", TYPE_INT32), Field("Small", TYPE_INT16),
                   Field("Text", TYPE_ZSTRING, kTextLength), Field("Flt", TYPE_FLOAT),
                   Field("Flag", TYPE_BOOL), Field("Words", TYPE_ZSTRING, 40)},
                  1024);
    // Both tables get the same fields and the same locale, so the indexes are the only difference
    // between them.
    structure.NewLocaleID = GetParam().LocaleID;
    if (!indexed) return structure;
    // AddIndex fills the slots from 1 on, after the primary index in slot 0. The subscripts 2, 4,
    // 6 and 8 below rely on this order, so an index added in between would put the descending and
    // case-insensitive marks on the wrong ones.
    AddIndex(structure, "ByNum", {kNum});
    AddIndex(structure, "ByNumDown", {kNum});
    structure.IndexDefinitions[2].KeyDescendingFields[0] = true;
    AddIndex(structure, "ByText", {kText, kNum});
    AddIndex(structure, "ByTextCase", {kText});
    structure.IndexDefinitions[4].KeyCaseInsensitive = true;
    AddIndex(structure, "BySmall", {kSmall}, false, icFull);
    AddIndex(structure, "ByFloatDown", {kFloat});
    structure.IndexDefinitions[6].KeyDescendingFields[0] = true;
    AddIndex(structure, "ByFlag", {kFlag});
    AddIndex(structure, "ByTextCaseDown", {kText});
    structure.IndexDefinitions[8].KeyCaseInsensitive = true;
    structure.IndexDefinitions[8].KeyDescendingFields[0] = true;
    // The full-text index has a fixed slot of its own and is switched on by naming its field there
    // instead of through AddIndex.
    structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = kWords;
    return structure;
  }

  TRow RandomRow(std::mt19937& random) const {
    // About one value in six is NULL. The others come from small ranges, so 300 records hold many
    // duplicates and index keys repeat.
    const auto maybe = [&] { return random() % 6 != 0; };
    TRow row;
    if (maybe()) row.Num = static_cast<int32_t>(random() % 10) - 3;
    if (maybe()) row.Small = static_cast<int16_t>(random() % 7) - 2;
    if (maybe()) row.Text = kTexts[random() % kTexts.size()];
    if (maybe()) row.Float = kFloats[random() % kFloats.size()];
    if (maybe()) row.Flag = random() % 2 == 0;
    const int words = static_cast<int>(random() % 4);
    for (int i = 0; i < words; ++i) {
      // At most three words are joined; the longest result, "apricot" three times, has 23
      // characters and fits the field's 40.
      row.Words += (i ? " " : "") + kWordList[random() % kWordList.size()];
    }
    return row;
  }

  std::vector<uint8_t> Record(TDataCursor& cursor, const TRow& row) const {
    std::vector<uint8_t> record = testing::EmptyRecord(cursor);
    // Eight bytes hold the widest value written here, the double; the smaller types use only the
    // front of the buffer. Fields that are NULL in the row are skipped and stay as EmptyRecord
    // left them.
    uint8_t value[8];
    if (row.Num) {
      PutInt32(value, *row.Num);
      cursor.PutField(kNum, record.data(), value);
    }
    if (row.Small) {
      // The cast keeps the bits, so -2 is stored as the same two bytes as the signed value.
      PutUInt16(value, static_cast<uint16_t>(*row.Small));
      cursor.PutField(kSmall, record.data(), value);
    }
    if (row.Text) testing::PutText(cursor, record, kText, *row.Text);
    if (row.Float) {
      PutFloat64(value, *row.Float);
      cursor.PutField(kFloat, record.data(), value);
    }
    if (row.Flag) {
      PutUInt16(value, *row.Flag ? 1 : 0);
      cursor.PutField(kFlag, record.data(), value);
    }
    if (!row.Words.empty()) testing::PutText(cursor, record, kWords, row.Words);
    return record;
  }

  // The physical numbers of the records the model says the filters select.
  static std::vector<int32_t> Expected(const std::vector<TRow>& rows,
                                       const std::vector<TFilterCase>& filters) {
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].Live) continue;
      bool selected = true;
      // Several filters on one cursor combine as AND: a record must satisfy each of them.
      for (const TFilterCase& filter : filters) selected = selected && filter.Selects(rows[i]);
      if (selected) numbers.push_back(static_cast<int32_t>(i + 1));
    }
    return numbers;
  }

  static std::vector<int32_t> Selected(TDataCursor& cursor) {
    std::vector<int32_t> numbers;
    // The bitmap is walked from 0 upward and N becomes the next selected record number, so the
    // list is ascending, as Expected builds it, and the two compare directly.
    for (int32_t n = 0; cursor.FFilterBitmap.NextBitSet(n);) numbers.push_back(n);
    // The count is checked apart from the numbers, so a wrong count is reported even when the set
    // itself is right.
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<int32_t>(numbers.size()));
    return numbers;
  }

  // Writes through a filtered cursor: a record of its set (Target, a physical number) is
  // changed or deleted, or a record is added; the model follows.
  void RandomWrite(std::mt19937& random, TDataCursor& cursor, std::vector<TRow>& rows,
                   uint32_t choice, int32_t target) {
    // An empty set leaves no record to change or delete, so target 0 turns any choice into an
    // append.
    if (choice == 0 || target == 0) {
      const TRow row = RandomRow(random);
      std::vector<uint8_t> image = Record(cursor, row);
      cursor.AppendRecord(image.data(), true);
      // The append leaves the record's number in the image, and the model follows it, whether it
      // is a new number or one already in the vector. Assigning the whole row also sets Live
      // again.
      const int32_t number = TDataCursor::GetRecordNo(image.data());
      if (number > static_cast<int32_t>(rows.size())) rows.resize(number);
      rows[number - 1] = row;
      return;
    }
    // Target is a physical number, so the cursor goes to physical order before it is positioned.
    cursor.SetIndexPos(PHYSICAL_INDEX_POS);
    cursor.GotoPhysicalRecordNumber(target);
    cursor.RefreshCurrentRecord(0);
    std::vector<uint8_t> record = testing::EmptyRecord(cursor);
    // Only a change asks for the record's lock while reading; a delete takes the lock itself. A
    // failed assertion leaves just this function, and the caller's comparisons still run.
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), choice == 2), 0);
    ASSERT_EQ(TDataCursor::GetRecordNo(record.data()), target);
    if (choice == 1) {
      cursor.DeleteRecord(record.data(), true);
      rows[target - 1].Live = false;
      return;
    }
    const TRow row = RandomRow(random);
    // The image is built from an empty record, so a field that is NULL in the new row loses its
    // old value as well.
    std::vector<uint8_t> image = Record(cursor, row);
    // The header (number, ID, hash) says which record is posted.
    constexpr size_t kHeaderSize = 25;
    std::memcpy(image.data(), record.data(), kHeaderSize);
    cursor.ModifyRecord(image.data(), true, true);
    rows[target - 1] = row;
  }
};

TEST_P(FilterProperty, IndexesNeverChangeWhatAFilterSelects) {
  const char* roundsText = std::getenv("NORVIK_FILTER_PROPERTY_ROUNDS");
  // An unset variable, text that is no number, zero and negative values all give one round.
  const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 1;
  for (int round = 0; round < rounds; ++round) {
    // The configurations' seeds differ by less than 7919, so at ordinary round counts no two of
    // them run the same seed.
    const uint32_t seed = GetParam().Seed + static_cast<uint32_t>(round) * 7919;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string suffix = std::to_string(round);
    Create("A" + suffix, Table(true));
    Create("B" + suffix, Table(false));
    std::unique_ptr<TDataCursor> indexed(NewCursor("A" + suffix));
    std::unique_ptr<TDataCursor> plain(NewCursor("B" + suffix));
    indexed->OpenCursor();
    plain->OpenCursor();
    std::vector<TRow> rows;
    for (int i = 0; i < 300; ++i) {
      rows.push_back(RandomRow(random));
      // Both tables receive the same rows in the same order, so one model row describes physical
      // record i + 1 in each. The image is built anew for each cursor because an append writes
      // into it.
      for (TDataCursor* cursor : {indexed.get(), plain.get()}) {
        std::vector<uint8_t> record = Record(*cursor, rows.back());
        cursor->AppendRecord(record.data(), false);
      }
    }
    TModel model(GetParam().LocaleID, indexed->GetTextStopWords());
    for (int trial = 0; trial < 40; ++trial) {
      const bool caseInsensitive = random() % 4 == 0;
      const bool noPartialMatch = random() % 8 == 0;
      TFilterGenerator generator(random, model, caseInsensitive, noPartialMatch);
      std::vector<TFilterCase> filters = {generator.Expression(static_cast<int>(random() % 4))};
      if (random() % 4 == 0) filters.push_back(generator.Expression(1));
      // Slots 0 to 8 are the primary index and the eight added ones; one time in five the walk is
      // in physical order instead. The active index must not influence what is selected.
      const uint8_t slot = static_cast<uint8_t>(random() % 9);
      indexed->SetIndexPos(random() % 5 == 0 ? PHYSICAL_INDEX_POS : slot);
      for (TDataCursor* cursor : {indexed.get(), plain.get()}) {
        for (size_t i = 0; i < filters.size(); ++i) {
          // Each filter is activated before the next one is added, and UseExisting is set only
          // from the second on, when a first one is already active.
          TFilter* filter = cursor->AddFilter(nullptr, filters[i].Text, nullptr, nullptr,
                                              {.FreeTokens = true,
                                               .UseExisting = i > 0,
                                               .CalculateCosts = true,
                                               .CaseInsensitive = caseInsensitive,
                                               .NoPartialMatch = noPartialMatch});
          cursor->ActivateFilter(filter);
        }
      }
      std::string trace = filters[0].Text + (filters.size() > 1 ? " ; " + filters[1].Text : "");
      SCOPED_TRACE(trace + (caseInsensitive ? " [case-insensitive]" : "") +
                   (noPartialMatch ? " [no partial match]" : ""));
      const std::vector<int32_t> expected = Expected(rows, filters);
      // The table without extra indexes is checked first: a failure here means that the model and
      // evaluation by record disagree, while one only in the next line points to the use of
      // indexes.
      ASSERT_EQ(Selected(*plain), expected);
      ASSERT_EQ(Selected(*indexed), expected);
      // Writes through both filtered cursors keep their sets current.
      if (trial % 5 == 0) {
        // Each table's writes are followed in its own copy of the model. Only rows lives on into
        // later trials, where it is compared with both tables again, so both must have given the
        // same numbers to appended records.
        std::vector<TRow> plainRows = rows;
        for (int write = 0; write < 4; ++write) {
          // The set is read again before each write, since the previous write may have moved
          // records into or out of it.
          const std::vector<int32_t> set = Selected(*plain);
          const uint32_t choice = static_cast<uint32_t>(random() % 3);
          const int32_t target = set.empty() ? 0 : set[random() % set.size()];
          const uint32_t rowSeed = static_cast<uint32_t>(random());
          // Two generators with one seed give both tables the same new row, and the main sequence
          // advances by the same amount however many draws that row takes.
          std::mt19937 first(rowSeed);
          std::mt19937 second(rowSeed);
          RandomWrite(first, *indexed, rows, choice, target);
          RandomWrite(second, *plain, plainRows, choice, target);
          ASSERT_EQ(Selected(*plain), Expected(plainRows, filters));
          ASSERT_EQ(Selected(*indexed), Expected(rows, filters));
        }
      }
      // Called with nullptr, this clears the one or two filters of the trial, so the next starts
      // without any.
      indexed->DropFilter(nullptr);
      plain->DropFilter(nullptr);
    }
  }
}

// Byte order and a locale's collation each run with two seeds. The names become part of the test
// names and so have to differ and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(Tables, FilterProperty,
                         ::testing::Values(TConfig{"Bytes", 0, 1}, TConfig{"Bytes2", 0, 77},
                                           TConfig{"Locale", 0x0409, 5},
                                           TConfig{"Locale2", 0x0409, 99}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace norvik
