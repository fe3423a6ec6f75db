// Altering a table: a new field list, new indexes, new full-text parameters and new table
// settings, by the cheapest of three paths.
//
// New field definitions carry in FieldNum the number of the old field whose values they
// receive (a number of no old field makes a new, empty field; an old field whose number no new
// definition carries is dropped); new index definitions name their key fields by these
// numbers.
//
//   - Anything that shapes the stored records changed (encryption, password, page or block
//     size, locale, the fields): every record is converted into a new table built in the work
//     directory (data_cursor_alter_records.cpp).
//   - Only indexes or full-text parameters changed: the changed indexes are rebuilt over the
//     records of a copy of the table's files (data_cursor_alter_indexes.cpp).
//   - Otherwise the definitions and the data header are rewritten in place (names,
//     descriptions and the like).
// A rebuilt table or copy takes the table's place through TTableReplacement, so a failure or a
// refusal at any point leaves the table as it was. Records that can't be carried over are put
// to the data-lost callback, which decides whether the alter goes on.

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/library/memory_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

// Whether two stop-word lists hold the same words, compared under the locale of the first.
bool SameStopWords(const TLocaleStringList& newWords, const TLocaleStringList& oldWords) {
  if (newWords.Count() != oldWords.Count()) return false;
  TLocaleStringList old(newWords.GetLocaleID());
  for (int i = 0; i < oldWords.Count(); ++i) old.Add(oldWords.Strings(i));
  if (old.Count() != newWords.Count()) return false;
  int position = 0;
  for (int i = 0; i < newWords.Count(); ++i) {
    if (!old.Find(newWords.Strings(i), position)) return false;
  }
  return true;
}

}  // namespace

void TDataCursor::AlterTable(TTableStructure& structure, bool suppressBackups, bool sendProgress,
                             bool sendDataLost) {
  // Progress and data-lost questions reach this process's callbacks directly; the two flags
  // tell a server whether to forward them to its client.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  structure.NewIndexPageSize =
      static_cast<int32_t>(BlockOffset(structure.NewIndexPageSize, CRYPTO_BLOCK_SIZE));
  structure.NewBlobBlockSize =
      static_cast<int32_t>(BlockOffset(structure.NewBlobBlockSize, CRYPTO_BLOCK_SIZE));
  VerifyStructureInformation(structure, false);
  if (GetIsRemote()) {
    return Remote().AlterTable(structure, suppressBackups, sendProgress, sendDataLost);
  }

  OpenCursor();
  TCloseCursorScope closeTable(*this);
  InternalSetIndexPos(PHYSICAL_INDEX_POS);
  if (structure.NewLastAutoIncID == -1) structure.NewLastAutoIncID = GetLastAutoIncID();
  TLocaleStringList stopWords(structure.NewLocaleID);
  const TLocaleStringList& given =
      structure.NewTextIndexStopWords ? *structure.NewTextIndexStopWords : GetTextStopWords();
  for (int i = 0; i < given.Count(); ++i) stopWords.Add(given.Strings(i), given.Values(i));
  structure.NewTextIndexStopWords = std::move(stopWords);
  if (structure.NewTextIndexSpaceChars.none()) {
    structure.NewTextIndexSpaceChars = GetTextSpaceChars();
  }
  if (structure.NewTextIndexIncludeChars.none()) {
    structure.NewTextIndexIncludeChars = GetTextIncludeChars();
  }

  const bool keepBackups = !suppressBackups && !FDataDirectory->GetInMemory();
  if (AlteredRecords(structure)) {
    AlterByRebuild(structure, keepBackups);
  } else if (AlteredIndexes(structure)) {
    AlterIndexesOnCopy(structure, keepBackups);
  } else {
    WriteAlteredDefinitions(structure);
  }
}

bool TDataCursor::AlteredRecords(const TTableStructure& structure) {
  if (structure.NewEncrypted != FDataTable->GetEncrypted() ||
      structure.NewPassword != FDataTable->GetPassword() ||
      structure.NewIndexPageSize != GetIndexPageSize() ||
      structure.NewBlobBlockSize != GetBlobBlockSize() ||
      structure.NewLocaleID != FDataTable->GetLocaleID() ||
      structure.FieldDefinitions.size() != FDataTable->GetFieldCount()) {
    return true;
  }
  for (int32_t position = 1; position <= FDataTable->GetFieldCount(); ++position) {
    if (FieldDefinitionHasChanged(*FDataTable->GetFieldDefinitionByPos(position),
                                  structure.FieldDefinitions[position - 1])) {
      return true;
    }
  }
  return false;
}

bool TDataCursor::AlteredTextParams(const TTableStructure& structure) {
  return !SameStopWords(*structure.NewTextIndexStopWords, GetTextStopWords()) ||
         structure.NewTextIndexSpaceChars != GetTextSpaceChars() ||
         structure.NewTextIndexIncludeChars != GetTextIncludeChars() ||
         IndexDefinitionHasChanged(GetIndexDefinition(TEXT_INDEX_POS),
                                   structure.IndexDefinitions[TEXT_INDEX_POS],
                                   structure.FieldDefinitions);
}

bool TDataCursor::AlteredIndexes(const TTableStructure& structure) {
  if (structure.NumberOfIndexes != GetIndexCount() || AlteredTextParams(structure)) return true;
  for (int32_t slot = 0; slot <= GetIndexCount(); ++slot) {
    if (IndexDefinitionHasChanged(GetIndexDefinition(slot), structure.IndexDefinitions[slot],
                                  structure.FieldDefinitions)) {
      return true;
    }
  }
  return false;
}

void TDataCursor::WriteAlteredDefinitions(const TTableStructure& structure) {
  for (int32_t position = 1; position <= static_cast<int32_t>(structure.FieldDefinitions.size());
       ++position) {
    UpdatePhysicalFieldDefinitionByPos(position, structure.FieldDefinitions[position - 1]);
  }
  for (int32_t slot = 0; slot <= structure.NumberOfIndexes; ++slot) {
    UpdateIndexDefinition(slot, structure.IndexDefinitions[slot]);
  }
  UpdateIndexDefinition(TEXT_INDEX_POS, structure.IndexDefinitions[TEXT_INDEX_POS]);
  FDataTable->UpdateDataHeader(
      structure.NewLocaleID, structure.NewUserMajorVersion, structure.NewLastAutoIncID,
      structure.NewBlobBlockSize, structure.NewIndexPageSize, structure.NewDescription,
      structure.NewPassword, structure.NewEncrypted, structure.NewUserMinorVersion);
  FlushBuffers(true, {.ForceDataHeader = true, .ForceIndexHeader = true});
}

}  // namespace norvik
