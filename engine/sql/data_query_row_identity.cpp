// Rows of a result are told apart by their bytes (their record hash, the DISTINCT executor's
// byte set): values that compare equal are first given the same bytes.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/sql/data_query.h"

namespace norvik {

void TDataQuery::NormaliseRowValues(uint8_t* RecordBuffer) {
  if (!FZeroSignOffsetsNoted) {
    FZeroSignOffsetsNoted = true;
    TDataCursor& result = *FResultTable;
    for (uint16_t number = 1; number <= result.GetPhysicalFieldCount(); ++number) {
      const TFieldDefinition* field = result.GetPhysicalFieldDefinition(number);
      if (!field || field->ExpressionField || field->DataSize != 8) continue;
      if (field->DataType == TYPE_FLOAT || field->DataType == TYPE_TIMESTAMP)
        FZeroSignOffsets.push_back(field->Offset);
    }
  }
  for (const uint32_t offset : FZeroSignOffsets) {
    uint8_t* field = RecordBuffer + offset;
    // -0.0 == 0.0: the zero is stored positive.
    if (field[0] == 1 && GetFloat64(field + 1) == 0.0) PutFloat64(field + 1, 0.0);
  }
}

}  // namespace norvik
