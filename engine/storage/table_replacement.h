// TTableReplacement: puts a new table in the place of a table of the same name: a rebuilt
// one (optimise, alter, upgrade), a newly created one (a creation, over an existing table or
// not) or one restored from a database backup, so that no failure, and no process that stops
// between two steps, leaves the table's name without a whole table.
//
// The files of table T (data, index and BLOB file, by the engine's extensions) take these
// names in the directory of T while they are moved:
//
//   T + ext + ".new" created   the files of a table being created over T, before they are
//                              staged (CREATION_SUFFIX; a table created under a free name
//                              has only its data file so named, data_table.h)
//   T + ext + "~"   staged     the new table's files, moved beside T before T is touched
//   T + ext + "~0"  no BLOBs   an empty file staged in place of the BLOB file of a new table
//                              that has none, so that every staged set has three files
//   T + ext + "-"   retired    T's own files, moved aside
//   T + backup ext             the backup copies (".dbk", ".ibk", ".bbk") that a rebuild keeps
//
// The steps, each file one rename:
//   1. Stage: stale staged files are removed, then the new table's BLOB, index and data file
//      move in as the staged set, the data file last: a staged data file means a whole
//      staged set.
//   2. Retire: T's data, index and BLOB file become retired, the data file first: while T's
//      data file is missing the table can't be opened half-replaced.
//   3. Install: the staged BLOB, index and data file take T's names, the data file last (the
//      placeholder is deleted instead).
//   4. Keep: the retired files replace the backup copies, or are deleted; the data file last.
// A creation writes its files under the created names and stages them from there; a restore
// stages its files from the names it wrote them under.
// With forced flushes every staged file's contents are synced before it moves, and the
// directory after step 1 and after step 3: a power loss then finds the old table or the new one.
// A failure in step 1 removes the staged files; in steps 2 and 3 the moves are taken back and
// the staged files removed, so the table is as it was, and the failure is raised. A failure in
// step 4 is not raised: the new table is in place, and the next open finishes the step. When
// a move can't be taken back, the error says that the next open finishes the replacement.
//
// What a stopped process leaves is finished by Recover, which every local open of a table
// runs first (and a creation before it looks whether T exists): with T's data file missing and
// a staged data file present, steps 2 and 3 are completed (the new table was whole before T
// was touched); beside T's data file, staged files are removed (a staging or a swap that never
// began) and retired files finish step 4 as backup copies (whether the stopped replacement
// meant to keep them can't be told any more: they are the old table's data, kept rather than
// lost); without either data file, staged files are removed (a staging that stopped before its
// data file). Created files are removed too, unless a live creation holds them open.
//
// Two processes must not replace the same table at once, nor open it while another replaces
// it: the moves of one would cross those of the other. A replacement holds the table
// exclusively until its files move (a creation checks that no other process has the old table
// open), and holds the table's write lock on the database's lock file while they move (steps 2
// to 4; the error of a busy lock is raised before any move), or the database's transaction
// write lock, which covers it (a restore). Recover runs only when the table's write lock is
// free at once: while a live process moves the files an open leaves them alone (and fails when
// the table's data file is away), and an open after it finishes what it left.
#pragma once

#include <string>

#include "engine/library/engine_errors.h"

namespace norvik {

class TDataTableOwner;

// Added to the names of a table's files while the table is being created under its name.
inline constexpr const char* CREATION_SUFFIX = ".new";

class TTableReplacement {
 public:
  // The table TableName of Directory (a local database or the in-memory one); errors name
  // Names.
  TTableReplacement(TDataTableOwner& directory, const std::string& tableName, TErrorArgs names);

  // Step 1 for the closed table NewTableName of NewDirectory.
  void Stage(TDataTableOwner& newDirectory, const std::string& newTableName);
  // Step 1 for the closed files DataName, IndexName and BlobName (empty for a table without
  // BLOB fields).
  void StageFiles(const std::string& dataName, const std::string& indexName,
                  const std::string& blobName);
  // Steps 2 to 4; with KeepBackups the old files become the backup copies (earlier copies
  // replaced), otherwise they are deleted. T must not be open in this process. With
  // DatabaseWriteLocked the caller holds the database's transaction write lock, which covers
  // the table's write lock (a restore): the table's own is not taken.
  void Swap(bool keepBackups, bool databaseWriteLocked = false);
  // Removes the staged files; never raises.
  void DiscardStaged() noexcept;

  // Called in a handler of a failed rebuild that left the table as it was: an engine error
  // being handled says so in its message (unless Swap already noted what it left).
  static void NoteTableUnchanged() noexcept;

  // Finishes a replacement that a stopped process left (see above); nothing when none was.
  static void Recover(TDataTableOwner& directory, const std::string& tableName);

 private:
  enum TKind { tkData, tkIndex, tkBlob };
  std::string Live(TKind kind) const;
  std::string Staged(TKind kind) const { return Live(kind) + "~"; }
  std::string Retired(TKind kind) const { return Live(kind) + "-"; }
  std::string Backup(TKind kind) const;
  bool Exists(const std::string& name) const;
  // Raise the failure naming the table.
  void Rename(const std::string& from, const std::string& to) const;
  void Delete(const std::string& name) const;
  // A rename, or across file systems a copy and a deletion.
  void Move(const std::string& from, const std::string& to) const;
  bool TryRename(const std::string& from, const std::string& to) const noexcept;
  bool TryDelete(const std::string& name) const noexcept;
  // Step 4; false when a file could not be moved or deleted.
  bool Keep(bool keepBackups) const noexcept;
  // A file of a replacement or a creation lies beside the table (created, staged, retired).
  bool Pending() const;
  // Steps 2 and 3 finished from wherever they stopped.
  void RollForward() const;
  std::string NoBlobs() const { return Live(tkBlob) + "~0"; }
  std::string Created(TKind kind) const { return Live(kind) + CREATION_SUFFIX; }
  // With forced flushes (the session's setting) the moves must survive a power loss: a file's
  // contents reach the device before it is staged (SyncContents), and the table's directory
  // before the old table is touched and once the new one is in place (SyncNames).
  bool Forced() const;
  void SyncContents(const std::string& name) const;
  void SyncNames() const;

  TDataTableOwner& FDirectory;
  std::string FRoot;
  bool FInMemory;
  TErrorArgs FNames;
};

}  // namespace norvik
