#include "engine/sql/source_table.h"

#include "engine/cursor/data_cursor.h"
#include "engine/library/path_helpers.h"
#include "engine/sql/data_query.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

TSourceTable::~TSourceTable() {
  if (TSafeObject::IsObject(FDataCursor)) {
    try {
      FDataCursor->CloseCursor(true);
    } catch (const std::exception&) {
      // The cursor goes whether or not its table closed cleanly.
    }
    delete FDataCursor;
  }
  if (FDataDirectory) FDataQuery->GetDataSession().CloseDataDirectory(FDataDirectory, false);
}

bool TSourceTable::CursorIsOpen() const {
  return TSafeObject::IsObject(FDataCursor) && FDataCursor->FIsOpen;
}

void TSourceTable::SetTableName(const std::string& Value) {
  if (CursorIsOpen()) return;
  const std::string name = ConvertSlashes(Value);
  if (name == FTableName) return;
  FTableName = StripFilePathAndExtension(name, DataEngine().FDataExtension);
  const TDataDirectory& statementDirectory = FDataQuery->GetDataDirectory();
  const bool onServer = FDataQuery->GetDataSession().GetIsServer();
  if (ContainsDirectory(name)) {
    const std::string directory(ExtractFilePath(name));
    if (onServer)
      FDirectoryName = RemoveAllBS(directory);
    else if (MemoryDirectory(directory))
      FDirectoryName = MEMORY_DATABASE_NAME;
    else
      FDirectoryName = RemoveAllTrailingBS(directory);
  } else if (onServer) {
    FDirectoryName = statementDirectory.GetName();
  } else if (MemoryDirectory(statementDirectory.GetName())) {
    FDirectoryName = MEMORY_DATABASE_NAME;
  } else {
    FDirectoryName = statementDirectory.GetDirectory();
  }
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TSourceTable::SetAliasName(const std::string& Value) {
  if (!CursorIsOpen()) FAliasName = Value;
}

bool TSourceTable::TextSearch(const TExpToken& Field, std::string_view SearchText) {
  return CursorIsOpen() && FDataCursor->TextSearch(Field, SearchText);
}

int32_t TSourceTable::TextOccurs(const TExpToken& Field, std::string_view SearchText) {
  return CursorIsOpen() ? FDataCursor->TextOccurs(Field, SearchText) : 0;
}

int32_t TSourceTable::GetLastAutoIncID() {
  return CursorIsOpen() ? FDataCursor->GetLastAutoIncID() : 0;
}

}  // namespace norvik
