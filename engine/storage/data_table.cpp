// The table object's life: naming, opening, creating, closing, renaming and deleting its files,
// their header checks and repairs, and the blocks it hands to cursors.
#include "engine/storage/data_table.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/atomic_table_write.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/directory_locks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_locks.h"
#include "engine/storage/table_verify.h"

namespace norvik {

TDataTable::TDataTable(TDataTableOwner* dataDirectory) : FDataDirectory(dataDirectory) {
  FRecordLocks.SetBitCount(DEFAULT_RECORD_LOCKS);
  FTransactionRecordLocks.SetBitCount(DEFAULT_RECORD_LOCKS);
  FSemaphoreLocks.SetBitCount(static_cast<int32_t>(DataEngine().FSemaphoreLockRange));
}

TDataTable::~TDataTable() {
  try {
    CloseTable(true, false);
  } catch (...) {
    // A destructor can't report a failed flush or unlock; the files are closed below.
  }
}

TDataTableSession& TDataTable::Session() const {
  return FDataDirectory->GetDataSession();
}

bool TDataTable::GetIsRemote() const {
  return Session().GetIsRemote();
}

bool TDataTable::GetConnected() const {
  return Session().GetConnected();
}

bool TDataTable::GetForceBufferFlush() const {
  return Session().GetForceBufferFlush();
}

std::string TDataTable::GetProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TDataTable::GetProperDataDirectoryName() const {
  return FDataDirectory->GetProperDataDirectoryName();
}

TErrorArgs TDataTable::Names() const {
  return {.DatabaseName = GetProperDataDirectoryName(), .TableName = GetProperTableName()};
}

int32_t TDataTable::GetTableID() const {
  return FDataTableLocks ? FDataTableLocks->GetTableID() : 0;
}

std::vector<TBufferedFile*> TDataTable::TableFiles() {
  std::vector<TBufferedFile*> files{&FDataFile, &FIndexFile};
  if (HasBlobFields()) files.push_back(&FBlobFile);
  return files;
}

// --- Naming ----------------------------------------------------------------------------------

void TDataTable::AssignTableParams(bool useTemporaryFlag, bool isResultSet) {
  const TDataEngine& engine = DataEngine();
  const std::string path = FDataDirectory->GetDirectoryPath();
  const struct {
    TBufferedFile& File;
    const std::string& Extension;
    const std::string& TempExtension;
  } files[] = {{FDataFile, engine.FDataExtension, engine.FDataTempExtension},
               {FIndexFile, engine.FIndexExtension, engine.FIndexTempExtension},
               {FBlobFile, engine.FBlobExtension, engine.FBlobTempExtension}};
  for (const auto& f : files) {
    f.File.FFileName = path + EnsureFileExt(FTableName, engine.FDataExtension,
                                            FTemporary ? f.TempExtension : f.Extension);
    f.File.FExclusive = FExclusive;
    f.File.FReadOnly = FReadOnly;
    f.File.FInMemory = FDataDirectory->GetInMemory();
    f.File.FTemporary = useTemporaryFlag && FTemporary;
  }
  FIndexFile.FBufferAll = isResultSet && !FIndexFile.FInMemory;
  FDataFile.FKeepBytes = isResultSet && !FDataFile.FInMemory ? RESULT_SET_KEPT_BYTES : 0;
}

// --- Open and close --------------------------------------------------------------------------

void TDataTable::OpenIndexFile() {
  try {
    FIndexFile.OpenFile();
    return;
  } catch (const ENORVIKEngineError& e) {
    // Only a file that is not there is made anew. One that exists but can't be read (shorter
    // than its header, damaged) holds the definitions of the table's primary and unique
    // indexes: a new empty file would silently drop them.
    if (e.ErrorCode() != NORVIK_OSENOENT || FIndexFile.Exists()) throw;
  }
  FMissingIndex = true;
  FIndexFile.CloseFile();
  FIndexFile.CreateFile();
  FIndexFile.WriteHeader(true);
  FIndexFile.WriteIndexes(true);
  FIndexFile.CloseFile();
  FIndexFile.OpenFile();
}

void TDataTable::OpenTable(bool systemOpen, bool doHeaderChecks, bool repairing) {
  if (!systemOpen) IncUseCount();
  if (FIsOpen) return;
  FIsOpen = true;
  if (GetIsRemote()) return;
  try {
    FMissingIndex = false;
    AssignTableParams(true, false);
    FDataFile.FOpenForRepair = FIndexFile.FOpenForRepair = !doHeaderChecks;
    FRepairOpen = repairing;
    FDataFile.OpenFile();
    OpenIndexFile();
    if (HasBlobFields()) FBlobFile.OpenFile();
    FMarkedReadOnly = false;
    for (TBufferedFile* file : TableFiles()) {
      FReadOnly = FReadOnly || file->FReadOnly;
      FMarkedReadOnly = FMarkedReadOnly || file->FMarkedReadOnly;
    }
    FReadOnly = FReadOnly || FMarkedReadOnly;
    FDataTableLocks = nullptr;
    if (!FExclusive && !FMarkedReadOnly) {
      FDataTableLocks = FDataDirectory->GetLocks()->AddDataTable(FTableName);
    }
    const bool locked = FDataTableLocks && FDataTableLocks->ReadLock();
    try {
      for (TBufferedFile* file : TableFiles()) file->ForgetAskedSize();
      ReadHeaders();
      // Index definitions kept with the index file go with a data header that has changed.
      if (FDataFile.KeptStateChanged() && FIndexFile.OpenedFromKeptState() &&
          !FIndexFile.KeptStateChanged()) {
        FIndexFile.ReadIndexes();
      }
      // A flush that stopped half-way is taken back before anything is used.
      if (FDataFile.GetCommitMark() != 0) {
        RecoverCommit();
        ReadHeaders();
        // The definitions read with the files may be those the stopped flush wrote.
        FDataFile.ReadFields();
        if (FIndexFile.GetIsOpen()) FIndexFile.ReadIndexes();
      }
      if (doHeaderChecks) CheckHeaders();
      // The sizes the checks asked hold until another writer's flush moves the data header.
      if (locked && UsesJournal()) FJournal.KnowSizes(JournalFiles());
    } catch (...) {
      if (locked) FDataTableLocks->ReadUnlock();
      throw;
    }
    if (locked) FDataTableLocks->ReadUnlock();
  } catch (...) {
    // Nothing of a failed open is written back or kept open, whatever the directory keeps.
    if (!systemOpen) DecUseCount();
    CloseFiles();
    FDataTableLocks = nullptr;
    throw;
  }
}

void TDataTable::CloseFiles() {
  FJournal.Close();
  FIndexFile.CloseFile();
  FBlobFile.CloseFile();
  FDataFile.CloseFile();
  FMissingIndex = false;
  FWrittenTo = false;
  FIsOpen = false;
}

void TDataTable::CloseTable(bool freeIfTemporary, bool systemOpen) {
  if (!FIsOpen) return;
  if (!systemOpen) DecUseCount();
  if (FInTransaction || FUseCount > 0) return;
  if (GetIsRemote()) {
    UnlockAll(false);
    FIsOpen = false;
    return;
  }
  if (FExclusive && !FReadOnly && FDataFile.GetIsOpen()) {
    if (FTemporary && freeIfTemporary) {
      FreeBuffers(false, false, false);
    } else {
      FlushBuffers({.AdjustBuffers = true});
    }
  }
  UnlockAll(false);
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();
  if (FDataDirectory->GetKeepTablesOpen() && !systemOpen && !FExclusive) return;
  // A shared table's static information stays with its files for the next open
  // (kept_file_state.h).
  if (!FExclusive && !FTemporary && !FReadOnly && !FRepairOpen && !FMissingIndex &&
      FDataTableLocks && !GetDecrypts()) {
    FDataFile.KeepStaticState();
    FIndexFile.KeepStaticState();
  }
  CloseFiles();
  FDataTableLocks = nullptr;
}

// --- Create, delete, rename --------------------------------------------------------------------

namespace {

// Removes the file Name when it is there.
void DeleteIfExists(const std::string& name, bool inMemory) {
  TEngineFile file;
  file.FFileName = name;
  file.FInMemory = inMemory;
  if (file.Exists()) file.DeleteFile();
}

}  // namespace

bool TDataTable::ClearForCreation() {
  const bool inMemory = FDataFile.FInMemory;
  // Created files that an earlier creation left are no table.
  for (const TBufferedFile* file : {static_cast<const TBufferedFile*>(&FDataFile),
                                    static_cast<const TBufferedFile*>(&FIndexFile),
                                    static_cast<const TBufferedFile*>(&FBlobFile)}) {
    DeleteIfExists(file->FFileName + CREATION_SUFFIX, inMemory);
  }
  TEngineFile old;
  old.FFileName = FDataFile.FFileName;
  old.FInMemory = inMemory;
  if (old.Exists()) {
    // The table being replaced stays whole until the new one takes its place; one that another
    // process has open is not replaced.
    old.FExclusive = true;
    old.OpenFile();
    old.CloseFile();
    return true;
  }
  TTableJournal::DeleteJournal(FDataFile.FFileName, inMemory);
  // Index and BLOB files without a data file belong to no table.
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(&FIndexFile), static_cast<TBufferedFile*>(&FBlobFile)}) {
    if (file->Exists()) file->DeleteFile();
  }
  return false;
}

void TDataTable::CreateTable(const TNewTable& table, bool useTemporaryFlag, bool isResultSet,
                             bool finishLater) {
  // An idle table whose files the directory kept open lets go of them first.
  if (FIsOpen && FUseCount == 0 && !GetIsRemote()) CloseFiles();
  IncUseCount();
  FIsOpen = true;
  if (GetIsRemote()) return;
  AssignTableParams(useTemporaryFlag, isResultSet);
  FDataFile.FOpenForRepair = FIndexFile.FOpenForRepair = false;
  FRepairOpen = false;
  FCreatedName.clear();
  FClearedForCreation = false;
  // Only the files made here are removed after a failure: a file that could not be made
  // (one in use elsewhere) belongs to someone else.
  std::vector<TBufferedFile*> created;
  try {
    // Files that the system makes private to this process, or that vanish with it, are made
    // under their own names.
    if (!FDataFile.FInMemory && !FDataFile.FTemporary && !FTemporary) {
      FCreatedName = FDataFile.FFileName;
      // A new table under a free name needs only its data file kept aside: the name holds no
      // table until that file takes it.
      const bool replacing = ClearForCreation();
      FDataFile.FFileName += CREATION_SUFFIX;
      if (replacing) {
        FIndexFile.FFileName += CREATION_SUFFIX;
        FBlobFile.FFileName += CREATION_SUFFIX;
      }
      FClearedForCreation = true;
    }
    FDataFile.CreateFile();
    created.push_back(&FDataFile);
    TMD5Digest digest;
    if (table.Encrypted) {
      Session().AddPassword(table.Password);
      digest = GetDigestForPassword(table.Password);
    }
    FDataFile.UpdateHeader(table.LocaleID, table.UserMajorVersion,
                           table.LastAutoIncID == -1 ? 0 : table.LastAutoIncID, table.BlobBlockSize,
                           table.IndexPageSize, table.Description, digest, table.Encrypted,
                           table.UserMinorVersion);
    FDataFile.AddFields(static_cast<int>(table.FieldDefinitions.size()),
                        table.FieldDefinitions.data());
    FDataFile.WriteHeader(true);
    FDataFile.WriteFields();
    FDataFile.InitializeBuffers();

    FIndexFile.CreateFile();
    created.push_back(&FIndexFile);
    FIndexFile.AddPrimaryIndex(table.IndexDefinitions.empty() ? AutoPrimaryIndex()
                                                              : table.IndexDefinitions[0]);
    for (size_t slot = 1; slot < table.IndexDefinitions.size(); ++slot) {
      FIndexFile.AddSecondaryIndex(table.IndexDefinitions[slot]);
    }
    FIndexFile.SetIndexDefinition(TEXT_INDEX_POS, table.TextIndexDefinition);
    FIndexFile.WriteHeader(true);
    FIndexFile.WriteIndexes(true);
    FIndexFile.InitializeBuffers();

    if (HasBlobFields()) {
      FBlobFile.CreateFile();
      created.push_back(&FBlobFile);
      FBlobFile.WriteHeader(true);
      FBlobFile.InitializeBuffers();
    }
  } catch (...) {
    // Once the created names are cleared, whatever bears them is this creation's own, whole or
    // not (a file whose making failed half-way included).
    if (FClearedForCreation) created.clear();
    AbandonCreate();
    for (TBufferedFile* file : created) {
      try {
        file->CloseFile();
        file->DeleteFile();
      } catch (...) {
        // The creation's own error is the one to report.
      }
    }
    CloseFiles();
    DecUseCount();
    throw;
  }
  if (finishLater) return;
  try {
    FinishCreate();
  } catch (...) {
    CloseFiles();
    DecUseCount();
    throw;
  }
}

void TDataTable::FinishCreate() {
  if (!GetCreating()) return;
  const bool hasBlobs = HasBlobFields();
  const bool replacing = FIndexFile.FFileName.ends_with(CREATION_SUFFIX);
  TTableReplacement replacement(*FDataDirectory, FTableName, Names());
  try {
    FlushBuffers({.AdjustBuffers = true, .ForceOSFlush = GetForceBufferFlush()});
    if (!replacing) {
      // An open file can't be renamed: the data file is closed and opened again.
      FDataFile.CloseFile();
      const std::string creationName = FDataFile.FFileName;
      FDataFile.RenameFile(FCreatedName);
      // The table's name stands once created, as its flushed contents do; when it can't be
      // made to, the creation fails as one that never got its name.
      if (GetForceBufferFlush() && !FDataFile.FInMemory &&
          !OSSyncDirectory(std::string(ExtractFilePath(FCreatedName)))) {
        const TErrorCode code = TEngineErrors::OSError();
        FDataFile.RenameFile(creationName);
        RaiseError(code, Names());
      }
      FCreatedName.clear();
      FClearedForCreation = false;
      FDataFile.OpenFile();
      return;
    }
    for (TBufferedFile* file : TableFiles()) file->CloseFile();
    replacement.StageFiles(FDataFile.FFileName, FIndexFile.FFileName,
                           hasBlobs ? FBlobFile.FFileName : std::string());
  } catch (...) {
    AbandonCreate();
    throw;
  }
  // Staged, the files bear the created names no more: from here the replacement takes back or
  // finishes what it begins.
  TakeOwnNames();
  replacement.Swap(false);
  FDataFile.OpenFile();
  FIndexFile.OpenFile();
  if (hasBlobs) FBlobFile.OpenFile();
}

void TDataTable::TakeOwnNames() noexcept {
  FDataFile.FFileName = std::exchange(FCreatedName, {});
  FClearedForCreation = false;
  const size_t suffix = std::char_traits<char>::length(CREATION_SUFFIX);
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(&FIndexFile), static_cast<TBufferedFile*>(&FBlobFile)}) {
    if (file->FFileName.ends_with(CREATION_SUFFIX)) {
      file->FFileName.resize(file->FFileName.size() - suffix);
    }
  }
}

void TDataTable::AbandonCreate() noexcept {
  if (!GetCreating()) return;
  const bool cleared = FClearedForCreation;
  const std::vector<std::string> created = {FDataFile.FFileName, FIndexFile.FFileName,
                                            FBlobFile.FFileName};
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(&FBlobFile), static_cast<TBufferedFile*>(&FIndexFile),
        static_cast<TBufferedFile*>(&FDataFile)}) {
    try {
      file->CloseFile();
    } catch (...) {
      // What can be removed still is.
    }
  }
  TakeOwnNames();
  if (!cleared) return;
  // The data file first, as for any table.
  for (const std::string& name : created) {
    try {
      DeleteIfExists(name, FDataFile.FInMemory);
    } catch (...) {
      // Left for the next creation or open to remove.
    }
  }
}

void TDataTable::DeleteTable() {
  if (GetIsRemote()) return;
  AssignTableParams(true, false);
  FJournal.Close();
  FDataFile.DeleteFile();
  FIndexFile.DeleteFile();
  if (FBlobFile.Exists()) FBlobFile.DeleteFile();
  TTableJournal::DeleteJournal(FDataFile.FFileName, FDataFile.FInMemory);
}

void TDataTable::RenameTable(TDataTableOwner* newDirectory, const std::string& newName,
                             bool backupExtensions) {
  if (GetIsRemote()) return;
  AssignTableParams(true, false);
  // A journal belongs to the files' old name; it holds nothing once no flush is under way.
  FJournal.Close();
  TTableJournal::DeleteJournal(FDataFile.FFileName, FDataFile.FInMemory);
  const TDataEngine& engine = DataEngine();
  const std::string root =
      newDirectory->GetDirectoryPath() + StripFilePathAndExtension(newName, engine.FDataExtension);
  const struct {
    TBufferedFile& File;
    const std::string& Extension;
    const std::string& BackupExtension;
  } files[] = {{FDataFile, engine.FDataExtension, engine.FDataBackupExtension},
               {FIndexFile, engine.FIndexExtension, engine.FIndexBackupExtension},
               {FBlobFile, engine.FBlobExtension, engine.FBlobBackupExtension}};
  for (const auto& f : files) {
    const std::string target = root + (backupExtensions ? f.BackupExtension : f.Extension);
    if (backupExtensions) {
      TEngineFile backup;
      backup.FFileName = target;
      backup.FInMemory = f.File.FInMemory;
      if (backup.Exists()) backup.DeleteFile();
    }
    if (f.File.Exists()) f.File.RenameFile(target);
  }
}

// --- Emptying, index backups -------------------------------------------------------------------

void TDataTable::EmptyTable() {
  TAtomicTableWrite write(*this);
  ClearHeaders();
  FreeBuffers(true, false, false);
  write.Commit();
}

void TDataTable::EmptyIndex() {
  TAtomicTableWrite write(*this);
  FIndexFile.ClearHeader();
  FIndexFile.FreeBuffers();
  write.Commit();
}

void TDataTable::ClearIndexHeader() {
  FIndexFile.ClearHeader();
}

void TDataTable::ClearHeaders() {
  for (TBufferedFile* file : TableFiles()) {
    if (file->GetIsOpen()) file->ClearHeader();
  }
}

namespace {

// The index backup of a table in a directory.
std::string IndexBackupName(TDataTableOwner& directory, const std::string& tableName) {
  const TDataEngine& engine = DataEngine();
  return directory.GetDirectoryPath() +
         EnsureFileExt(tableName, engine.FDataExtension, engine.FIndexBackupExtension);
}

}  // namespace

void TDataTable::InternalBackupIndex(TDataTableOwner* tempDirectory) {
  FlushBuffers();
  FIndexFile.CopyToFile(IndexBackupName(*tempDirectory, FTableName), 0, 0, nullptr);
}

void TDataTable::InternalRestoreIndex(TDataTableOwner* tempDirectory, bool removeOnly,
                                      bool removeBackup) {
  const std::string backupName = IndexBackupName(*tempDirectory, FTableName);
  if (!removeOnly) {
    FIndexFile.CopyFromFile(backupName, 0, nullptr);
    FIndexFile.DropReadWindow();
    FJournal.ForgetSizes();
  }
  TEngineFile backup;
  backup.FFileName = backupName;
  backup.FInMemory = tempDirectory->GetInMemory();
  if (removeBackup) {
    if (backup.Exists()) backup.DeleteFile();
    return;
  }
  const std::string ownName = IndexBackupName(*FDataDirectory, FTableName);
  if (tempDirectory == FDataDirectory || ownName == backupName) return;
  backup.FExclusive = true;
  backup.OpenFile();
  backup.CopyToFile(ownName, 0, 0, nullptr);
  backup.CloseFile();
  backup.DeleteFile();
}

// --- Headers ---------------------------------------------------------------------------------

void TDataTable::ReadHeaders() {
  for (TBufferedFile* file : TableFiles()) file->ReadHeader();
}

void TDataTable::CheckHeaders() {
  FDataFile.CheckHeader();
  if (!FMissingIndex) FIndexFile.CheckHeader();
  if (HasBlobFields()) FBlobFile.CheckHeader();
}

void TDataTable::RepairHeaders(TCacheCursor* cursor, bool verifyOnly, bool& dataValid,
                               bool& indexValid, bool& blobValid) {
  const TStoredFreeHeads stored{FDataFile.GetHeader().NextFreeRecord};
  // A repair's mends reach the files together or not at all.
  std::optional<TAtomicTableWrite> write;
  if (!verifyOnly) write.emplace(*this);
  dataValid = FDataFile.RepairHeader(cursor, verifyOnly);
  indexValid = FIndexFile.RepairHeader(cursor, verifyOnly);
  blobValid = !HasBlobFields() || FBlobFile.RepairHeader(cursor, verifyOnly);
  const TTableSpaceResult space = RepairTableSpace(*this, cursor, verifyOnly, stored, dataValid);
  dataValid = dataValid && space.DataValid;
  indexValid = indexValid && space.IndexValid;
  blobValid = blobValid && space.BlobValid;
  if (write) write->Commit();
}

// --- Blocks ----------------------------------------------------------------------------------

const uint8_t* TDataTable::ViewChangeMark(int32_t& length) {
  // The whole header is viewed, as change detection views it (the first view sets its size).
  const uint8_t* view = FDataFile.HeadView(TABLE_HEADER_SIZE);
  length = view ? DATA_HEADER_CHANGE_MARK_SIZE : 0;
  return view;
}

bool TDataTable::GetRecord(TCacheCursor* cursor, int32_t number, bool readAhead, int32_t direction,
                           TRecord*& record) {
  TBuffer* buffer = nullptr;
  const bool read = FDataFile.GetBuffer(cursor, 0, number, readAhead, direction, buffer);
  record = static_cast<TRecord*>(buffer);
  return read;
}

bool TDataTable::GetPage(TCacheCursor* cursor, int32_t slot, int32_t number, TPage*& page,
                         int32_t direction) {
  TBuffer* buffer = nullptr;
  const bool read = FIndexFile.GetBuffer(cursor, slot, number, direction != 0, direction, buffer);
  page = static_cast<TPage*>(buffer);
  return read;
}

bool TDataTable::GetBlock(TCacheCursor* cursor, int32_t number, bool readAhead, int32_t direction,
                          TBlock*& block) {
  TBuffer* buffer = nullptr;
  const bool read = FBlobFile.GetBuffer(cursor, 0, number, readAhead, direction, buffer);
  block = static_cast<TBlock*>(buffer);
  return read;
}

std::unique_ptr<TRecord> TDataTable::CreateRecord() {
  std::unique_ptr<TBuffer> buffer = FDataFile.CreateBuffer();
  buffer->Initialize(0);
  return std::unique_ptr<TRecord>(static_cast<TRecord*>(buffer.release()));
}

std::unique_ptr<TPage> TDataTable::CreatePage(int32_t slot) {
  std::unique_ptr<TBuffer> buffer = FIndexFile.CreateBuffer();
  buffer->Initialize(slot);
  return std::unique_ptr<TPage>(static_cast<TPage*>(buffer.release()));
}

// --- Lock order ------------------------------------------------------------------------------

void SortInLockOrder(std::vector<TDataTable*>& tables) {
  std::stable_sort(tables.begin(), tables.end(), [](const TDataTable* a, const TDataTable* b) {
    return a->GetTableID() < b->GetTableID();
  });
}

}  // namespace norvik
