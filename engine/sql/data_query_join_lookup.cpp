// Joins answered from a lookup of the target's rows (join_lookup.h): made at the first driving
// row of an execution, before any filter of the join exists, then probed with the driving
// side's value for every driving row. A value that does not compare with the column by its
// integer (a conversion that did not keep it) is left to the join filter, which then serves
// that driving row as it always does. An execution that writes a plan keeps the filters, whose
// lines the plan reports.
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_filter_prep.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_lookup.h"
#include "engine/sql/lookup_key.h"
#include "engine/sql/source_table.h"

namespace norvik {

bool TDataQuery::SeekJoinLookup(TJoin& Join) {
  TSourceTable& target = *Join.FTargetTable;
  target.FActiveLookup = nullptr;
  if (!Join.FLookupTried) {
    Join.FLookupTried = true;
    if (!GetGeneratePlan() && !Join.FJoinFilterHandle && TJoinLookup::Suits(Join))
      Join.FLookup = TJoinLookup::Build(*target.FDataCursor, *Join.GetJoinTokens()->FRightExpToken,
                                        target.FCurRecordBuffer.size());
  }
  if (!Join.FLookup) return false;
  TExpToken* column = Join.GetJoinTokens()->FRightExpToken;
  TExpToken* value = Join.GetJoinTokens()->FLeftExpToken;
  EvaluateExpressionToken(value, nullptr, this, EvaluateExpressionFieldData, FLocaleID,
                          CustomFunctions());
  int64_t key = 0;
  if (value->FIsNull) {
    Join.FLookup->Seek(true, 0);
  } else if (ReadLookupKey(*value, column->FDataType, key)) {
    Join.FLookup->Seek(false, key);
  } else {
    // The filter would compare the value converted to the column's type.
    const TExpTree converted = EvaluateConstant(
        column, value, nullptr, this, EvaluateExpressionFieldData, FLocaleID, CustomFunctions());
    if (converted->FIsNull)
      Join.FLookup->Seek(true, 0);
    else if (ReadLookupKey(*converted, column->FDataType, key))
      Join.FLookup->Seek(false, key);
    else
      return false;
  }
  target.FActiveLookup = Join.FLookup.get();
  return true;
}

}  // namespace norvik
