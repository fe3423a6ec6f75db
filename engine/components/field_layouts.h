// TFieldLayouts: where each data field of a dataset lies in the engine records of its cursor,
// resolved once per cursor so that reading a plain field is one copy out of the record buffer
// instead of a look-up of the engine's definition on every read.
//
// A layout covers a field whose value sits in the record as a has-value byte followed by the
// value (every stored type but BLOBs), no wider than the field's native form. Pseudo fields,
// BLOBs and wider engine values keep going through the cursor's definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace norvik {

class TDataCursor;
class TField;
class TFields;

class TFieldLayouts {
 public:
  struct TLayout {
    const TField* Field = nullptr;  // the field it was resolved for
    uint16_t Offset = 0;            // of the has-value byte in the engine record
    uint16_t Size = 0;              // bytes of the value after it

    // Copies the value into Buffer (when given) and tells whether the record has one.
    bool Read(const uint8_t* record, void* buffer) const {
      if (buffer) {
        const uint8_t* value = record + Offset + 1;
        // The sizes of the numbers as fixed copies.
        switch (Size) {
          case 2:
            std::memcpy(buffer, value, 2);
            break;
          case 4:
            std::memcpy(buffer, value, 4);
            break;
          case 8:
            std::memcpy(buffer, value, 8);
            break;
          default:
            std::memcpy(buffer, value, Size);
            break;
        }
      }
      return record[Offset] == 1;
    }
  };

  // Resolves the fields with a field number on Cursor's logical fields.
  void Build(TDataCursor& cursor, const TFields& fields);
  // Forgets every layout (the cursor or the fields changed).
  void Clear();
  // Whether the layouts were resolved on Cursor.
  bool BuiltFor(const TDataCursor* cursor) const { return cursor && FCursor == cursor; }
  // The layout of Field (whose number is Number), or null when it has none.
  const TLayout* Find(const TField* field, int number) const {
    if (number <= 0 || static_cast<size_t>(number) >= FLayouts.size()) return nullptr;
    const TLayout& layout = FLayouts[static_cast<size_t>(number)];
    return layout.Field == field ? &layout : nullptr;
  }

 private:
  const TDataCursor* FCursor = nullptr;
  std::vector<TLayout> FLayouts;  // by field number
};

}  // namespace norvik
