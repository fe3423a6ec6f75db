// Altering a table: the choice of path, definitions in place (table_alter.h).

#include "engine/cursor/table_alter.h"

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
  // The old words are added again under the new list's locale, so that Find compares both lists by
  // the same rules.
  TLocaleStringList old(newWords.GetLocaleID());
  for (int i = 0; i < oldWords.Count(); ++i) old.Add(oldWords.Strings(i));
  // Counted again in case words that the old locale kept apart coincide under the new one: 3 old
  // words that become 2 can't match 3 new ones.
  if (old.Count() != newWords.Count()) return false;
  int position = 0;
  for (int i = 0; i < newWords.Count(); ++i) {
    if (!old.Find(newWords.Strings(i), position)) return false;
  }
  return true;
}

}  // namespace

// Checks the cursor, completes the structure from the table, then takes the first path that covers
// the change. The checks come before the open, so a refused alter hasn't touched the table.
void TTableAlter::Run() {
  TTableStructure& structure = FStructure;
  // Progress and data-lost questions reach &FCursor process's callbacks directly; the two flags
  // tell a server whether to forward them to its client.
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  // Rounded before AlteredRecords compares the sizes with the table's, or an unrounded request for
  // the present size would look like a change and convert every record.
  structure.NewIndexPageSize =
      static_cast<int32_t>(BlockOffset(structure.NewIndexPageSize, CRYPTO_BLOCK_SIZE));
  structure.NewBlobBlockSize =
      static_cast<int32_t>(BlockOffset(structure.NewBlobBlockSize, CRYPTO_BLOCK_SIZE));
  FCursor.VerifyStructureInformation(structure, false);
  // The peer gets the structure before the defaults below are filled in, so an autoincrement value
  // of -1 goes to it as given.
  if (FCursor.GetIsRemote()) {
    return FCursor.Remote().AlterTable(structure, FOptions.SuppressBackups, FOptions.SendProgress,
                                       FOptions.SendDataLost);
  }

  FCursor.OpenCursor();
  // Declared after the open, so it closes the cursor on each later exit, exceptions included.
  TCloseCursorScope closeTable(FCursor);
  FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
  if (structure.NewLastAutoIncID == -1) structure.NewLastAutoIncID = FCursor.GetLastAutoIncID();
  // Built apart from the structure because the given words may be the structure's own list, which
  // is replaced only after the loop has read it. From here on the optional list has a value, which
  // AlteredTextParams relies on when it dereferences it.
  TLocaleStringList stopWords(structure.NewLocaleID);
  const TLocaleStringList& given = structure.NewTextIndexStopWords
                                       ? *structure.NewTextIndexStopWords
                                       : FCursor.GetTextStopWords();
  for (int i = 0; i < given.Count(); ++i) stopWords.Add(given.Strings(i), given.Values(i));
  structure.NewTextIndexStopWords = std::move(stopWords);
  // An empty character set counts as not given and takes the table's own.
  if (structure.NewTextIndexSpaceChars.none()) {
    structure.NewTextIndexSpaceChars = FCursor.GetTextSpaceChars();
  }
  if (structure.NewTextIndexIncludeChars.none()) {
    structure.NewTextIndexIncludeChars = FCursor.GetTextIncludeChars();
  }

  const bool keepBackups = !FOptions.SuppressBackups && !FCursor.FDataDirectory->GetInMemory();
  // The order matters: converting the records covers index changes too, and AlteredIndexes is
  // reached only with locale and fields unchanged.
  if (AlteredRecords(structure)) {
    AlterByRebuild(structure, keepBackups);
  } else if (AlteredIndexes(structure)) {
    AlterIndexesOnCopy(structure, keepBackups);
  } else {
    WriteAlteredDefinitions(structure);
  }
}

bool TTableAlter::AlteredRecords(const TTableStructure& structure) {
  if (structure.NewEncrypted != FCursor.FDataTable->GetEncrypted() ||
      structure.NewPassword != FCursor.FDataTable->GetPassword() ||
      structure.NewIndexPageSize != FCursor.GetIndexPageSize() ||
      structure.NewBlobBlockSize != FCursor.GetBlobBlockSize() ||
      structure.NewLocaleID != FCursor.FDataTable->GetLocaleID() ||
      structure.FieldDefinitions.size() != FCursor.FDataTable->GetFieldCount()) {
    return true;
  }
  // Positions count from 1 and the vector from 0, so position 3 is compared with element 2. The
  // size comparison above keeps the subscript in range.
  for (int32_t position = 1; position <= FCursor.FDataTable->GetFieldCount(); ++position) {
    if (FCursor.FieldDefinitionHasChanged(*FCursor.FDataTable->GetFieldDefinitionByPos(position),
                                          structure.FieldDefinitions[position - 1])) {
      return true;
    }
  }
  return false;
}

// Needs the stop words and character sets that Run has completed. RebuildAlteredIndexes asks it
// again on the copy, to decide whether the full-text slot is rebuilt.
bool TTableAlter::AlteredTextParams(const TTableStructure& structure) {
  return !SameStopWords(*structure.NewTextIndexStopWords, FCursor.GetTextStopWords()) ||
         structure.NewTextIndexSpaceChars != FCursor.GetTextSpaceChars() ||
         structure.NewTextIndexIncludeChars != FCursor.GetTextIncludeChars() ||
         FCursor.IndexDefinitionHasChanged(FCursor.GetIndexDefinition(TEXT_INDEX_POS),
                                           structure.IndexDefinitions[TEXT_INDEX_POS],
                                           structure.FieldDefinitions);
}

bool TTableAlter::AlteredIndexes(const TTableStructure& structure) {
  // Comparing the counts first ensures that each slot visited below belongs to both the table and
  // the new structure.
  if (structure.NumberOfIndexes != FCursor.GetIndexCount() || AlteredTextParams(structure))
    return true;
  for (int32_t slot = 0; slot <= FCursor.GetIndexCount(); ++slot) {
    if (FCursor.IndexDefinitionHasChanged(FCursor.GetIndexDefinition(slot),
                                          structure.IndexDefinitions[slot],
                                          structure.FieldDefinitions)) {
      return true;
    }
  }
  return false;
}

// Serves the in-place path and also finishes the index path, where it runs on the copy once its
// indexes are rebuilt. It converts no records and builds no keys, so both must already fit the new
// definitions.
void TTableAlter::WriteAlteredDefinitions(const TTableStructure& structure) {
  for (int32_t position = 1; position <= static_cast<int32_t>(structure.FieldDefinitions.size());
       ++position) {
    FCursor.UpdatePhysicalFieldDefinitionByPos(position, structure.FieldDefinitions[position - 1]);
  }
  for (int32_t slot = 0; slot <= structure.NumberOfIndexes; ++slot) {
    FCursor.UpdateIndexDefinition(slot, structure.IndexDefinitions[slot]);
  }
  // The full-text slot lies outside the counted slots, so it is written separately.
  FCursor.UpdateIndexDefinition(TEXT_INDEX_POS, structure.IndexDefinitions[TEXT_INDEX_POS]);
  FCursor.FDataTable->UpdateDataHeader(
      structure.NewLocaleID, structure.NewUserMajorVersion, structure.NewLastAutoIncID,
      structure.NewBlobBlockSize, structure.NewIndexPageSize, structure.NewDescription,
      structure.NewPassword, structure.NewEncrypted, structure.NewUserMinorVersion);
  // Both headers are forced out, since field, index and table settings have all been rewritten.
  FCursor.FlushBuffers(true, {.ForceDataHeader = true, .ForceIndexHeader = true});
}

}  // namespace norvik
