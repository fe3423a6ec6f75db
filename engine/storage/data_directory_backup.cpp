// Backup and restore of a database directory (backup_file.h holds the file's layout).
#include <algorithm>
#include <exception>

#include "engine/library/ascii_text.h"
#include "engine/library/date_format.h"
#include "engine/library/engine_errors.h"
#include "engine/library/format_settings.h"
#include "engine/library/os_files.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/backup_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_replacement.h"

namespace norvik {
namespace {

// The database transaction lock (Write false) or transaction write lock for a scope: taken by
// the constructor, released by Release or, after a failure, by the destructor.
class TDatabaseLockScope {
 public:
  TDatabaseLockScope(TDataDirectoryLocks& locks, bool write) : FLocks(locks), FWrite(write) {
    if (FWrite) {
      FLocks.TransWriteLockDataDirectory();
    } else {
      FLocks.TransLockDataDirectory();
    }
    FHeld = true;
  }
  ~TDatabaseLockScope() {
    try {
      Release();
    } catch (const std::exception&) {
      // Already failing: the error that ended the operation is the one reported.
    }
  }
  TDatabaseLockScope(const TDatabaseLockScope&) = delete;
  TDatabaseLockScope& operator=(const TDatabaseLockScope&) = delete;

  void Release() {
    if (!FHeld) return;
    FHeld = false;
    if (FWrite) {
      FLocks.TransWriteUnlockDataDirectory();
    } else {
      FLocks.TransUnlockDataDirectory();
    }
  }

 private:
  TDataDirectoryLocks& FLocks;
  bool FWrite;
  bool FHeld = false;
};

// The files of one restored table: each is written under a new name beside the table's file
// and, once all are complete, they take the table's place together through a
// TTableReplacement (table_replacement.h), so that the name holds the old whole table or the
// new whole one at every moment, across a failure or a stopped process. Until Commit the old
// table is untouched; the new files that did not move are deleted.
class TRestoredTable {
 public:
  TRestoredTable(TDataDirectory& directory, const std::string& tableName)
      : FDataDirectory(directory),
        FDirectory(directory.GetDirectory()),
        FTableName(tableName),
        FInMemory(directory.GetInMemory()) {}
  ~TRestoredTable() {
    TDataEngine& engine = DataEngine();
    for (const TFile& file : FFiles) {
      if (engine.FileExists(file.NewName, FInMemory, false)) {
        engine.DeleteFile(file.NewName, FInMemory);
      }
    }
  }
  TRestoredTable(const TRestoredTable&) = delete;
  TRestoredTable& operator=(const TRestoredTable&) = delete;

  // The table's file of that extension.
  std::string FinalName(const std::string& extension) const {
    return FDirectory + EnsureFileExt(FTableName, DataEngine().FDataExtension, extension);
  }

  // Creates the new file for the table's file of that extension and fills it with Size bytes
  // of the backup's contents at its position.
  void Restore(TBackupFile& backup, const std::string& extension, int64_t size,
               int32_t progressStep, const TCopyProgressCallback& progress) {
    TDataEngine& engine = DataEngine();
    TFile file;
    file.Extension = extension;
    file.NewName = engine.GetTempFileName(FDirectory, extension + ".new", false, FInMemory);
    TEngineFile target;
    target.FFileName = file.NewName;
    target.FInMemory = FInMemory;
    target.FMustBeNew = true;
    target.CreateFile();
    FFiles.push_back(file);
    TEngineFile& source = backup.File();
    const int32_t result =
        engine.CopyFromHandle(*target.GetBaseFile(), target.GetHandle(), progressStep, progress,
                              size, *source.GetBaseFile(), source.GetHandle());
    // A write names the table's file; anything else is the backup's fault.
    if (result < 0) {
      const auto code = static_cast<TErrorCode>(-result);
      RaiseError(code, {.TableName = code == NORVIK_WRITEERR ? FinalName(extension)
                                                             : backup.GetProperFileName()});
    }
    target.CloseFile();
  }

  // Puts the new files in the place of the table's files; the old ones are deleted. The caller
  // holds the database's transaction write lock.
  void Commit() {
    const TDataEngine& engine = DataEngine();
    TTableReplacement replacement(
        FDataDirectory, FTableName,
        {.DatabaseName = FDataDirectory.GetProperDataDirectoryName(), .TableName = FTableName});
    replacement.StageFiles(NewName(engine.FDataExtension), NewName(engine.FIndexExtension),
                           NewName(engine.FBlobExtension));
    replacement.Swap(false, true);
  }

 private:
  struct TFile {
    std::string Extension;
    std::string NewName;
  };

  // The new file of that extension; empty when none was restored.
  std::string NewName(const std::string& extension) const {
    for (const TFile& file : FFiles) {
      if (file.Extension == extension) return file.NewName;
    }
    return {};
  }

  TDataDirectory& FDataDirectory;
  std::string FDirectory;
  std::string FTableName;
  bool FInMemory;
  std::vector<TFile> FFiles;
};

// The first entry of the list that names the table (without path and data extension, case
// ignored), or null.
const std::string* WantedEntry(const std::vector<std::string>& tables,
                               const std::string& tableName) {
  const std::string& extension = DataEngine().FDataExtension;
  for (const std::string& entry : tables) {
    if (OSCompareFileNames(StripFilePathAndExtension(entry, extension), tableName) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// A table opened for a backup, closed again on every exit.
class TBackedUpTable {
 public:
  TBackedUpTable(TDataDirectory& directory, const std::string& name)
      : FDirectory(directory), FTable(directory.OpenDataTable(name, name)) {}
  ~TBackedUpTable() {
    try {
      FDirectory.CloseDataTable(FTable, false, false, false, false);
    } catch (const std::exception&) {
      // The backup's own outcome is what is reported.
    }
  }
  TBackedUpTable(const TBackedUpTable&) = delete;
  TBackedUpTable& operator=(const TBackedUpTable&) = delete;

  TDataTable* operator->() const { return FTable; }

 private:
  TDataDirectory& FDirectory;
  TDataTable* FTable;
};

// A backup being written: under a new name beside its place, which it takes only when
// complete (Commit), so a failure leaves neither a partial backup nor the loss of an earlier
// one; the new file is deleted on any other exit.
class TNewBackupFile : public TBackupFile {
 public:
  explicit TNewBackupFile(const std::string& backupName)
      : TBackupFile(DataEngine().GetTempFileName(std::string(ExtractFilePath(backupName)), ".new",
                                                 false, false),
                    backupName),
        FBackupName(backupName) {
    Create();
  }
  ~TNewBackupFile() {
    if (FCommitted) return;
    Close();
    DataEngine().DeleteFile(GetFileName(), false);
  }
  TNewBackupFile(const TNewBackupFile&) = delete;
  TNewBackupFile& operator=(const TNewBackupFile&) = delete;

  void Commit() {
    TDataEngine& engine = DataEngine();
    Close();
    if (engine.FileExists(FBackupName, false, false)) Check(engine.DeleteFile(FBackupName, false));
    Check(engine.RenameFile(GetFileName(), false, FBackupName));
    FCommitted = true;
  }

 private:
  void Check(int32_t result) const {
    if (result < 0) RaiseError(static_cast<TErrorCode>(-result), {.TableName = FBackupName});
  }

  std::string FBackupName;
  bool FCommitted = false;
};

}  // namespace

bool TDataDirectory::RunLogged(const std::string& operation, const std::function<bool()>& remote,
                               const std::function<void()>& local) {
  try {
    CheckTransaction();
    if (GetIsRemote()) return remote();
    const auto now = [] {
      return FormatDateTime("c", DateTimeToTimeStamp(CurrentDateTime()), *CurrentFormatSettings());
    };
    std::string title = operation;
    title[0] = AsciiUpper(title[0]);
    DoLog(title + " of database " + GetProperDataDirectoryName() + " started at " + now());
    local();
    DoLog(title + " of database " + GetProperDataDirectoryName() + " completed at " + now());
    return true;
  } catch (const std::exception& e) {
    try {
      DoLog("Error during " + operation + " of database " + GetProperDataDirectoryName() + " - " +
            e.what());
    } catch (...) {
      // A log callback that fails cannot be told of its own failure.
    }
    return false;
  }
}

// --- Backup -------------------------------------------------------------------------------

bool TDataDirectory::Backup(const std::string& backupName, const std::string& backupDescription,
                            uint8_t compression, const std::vector<std::string>& backupTables,
                            bool sendProgress, bool sendLog) {
  const auto remote = [&] {
    return Remote().Backup(backupName, backupDescription, compression, backupTables, sendProgress,
                           sendLog);
  };
  return RunLogged("backup", remote,
                   [&] { LocalBackup(backupName, backupDescription, compression, backupTables); });
}

void TDataDirectory::LocalBackup(const std::string& backupName,
                                 const std::string& backupDescription, uint8_t compression,
                                 const std::vector<std::string>& backupTables) {
  TDataEngine& engine = DataEngine();
  if (compression > 9) RaiseError(NORVIK_COMPRESS);
  TDatabaseLockScope transLock(*FLocks, false);
  TNewBackupFile backup(backupName);
  DoLog("Backup file " + backupName + " created");

  TBackupHeader header;
  header.Signature = engine.FSignatureDigest;
  header.BackupDateTime = CurrentDateTime();
  header.Description = backupDescription;
  for (const std::string& name : backupTables) {
    header.TableNames.push_back(StripFilePathAndExtension(name, engine.FDataExtension));
  }
  backup.WriteHeader(header);

  const int32_t progressStep = GetProgressPercent();
  const TCopyProgressCallback progress = [this](const std::string& fileName, int32_t percent) {
    DoSteppedProgress(fileName, static_cast<uint16_t>(percent));
  };
  // Copies one table file; a failed write names the backup, anything else the table's file.
  const auto copyFile = [&](TEngineFile& file) {
    TEngineFile& target = backup.File();
    const int32_t result =
        engine.CopyToHandle(*file.GetBaseFile(), file.GetHandle(), progressStep, progress,
                            compression, *target.GetBaseFile(), target.GetHandle());
    if (result < 0) {
      const auto code = static_cast<TErrorCode>(-result);
      RaiseError(code, {.TableName = code == NORVIK_WRITEERR ? backup.GetProperFileName()
                                                             : file.GetProperFileName()});
    }
  };
  for (size_t i = 0; i < backupTables.size(); ++i) {
    const std::string& name = backupTables[i];
    DoLog("Starting backup of table " + name);
    TBackedUpTable table(*this, header.TableNames[i]);
    TEngineFile& data = table->GetDataFile();
    const int64_t dataSize = data.GetSize();
    backup.WriteSectionHeader(
        {std::string(ExtractFileName(data.FFileName)), table->GetBlobFieldCount(), dataSize});
    DoLog("Backing up table " + name + " (data) " + std::to_string(dataSize) + " bytes");
    copyFile(data);
    const auto backupFile = [&](TEngineFile& file, const char* kind) {
      const int64_t size = file.GetSize();
      backup.WriteFileHeader(std::string(ExtractFileName(file.FFileName)), size);
      DoLog("Backing up table " + name + kind + std::to_string(size) + " bytes");
      copyFile(file);
    };
    backupFile(table->GetIndexFile(), " (index) ");
    if (table->HasBlobFields()) backupFile(table->GetBlobFile(), " (BLOBs) ");
    DoLog("Backup of table " + name + " completed");
  }
  backup.Commit();
  transLock.Release();
}

// --- Restore ------------------------------------------------------------------------------

bool TDataDirectory::Restore(const std::string& backupName,
                             const std::vector<std::string>& backupTables, bool sendProgress,
                             bool sendLog) {
  const auto remote = [&] {
    return Remote().Restore(backupName, backupTables, sendProgress, sendLog);
  };
  return RunLogged("restore", remote, [&] { LocalRestore(backupName, backupTables); });
}

void TDataDirectory::LocalRestore(const std::string& backupName,
                                  const std::vector<std::string>& backupTables) {
  const TDataEngine& engine = DataEngine();
  TDatabaseLockScope transLock(*FLocks, false);
  TBackupFile backup(backupName);
  backup.Open();
  DoLog("Backup file " + backupName + " read");
  TDatabaseLockScope writeLock(*FLocks, true);
  const int32_t tableCount = backup.ReadHeader(false).TableCount;
  const int32_t progressStep = GetProgressPercent();
  std::string fileName;
  for (int32_t i = 0; i < tableCount; ++i) {
    const TBackupSectionHeader section = backup.ReadSectionHeader();
    const std::string tableName =
        BackupTableName(section.DataFileName, engine.FDataExtension, backupName);
    const std::string* entry = WantedEntry(backupTables, tableName);
    if (!entry) {
      backup.SkipContents(section.DataSize);
      backup.SkipContents(backup.ReadFileHeader(fileName));
      if (section.BlobFieldCount > 0) backup.SkipContents(backup.ReadFileHeader(fileName));
      continue;
    }
    const std::string& name = *entry;
    DoLog("Starting restore of table " + name);
    TRestoredTable table(*this, tableName);
    const auto restoreFile = [&](const std::string& extension, const char* kind, int64_t size) {
      DoLog("Restoring table " + name + kind + std::to_string(size) + " bytes");
      const std::string finalName = table.FinalName(extension);
      table.Restore(backup, extension, size, progressStep,
                    [&](const std::string&, int32_t percent) {
                      DoSteppedProgress(finalName, static_cast<uint16_t>(percent));
                    });
    };
    restoreFile(engine.FDataExtension, " (data) ", section.DataSize);
    restoreFile(engine.FIndexExtension, " (indexes) ", backup.ReadFileHeader(fileName));
    if (section.BlobFieldCount > 0) {
      restoreFile(engine.FBlobExtension, " (BLOBs) ", backup.ReadFileHeader(fileName));
    }
    table.Commit();
    DoLog("Restore of table " + name + " completed");
  }
  writeLock.Release();
  backup.Close();
  transLock.Release();
}

// --- Backup information -------------------------------------------------------------------

bool TDataDirectory::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                TDateTime& backupDateTime, std::vector<std::string>& backupTables) {
  backupTables.clear();
  try {
    if (GetIsRemote())
      return Remote().BackupInfo(backupName, backupDescription, backupDateTime, backupTables);
    TBackupFile backup(backupName);
    backup.Open();
    TBackupHeader header = backup.ReadHeader(true);
    backupDescription = std::move(header.Description);
    backupDateTime = header.BackupDateTime;
    backupTables = std::move(header.TableNames);
    return true;
  } catch (const std::exception&) {
    backupTables.clear();
    return false;
  }
}

}  // namespace norvik
