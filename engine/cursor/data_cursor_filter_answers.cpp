// The records of one comparison, IN, BETWEEN or text search of a filter, found through the keys
// of an index instead of the records (filter_predicate.h says which nodes qualify).
//
// A comparison of a field with a constant holds for the NULL keys or for none of them, which
// the evaluator itself says of a NULL value; among the other keys it holds for one run of the
// index (filter_key_range.h), which the key walk collects. <> is the complement of = (minus
// the NaN values of FLOAT and TIMESTAMP fields, for which no comparison holds); NOT IN, NOT
// BETWEEN and a text search compared with FALSE are the complements of their positive forms,
// exactly as the evaluator negates them. So the records found are exactly those for which the
// evaluator finds the node true.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_key_range.h"
#include "engine/cursor/filter_predicate.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/expr/exp_value.h"
#include "engine/library/key_forms.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/native_types.h"

namespace norvik {

namespace {

class TPredicateAnswer {
 public:
  TPredicateAnswer(TDataCursor& cursor, const TIndexedPredicate& predicate)
      : FCursor(cursor), FPredicate(predicate) {
    FNullValue.FDataType = predicate.Value->FDataType;
    FNullValue.FIsNull = true;
    FNullValue.ResizeValueBuffer(MIN_VALUE_BUFFER_SIZE);
  }

  // Candidates := those for which the predicate holds.
  void Narrow(TDataBitmap& candidates) {
    FBitCount = candidates.GetBitCount();
    TDataBitmap found = Bitmap();
    const TExpOperator op = FPredicate.Operator;
    switch (FPredicate.Kind) {
      case TIndexedPredicate::ipCompare:
        if (op == eoNE) {
          Comparison(eoEQ, *FPredicate.Constants[0], found);
          if (FDoubles) AddNaNs(found);
          Remove(candidates, found);
          return;
        }
        Comparison(op, *FPredicate.Constants[0], found);
        break;
      case TIndexedPredicate::ipIn:
        for (const TExpToken* item : FPredicate.Constants) {
          TDataBitmap equal = Bitmap();
          Comparison(eoEQ, *item, equal);
          found.OrBits(equal);
        }
        if (op == eoNOTIN) {
          Remove(candidates, found);
          return;
        }
        break;
      case TIndexedPredicate::ipBetween: {
        Between(eoGE, *FPredicate.Constants[0], eoLE, *FPredicate.Constants[1], found);
        if (op == eoNOTBETWEEN) {
          Remove(candidates, found);
          return;
        }
        break;
      }
      case TIndexedPredicate::ipRange:
        Between(FPredicate.LowOperator, *FPredicate.Constants[0], FPredicate.HighOperator,
                *FPredicate.Constants[1], found);
        break;
      case TIndexedPredicate::ipTextSearch:
        // No word to look for: the search holds for every record.
        if (!SearchedWords(found)) {
          if (op == eoNE) candidates.ClearBits();
          return;
        }
        if (op == eoNE) {
          Remove(candidates, found);
          return;
        }
        break;
    }
    candidates.AndBits(found);
  }

  // The number of records for which the predicate holds, where the lower-key counts give it
  // exactly (see TDataCursor::GetExactOptimizationCount).
  bool ExactCount(int32_t& count) {
    const TExpOperator op = FPredicate.Operator;
    if (FCursor.FNoKeyStatistics || FDoubles || FPredicate.Field->DataType == TYPE_BOOL)
      return false;
    if (FPredicate.Kind == TIndexedPredicate::ipRange ||
        (FPredicate.Kind == TIndexedPredicate::ipBetween && op == eoBETWEEN)) {
      count = static_cast<int32_t>(std::clamp<int64_t>(RangeCount(), 0, INT32_MAX));
      return true;
    }
    if (FPredicate.Kind != TIndexedPredicate::ipCompare || op == eoNE) return false;
    const TExpToken& constant = *FPredicate.Constants[0];
    int64_t total = 0;
    TFieldValueRange range = NewRange();
    if (ValueRun(op, constant, range)) {
      if (!range.Exact()) return false;
      total += FCursor.CountIndexedRecords(range);
    }
    if (NullHolds(op, constant)) {
      TFieldValueRange nulls = NewRange();
      nulls.SetBounds(TValueBound::Null(true), TValueBound::Null(true));
      total += FCursor.CountIndexedRecords(nulls);
    }
    count = static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
    return true;
  }

  // The estimated number of records for which the predicate holds.
  int32_t Count() {
    const int64_t total = FCursor.GetTotalRecordCount();
    int64_t count = 0;
    const TExpOperator op = FPredicate.Operator;
    switch (FPredicate.Kind) {
      case TIndexedPredicate::ipCompare:
        count = op == eoNE ? total - ComparisonCount(eoEQ, *FPredicate.Constants[0])
                           : ComparisonCount(op, *FPredicate.Constants[0]);
        break;
      case TIndexedPredicate::ipIn:
        for (const TExpToken* item : FPredicate.Constants) count += ComparisonCount(eoEQ, *item);
        if (op == eoNOTIN) count = total - count;
        break;
      case TIndexedPredicate::ipBetween:
        count = std::min(ComparisonCount(eoGE, *FPredicate.Constants[0]),
                         ComparisonCount(eoLE, *FPredicate.Constants[1]));
        if (op == eoNOTBETWEEN) count = total - count;
        break;
      case TIndexedPredicate::ipRange:
        count = RangeCount();
        break;
      case TIndexedPredicate::ipTextSearch:
        count = SearchCount();
        if (op == eoNE) count = total - count;
        break;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
  }

 private:
  TDataBitmap Bitmap() const {
    TDataBitmap bitmap;
    bitmap.SetBitCount(FBitCount);
    return bitmap;
  }

  // Candidates := those not in Found.
  static void Remove(TDataBitmap& candidates, TDataBitmap& found) {
    found.AndBits(candidates);
    candidates.XorBits(found);
  }

  // Bits |= the records of a run.
  void AddRun(const TKeyRange& range, TDataBitmap& bits) {
    TDataBitmap run = Bitmap();
    FCursor.NavigateIndexedRecords(range, run);
    bits.OrBits(run);
  }

  TFieldValueRange NewRange() const {
    return TFieldValueRange(FCursor, FPredicate.CompareCaseInsensitive);
  }

  bool NullHolds(TExpOperator op, const TExpToken& constant) const {
    return ComparisonHolds(FPredicate, op, FNullValue, constant, FCursor.FLocaleID);
  }

  // The run of the values (not NULL) for which `value op constant` holds; false when there
  // are none.
  bool ValueRun(TExpOperator op, const TExpToken& constant, TFieldValueRange& range) const {
    const bool isString = range.IsString();
    std::string value;
    if (constant.FIsNull) {
      // Only strings still order against NULL: as the empty text.
      if (!isString || op == eoEQ) return false;
    } else if (isString) {
      value = std::string(TokenText(constant));
    } else {
      value = range.IndexedValue(constant.GetValue());
    }
    if (isString && FPredicate.PartialLength > 0) {
      range.SetPrefix(value, FPredicate.PartialLength);
      return true;
    }
    if (FPredicate.Field->DataType == TYPE_BOOL) {
      // By truth: FALSE is the value 0, TRUE every other.
      const uint8_t zero[2] = {0, 0};
      const std::string falseValue = range.IndexedValue(zero);
      if (TokenTruth(constant)) {
        range.SetBounds(TValueBound::Of(falseValue, false), range.HighestValue());
      } else {
        range.SetBounds(TValueBound::Of(falseValue, true), TValueBound::Of(falseValue, true));
      }
      return true;
    }
    switch (op) {
      case eoEQ:
        range.SetBounds(TValueBound::Of(value, true), TValueBound::Of(value, true));
        break;
      case eoGT:
        range.SetBounds(TValueBound::Of(value, false), range.HighestValue());
        break;
      case eoGE:
        range.SetBounds(TValueBound::Of(value, true), range.HighestValue());
        break;
      case eoLT:
        range.SetBounds(range.LowestValue(), TValueBound::Of(value, false));
        break;
      default:  // eoLE
        range.SetBounds(range.LowestValue(), TValueBound::Of(value, true));
        break;
    }
    return true;
  }

  void Comparison(TExpOperator op, const TExpToken& constant, TDataBitmap& bits) {
    TFieldValueRange range = NewRange();
    const bool values = ValueRun(op, constant, range);
    if (values) FCursor.NavigateIndexedRecords(range, bits);
    if (NullHolds(op, constant)) {
      TFieldValueRange nulls = NewRange();
      nulls.SetBounds(TValueBound::Null(true), TValueBound::Null(true));
      if (values) {
        AddRun(nulls, bits);
      } else {
        FCursor.NavigateIndexedRecords(nulls, bits);
      }
    }
  }

  // Bits := the records of `F LowOp Low AND F HighOp High` (LowOp > or >=, HighOp < or <=).
  // Values and NULLs never share a key, so that is the values of both value runs and the NULLs
  // when both comparisons hold for NULL. Two plain value runs meet in the one run from the low
  // bound to the high bound, which one walk collects; anything else (prefix runs, truth values,
  // a NaN bound) intersects the two comparisons' records.
  void Between(TExpOperator lowOp, const TExpToken& low, TExpOperator highOp, const TExpToken& high,
               TDataBitmap& bits) {
    TFieldValueRange from = NewRange();
    TFieldValueRange to = NewRange();
    const bool fromValues = ValueRun(lowOp, low, from);
    const bool toValues = ValueRun(highOp, high, to);
    if (fromValues && toValues && !SingleRun(from, to, low, high)) {
      Comparison(lowOp, low, bits);
      TDataBitmap below = Bitmap();
      Comparison(highOp, high, below);
      bits.AndBits(below);
      return;
    }
    if (fromValues && toValues) {
      from.SetBounds(from.LowBound(), to.HighBound());
      FCursor.NavigateIndexedRecords(from, bits);
    }
    if (NullHolds(lowOp, low) && NullHolds(highOp, high)) {
      TFieldValueRange nulls = NewRange();
      nulls.SetBounds(TValueBound::Null(true), TValueBound::Null(true));
      AddRun(nulls, bits);
    }
  }

  // Whether the runs of the lower bound (From) and of the upper bound (To) meet exactly in the
  // one run from From's low bound to To's high bound: both are plain runs of values between the
  // lowest and the highest value.
  bool SingleRun(const TFieldValueRange& from, const TFieldValueRange& to, const TExpToken& low,
                 const TExpToken& high) const {
    if (from.IsPrefix() || to.IsPrefix() || FPredicate.Field->DataType == TYPE_BOOL) return false;
    if (!FDoubles) return true;
    const auto number = [](const TExpToken& constant) {
      double value = 0;
      std::memcpy(&value, constant.GetValue(), sizeof value);
      return value;
    };
    return !low.FIsNull && !high.FIsNull && !std::isnan(number(low)) && !std::isnan(number(high));
  }

  // The records of a range or BETWEEN as Between finds them: the keys of the one run and the
  // NULL keys when both bounds hold for NULL; otherwise the smaller of the two comparisons'
  // counts.
  int64_t RangeCount() {
    const TExpToken& low = *FPredicate.Constants[0];
    const TExpToken& high = *FPredicate.Constants[1];
    const bool between = FPredicate.Kind == TIndexedPredicate::ipBetween;
    const TExpOperator lowOp = between ? eoGE : FPredicate.LowOperator;
    const TExpOperator highOp = between ? eoLE : FPredicate.HighOperator;
    TFieldValueRange from = NewRange();
    TFieldValueRange to = NewRange();
    const bool fromValues = ValueRun(lowOp, low, from);
    const bool toValues = ValueRun(highOp, high, to);
    if (fromValues && toValues && !SingleRun(from, to, low, high)) {
      return std::min(ComparisonCount(lowOp, low), ComparisonCount(highOp, high));
    }
    int64_t count = 0;
    if (fromValues && toValues) {
      from.SetBounds(from.LowBound(), to.HighBound());
      count += FCursor.CountIndexedRecords(from);
    }
    if (NullHolds(lowOp, low) && NullHolds(highOp, high)) {
      TFieldValueRange nulls = NewRange();
      nulls.SetBounds(TValueBound::Null(true), TValueBound::Null(true));
      count += FCursor.CountIndexedRecords(nulls);
    }
    return count;
  }

  int64_t ComparisonCount(TExpOperator op, const TExpToken& constant) {
    int64_t count = 0;
    TFieldValueRange range = NewRange();
    if (ValueRun(op, constant, range)) count += FCursor.CountIndexedRecords(range);
    if (NullHolds(op, constant)) {
      TFieldValueRange nulls = NewRange();
      nulls.SetBounds(TValueBound::Null(true), TValueBound::Null(true));
      count += FCursor.CountIndexedRecords(nulls);
    }
    return count;
  }

  // Keys of FLOAT and TIMESTAMP fields below minus and above plus infinity: NaN values.
  void AddNaNs(TDataBitmap& bits) {
    TFieldValueRange low = NewRange();
    TValueBound lowest = low.LowestValue();
    lowest.Inclusive = false;
    low.SetBounds(TValueBound::Null(false), lowest);
    AddRun(low, bits);
    TFieldValueRange high = NewRange();
    TValueBound highest = high.HighestValue();
    highest.Inclusive = false;
    high.SetBounds(highest, TValueBound::Open());
    AddRun(high, bits);
  }

  // The words a record must hold: stop words are not looked for, wildcards always are.
  std::vector<std::pair<std::string, bool>> RequiredWords() const {
    std::vector<std::pair<std::string, bool>> words;
    const TLocaleStringList& stopWords = FCursor.GetTextStopWords();
    for (const std::string& word : FPredicate.Words) {
      const bool wildcard = !word.empty() && word.back() == '*';
      int index = 0;
      if (wildcard) {
        words.emplace_back(word.substr(0, word.size() - 1), true);
      } else if (!stopWords.Find(word, index)) {
        words.emplace_back(word, false);
      }
    }
    return words;
  }

  // Bits := the records that hold every search word; false when there is none to look for.
  bool SearchedWords(TDataBitmap& bits) {
    bool first = true;
    for (const auto& [word, prefix] : RequiredWords()) {
      const TTextWordRange range(FCursor, FPredicate.Field->FieldNum, word, prefix);
      if (first) {
        FCursor.NavigateIndexedRecords(range, bits);
        first = false;
      } else {
        TDataBitmap holding = Bitmap();
        FCursor.NavigateIndexedRecords(range, holding);
        bits.AndBits(holding);
      }
    }
    return !first;
  }

  int64_t SearchCount() {
    int64_t count = FCursor.GetTotalRecordCount();
    for (const auto& [word, prefix] : RequiredWords()) {
      const TTextWordRange range(FCursor, FPredicate.Field->FieldNum, word, prefix);
      count = std::min<int64_t>(count, FCursor.CountIndexedRecords(range));
    }
    return count;
  }

  TDataCursor& FCursor;
  const TIndexedPredicate& FPredicate;
  TExpToken FNullValue;
  int32_t FBitCount = 0;
  bool FDoubles =
      FPredicate.Field->DataType == TYPE_FLOAT || FPredicate.Field->DataType == TYPE_TIMESTAMP;
};

}  // namespace

void TDataCursor::BuildIndexedBitmap(const TIndexedPredicate& predicate, TDataBitmap& bitmap) {
  TPredicateAnswer(*this, predicate).Narrow(bitmap);
}

int32_t TDataCursor::GetOptimizationCount(const TIndexedPredicate& predicate) {
  return TPredicateAnswer(*this, predicate).Count();
}

bool TDataCursor::GetExactOptimizationCount(const TIndexedPredicate& predicate, int32_t& count) {
  return TPredicateAnswer(*this, predicate).ExactCount(count);
}

bool TDataCursor::CountFilterThroughIndex(TExpToken* nextToken, int32_t& count) {
  TIndexedPredicate predicate;
  if (!nextToken || !AnalyseIndexedPredicate(*this, nextToken, predicate) ||
      predicate.Kind == TIndexedPredicate::ipTextSearch)
    return false;
  TCursorReadScope scope(*this);
  TIndexSlotScope slot(*this);
  return ChangeToIndexForFields(predicate.Field->FieldNum, predicate.IndexCaseInsensitive, false) &&
         GetExactOptimizationCount(predicate, count);
}

}  // namespace norvik
