// The index rebuild of an alter: only indexes or full-text parameters changed, so the records
// stay as they are and only the changed indexes are built again.
//
// The rebuild works on a copy of the table's files in the work directory, which then takes the
// table's place: records removed for breaking a new unique index, index pages half built when
// a failure or a refusal stops the rebuild, never reach the table. Surplus slots are dropped,
// new and changed slots emptied and given their new definitions (the full-text slot also when
// its parameters changed), and one pass over the records in physical order adds their keys.
// A record that breaks a new unique index is a data-lost question; going on removes it, its
// keys in the unchanged indexes included.

#include "engine/cursor/table_alter.h"

#include <algorithm>
#include <array>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/cursor/work_directory.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

void TTableAlter::AlterIndexesOnCopy(const TTableStructure& structure, bool keepBackups) {
  TWorkDirectory work(*FCursor.FDataDirectory, !DataEngine().FTempTablesInDataDirectory);
  TDataLostAnswers answers(FCursor);
  TCursorProgress progress(FCursor);
  const std::string newTableName =
      StripFilePathAndExtension(work.Get().GetTempDataTableName(), DataEngine().FDataExtension);
  // The table's files are complete once it is closed.
  CloseKeepingCallbacks(FCursor);
  try {
    CopyTableFiles(work.Get(), newTableName);
    {
      TDataCursor copy(&work.Get());
      copy.SetTableName(newTableName);
      copy.SetErrorTableName(FCursor.GetProperTableName());
      copy.FExclusive = true;
      copy.OpenCursor();
      TCloseCursorScope closeCopy(copy);
      TTableAlter onCopy(copy, FStructure, FOptions);
      if (onCopy.RebuildAlteredIndexes(structure, answers, progress)) {
        onCopy.WriteAlteredDefinitions(structure);
      }
      copy.CloseCursor(true);
    }
    FCursor.EndAlterRebuild(work.Get(), newTableName, answers.ContinueAlter, keepBackups);
  } catch (...) {
    FCursor.DiscardFailedRebuild(work.Get(), newTableName);
    throw;
  }
  progress.Finish();
}

void TTableAlter::CopyTableFiles(TDataDirectory& workDirectory, const std::string& newTableName) {
  const TDataEngine& engine = DataEngine();
  const std::string root = FCursor.FDataDirectory->GetDirectory() + FCursor.FTableName;
  const std::string newRoot = workDirectory.GetDirectory() + newTableName;
  for (const std::string* extension :
       {&engine.FDataExtension, &engine.FIndexExtension, &engine.FBlobExtension}) {
    TEngineFile file;
    file.FFileName = root + *extension;
    file.FInMemory = FCursor.FDataDirectory->GetInMemory();
    if (!file.Exists()) continue;
    file.FExclusive = true;
    file.OpenFile();
    file.CopyToFile(newRoot + *extension, 0, 0, nullptr);
  }
}

void TTableAlter::EmptyIndexSlot(int32_t slot) {
  TIndexSlotScope active(FCursor, static_cast<uint8_t>(slot));
  if (const int32_t root = FCursor.GetRootPageNumber(); root != 0)
    FCursor.DeleteNextIndexPage(root);
  FCursor.SetRootPageNumber(0);
}

bool TTableAlter::RebuildAlteredIndexes(const TTableStructure& structure, TDataLostAnswers& answers,
                                        TCursorProgress& progress) {
  FCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
  std::array<bool, INDEX_SLOT_COUNT> marked{};
  const int32_t newCount = structure.NumberOfIndexes;
  for (int32_t slot = FCursor.GetIndexCount(); slot > newCount; --slot) {
    FCursor.DeleteIndexByPos(slot, false, true);
  }
  const int32_t kept = FCursor.GetIndexCount();
  for (int32_t slot = newCount; slot > kept; --slot) {
    FCursor.SetIndexDefinition(slot, structure.IndexDefinitions[slot]);
    marked[slot] = true;
  }
  for (int32_t slot = 0; slot <= kept; ++slot) {
    if (!FCursor.IndexDefinitionHasChanged(FCursor.GetIndexDefinition(slot),
                                           structure.IndexDefinitions[slot],
                                           structure.FieldDefinitions)) {
      continue;
    }
    EmptyIndexSlot(slot);
    FCursor.SetIndexDefinition(slot, structure.IndexDefinitions[slot]);
    marked[slot] = true;
  }
  if (AlteredTextParams(structure)) {
    EmptyIndexSlot(TEXT_INDEX_POS);
    FCursor.SetIndexDefinition(TEXT_INDEX_POS, structure.IndexDefinitions[TEXT_INDEX_POS]);
    marked[TEXT_INDEX_POS] = true;
  }
  FCursor.SetIndexCount(static_cast<uint8_t>(newCount));
  if (marked[TEXT_INDEX_POS]) {
    FCursor.SetTextIndexParams(&*structure.NewTextIndexStopWords, structure.NewTextIndexSpaceChars,
                               structure.NewTextIndexIncludeChars);
  }
  if (std::find(marked.begin(), marked.end(), true) == marked.end()) return true;

  const int32_t recordsUsed = FCursor.GetPhysicalRecordsUsed();
  TKeyBuffer key{};
  TDataBitmap every;
  every.SetBitCount(recordsUsed);
  every.SetBits();
  TDataCursor::TWalkReadAhead readAhead(FCursor, every);
  for (int32_t recordNumber = 1; recordNumber <= recordsUsed; ++recordNumber) {
    readAhead.At(recordNumber);
    THeldRecord record;
    while (!FCursor.GetRecord(recordNumber, true, READ_FORWARD, record, true)) {
    }
    if (record->GetStatus() != RECORD_DELETED) {
      int32_t activeSlot = 0;
      try {
        TIndexSlotScope remembered(FCursor);
        for (int32_t slot = 0; slot <= newCount; ++slot) {
          if (!marked[slot] || !FCursor.IsUniqueIndex(slot)) continue;
          activeSlot = slot;
          FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
          FCursor.GetKeyValues(record->GetBuffer(), key.data());
          if (FCursor.CheckForKeyViolation(key.data())) FCursor.RaiseKeyViolationError();
        }
        for (int32_t slot = 0; slot <= newCount; ++slot) {
          if (!marked[slot]) continue;
          activeSlot = slot;
          FCursor.InternalSetIndexPos(static_cast<uint8_t>(slot));
          FCursor.GetKeyValues(record->GetBuffer(), key.data());
          FCursor.AddIndexKey(key.data(), recordNumber);
        }
        if (marked[TEXT_INDEX_POS]) {
          activeSlot = TEXT_INDEX_POS;
          FCursor.CreateTextIndexes(record->GetBuffer(), recordNumber);
        }
      } catch (const ENORVIKEngineError& error) {
        if (IsOperationFailure(error)) throw;
        record.Release();
        if (error.ErrorCode() == NORVIK_KEYVIOL) {
          if (answers.Ask(dlKeyViolation, error.ErrorIndexName())) {
            FCursor.RemoveDuplicateRecord(recordNumber, activeSlot);
          }
        } else if (answers.Ask(dlUnknown, std::string())) {
          // Keys half added would outlive the record's place in the indexes.
          FCursor.RemoveDuplicateRecord(recordNumber, -1);
        }
      }
      if (!answers.ContinueAlter) return false;
    }
    progress.Update(recordNumber, recordsUsed);
  }
  return true;
}

}  // namespace norvik
