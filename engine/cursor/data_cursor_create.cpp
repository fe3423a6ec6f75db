// Creating a table from a structure: the checks complete the structure, the directory makes
// the table's files through a new table object (which puts them in the place of a table of
// the same name only once they are whole), and the cursor is left open on it or closed.

#include "engine/cursor/data_cursor.h"
#include "engine/library/memory_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_replacement.h"

namespace norvik {

namespace {

TNewTable NewTable(const TTableStructure& structure) {
  TNewTable table;
  table.LocaleID = structure.NewLocaleID;
  table.UserMajorVersion = structure.NewUserMajorVersion;
  table.UserMinorVersion = structure.NewUserMinorVersion;
  table.Encrypted = structure.NewEncrypted;
  table.Password = structure.NewPassword;
  table.Description = structure.NewDescription;
  table.LastAutoIncID = structure.NewLastAutoIncID;
  table.BlobBlockSize = structure.NewBlobBlockSize;
  table.IndexPageSize = structure.NewIndexPageSize;
  table.FieldDefinitions = structure.FieldDefinitions;
  table.IndexDefinitions.assign(structure.IndexDefinitions.begin(),
                                structure.IndexDefinitions.begin() + structure.NumberOfIndexes + 1);
  table.TextIndexDefinition = structure.IndexDefinitions[TEXT_INDEX_POS];
  return table;
}

}  // namespace

void TDataCursor::CreateTable(TTableStructure& structure, bool overwriteExisting, bool leaveOpen) {
  CheckTransaction();
  // An open cursor would lose its hold on the table it has open.
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  structure.NewIndexPageSize =
      static_cast<int32_t>(BlockOffset(structure.NewIndexPageSize, CRYPTO_BLOCK_SIZE));
  structure.NewBlobBlockSize =
      static_cast<int32_t>(BlockOffset(structure.NewBlobBlockSize, CRYPTO_BLOCK_SIZE));
  VerifyStructureInformation(structure, false);
  if (GetIsRemote()) return Remote().CreateTable(structure, overwriteExisting, leaveOpen);
  // A replacement of the table that a stopped process left is finished first: the table it
  // leaves is the one that exists, or is overwritten.
  if (!FTemporary && !FDataDirectory->DataTableExists(FTableName, true, false)) {
    TTableReplacement::Recover(*FDataDirectory, FTableName);
  }
  if (!overwriteExisting && FDataDirectory->DataTableExists(FTableName, false, FTemporary)) {
    RaiseCursorError(NORVIK_TABLEEXISTS);
  }
  // The table exists only once its full-text parameters are written too.
  FDataTable = FDataDirectory->CreateDataTable(FTableName, NewTable(structure), FTemporary,
                                               leaveOpen, FResultSet, true);
  FIsOpen = true;
  try {
    TLocaleStringList stopWords(structure.NewLocaleID);
    TCharSet spaceChars;
    TCharSet includeChars;
    TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    if (structure.NewTextIndexStopWords) stopWords = *structure.NewTextIndexStopWords;
    if (structure.NewTextIndexSpaceChars.any()) spaceChars = structure.NewTextIndexSpaceChars;
    if (structure.NewTextIndexIncludeChars.any()) {
      includeChars = structure.NewTextIndexIncludeChars;
    }
    FLocaleID = structure.NewLocaleID;
    SetTextIndexParams(&stopWords, spaceChars, includeChars);
    WriteTextIndexParams();
    FDataTable->FinishCreate();
    if (leaveOpen) {
      FIsOpen = false;
      OpenCursor(false, true);
    } else {
      CloseCursor(false);
    }
  } catch (...) {
    // An unfinished creation leaves nothing behind; the parameters of a failed one are not
    // written at the close.
    FTextParamsDirty = false;
    if (FDataTable) FDataTable->AbandonCreate();
    CloseCursor(false);
    throw;
  }
}

}  // namespace norvik
