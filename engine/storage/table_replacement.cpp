#include "engine/storage/table_replacement.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/directory_locks.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/table_journal.h"

namespace norvik {

namespace {

std::string TableRoot(const TDataTableOwner& directory, const std::string& tableName) {
  return directory.GetDirectoryPath() +
         StripFilePathAndExtension(tableName, DataEngine().FDataExtension);
}

// The table's write lock on the database's lock file, held while its files move: a swap takes
// it with the engine's write retries, a recovery at open only when it is free at once, so an
// open never moves files that a live process is moving. Nothing for a directory without a
// lock file.
class TMovesLock {
 public:
  TMovesLock(TDataTableOwner& directory, const std::string& tableName, bool wait) {
    if (directory.GetDataSession().GetIsRemote()) return;
    FLocks = directory.GetLocks();
    if (FLocks == nullptr) return;
    const TDataEngine& engine = DataEngine();
    FRange = TableWriteLockRange(
        engine, FLocks->AddDataTable(StripFilePathAndExtension(tableName, engine.FDataExtension))
                    ->GetTableID());
    FHeld = wait ? FLocks->WriteLock(engine.FWriteLockRetries, engine.FWriteLockWaitTime,
                                     FRange.Length, FRange.Offset)
                 : FLocks->WriteLock(0, 0, FRange.Length, FRange.Offset);
    if (!FHeld) FLocks = nullptr;
  }
  ~TMovesLock() {
    if (FLocks) FLocks->WriteUnlock(FRange.Length, FRange.Offset);
  }
  TMovesLock(const TMovesLock&) = delete;
  TMovesLock& operator=(const TMovesLock&) = delete;

  // False when another holder has the lock (a directory without locks counts as held).
  bool Held() const { return FHeld; }

 private:
  TDataDirectoryLocks* FLocks = nullptr;
  TLockRange FRange;
  bool FHeld = true;
};

}  // namespace

TTableReplacement::TTableReplacement(TDataTableOwner& directory, const std::string& tableName,
                                     TErrorArgs names)
    : FDirectory(directory),
      FRoot(TableRoot(directory, tableName)),
      FInMemory(directory.GetInMemory()),
      FNames(std::move(names)) {}

std::string TTableReplacement::Live(TKind kind) const {
  const TDataEngine& engine = DataEngine();
  switch (kind) {
    case tkData:
      return FRoot + engine.FDataExtension;
    case tkIndex:
      return FRoot + engine.FIndexExtension;
    case tkBlob:
      break;
  }
  return FRoot + engine.FBlobExtension;
}

std::string TTableReplacement::Backup(TKind kind) const {
  const TDataEngine& engine = DataEngine();
  switch (kind) {
    case tkData:
      return FRoot + engine.FDataBackupExtension;
    case tkIndex:
      return FRoot + engine.FIndexBackupExtension;
    case tkBlob:
      break;
  }
  return FRoot + engine.FBlobBackupExtension;
}

bool TTableReplacement::Exists(const std::string& name) const {
  return DataEngine().FileExists(name, FInMemory, false);
}

void TTableReplacement::Rename(const std::string& from, const std::string& to) const {
  const int32_t result = DataEngine().RenameFile(from, FInMemory, to);
  if (result < 0) RaiseError(static_cast<TErrorCode>(-result), FNames);
}

void TTableReplacement::Move(const std::string& from, const std::string& to) const {
  const int32_t result = DataEngine().RenameFile(from, FInMemory, to);
  if (result != -static_cast<int32_t>(NORVIK_OSENOTSAM)) {
    if (result < 0) RaiseError(static_cast<TErrorCode>(-result), FNames);
    return;
  }
  // Another file system: copied, then removed.
  {
    TEngineFile source;
    source.FFileName = from;
    source.FInMemory = FInMemory;
    source.FExclusive = true;
    source.OpenFile();
    source.CopyToFile(to, 0, 0, nullptr);
  }
  Delete(from);
}

void TTableReplacement::Delete(const std::string& name) const {
  const int32_t result = DataEngine().DeleteFile(name, FInMemory);
  if (result < 0) RaiseError(static_cast<TErrorCode>(-result), FNames);
}

bool TTableReplacement::Forced() const {
  return !FInMemory && FDirectory.GetDataSession().GetForceBufferFlush();
}

void TTableReplacement::SyncContents(const std::string& name) const {
  if (!Forced()) return;
  TEngineFile file;
  file.FFileName = name;
  file.FExclusive = true;
  file.OpenFile();
  file.Flush();
  file.CloseFile();
}

void TTableReplacement::SyncNames() const {
  if (!Forced()) return;
  if (!OSSyncDirectory(std::string(ExtractFilePath(FRoot)))) {
    RaiseError(TEngineErrors::OSError(), FNames);
  }
}

bool TTableReplacement::TryRename(const std::string& from, const std::string& to) const noexcept {
  try {
    return DataEngine().RenameFile(from, FInMemory, to) >= 0;
  } catch (...) {
    return false;
  }
}

bool TTableReplacement::TryDelete(const std::string& name) const noexcept {
  try {
    return DataEngine().DeleteFile(name, FInMemory) >= 0;
  } catch (...) {
    return false;
  }
}

void TTableReplacement::Stage(TDataTableOwner& newDirectory, const std::string& newTableName) {
  const std::string newRoot = TableRoot(newDirectory, newTableName);
  const TDataEngine& engine = DataEngine();
  const std::string blob = newRoot + engine.FBlobExtension;
  StageFiles(newRoot + engine.FDataExtension, newRoot + engine.FIndexExtension,
             Exists(blob) ? blob : std::string());
  // The new table was closed after its last flush: its journal holds nothing to take back.
  TryDelete(TTableJournal::JournalName(newRoot + engine.FDataExtension));
}

void TTableReplacement::StageFiles(const std::string& dataName, const std::string& indexName,
                                   const std::string& blobName) {
  for (const std::string& stale : {Staged(tkData), Staged(tkIndex), Staged(tkBlob), NoBlobs()}) {
    if (Exists(stale)) Delete(stale);
  }
  try {
    for (const std::string& name : {blobName, indexName, dataName}) {
      if (!name.empty()) SyncContents(name);
    }
    if (!blobName.empty()) {
      Move(blobName, Staged(tkBlob));
    } else {
      TEngineFile placeholder;
      placeholder.FFileName = NoBlobs();
      placeholder.FInMemory = FInMemory;
      placeholder.CreateFile();
      placeholder.CloseFile();
    }
    Move(indexName, Staged(tkIndex));
    Move(dataName, Staged(tkData));
    SyncNames();
  } catch (...) {
    DiscardStaged();
    throw;
  }
}

void TTableReplacement::DiscardStaged() noexcept {
  for (const std::string& staged : {Staged(tkData), Staged(tkIndex), Staged(tkBlob), NoBlobs()}) {
    if (Exists(staged)) TryDelete(staged);
  }
}

void TTableReplacement::Swap(bool keepBackups, bool databaseWriteLocked) {
  // The renames made, to be taken back in reverse order.
  std::vector<std::pair<std::string, std::string>> done;
  // The staged set must be whole before the table is touched.
  if (!Exists(Staged(tkData)) || !Exists(Staged(tkIndex)) ||
      !(Exists(Staged(tkBlob)) || Exists(NoBlobs()))) {
    RaiseError(NORVIK_OSENOENT, FNames);
  }
  std::optional<TMovesLock> moving;
  if (!databaseWriteLocked) moving.emplace(FDirectory, FRoot, true);
  if (moving && !moving->Held()) {
    DiscardStaged();
    RaiseError(NORVIK_WRITELOCK, FNames);
  }
  try {
    for (const TKind kind : {tkData, tkIndex, tkBlob}) {
      if (!Exists(Live(kind))) continue;
      Rename(Live(kind), Retired(kind));
      done.emplace_back(Live(kind), Retired(kind));
    }
    for (const TKind kind : {tkBlob, tkIndex, tkData}) {
      // Only the BLOB file may be missing from the staged set (its placeholder stands for it).
      if (kind == tkBlob && !Exists(Staged(kind))) continue;
      Rename(Staged(kind), Live(kind));
      done.emplace_back(Staged(kind), Live(kind));
    }
    // The new table is in place: from here on a power loss must not bring the old one back.
    // A sync that fails takes the moves back like any other failure of these steps.
    SyncNames();
  } catch (...) {
    bool takenBack = true;
    for (auto step = done.rbegin(); step != done.rend() && takenBack; ++step) {
      takenBack = TryRename(step->second, step->first);
    }
    // When a move could not be taken back, the staged set stays for Recover to finish.
    if (takenBack) {
      DiscardStaged();
    } else {
      try {
        throw;
      } catch (ENORVIKEngineError& error) {
        error.AddNote("The replacement of the table is finished when it is next opened.");
      } catch (...) {
        // Only engine errors carry a note.
      }
    }
    throw;
  }
  Keep(keepBackups);
}

bool TTableReplacement::Keep(bool keepBackups) const noexcept {
  if (Exists(NoBlobs()) && !TryDelete(NoBlobs())) return false;
  // The journal beside the table belonged to the retired files, whose last flush had ended.
  const std::string journal = TTableJournal::JournalName(Live(tkData));
  if (Exists(journal)) TryDelete(journal);
  for (const TKind kind : {tkBlob, tkIndex, tkData}) {
    const bool retired = Exists(Retired(kind));
    if (keepBackups) {
      // Earlier copies go, also one of a file the table no longer has.
      if (Exists(Backup(kind)) && !TryDelete(Backup(kind))) return false;
      if (retired && !TryRename(Retired(kind), Backup(kind))) return false;
    } else if (retired && !TryDelete(Retired(kind))) {
      return false;
    }
  }
  return true;
}

void TTableReplacement::NoteTableUnchanged() noexcept {
  try {
    throw;
  } catch (ENORVIKEngineError& error) {
    error.AddNote("The table was left unchanged.");
  } catch (...) {
    // Only engine errors carry a note.
  }
}

bool TTableReplacement::Pending() const {
  // Asked at every open: the ten names are looked for together, so that a folder of many
  // files is looked through once (for names that differ only in case) rather than ten times.
  std::vector<std::string> names{NoBlobs()};
  for (const TKind kind : {tkData, tkIndex, tkBlob}) {
    names.push_back(Created(kind));
    names.push_back(Staged(kind));
    names.push_back(Retired(kind));
  }
  return DataEngine().AnyFileExists(names, FInMemory);
}

void TTableReplacement::RollForward() const {
  for (const TKind kind : {tkData, tkIndex, tkBlob}) {
    const bool staged = Exists(Staged(kind)) || (kind == tkBlob && Exists(NoBlobs()));
    if (staged && Exists(Live(kind))) Rename(Live(kind), Retired(kind));
  }
  for (const TKind kind : {tkBlob, tkIndex, tkData}) {
    if (Exists(Staged(kind))) Rename(Staged(kind), Live(kind));
  }
}

void TTableReplacement::Recover(TDataTableOwner& directory, const std::string& tableName) {
  if (directory.GetDataSession().GetIsRemote()) return;
  TTableReplacement replacement(
      directory, tableName,
      {.DatabaseName = directory.GetProperDataDirectoryName(), .TableName = tableName});
  if (!replacement.Pending()) return;
  // A process that holds the lock is moving the files itself.
  const TMovesLock moving(directory, tableName, false);
  if (!moving.Held()) return;
  // Files of a stopped creation are no table; a live creation holds them open, and they stay.
  for (const TKind kind : {tkData, tkIndex, tkBlob}) {
    if (replacement.Exists(replacement.Created(kind)))
      replacement.TryDelete(replacement.Created(kind));
  }
  if (!replacement.Exists(replacement.Live(tkData))) {
    if (!replacement.Exists(replacement.Staged(tkData))) {
      // A staging that stopped before its data file.
      replacement.DiscardStaged();
      return;
    }
    replacement.RollForward();
    // A new table that replaced none (a creation under a new name) leaves earlier backup
    // copies of its name alone.
    replacement.Keep(replacement.Exists(replacement.Retired(tkData)));
    return;
  }
  // Staged files beside the table's data file are what a stopped staging or a swap that
  // never began left.
  replacement.DiscardStaged();
  if (replacement.Exists(replacement.Retired(tkData))) replacement.Keep(true);
}

}  // namespace norvik
