// TDataTable: the state that all cursors of one table in one database directory share: the
// data, index and BLOB files with their block caches, the table's entry in the database lock
// file, the record, table and semaphore lock bookkeeping, the transaction state and the
// password that opened the table.
//
// The directory (data_table_owner.h) makes one table object per open table and hands it to
// every cursor of that table; cursors reach records, pages and blocks only through it. It
// decides when headers are read and written, how other processes' changes are seen and how a
// transaction's changes are committed or thrown away:
//
//   - Change detection: every writer moves the data header's UpdateStamp while it holds the
//     table's write lock (a flush that writes only an index or BLOB header writes the data
//     header too). A reader compares that one stamp when it newly takes a lock, and on a
//     change drops the cached blocks of all three files and re-reads the index and BLOB
//     headers.
//   - Transactions: while one is open, changed blocks stay in the caches and flushes only move
//     the stamps in memory; record and table unlocks are kept until the end. A cache full of
//     changed blocks writes them early through the journal (buffered_file.h): from then on
//     the data header carries the commit mark, and other processes wait for the commit
//     rather than read. A commit writes each file's blocks, then its header; a rollback rolls
//     the journal back, drops the caches and re-reads the headers, leaving every file exactly
//     as it was when the transaction started.
//   - Every flush that ends a write or a commit goes through the table's rollback journal
//     (table_journal.h): it is all or nothing across a killed process, and with forced flushes
//     across a power loss. Its data header is written last, as the commit point. Whoever reads
//     a data header with a commit mark (the open, change detection at every lock) rolls the
//     stopped flush back first, or waits while its writer lives. Writes outside a flush
//     (creating, emptying, altering and repairing a table) are not journaled.
//
// A remote session's table object keeps only the bookkeeping: the server holds the files and
// takes the locks.
//
// One thread uses a table object at a time (its directory's); it takes no in-process lock of
// its own. Between processes and sessions, exclusion comes from byte-range locks only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/data_bitmap.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_record.h"
#include "engine/storage/free_record_set.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_page.h"
#include "engine/storage/lock_retry.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_journal.h"
#include "engine/storage/table_replacement.h"

namespace norvik {

class TCacheCursor;
class TDataTableLocks;
class TDataTableOwner;
class TDataTableSession;

// Records whose locks a table object keeps track of before its bitmaps grow.
inline constexpr int32_t DEFAULT_RECORD_LOCKS = 8192;
// Bytes of records a result table's data cache keeps in memory before it evicts as other
// exclusive tables do (its index pages are all kept).
inline constexpr int64_t RESULT_SET_KEPT_BYTES = int64_t{16} << 20;

// What a new table is made of (TDataTable::CreateTable).
// What a flush of a table writes beyond its changed blocks: AdjustBuffers, the caches shrink
// to their configured sizes afterwards; the data, index and BLOB headers even when unchanged;
// ForceOSFlush, the system's buffers are flushed to the disk too.
struct TFlushOptions {
  bool AdjustBuffers = false;
  bool ForceDataHeader = false;
  bool ForceIndexHeader = false;
  bool ForceBlobHeader = false;
  bool ForceOSFlush = false;
};

struct TNewTable {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  // -1 is stored as 0.
  int32_t LastAutoIncID = 0;
  int32_t BlobBlockSize = DEFAULT_BLOCK_SIZE;
  int32_t IndexPageSize = DEFAULT_PAGE_SIZE;
  std::vector<TFieldDefinition> FieldDefinitions;
  // Slot 0 (the primary index; the automatic one when the table has none of its own), then
  // the secondary indexes.
  std::vector<TIndexDefinition> IndexDefinitions;
  // Slot 31, the full-text index.
  TIndexDefinition TextIndexDefinition;
};

class TDataTable final : public TTableFileOwner {
 public:
  // A closed table object of the directory, with its three file objects, lock bitmaps and
  // password object.
  explicit TDataTable(TDataTableOwner* dataDirectory);
  // Closes the table (freeing a temporary one's buffers); errors of that close are dropped.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // --- Set by the directory before an open or create ------------------------------------------

  // The table name as opened: the file name without extension.
  std::string FTableName;
  // The name reported in errors when set.
  std::string FErrorTableName;
  // Opened exclusively: no lock-file entry and no locks.
  bool FExclusive = false;
  // A read-only open; also set by the open when any file is read-only.
  bool FReadOnly = false;
  // Temporary file extensions, and the buffers are dropped at close.
  bool FTemporary = false;

  // --- Open, create and maintenance -----------------------------------------------------------

  // Names the three files (directory path + the table name with each file's extension, the
  // temporary ones for a temporary table) and gives them the table's exclusive and read-only
  // flags, the directory's in-memory flag and, with UseTemporaryFlag, the temporary flag. A
  // result set whose index file is on disk keeps every index page cached.
  void AssignTableParams(bool useTemporaryFlag, bool isResultSet);
  // Counts one user unless SystemOpen, and opens the files unless they are open: the data
  // file, the index file (made anew, empty, when it does not exist: GetMissingIndex), and the
  // BLOB file of a table with BLOB fields; registers the table in the lock file unless it is
  // exclusive or marked read-only; reads the headers under the table's read lock and, with
  // DoHeaderChecks, checks them; any failure closes the table again and raises. Without
  // DoHeaderChecks (repair, alter) the files let in the damage that a header repair mends, and no
  // record or page can be used until it has (data_file.h, index_file.h). An index file that exists
  // but can't be read raises: making it anew would lose the definitions of its primary and unique
  // indexes. A commit mark whose journal cannot take the stopped flush back raises the data
  // file's corruption error, unless Repairing (a repair run's open), which clears it.
  void OpenTable(bool systemOpen, bool doHeaderChecks, bool repairing = false);
  // Takes one user away unless SystemOpen; at the last one, outside a transaction, an
  // exclusive writable table writes its buffers (a temporary one with FreeIfTemporary drops
  // them), every lock is released and the files are closed, unless the directory keeps
  // tables open and this is neither a system open nor an exclusive table.
  void CloseTable(bool freeIfTemporary, bool systemOpen);
  // Counts one user and creates the three files (the BLOB file only with BLOB fields): header,
  // fields, indexes, and for an encrypted table the digest of its password (put in force in
  // the session). On failure the files this call created are closed and deleted.
  //
  // A table on disk comes into being at once, across a process that stops anywhere, and so
  // does the replacement of a table of the same name. A new table's data file, whose presence is
  // what makes a table exist, is made under its name with CREATION_SUFFIX added and takes its
  // own name only when the whole table is written. A table that replaces one of its name is
  // made with all three files so named, and once it is whole they take the old table's place
  // through a TTableReplacement (table_replacement.h: staged, the old files moved aside, the new
  // ones moved in, the old ones deleted), so that at every moment the name holds the old whole
  // table or the new whole one. Before anything is made, created files that an earlier creation
  // left are removed, and a table being replaced is checked to be open nowhere else. While the
  // creation is not finished, flushes bypass the journal: there is no table yet to roll back
  // to. With FinishLater the caller writes more (the full-text parameters) and calls
  // FinishCreate or AbandonCreate. In-memory and temporary tables are made under their own names
  // at once.
  void CreateTable(const TNewTable& table, bool useTemporaryFlag, bool isResultSet,
                   bool finishLater = false);
  // Writes every buffer of a table under creation and puts its files in the table's place: the
  // table exists from here. A failure before the files moved abandons the creation (the table
  // that stood under the name stays as it was); a failure after it leaves the new table in
  // place and closed. Either is raised. Nothing when no creation is under way.
  void FinishCreate();
  // Closes and deletes the files of a table whose creation is not finished (the table stays
  // open for its user to close); never raises.
  void AbandonCreate() noexcept;
  // A creation is under way (its files still bear CREATION_SUFFIX).
  bool GetCreating() const { return !FCreatedName.empty(); }
  // Deletes the data and index files and the BLOB file when it exists (local tables).
  void DeleteTable();
  // Gives each existing file the name NewName (its path and data extension cut off) in
  // NewDirectory, with the file's extension, or with BackupExtensions its backup extension
  // (an existing file of that name is deleted first). Local tables.
  void RenameTable(TDataTableOwner* newDirectory, const std::string& newName,
                   bool backupExtensions);
  // Empties the table: every header cleared, every cached block dropped.
  void EmptyTable();
  // Empties the indexes: the index header cleared and the cached pages dropped.
  void EmptyIndex();
  void ClearIndexHeader();
  void ClearHeaders();
  // Writes the buffers and copies the index file into TempDirectory as the table name with
  // the index backup extension (before an index is added or the table altered).
  void InternalBackupIndex(TDataTableOwner* tempDirectory);
  // Unless RemoveOnly, copies that backup over the index file; then with RemoveBackup deletes
  // the backup, and without it moves a backup that lies elsewhere into the table's directory.
  void InternalRestoreIndex(TDataTableOwner* tempDirectory, bool removeOnly, bool removeBackup);
  void ReadHeaders();
  // The header checks of the data file, of the index file unless it was made anew at open,
  // and of the BLOB file of a table with BLOB fields; the first fault raises.
  void CheckHeaders();
  // The header repairs (or, with VerifyOnly, checks) of the three files, logged through the
  // cursor (table_file_checks.h), then the records against the data header's counters and the
  // free lists of the three files (table_verify.h). BlobValid is true for a table
  // without BLOB fields.
  void RepairHeaders(TCacheCursor* cursor, bool verifyOnly, bool& dataValid, bool& indexValid,
                     bool& blobValid);

  // --- Locks ----------------------------------------------------------------------------------
  // Record, table and semaphore locks wait with the session's retries and wait.

  // Locks a record for this table object and returns whether the table read lock that it
  // takes first (unless the session's strict change detection does) found another process's
  // changes; the caller releases that read lock. Nothing under a table lock. Record 0, a
  // record this object holds, or one not obtained after the retries raises
  // NORVIK_RECLOCKFAILED; the read lock is given up between attempts so writers can go on.
  // Inside a transaction that holds the table's transaction byte, a record whose holder waits
  // for that byte (its waiting writer's mark set) raises it at once: the two would wait for
  // each other.
  bool LockRecord(int32_t recordNumber);
  // One attempt at a record lock, for a writer that holds the table write lock and so must
  // not wait under it: false (nothing taken) when another process holds the record. True at
  // once under a table lock; raises as LockRecord for record 0 or one this object holds.
  bool TryLockRecord(int32_t recordNumber);
  // The wait of such a writer, from the session's retries and wait (lock_retry.h).
  TLockBackoff RecordLockBackoff() const;
  // Between its attempts, with the table write lock given up: NORVIK_RECLOCKFAILED once the
  // wait is spent, else its next pause.
  void WaitToRetryRecordLock(TLockBackoff& backoff);
  // Nothing under a table lock; a record not held raises NORVIK_UNLOCKFAILED. Inside a
  // transaction the lock is kept until the transaction ends.
  void UnlockRecord(int32_t recordNumber);
  // Releases the records and table lock kept by a transaction (true) or held (false); kept
  // locks stay while a transaction is still open.
  void UnlockAll(bool transactionLocks);
  // Locks the whole table; true when that found another process's changes. Raises
  // NORVIK_LOCKED while this object holds the table lock or any record lock, or when the lock
  // is not obtained.
  bool LockTable();
  // Raises NORVIK_UNLOCKFAILED when the table lock is not held; kept inside a transaction.
  void UnlockTable();
  // For a statement about to write many records in its transaction: takes the table lock
  // instead of a lock per record, kept until the transaction ends, when it is free at once and
  // this object holds no record lock. True when the table is under a table lock now.
  bool LockTableForTransaction();
  // False for a number outside 1 to the engine's semaphore count or when not obtained.
  bool LockSemaphore(int32_t semaphoreNumber);
  bool UnlockSemaphore(int32_t semaphoreNumber);
  void UnlockAllSemaphores();
  bool CheckForRecordLock() const { return FRecordLocks.TotalBitsSet() > 0; }
  bool CheckForTransactionRecordLock() const { return FTransactionRecordLocks.TotalBitsSet() > 0; }
  bool RecordIsLocked(int32_t recordNumber) const { return FRecordLocks.BitSet(recordNumber); }
  bool TableIsLocked() const { return FTableLock; }
  // Under a table lock (the session's or a transaction's) a record takes no lock of its own.
  bool RecordsNeedNoLocks() const { return UnderTableLock(); }
  bool SemaphoreIsLocked(int32_t semaphoreNumber) const {
    return FSemaphoreLocks.BitSet(semaphoreNumber);
  }
  // The lock-file read lock of one read operation; true when it was taken now and found
  // another process's changes. Nothing without a lock-file entry or under a table lock.
  bool ReadLockTable();
  void ReadUnlockTable();
  // The lock-file write lock of one write (outside a transaction with the table's transaction
  // byte, so that other processes' transactions wait); true when it found another process's
  // changes.
  bool WriteLockTable();
  // One attempt at the write lock: false when another process holds it (nothing held then);
  // Changed tells whether it found another process's changes.
  bool TryWriteLockTable(bool& changed);
  void WriteUnlockTable();

  // --- Transactions and buffers ---------------------------------------------------------------

  // Starts the table's part of a transaction of its directory: a restricted transaction takes
  // the table's transaction lock, a full one finds the database transaction lock held; then
  // looks for other processes' changes. Nothing for a read-only table or one in a transaction.
  void StartTransaction();
  // Writes the transaction's changes (ForceFlush: through to the device). With ReleaseLocks
  // the transaction ends and its kept locks are released; without it the table stays in the
  // transaction. A restricted transaction writes under the table's write lock. On failure the
  // table is back in its transaction with the unwritten blocks still cached, so the commit
  // can be tried again or rolled back.
  void CommitTransaction(bool forceFlush, bool releaseLocks);
  // Drops every change of the transaction (it lived only in the caches), re-reads the headers
  // and releases the kept locks.
  void RollbackTransaction();
  // Writes the changed blocks of each open file, then its header (when forced or changed) and
  // definitions; then the data header too when only an index or BLOB header was written, so
  // that the data stamp moves. Inside a transaction only the chosen stamps move, in memory.
  void FlushBuffers(const TFlushOptions& options = {});
  void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader, bool updateBlobHeader);
  // A whole-table write outside a flush (emptying, an index added or deleted, a header
  // repair): everything the files receive from BeginAtomicWrite to CommitAtomicWrite is one
  // journaled flush, whose commit point is the data header written by CommitAtomicWrite's
  // flush; AbortAtomicWrite takes back what reached the files and drops the cached blocks.
  // Begin flushes what is cached first; it returns false (and the other two must not be
  // called) when the table does not journal, is in a transaction or is in such a write
  // already. TAtomicTableWrite (atomic_table_write.h) pairs them.
  bool BeginAtomicWrite();
  void CommitAtomicWrite();
  void AbortAtomicWrite() noexcept;
  // Drops every cached block of each open file, dirty ones included, and re-reads headers
  // (and the index definitions) when asked.
  void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);
  // Makes the operating system write each open file's buffers (unless the session does so at
  // every flush already).
  void FlushOSBuffers();
  // Re-reads the data header; when its stamp moved, drops the cached blocks of all three files
  // and re-reads the index and BLOB headers (not the definitions). True when it moved.
  bool PerformChangeDetection();

  // --- Passwords and encryption ---------------------------------------------------------------

  // The session's password that opens the stored digest becomes the table's; the session is
  // asked for passwords while none does; NORVIK_NOTSUFFTABLERIGHTS when it gives none.
  void VerifyDigest(const TMD5Digest& storedDigest) override;
  // The 16 bytes stored for a password in force (asked for while it is not); the password
  // becomes the table's.
  TMD5Digest GetDigestForPassword(const std::string& password);
  TDataPassword* CheckForDigest(const TMD5Digest& digest);
  TDataPassword* GetDataPassword(const std::string& password);
  bool AskForPassword();
  // The text of the table's password; empty when none.
  const std::string& GetPassword() const { return FDataPassword.Password(); }
  void Encrypt(void* buffer, int32_t size) override;
  void Decrypt(void* buffer, int32_t size) override;
  bool GetDecrypts() const override;
  bool DecryptPart(void* buffer, int32_t size, const uint8_t* previous) override;
  std::function<void(uint8_t*, int32_t)> PartDecrypter() override;
  // New header values (alter table): the digest of the password when encrypted, else zeros.
  void UpdateDataHeader(int32_t localeID, uint16_t userMajorVersion, int32_t lastAutoIncID,
                        int32_t blobBlockSize, int32_t indexPageSize,
                        const std::string& description, const std::string& password, bool encrypted,
                        uint16_t userMinorVersion);

  // --- What the files need (table_file_owner.h, buffered_file_owner.h) -------------------------

  bool GetInTransaction() const override { return FInTransaction; }
  bool GetWrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo() override { FWrittenTo = true; }
  bool GetForceBufferFlush() const override;
  // Early writes of a transaction under the table's write lock, through the journal that its
  // commit or rollback ends.
  bool WriteEarly(TBufferedFile& file) override;
  bool GetKeepsStoredBytes() const override { return UsesJournal(); }
  // The data header as stored, viewed through the shared file's mapping.
  const uint8_t* ViewChangeMark(int32_t& length) override;
  const TEngineFile* GetChangeMarkFile() const override { return &FDataFile; }
  std::string GetProperTableName() const override;
  std::string GetProperDataDirectoryName() const override;
  int32_t GetIndexPageSize() const override { return FDataFile.GetIndexPageSize(); }
  int32_t GetBlobBlockSize() const override { return FDataFile.GetBlobBlockSize(); }
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum) override {
    return FDataFile.GetFieldDefinitionByNumber(fieldNum);
  }

  // --- Blocks on behalf of a cursor (buffered_file.h) -----------------------------------------
  // Get returns the block held for the caller, or false (and null) when the read found the
  // table changed by another process; Put releases it.

  bool GetRecord(TCacheCursor* cursor, int32_t number, bool readAhead, int32_t direction,
                 TRecord*& record);
  void PutRecord(TRecord* record) { FDataFile.PutBuffer(record); }
  // Direction 1 or 2 reads on (the index file's read window) in that direction.
  bool GetPage(TCacheCursor* cursor, int32_t slot, int32_t number, TPage*& page,
               int32_t direction = 0);
  void PutPage(TPage* page) { FIndexFile.PutBuffer(page); }
  bool GetBlock(TCacheCursor* cursor, int32_t number, bool readAhead, int32_t direction,
                TBlock*& block);
  void PutBlock(TBlock* block) { FBlobFile.PutBuffer(block); }
  // Free-standing record and page buffers laid out by the files (a page by the index of
  // Slot).
  std::unique_ptr<TRecord> CreateRecord();
  std::unique_ptr<TPage> CreatePage(int32_t slot);

  // --- Use counts and state --------------------------------------------------------------------

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void IncClientUseCount() { ++FClientUseCount; }
  void DecClientUseCount() {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  uint16_t GetUseCount() const { return FUseCount; }
  uint16_t GetClientUseCount() const { return FClientUseCount; }
  bool GetIsOpen() const { return FIsOpen; }
  bool GetMissingIndex() const { return FMissingIndex; }
  bool GetMarkedReadOnly() const { return FMarkedReadOnly; }
  // A remote table's facts as its server reports them: read-only, marked read-only (which is
  // read-only too) and the text of the password that opened it (none when empty).
  void LoadRemoteTableFacts(bool readOnly, bool markedReadOnly, const std::string& password) {
    FMarkedReadOnly = markedReadOnly;
    FReadOnly = readOnly || markedReadOnly;
    if (!password.empty()) FDataPassword.Initialize(password);
  }
  bool GetIsRemote() const;
  bool GetConnected() const;
  TDataTableOwner* GetDataDirectory() const { return FDataDirectory; }
  // The table's lock-file entry (null when exclusive, marked read-only or remote).
  TDataTableLocks* GetDataTableLocks() const { return FDataTableLocks; }
  // The lock-file table ID; 0 without an entry.
  int32_t GetTableID() const;
  bool HasBlobFields() const { return FDataFile.GetBlobFieldCount() > 0; }

  TDataFile& GetDataFile() { return FDataFile; }
  TIndexFile& GetIndexFile() { return FIndexFile; }
  TBlobFile& GetBlobFile() { return FBlobFile; }
  // Moves whenever any of the three files may have changed here (their change generations):
  // while it stands, every record, key and BLOB reads as it did.
  uint64_t GetChangeGeneration() const {
    return FDataFile.GetChangeGeneration() + FIndexFile.GetChangeGeneration() +
           FBlobFile.GetChangeGeneration();
  }

  // --- Pass-through accessors of the files -----------------------------------------------------

  int32_t GetRecordCount() const { return FDataFile.GetRecordCount(); }
  void SetRecordCount(int32_t count) { FDataFile.SetRecordCount(count); }
  void IncRecordCount() { FDataFile.IncRecordCount(); }
  void DecRecordCount() { FDataFile.DecRecordCount(); }
  uint16_t GetFieldCount() const { return FDataFile.GetFieldCount(); }
  uint16_t GetBlobFieldCount() const { return FDataFile.GetBlobFieldCount(); }
  uint8_t GetIndexCount() const { return FIndexFile.GetIndexCount(); }
  void SetIndexCount(uint8_t count) { FIndexFile.SetIndexCount(count); }
  bool GetAutoPrimaryIndex() const { return FIndexFile.GetAutoPrimaryIndex(); }
  int32_t GetRecordSize() const { return FDataFile.GetRecordLength(); }
  int32_t GetBlobBlockBufferSize() const { return GetBlobBlockSize() - BLOCK_HEADER_SIZE; }
  int32_t GetIndexPageBufferSize() const { return GetIndexPageSize() - PAGE_HEADER_SIZE; }
  int32_t GetLocaleID() const { return FDataFile.GetLocaleID(); }
  uint16_t GetUserMajorVersion() const { return FDataFile.GetUserMajorVersion(); }
  uint16_t GetUserMinorVersion() const { return FDataFile.GetUserMinorVersion(); }
  uint8_t GetVersionNum() const { return FDataFile.GetVersionNum(); }
  TFieldDefinition* GetFieldDefinitionByPos(int32_t position) {
    return FDataFile.GetFieldDefinitionByPos(position);
  }
  TFieldDefinition* GetFieldDefinitionByName(std::string_view name) {
    return FDataFile.GetFieldDefinitionByName(name);
  }
  void UpdateFieldDefinitionByPos(int32_t position, const TFieldDefinition& definition) {
    FDataFile.UpdateFieldDefinitionByPos(position, definition);
  }
  int32_t GetFieldNumber(std::string_view name) const { return FDataFile.GetFieldNumber(name); }
  TIndexDefinition& GetIndexDefinition(int32_t slot) { return FIndexFile.GetIndexDefinition(slot); }
  void SetIndexDefinition(int32_t slot, const TIndexDefinition& definition) {
    FIndexFile.SetIndexDefinition(slot, definition);
  }
  void UpdateIndexDefinition(int32_t slot, const TIndexDefinition& definition) {
    FIndexFile.UpdateIndexDefinition(slot, definition);
  }
  bool IndexExists(std::string_view name) const { return FIndexFile.IndexExists(name); }
  void AddPrimaryIndex(const TIndexDefinition& definition) {
    FIndexFile.AddPrimaryIndex(definition);
  }
  void AddSecondaryIndex(const TIndexDefinition& definition) {
    FIndexFile.AddSecondaryIndex(definition);
  }
  void DeleteIndex(int32_t slot, bool adjust) { FIndexFile.DeleteIndex(slot, adjust); }
  int32_t GetDataLastUpdateStamp() { return FDataFile.GetLastUpdateStamp(); }
  int32_t GetIndexLastUpdateStamp() { return FIndexFile.GetLastUpdateStamp(); }
  // 0 without BLOB fields.
  int32_t GetBlobLastUpdateStamp() { return HasBlobFields() ? FBlobFile.GetLastUpdateStamp() : 0; }
  int32_t GetRootPageNumber(int32_t slot) const { return FIndexFile.GetRootPageNumber(slot); }
  void SetRootPageNumber(int32_t slot, int32_t page) { FIndexFile.SetRootPageNumber(slot, page); }
  int32_t GetDataRootPageNumber(int32_t slot) const {
    return FIndexFile.GetDataRootPageNumber(slot);
  }
  void SetDataRootPageNumber(int32_t slot, int32_t page) {
    FIndexFile.SetDataRootPageNumber(slot, page);
  }
  int32_t GetNextFreePageNumber() const { return FIndexFile.GetNextFreePageNumber(); }
  void SetNextFreePageNumber(int32_t page) { FIndexFile.SetNextFreePageNumber(page); }
  int32_t GetLastRecordID() const { return FDataFile.GetLastRecordID(); }
  void SetLastRecordID(int32_t id) { FDataFile.SetLastRecordID(id); }
  int32_t GetNextRecordID() { return FDataFile.GetNextRecordID(); }
  int32_t GetLastAutoIncID() const { return FDataFile.GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t id) { FDataFile.SetLastAutoIncID(id); }
  int32_t GetLastBlobSignature() const { return FDataFile.GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t signature) { FDataFile.SetLastBlobSignature(signature); }
  int32_t GetNextBlobSignature() { return FDataFile.GetNextBlobSignature(); }
  int32_t GetNextFreeRecordNumber() const { return FDataFile.GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(int32_t number) { FDataFile.SetNextFreeRecordNumber(number); }
  int32_t GetNextFreeBlockNumber() const { return FBlobFile.GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(int32_t block) { FBlobFile.SetNextFreeBlockNumber(block); }
  int32_t GetPhysicalRecordsUsed() { return FDataFile.GetIOBlocksUsed(); }
  // The free slots as the cursors last found them (free_record_set.h), and the state of the
  // data file they are told against.
  TFreeRecordSet& GetFreeRecords() { return FFreeRecords; }
  TFreeRecordState GetFreeRecordState() {
    return {FDataFile.GetDropGeneration(), GetNextFreeRecordNumber(), GetPhysicalRecordsUsed()};
  }
  int32_t GetPagesUsed() { return FIndexFile.GetIOBlocksUsed(); }
  int32_t GetBlocksUsed() { return HasBlobFields() ? FBlobFile.GetIOBlocksUsed() : 0; }
  TDataHeader GetDataHeader() const { return FDataFile.GetHeader(); }
  TIndexHeader GetIndexHeader() const { return FIndexFile.GetHeader(); }
  TBlobHeader GetBlobHeader() const { return FBlobFile.GetHeader(); }
  const std::string& GetDescription() const { return FDataFile.GetDescription(); }
  double GetLastUpdated() const { return FDataFile.GetLastUpdated(); }
  bool GetEncrypted() const { return FDataFile.GetEncrypted(); }
  int64_t GetDataFileSize() { return FDataFile.GetFileSize(); }
  int64_t GetIndexFileSize() { return FIndexFile.GetFileSize(); }
  int64_t GetBlobFileSize() { return HasBlobFields() ? FBlobFile.GetFileSize() : 0; }

 private:
  TDataTableSession& Session() const;
  TErrorArgs Names() const;
  // The table lock is held, as taken or as kept by the transaction.
  bool UnderTableLock() const { return FTableLock || FTransactionTableLock; }
  // The three files in the order they are opened, flushed and checked; the BLOB file only
  // with BLOB fields.
  std::vector<TBufferedFile*> TableFiles();
  // Opens the index file, making it anew when (and only when) it does not exist.
  void OpenIndexFile();
  void CloseFiles();
  // Record lock bookkeeping: both bitmaps grown to hold the number.
  void GrowRecordLocks(int32_t recordNumber);
  // NORVIK_RECLOCKFAILED for a record that can't be locked through this object.
  void CheckRecordToLock(int32_t recordNumber);
  // Whether the record's byte needs no new lock: kept from earlier in the transaction, or a
  // remote table's (only kept in the bookkeeping here).
  bool HoldsRecordByte(int32_t recordNumber) const;
  void NoteRecordLocked(int32_t recordNumber);
  // Inside a transaction that holds the table, a record past the end of the file is locked
  // together with the records after it (kept until the transaction ends); false when that
  // does not apply or the run can't be had, and nothing is locked then.
  bool LockRecordsAhead(int32_t recordNumber);
  // Unlocks a record byte of the data file (bookkeeping only for a remote table).
  bool UnlockRecordByte(int32_t recordNumber);
  // Waiting writers' marks (lock_layout.h). While a write outside a transaction waits for the
  // table's transaction byte, the records this object holds are marked: a transaction that
  // holds the byte and wants one of them would wait for a writer that waits for it. Marks what
  // is not marked yet, up to MAX_WAITING_WRITER_MARKS records (a slot that another waiting
  // writer holds is tried again at the next call).
  void MarkWaitingWriter();
  void ClearWaitingWriterMarks() noexcept;
  // For a transaction that holds the table's transaction byte and found the record locked:
  // whether the record's holder (by its slot) is a writer waiting for that byte.
  bool RecordHolderWaitsForTransaction(int32_t recordNumber);
  // For a transaction that holds the table's transaction byte and waits for the whole table:
  // whether any record's holder is a writer waiting for that byte.
  bool AnyRecordHolderWaitsForTransaction();
  // The flush of one file: blocks, definitions and header; true when anything was written.
  // The index header is written only when more than its stamp would change.
  bool FlushFile(TBufferedFile& file, bool adjustBuffers, bool forceHeader, bool forceOSFlush);
  // The files as the journal numbers them (null for a closed or missing one).
  std::array<TBufferedFile*, JOURNAL_FILE_COUNT> JournalFiles();
  // Flushes of this table go through the journal: a writable table on disk that is not
  // temporary.
  bool UsesJournal() const;
  // Before a creation, with the files under their own names: removes the created files an
  // earlier one left; true when a table stands under the name (checked to be open nowhere
  // else), else index and BLOB files without a data file and a journal are removed too
  // (CreateTable).
  bool ClearForCreation();
  // A creation's files take their own names again (the created names without
  // CREATION_SUFFIX); the creation is no longer under way.
  void TakeOwnNames() noexcept;
  // The data header as read carries a commit mark: rolls the stopped flush back (waiting with
  // the session's lock retries while its writer lives) and reads the data header again.
  void RecoverCommit();
  // A commit's writing: under the entry's write lock for a restricted transaction, whose
  // transaction lock goes too with ReleaseLocks.
  void WriteTransaction(bool releaseLocks, bool forceFlush);

  TDataTableOwner* FDataDirectory;
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
  bool FIsOpen = false;
  bool FMarkedReadOnly = false;
  TDataTableLocks* FDataTableLocks = nullptr;
  TDataBitmap FRecordLocks;
  TDataBitmap FTransactionRecordLocks;
  // Records whose waiting writer's mark this object holds (at most one per slot).
  std::vector<int32_t> FWaitingWriterMarks;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  TDataBitmap FSemaphoreLocks;
  TDataFile FDataFile{this};
  TIndexFile FIndexFile{this};
  TBlobFile FBlobFile{this};
  TTableJournal FJournal;
  // The data file's own name while a creation is under way; empty otherwise.
  std::string FCreatedName;
  // Created files that stood under the names of a table under creation have been removed:
  // whatever bears those names is this creation's own.
  bool FClearedForCreation = false;
  bool FMissingIndex = false;
  // Opened by a repair run (OpenTable's Repairing): recovery may clear a mark without journal.
  bool FRepairOpen = false;
  bool FInTransaction = false;
  bool FWrittenTo = false;
  TDataPassword FDataPassword{nullptr};
  TFreeRecordSet FFreeRecords;
};

// Puts tables in the order in which a restricted transaction locks them: tables without a
// lock-file entry first, then by ascending table ID, so that two processes never take two
// tables' locks in opposite orders.
void SortInLockOrder(std::vector<TDataTable*>& tables);

}  // namespace norvik
