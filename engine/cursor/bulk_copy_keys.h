// TBulkCopyKeys: the keys of every index of a rebuild's work table, gathered while the record
// copy loop appends its records in bulk (TDataCursor::BulkAppendRecord) and built into the
// indexes bottom-up once the copy is done (TDataCursor::BulkBuildIndexes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace norvik {

struct TBulkCopyKeys {
  // The most memory the gathered keys of one copy may take; a larger table is copied with its
  // indexes kept record by record.
  static constexpr size_t MAX_BYTES = size_t{256} << 20;

  // One entry per index slot from 0 to the index count of the table the keys are made for.
  struct TSlot {
    TIndexDefinition Definition;
    std::array<const TFieldDefinition*, MAX_NUM_FLDSINKEY> KeyFields{};
    TDataCursor::TBulkIndexKeys Keys;
  };
  std::vector<TSlot> Slots;

  // The key descriptions of every index of the open table of Cursor, with room for Records
  // records; false (nothing prepared) when their keys would take more than MAX_BYTES.
  bool Prepare(TDataCursor& cursor, int32_t records);
  // The bytes of the keys gathered so far.
  size_t GatheredBytes() const;
};

}  // namespace norvik
