// An IN (SELECT ...) condition on a column that leads an index of a one-table SELECT, answered
// through that index: the sub-select is complete before the row loop starts, so its counted
// values (sub_select_values.h) become an IN list filter of the master cursor, which the cursor
// answers by one key run per value without reading a record. The row loop then walks only the
// records holding one of the values (in the order it walks them anyway) instead of reading
// every record and probing the values for each.
//
// The condition stays the per-row test (ProbeScanIn), so the filter only has to hold every
// record the test keeps; it holds exactly those: the values have the column's own type, equal
// keys of an integer type are equal values, and NULL, which a sub-select may hold, is looked
// for among the NULL keys, as NULL = NULL holds in the dialect. Where the index would not pay
// (many values, or values that cover much of the table) the loop reads every record as
// before.
#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/data_filter.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_kinds.h"
#include "engine/sql/sub_select_values.h"

namespace norvik {

namespace {

// More values than this are tested per row: the list would cost more to build and walk than
// it saves.
constexpr size_t kMaxKeys = 4096;
// The index pays while the values are at most this share of the table's records, and the
// records they select (by the index's counts) at most half of them.
constexpr int64_t kRecordsPerKey = 4;

// A constant of the column's type (an integer-valued type of Size bytes) holding Key.
TExpToken* KeyConstant(const TExpToken& Column, int32_t Size, int64_t Key) {
  auto* constant = new TExpToken();
  constant->FTokenType = etCONST;
  constant->FDataType = Column.FDataType;
  constant->FSubType = Column.FSubType;
  constant->FLine = Column.FLine;
  constant->FColumn = Column.FColumn;
  constant->FSourceObject = Column.FSourceObject;
  constant->SetDataSize(Size);
  switch (Size) {
    case 2:
      if (Column.FDataType == TYPE_UINT16)
        StoreNative(constant->GetValue(), static_cast<uint16_t>(Key));
      else
        StoreNative(constant->GetValue(), static_cast<int16_t>(Key));
      break;
    case 8:
      StoreNative(constant->GetValue(), Key);
      break;
    default:
      StoreNative(constant->GetValue(), static_cast<int32_t>(Key));
      break;
  }
  return constant;
}

}  // namespace

void TDataQuery::PlaceScanInKeyFilter() {
  if (FQueryType != SELECT_STATEMENT || FInPlaceResult || FSourceTables.size() != 1 ||
      !FHasScanExpressions || GetGeneratePlan() || !ReadScanInShape())
    return;
  TSourceTable& master = *GetMasterSourceTable();
  TDataCursor& cursor = *master.FDataCursor;
  if (cursor.GetIsRemote()) return;
  TExpToken* tree = FScanExpressionTokens.get();
  const TSubSelectValues* values = FScanInQuery->CountedSubSelectValues(tree);
  if (!values) return;
  const size_t keys = values->DistinctKeys() + (values->HoldsNull() ? 1 : 0);
  const int64_t records = cursor.GetTotalRecordCount();
  // No value selects no record; the per-row test finds that quickly enough.
  if (keys == 0 || keys > kMaxKeys || static_cast<int64_t>(keys) * kRecordsPerKey > records) return;
  const TExpToken& column = *tree->GetArgumentExpToken(0);
  TExpTree in(new TExpToken());
  in->FTokenType = etEXTBINARY;
  in->FTokenOperator = eoIN;
  in->FDataType = TYPE_BOOL;
  in->FLine = tree->FLine;
  in->FColumn = tree->FColumn;
  in->FSourceObject = tree->FSourceObject;
  const auto add = [&](TExpToken* argument) {
    argument->FUpperExpToken = in.get();
    in->AddArgumentExpToken(argument);
  };
  add(CopyExpressionTokens(&column));
  for (const int64_t key : values->SortedKeys()) add(KeyConstant(column, FScanInSize, key));
  if (values->HoldsNull()) {
    TExpToken* null = KeyConstant(column, FScanInSize, 0);
    null->FIsNull = true;
    add(null);
  }
  TExpTree prepared = BuildNextFilterExpression(in.get(), this, EvaluateExpressionFieldData,
                                                FLocaleID, false, true, CustomFunctions());
  TFilter* filter = PlaceWhereFilter(std::move(prepared), master);
  if (filter->FOptimizeLevel != olFull ||
      int64_t{filter->FFilterTokens->FOptimizeCount} * 2 > records) {
    cursor.DropFilter(filter, true);
    return;
  }
  ActivateWhereFilter(filter, master);
}

}  // namespace norvik
