/*
 * Fills a table, indexed by field number, with the record position of fields that can be copied
 * directly. A first pass counts how many fields claim a number, and a second resolves the numbers
 * claimed once. A number that is left out keeps an entry without a field or lies past the table's
 * end, so Find gives null for its field. The cursor is noted last, once the entries are in place.
 */
#include "engine/components/field_layouts.h"

#include <cstddef>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"
#include "platform/data/field.h"

namespace norvik {

void TFieldLayouts::Build(TDataCursor& cursor, const TFields& fields) {
  Clear();
  // Fields that share a number (none should) get no layout.
  std::vector<uint8_t> uses;
  for (const TField* field : fields) {
    const int number = field->FieldNo();
    if (number <= 0 || number > 0xFFFF) continue;
    if (uses.size() <= static_cast<size_t>(number)) uses.resize(static_cast<size_t>(number) + 1);
    // Stops at 2, which is enough to tell a shared number and cannot wrap the byte.
    if (uses[static_cast<size_t>(number)] < 2) ++uses[static_cast<size_t>(number)];
  }
  for (const TField* field : fields) {
    const int number = field->FieldNo();
    if (number <= 0 || number > 0xFFFF || field->IsBlob()) continue;
    if (uses[static_cast<size_t>(number)] != 1) continue;
    const auto fieldNum = static_cast<uint16_t>(number);
    if (IsPseudoField(fieldNum)) continue;
    const TFieldDefinition* definition = cursor.GetFieldDefinition(fieldNum);
    if (!definition || IsPseudoField(definition->FieldNum)) continue;
    if (definition->DataType == TYPE_BLOB) continue;
    if (definition->DataSize > field->DataSize()) continue;
    // The has-value byte counts too: offset 10 and size 4 need a record of at least 15 bytes.
    if (static_cast<size_t>(definition->Offset) + 1 + definition->DataSize > cursor.RecordSize()) {
      continue;
    }
    if (FLayouts.size() <= static_cast<size_t>(number)) {
      FLayouts.resize(static_cast<size_t>(number) + 1);
    }
    TLayout& layout = FLayouts[static_cast<size_t>(number)];
    layout.Field = field;
    layout.Offset = definition->Offset;
    layout.Size = definition->DataSize;
  }
  FCursor = &cursor;
}

void TFieldLayouts::Clear() {
  FCursor = nullptr;
  FLayouts.clear();
}

}  // namespace norvik
