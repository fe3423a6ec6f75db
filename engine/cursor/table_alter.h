// TTableAlter: alters a closed table: a new field list, new indexes, new full-text parameters and
// new table settings, by the cheapest of three paths.
//
// New field definitions carry in FieldNum the number of the old field whose values they
// receive (a number of no old field makes a new, empty field; an old field whose number no new
// definition carries is dropped); new index definitions name their key fields by these
// numbers.
//
//   - Anything that shapes the stored records changed (encryption, password, page or block
//     size, locale, the fields): every record is converted into a new table built in the work
//     directory (table_alter_records.cpp).
//   - Only indexes or full-text parameters changed: the changed indexes are rebuilt over the
//     records of a copy of the table's files (table_alter_indexes.cpp).
//   - Otherwise the definitions and the data header are rewritten in place (names,
//     descriptions and the like).
// A rebuilt table or copy takes the table's place through TTableReplacement, so a failure or a
// refusal at any point leaves the table as it was. Records that can't be carried over are put
// to the data-lost callback, which decides whether the alter goes on.
//
// The job uses the cursor's public entry points only. A remote cursor hands the job to its peer
// (after the structure checks).
#pragma once

#include <string>

#include "engine/cursor/table_structure.h"

namespace norvik {

class TBulkWriteScope;
class TCursorProgress;
class TDataCursor;
class TDataDirectory;
struct TDataLostAnswers;

struct TTableAlterOptions {
  bool SuppressBackups = false;
  bool SendProgress = false;
  bool SendDataLost = false;
};

class TTableAlter {
 public:
  // Structure is the caller's: the run completes it (page and block sizes rounded, the last
  // autoincrement value and the full-text parameters taken from the table where not given).
  TTableAlter(TDataCursor& cursor, TTableStructure& structure, const TTableAlterOptions& options)
      : FCursor(cursor), FStructure(structure), FOptions(options) {}

  // The cursor closed, exclusive, writable, outside a transaction; it ends closed.
  void Run();

 private:
  // Whether the stored records change (settings or fields), whether indexes or full-text
  // parameters change.
  bool AlteredRecords(const TTableStructure& structure);
  bool AlteredIndexes(const TTableStructure& structure);
  bool AlteredTextParams(const TTableStructure& structure);
  // The definitions and the data header rewritten in place, then flushed.
  void WriteAlteredDefinitions(const TTableStructure& structure);
  // The full rebuild, and its record loop into NewCursor; false when an answer stopped it.
  void AlterByRebuild(TTableStructure& structure, bool keepBackups);
  bool ConvertRecords(TDataCursor& newCursor, TDataLostAnswers& answers, TCursorProgress& progress,
                      TBulkWriteScope& bulk);
  // The index rebuild over a copy of the table's files (the table closed first), and its steps
  // on the copy's cursor; false when an answer stopped it.
  void AlterIndexesOnCopy(const TTableStructure& structure, bool keepBackups);
  void CopyTableFiles(TDataDirectory& workDirectory, const std::string& newTableName);
  bool RebuildAlteredIndexes(const TTableStructure& structure, TDataLostAnswers& answers,
                             TCursorProgress& progress);
  // Frees the pages of an index slot's tree; the slot keeps its definition.
  void EmptyIndexSlot(int32_t slot);

  TDataCursor& FCursor;
  TTableStructure& FStructure;
  const TTableAlterOptions& FOptions;
};

}  // namespace norvik
