// What an export to or an import from delimited text is asked for (table_export.h,
// table_import.h).
//
// A relative file name is taken in the cursor's database directory (for the in-memory database:
// the process's current directory). Fields name table fields by name; for an import an entry
// with an empty name skips its column.
#pragma once

#include <string>
#include <vector>

#include "engine/library/field_definition.h"

namespace norvik {

struct TDelimitedTextOptions {
  std::string FileName;
  char Delimiter = ',';
  std::vector<TFieldDefinition> Fields;
  std::string DateFormat;
  std::string TimeFormat;
  char DecSeparator = '.';
  // Export: a first line with the field names is written; import: the first line names the
  // fields of the columns.
  bool Headers = false;
  bool SendProgress = false;
};

}  // namespace norvik
