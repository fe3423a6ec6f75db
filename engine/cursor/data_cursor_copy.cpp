// What copies of a table take from the cursor (table_copy.h): the structure of the open table
// for a copy, and one BLOB value copied into a new record.

#include <algorithm>
#include <vector>

#include "engine/cursor/bulk_copy_keys.h"
#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

void TDataCursor::CopyBlobValue(uint16_t sourceField, uint8_t* sourceRecord, TDataCursor& newCursor,
                                uint16_t newField, uint8_t* newRecord) {
  int32_t size = 0;
  OpenBlob(sourceField, sourceRecord, BLOB_OPENREADONLY, false, true, size);
  int32_t newSize = 0;
  newCursor.OpenBlob(newField, newRecord, BLOB_OPENREADWRITE, false, true, newSize);
  if (size <= 0) return;
  std::vector<uint8_t> value(static_cast<size_t>(size));
  int32_t actual = 0;
  GetBlob(sourceField, sourceRecord, 0, value.data(), size, actual, false);
  newCursor.PutBlob(newField, newRecord, 0, value.data(), actual, false);
}

TTableStructure TDataCursor::CopyStructure(bool copyIndexes) {
  TTableStructure structure;
  structure.NewLocaleID = FDataTable->GetLocaleID();
  structure.NewUserMajorVersion = FDataTable->GetUserMajorVersion();
  structure.NewUserMinorVersion = FDataTable->GetUserMinorVersion();
  structure.NewEncrypted = FDataTable->GetEncrypted();
  structure.NewPassword = FDataTable->GetPassword();
  structure.NewDescription = FDataTable->GetDescription();
  structure.NewIndexPageSize = FDataTable->GetIndexPageSize();
  structure.NewBlobBlockSize = FDataTable->GetBlobBlockSize();
  structure.NewLastAutoIncID = FDataTable->GetLastAutoIncID();
  structure.NewTextIndexStopWords = GetTextStopWords();
  structure.NewTextIndexSpaceChars = GetTextSpaceChars();
  structure.NewTextIndexIncludeChars = GetTextIncludeChars();
  uint16_t number = 0;
  for (const TFieldDefinition& field : FFieldDefinitions) {
    if (field.Hidden) continue;
    TFieldDefinition copy = field;
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    copy.FieldNum = ++number;
    structure.FieldDefinitions.push_back(std::move(copy));
  }
  if (!copyIndexes) return structure;
  // An index is taken when all its key fields are fields of the copy (or the record ID or
  // hash); the first one taken is the copy's primary index.
  int taken = 0;
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    const TIndexDefinition& index = GetIndexDefinition(slot);
    bool fits = true;
    for (int i = 0; i < MAX_NUM_FLDSINKEY && index.KeyFields[i] != 0; ++i) {
      const uint16_t key = index.KeyFields[i];
      fits = fits && (IsPseudoField(key) || key <= number);
    }
    if (!fits) continue;
    structure.IndexDefinitions[taken++] = index;
  }
  structure.NumberOfIndexes = std::max(taken - 1, 0);
  structure.IndexDefinitions[TEXT_INDEX_POS] = GetIndexDefinition(TEXT_INDEX_POS);
  return structure;
}

}  // namespace norvik
