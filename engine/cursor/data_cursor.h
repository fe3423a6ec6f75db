// TDataCursor: one open table as one user of it sees it: a dataset, an SQL statement, a remote
// client through the server, or one of the engine's own table operations. It is the engine's
// main working object.
//
// A cursor belongs to one database directory (TDataDirectory) and registers with it. While
// open it shares the table object (TDataTable) that the directory keeps for its table and
// reaches records, index pages and BLOB blocks only through it and its block caches, on whose
// behalf it reads (TCacheCursor). Expressions over its records (calculated fields, filters)
// see it as their TExpContext.
//
// The cursor's work is split by concept, one source file each:
//
//   data_cursor.cpp                 life, names, session facts, callbacks
//   data_cursor_open.cpp            open and close, the cursor's field list
//   data_cursor_changes.cpp         change detection and the table read lock
//   data_cursor_pages.cpp           index pages of the active slot: roots, free pages
//   data_cursor_records.cpp         records, record headers, counters, BLOB blocks, table facts
//   data_cursor_fields.cpp          field values of record buffers, field and index definitions
//   data_cursor_expressions.cpp     calculated fields and the expression hooks
//   data_cursor_index.cpp           the active index's key description and keys of records
//   data_cursor_read_ahead.cpp      read-ahead counts asked by the block caches
//   data_cursor_structure.cpp       structure checks of new and changed tables
//   data_cursor_create.cpp          creating tables
//   data_cursor_maintenance.cpp     deleting, renaming and emptying tables, file shuffles
//   data_cursor_jobs.cpp            entry points of the whole-table jobs, each handed to its
//                                   service (engine/cursor/README.md has the table):
//                                   table_export.h, table_import.h, table_repair.h,
//                                   table_repair_blobs.h, table_optimize.h, table_upgrade.h,
//                                   table_alter.h, table_copy.h, table_stream_save.h,
//                                   table_stream_load.h
//   data_cursor_rebuild.cpp         rebuilt tables put in place or removed
//   data_cursor_copy.cpp            the structure of a copy, a BLOB value copied
//   data_cursor_data_header.cpp     the data header of an open or closed table
//   data_cursor_text_params.cpp     the full-text parameters and their page chain
//   data_cursor_text_index.cpp      full-text keys of the words of one value
//   data_cursor_text_index_records.cpp  full-text keys of whole records
//   data_cursor_text_index_search.cpp   TEXTSEARCH and TEXTOCCURS over one value
//   data_cursor_record_values.cpp   new records' defaults, validity checks, IDs and hashes
//   data_cursor_read.cpp            reading the current, next and prior record
//   data_cursor_write.cpp           what inserts, updates and deletes share: attempts, undo
//   data_cursor_insert.cpp          inserting records
//   data_cursor_update.cpp          updating records and abandoning edits
//   data_cursor_delete.cpp          deleting records
//   data_cursor_indexes.cpp         adding, rebuilding and deleting whole indexes
//   data_cursor_duplicates.cpp      removing a record that breaks a new unique index
//   data_cursor_index_stats.cpp     index dumps and space statistics
//   data_cursor_keys.cpp            key comparison: the key description as a TKeyOrder
//   data_cursor_index_tree.cpp      keys added, removed and checked through the B-tree
//                                   (engine/btree) of the active index: search, inserts
//                                   with splits, deletes with merges, checks, bulk builds
//   data_cursor_scans.cpp           descents and one-key steps of index walks
//   data_cursor_navigation.cpp      counts, first, last, skips, record numbers, repositioning
//   data_cursor_index_choice.cpp    switching the active index
//   data_cursor_ranges.cpp          key ranges and the refresh of range and record set
//   data_cursor_record_set.cpp      the record set of physical order and filters
//   data_cursor_filters.cpp         filter handles, filter bitmaps and their upkeep
//   data_cursor_filter_walks.cpp    the record and index-key walks that fill filter bitmaps
//   data_cursor_filter_levels.cpp   rating filter trees, their costs and AND-chain order
//   data_cursor_filter_answers.cpp  the records of a comparison or text search by index keys
//   data_cursor_key_tails.cpp       lowest and highest key tails of partial keys
//   data_cursor_find.cpp            finding keys, loading the current record
//   data_cursor_locate.cpp          locating records by field values
//   data_cursor_bookmarks.cpp       bookmarks and another cursor's record
//   data_cursor_locks.cpp           record, table and semaphore locks through the cursor
//   data_cursor_buffers.cpp         flushing, file sizes, table information
//   data_cursor_blobs.cpp           BLOB handles, reading and writing an open BLOB's bytes
//   data_cursor_blobs_open.cpp      opening, reading and freeing BLOBs
//   data_cursor_blobs_post.cpp      BLOBs of a record being written, deleted or cancelled
//   data_cursor_repair_blobs.cpp    a repair run's sorted lists, BLOB space, headers
//   data_cursor_bulk_copy.cpp       bulk appends and index builds of a private work table
//   data_cursor_bulk_index.cpp      the keys of a whole index gathered for a bulk build
//   table_stream.h                  the table stream format
//   data_cursor_cached_updates.cpp  the cached-update copy, applying it, its error callback
//
// A cursor of a remote session hands its remote operations to its peer (remote_cursor_peer.h,
// implemented by TRemoteCursor in engine/remote).
//
// Field positions count from 1. Levels of the descent path count from 1 (the root) to
// MAX_INDEX_LEVELS. Every error the cursor raises names GetProperTableName() and the
// directory's GetProperDataDirectoryName().
//
// A cursor is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/btree/index_btree.h"
#include "engine/btree/index_key_map.h"
#include "engine/btree/index_walk.h"
#include "engine/cursor/cache_error.h"
#include "engine/cursor/cursor_callbacks.h"
#include "engine/cursor/data_filter.h"
#include "engine/cursor/filter_key_records.h"
#include "engine/cursor/record_block_params.h"
#include "engine/cursor/remote_cursor_peer.h"
#include "engine/cursor/table_structure.h"
#include "engine/expr/exp_context.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/data_bitmap.h"
#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/memory_buffer.h"
#include "engine/library/safe_object.h"
#include "engine/library/string_helpers.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/client_object.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_locale.h"
#include "engine/storage/data_table.h"
#include "engine/storage/directory_clients.h"
#include "engine/storage/held_buffer.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/request_channel.h"

namespace norvik {

class TBlobPostScope;
struct TBulkCopyKeys;
class TBulkWriteScope;
class TDataDirectory;
class TDataSession;
class TExpressionParser;
class TExpressionVerifier;
class TExpToken;
class TKeyRange;
class TLocaleCollation;
struct TIndexedPredicate;
class TWriteUndoScope;

// Characters of a field origin ("table.field") and of its database origin.
inline constexpr size_t MAX_FIELDORIGIN_SIZE = 100;
// Filters a cursor can carry.
inline constexpr size_t MAX_NUM_FILTERS = 64;

// Directions of reads and repositioning: none, forward, backward.
inline constexpr int32_t READ_CURRENT = 0;
inline constexpr int32_t READ_FORWARD = 1;
inline constexpr int32_t READ_BACKWARD = 2;

// One key of the filtered record set: FKeySize bytes of the active index, then the physical
// number of the key's record (4 bytes, little-endian).
using TFilterKey = std::vector<uint8_t>;

// How TDataCursor::AppendRecord writes a record beyond the default: without the record hash
// (the caller set it), without the unique-key checks, without new autoincrement values, or
// keeping the physical record number that the buffer's header carries.
struct TAppendOptions {
  bool SetRecordHash = true;
  bool SkipKeyChecks = false;
  bool SkipAutoInc = false;
  bool CopyRecordNo = false;
};

// How TDataCursor::AddFilter makes a filter: FreeTokens, the filter owns the prepared tree it
// is given; UseExisting, it starts from the records of the active filters before it;
// CalculateCosts, its rating counts the cost of what indexes answer; CaseInsensitive and
// NoPartialMatch, how a filter text compares strings.
struct TAddFilterOptions {
  bool FreeTokens = false;
  bool UseExisting = false;
  bool CalculateCosts = false;
  bool CaseInsensitive = false;
  bool NoPartialMatch = false;
};

class TDataCursor : public TSafeObject,
                    public TDirectoryCursor,
                    public TCacheCursor,
                    public TExpContext,
                    public TIndexErrors {
 public:
  // A closed cursor of the directory, registered with it. A remote session's cursor first has
  // its server make its twin (unless NoRemoteCall: the caller's request made it).
  explicit TDataCursor(TDataDirectory* owner, bool noRemoteCall = false);
  // Unregisters from the directory, then Reset.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // Closes the cursor (freeing a temporary table) and frees its working lists; harmless to
  // repeat (the directory resets its cursors before it frees them).
  void Reset() override;

  // --- Names ----------------------------------------------------------------------------------

  // The bare table name (no path, no data extension, at most 60 characters); 10031 while open.
  void SetTableName(const std::string& value);
  // The name errors report instead of the table name (a temporary table standing in for
  // another); the same cutting, allowed while open.
  void SetErrorTableName(const std::string& value);
  std::string GetProperTableName() const;
  std::string GetProperDataDirectoryName() const;
  // The table and database names of an error.
  TErrorArgs Names() const;
  [[noreturn]] void RaiseCursorError(TErrorCode code) const;
  // The same naming a field too.
  [[noreturn]] void RaiseFieldError(TErrorCode code, const std::string& fieldName) const;

  // --- Session facts --------------------------------------------------------------------------

  TDataDirectory& GetDataDirectory() const { return *FDataDirectory; }
  TDataSession& GetDataSession() const;
  bool GetIsRemote() const;
  bool GetIsEncrypted() const;
  bool GetConnected() const;
  bool GetIsPhysicalNavigation() const { return FIndexPos == PHYSICAL_INDEX_POS; }

  // --- State other layers read ------------------------------------------------------------------
  // The fields below hold the cursor's state; other layers read it through these and change
  // it only through the setters named for what they change.

  TDataTable* DataTable() const { return FDataTable; }
  const std::string& TableName() const { return FTableName; }
  // The server's handle of this cursor (remote sessions; 0 for none).
  int32_t RemoteID() const { return FRemoteID; }
  bool IsOpen() const { return FIsOpen; }
  bool IsExclusive() const { return FExclusive; }
  bool IsReadOnly() const { return FReadOnly; }
  bool IsMarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsResultSet() const { return FResultSet; }
  bool IsSourceTable() const { return FSourceTable; }
  bool IsTemporary() const { return FTemporary; }
  bool IsRepairing() const { return FRepairing; }
  bool SuppressesRecordIDs() const { return FSuppressRecordIDs; }
  bool SuppressesTriggers() const { return FSuppressTriggers; }

  // The cursor's field list and the size of its record buffers.
  uint16_t FieldCount() const { return FFieldCount; }
  uint16_t RecordSize() const { return FRecordSize; }
  const std::vector<TFieldDefinition>& FieldDefinitions() const { return FFieldDefinitions; }
  int32_t LocaleID() const { return FLocaleID; }
  bool HasExpressionFields() const { return FHasExpressionFields; }

  // The active index and its key description.
  uint8_t IndexPos() const { return FIndexPos; }
  uint16_t KeySize() const { return FKeySize; }
  uint8_t KeyFieldCount() const { return FKeyFieldCount; }
  bool IsKeyUnique() const { return FKeyUnique; }
  // The definition of the active key's field at Index (from 0, below KeyFieldCount).
  const TFieldDefinition* KeyFieldDefinition(size_t index) const {
    return FKeyFieldDefinitions[index];
  }

  // The position and the record set.
  bool IsEOF() const { return FEOF; }
  bool IsBOF() const { return FBOF; }
  int32_t SequenceNumber() const { return FSequenceNumber; }
  int32_t CurRecordNumber() const { return FCurRecordNumber; }
  const TKeyBuffer& BookmarkBuffer() const { return FBookmarkBuffer; }
  // The record count as the server last reported it (remote cursors).
  int32_t ReportedRecordCount() const { return FRecordCount; }
  bool RangeInEffect() const { return FRangeInEffect; }
  bool FiltersInEffect() const { return FFiltersInEffect; }
  const std::vector<std::unique_ptr<TFilter>>& Filters() const { return FFilters; }
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  const std::vector<std::unique_ptr<TBlobBuffer>>& BlobBuffers() const { return FBlobBuffers; }
  int32_t RecordsToRead() const { return FRecordsToRead; }

  // How the next open treats the table; set while the cursor is closed.
  void SetExclusive(bool value) { FExclusive = value; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  void SetTemporary(bool value) { FTemporary = value; }
  void SetResultSet(bool value) { FResultSet = value; }
  void SetSourceTable(bool value) { FSourceTable = value; }
  void SetAppendTarget(bool value) { FAppendTarget = value; }
  void SetSystemOpen(bool value) { FSystemOpen = value; }
  void SetKeepWritesInMemory(bool value) { FKeepWritesInMemory = value; }
  void SetRepairing(bool value) { FRepairing = value; }
  // How writes behave: new records keep the record ID in their buffer; no triggers and no
  // error callback.
  void SetSuppressRecordIDs(bool value) { FSuppressRecordIDs = value; }
  void SetSuppressTriggers(bool value) { FSuppressTriggers = value; }
  // Stops the cursor from looking for changes by other processes (SQL source tables that
  // read their master's table).
  void SetNoCursorChangeDetection(bool value) { FNoCursorChangeDetection = value; }
  // The records a remote cursor reads at once.
  void SetRecordsToRead(int32_t value) { FRecordsToRead = value; }
  // On the server: a read ahead left the cursor past the record its client shows, so that the
  // next positioned request first puts it back (VerifyBookmarkPosition).
  void MarkServerUnsynched() { FServerSynched = false; }
  // A remote statement's result set: the handle of its twin on the server, and a new execution
  // that starts the set again with no filters and no range.
  void SetRemoteID(int32_t value) { FRemoteID = value; }
  void ForgetFiltersAndRange() {
    FFiltersInEffect = false;
    FRangeInEffect = false;
  }

  // --- Open and close (data_cursor_open.cpp) ---------------------------------------------------

  // Opens the cursor on FTableName (nothing when open): the directory's table object (unless
  // InitializeOnly: it is already held, right after CreateTable), the table's locale, field list
  // and stamps, the record buffers, and with FRepairing nothing more; otherwise the active index
  // (physical order for a source table other than an append target, else the primary index). A
  // failure after the table was opened closes the cursor again.
  void OpenCursor(bool noRemoteCall = false, bool initializeOnly = false);
  // A remote statement's result set: reads the cursor information that follows in the reply
  // of the statement's execution, and the first record block of FirstBlockRows rows that may
  // follow it (TRemoteCursorPeer).
  void UnpackResultSetCursorInfo(int32_t firstBlockRows = 0);
  // Closes the cursor (nothing when closed): BLOB buffers, filter keys, range, record buffers,
  // the full-text parameters written when they changed, the table object handed back to the
  // directory (a temporary table's files dropped with FreeIfTemporary), the field list and the
  // callbacks cleared.
  void CloseCursor(bool freeIfTemporary);
  void FreeFieldDefinitions();
  // Copies the table's field definitions into the cursor's field list and sets the summaries.
  void GetPhysicalFields();

  // --- Change detection and the read lock (data_cursor_changes.cpp) ---------------------------

  // Another process changed the table since the cursor last looked (never for an exclusive or
  // marked read-only cursor).
  bool PerformChangeDetection();
  void SynchLastUpdateStamps();
  // Brings the cursor up to date when PerformChangeDetection finds changes (unless
  // FNoCursorChangeDetection).
  void CheckForCursorChanges();
  // First step of every positioning, reading, searching, range, filter and BLOB-open
  // operation: the table read lock under strict change detection (released by the operation
  // with ReadUnlockTable), else CheckForCursorChanges without a lock.
  void CheckForChangeDetection();
  // The refresh of a cursor that found changes: the table's stamps become the cursor's own,
  // the range and the set are recomputed and the cursor is put back on its record.
  void ForceRefresh();
  // Takes and releases the table read lock, which refreshes the cursor when the table changed.
  void Refresh();
  // The read lock of one operation: nothing for an exclusive or marked read-only cursor;
  // refreshes the cursor when taking it found changes. ReadUnlockTable releases it.
  void ReadLockTable();
  void ReadUnlockTable();

  // --- Filter keys ------------------------------------------------------------------------------

  void FreeFilterKeys() {
    FFilterKeys.clear();
    FFilterKeyRecords.Clear();
  }
  // Binary search of FFilterKeys for a key (FKeySize bytes). Not found: BufferIndex is where
  // the key belongs.
  bool SearchFilterKeys(const uint8_t* keyBuffer, int32_t& bufferIndex);
  // The filter key entry of a record: its key of the active index and its number.
  TFilterKey MakeFilterKey(const uint8_t* recordBuffer, int32_t recordNumber) const;
  // Whether FFilterKeys holds keys that a record of the active index can be looked up among;
  // keys of another index are dropped.
  bool FilterKeysFollowActiveIndex();
  // The record number of a filter key entry.
  int32_t GetFilterKeyRecordNumber(const TFilterKey& key) const;

  // --- Calculated fields and expression hooks (data_cursor_expressions.cpp) -------------------

  // Evaluates every expression field of the field list over a record buffer and stores the
  // results (null stores null). Nothing while a calculation runs.
  void CalculateExpressionFields(uint8_t* recordBuffer);
  // The evaluator's field callback: fills a field node's value from a record buffer. False for
  // a node that does not name a field of this cursor or whose type is not the field's.
  bool EvaluateCalculatedFieldData(const uint8_t* recordBuffer, TExpToken& fieldToken);
  std::string GetTableName() const override { return FTableName; }

  // --- Block cache (TCacheCursor, data_cursor_changes.cpp, data_cursor_read_ahead.cpp) -------

  // Takes the table read lock for one read and tells whether the table changed, without
  // refreshing; nothing (false) for an exclusive or marked read-only cursor.
  bool InternalReadLockTable() override;
  bool GetStrictChangeDetection() const override;
  int32_t GetNumReadAheadRecords(int32_t maximum, int32_t direction) override;
  bool GetReadAheadFollows(int32_t maximum, int32_t direction) override;
  bool GetCopiesFromWindow() const override;
  int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t direction) override;
  // Index order without filters: the records of the keys after the current one on
  // FCurrentPage, within the range, when the current key's record is Number; at most
  // Maximum. A filter's record walk: the next set bits of its bitmap after Number, the
  // record it stands on, a few at first and twice as many at each batch.
  int32_t GetNextRecordNumbers(int32_t number, int32_t direction, int32_t* numbers,
                               int32_t maximum) override;
  // FReadAheadRun, or 0 (no limit) while a filter's record walk runs.
  int32_t GetReadAheadRun() const override;
  int32_t GetWindowRecords(int32_t maximum, int32_t direction) override;
  int32_t GetWindowPages(int32_t maximum, int32_t direction) override;
  // Maximum while the cursor walks forward with no limit left on its run; 0 otherwise.
  int32_t GetWindowBlobBlocks(int32_t maximum) override;
  // Grows FReadAheadRun for a step in the direction of travel (data_cursor_read_ahead.cpp).
  void GrowReadAheadRun(bool forward);
  // Index order: records whose numbers follow one another under the keys of FCurrentPage
  // from the current key, up to the last one of the set (gaps of at most Maximum div 4 records
  // outside it bridged) while a set is in effect. (In physical order a read caches the run of
  // FFilterBitmap's records from the current one, CountSetRun, and its window reaches on to the
  // farthest of them within reach, SpanOfSequentialBits.)
  // PageEnd (when given) tells whether the count ended at the end of the leaf. The count may
  // stop once it reaches Enough.
  int32_t CountSequentialRecords(int32_t maximum, int32_t direction, bool* pageEnd = nullptr,
                                 int32_t enough = INT32_MAX) const;
  // The read-ahead run of GetNumReadAheadRecords, counted no further than Enough.
  int32_t CountReadAheadRun(int32_t maximum, int32_t direction, int32_t enough);
  // GetNextRecordNumbers for a filter's record walk (FWalkBitmap).
  int32_t NextWalkRecordNumbers(int32_t number, int32_t direction, int32_t* numbers,
                                int32_t maximum);

  // --- Callbacks --------------------------------------------------------------------------------

  void SetProgressCallback(TClientObject* clientData, TProgressCallback handler);
  void SetSteppedProgressCallback(TClientObject* clientData, TSteppedProgressCallback handler);
  void SetLogCallback(TClientObject* clientData, TLogCallback handler);
  void SetDataLostCallback(TClientObject* clientData, TDataLostCallback handler);
  void DoProgress(uint16_t percentDone);
  void DoSteppedProgress(const std::string& step, uint16_t percentDone);
  void DoLog(const std::string& logMessage) override;
  void DoDataLost(TDataLossCause cause, const std::string& contextInfo, bool& continueOperation,
                  bool& stopAsking);
  // Points every set callback at new client data.
  void CheckCallbacks(TClientObject* newClientData) override;
  // The progress step of the session in percent.
  uint16_t GetProgressPercent() const;

  // --- Index pages (data_cursor_pages.cpp, over TIndexPages) -------------------------------------
  // Pages of the active index (FIndexPos); data pages of the full-text index (slot 31). A Get
  // returns false, holding nothing, when the read found the table changed by another process:
  // the walk lets go of its pages and starts again. Page numbers read from pages are checked:
  // one outside the pages in use, or a page laid out for another index, raises 8965.

  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t pageNumber);
  // Takes the head of the free-page list (a new page at the end of the file when the list is
  // empty) and initialises it for the active index (GetNextFreeDataPage: for slot 31).
  void GetNextFreePage(THeldPage& page);
  void GetNextFreeDataPage(THeldPage& page);
  // Puts a page at the head of the free-page list with no keys.
  void SetNextFreePage(TPage& page);
  int32_t GetRootPageNumber() const;
  void SetRootPageNumber(int32_t pageNumber);
  int32_t GetDataRootPageNumber() const;
  void SetDataRootPageNumber(int32_t pageNumber);
  // The active index's root: false without one, or (FoundChanges) when the read found
  // changes; a root that is not of type 0 or 3 or holds no keys raises 8965.
  bool GetRootPage(THeldPage& page, bool& foundChanges);
  // The full-text data root, read again while reads report changes; false without one; a
  // page that is not a data page raises 8965.
  bool GetDataRootPage(THeldPage& page);
  bool GetPage(int32_t pageNumber, THeldPage& page);
  bool GetDataPage(int32_t pageNumber, THeldPage& page);
  // A free-standing page laid out for the active index.
  std::unique_ptr<TPage> CreatePage() const;

  // --- Records (data_cursor_records.cpp) --------------------------------------------------------

  // A record buffer of FRecordSize bytes laid out by the table's data file.
  std::unique_ptr<TRecord> CreateRecord() const;
  // Record RecordNum (1 to the records in use, else 8962) through the data cache, read ahead
  // in Direction with ReadAhead. False when the read found changes. With AssignNumber a live
  // record of a cursor that is not a cached-update copy carries its own number.
  bool GetRecord(int32_t recordNum, bool readAhead, int32_t direction, THeldRecord& record,
                 bool assignNumber);
  // FCurrentRecord := record RecordNum as GetRecord with AssignNumber reads it, when the data
  // cache's read window holds it (a walk reading on), without taking it into the cache; false
  // otherwise.
  bool ReadCurrentFromWindow(int32_t recordNum);
  // FCurrentRecord := record RecordNum for a walk that reads every record: out of the read
  // window where it holds the record, else through the data cache.
  void ReadWalkRecord(int32_t recordNum);
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t recordNumber);
  // Takes the head of the free-record chain (a new record at the end when the chain is empty)
  // and gives it its number; a head that is not a free record raises 8962.
  void GetNextFreeRecord(THeldRecord& record);
  // Marks a record free and puts it at the head of the chain (a cached-update copy only marks
  // it).
  void SetNextFreeRecord(TRecord& record);

  // The record header of a record buffer.
  static uint8_t GetRecordStatus(const uint8_t* recordBuffer);
  static void PutRecordStatus(uint8_t* recordBuffer, uint8_t status);
  static int32_t GetRecordNo(const uint8_t* recordBuffer);
  static void PutRecordNo(uint8_t* recordBuffer, int32_t recordNumber);
  static int32_t GetRecordID(const uint8_t* recordBuffer);
  static void PutRecordID(uint8_t* recordBuffer, int32_t id);
  static TMD5Digest GetRecordHash(const uint8_t* recordBuffer);
  static void PutRecordHash(uint8_t* recordBuffer, const TMD5Digest& hash);

  // Counters of the table.
  int32_t GetLastRecordID() const;
  void SetLastRecordID(int32_t id);
  int32_t GetNextRecordID();
  // A closed cursor reads the data header.
  int32_t GetLastAutoIncID() override;
  void SetLastAutoIncID(int32_t id);
  int32_t GetLastBlobSignature() const;
  void SetLastBlobSignature(int32_t signature);
  int32_t GetNextBlobSignature();
  int32_t GetTotalRecordCount() const;
  void SetTotalRecordCount(int32_t count);
  void IncTotalRecordCount();
  void DecTotalRecordCount();

  // The 4 bytes after a BLOB field's has-value byte, through the physical or the cursor's
  // definition of the field.
  int32_t GetBlobSignature(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
  void PutBlobSignature(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields,
                        int32_t signature);

  // BLOB blocks.
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t blockNumber);
  // Takes the head of the free-block list (a new block at the end when it is empty), makes
  // its next block the new head and clears it.
  void GetNextFreeBlock(THeldBlock& block);
  // Block BlockNum (1 to the blocks in use, else 8963); ReadAheadBlocks is what the next read
  // may read ahead.
  bool GetBlock(int32_t blockNum, bool readAhead, THeldBlock& block, int32_t readAheadBlocks);

  // Table facts, open or closed (a closed cursor reads the data header).
  int32_t GetBlobBlockSize();
  int32_t GetBlobBlockBufferSize();
  int32_t GetIndexPageSize();
  int32_t GetIndexPageBufferSize();
  int32_t GetLocaleID();
  uint16_t GetUserMajorVersion();
  uint16_t GetUserMinorVersion();
  std::string GetVersionNum();
  int32_t GetPhysicalRecordsUsed() const;
  int32_t GetPhysicalPagesUsed() const;
  int32_t GetPhysicalBlocksUsed() const;

  // --- The data header (data_cursor_data_header.cpp) --------------------------------------------

  // An open cursor's table header, or the header read from a closed table's data file (which
  // must be a table of this engine), with the password of the session that opens an encrypted
  // table's digest (asked for while none does; 10498 when none is given).
  void GetDataHeader(TDataHeader& header, std::string& password);

  // --- Fields and definitions (data_cursor_fields.cpp) ------------------------------------------
  // Field numbers address the cursor's list by position (by FieldNum while a local cursor
  // alters the structure); 65535 and 65534 are the record ID and hash, never null, never
  // written.

  // Absent fields raise 9985.
  void GetField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                bool& isBlank);
  // FieldBuffer null stores null. Expression fields are written only with WriteToExpressions;
  // writing any other field recalculates them.
  void PutField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                bool writeToExpressions = false, bool blobEmpty = false);
  void GetPhysicalField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                        bool& isBlank);
  void PutPhysicalField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                        bool blobEmpty = false);
  // IsBlank unless the has-value byte is 1; the value (4 bytes of a BLOB field, DataSize of
  // any other) copied into FieldBuffer when given.
  static void InternalGetField(const TFieldDefinition& field, const uint8_t* recordBuffer,
                               uint8_t* fieldBuffer, bool& isBlank);
  void InternalPutField(const TFieldDefinition& field, uint8_t* recordBuffer,
                        const uint8_t* fieldBuffer, bool writeToExpressions, bool blobEmpty);
  // Null when the cursor has no such field.
  TFieldDefinition* GetFieldDefinition(uint16_t fieldNum);
  TFieldDefinition* GetPhysicalFieldDefinition(uint16_t fieldNum);
  // 9985 naming the position, number or name when absent.
  TFieldDefinition& GetFieldDefinitionByPos(int32_t fieldIndex);
  TFieldDefinition& GetFieldDefinitionByNumber(uint16_t fieldNum);
  TFieldDefinition& GetFieldDefinitionByName(std::string_view nameOfField);
  bool FieldExists(std::string_view nameOfField) const;
  TFieldDefinition* GetPhysicalFieldDefinitionByPos(int32_t fieldIndex);
  TFieldDefinition* GetPhysicalFieldDefinitionByNumber(uint16_t fieldNum);
  TFieldDefinition* GetPhysicalFieldDefinitionByName(std::string_view nameOfField);
  int32_t GetPhysicalFieldNumber(std::string_view nameOfField) const;
  // The physical definition behind a field of the cursor's list (9985 when the list has no
  // such field); null for a calculated column, which has none.
  TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view nameOfField);
  void UpdateFieldDefinitionByPos(int32_t fieldIndex, const TFieldDefinition& definition);
  void UpdatePhysicalFieldDefinitionByPos(int32_t fieldIndex, const TFieldDefinition& definition);
  // Slot 0 (primary), 1 to 30 (secondary) or 31 (full-text).
  const TIndexDefinition& GetIndexDefinition(int32_t curIndexPos) const;
  // The name of the active index; empty in physical order (and for the primary index, which
  // has no name).
  const std::string& GetActiveIndexName() const;
  int32_t GetPhysicalRecordSize() const;
  uint16_t GetPhysicalFieldCount() const;
  uint16_t GetBlobFieldCount() const;
  const uint8_t* GetCurrentRecordBuffer() const;

  // --- The active index (data_cursor_index.cpp) -------------------------------------------------

  // Makes Slot the active index (nothing when it already is) and takes its key description;
  // physical order also puts filters in effect.
  void InternalSetIndexPos(uint8_t slot);
  // After definitions changed: the active slot's key description taken again (slot 0 when the
  // slot is gone).
  void RetakeActiveIndex();
  // The key description of the active index from its definition (cleared in physical order);
  // a definition whose key fields are not fields of the table, or do not fit its key size,
  // raises 8961.
  void InternalUpdateKeyInformation();
  // The key of a record buffer under the active index (FKeySize bytes): per key field the
  // has-value byte and the indexed form, and for a non-unique index the record ID.
  void GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
  // The first fieldCount key fields of that key (GetKeyFieldsLength(fieldCount) bytes, the
  // same as GetKeyValues writes there), where a comparison needs no more of it.
  void GetKeyFieldValues(const uint8_t* recordBuffer, int32_t fieldCount, uint8_t* keyBuffer) const;
  // The active index keeps lower-key counts on its non-leaf pages.
  bool GetKeyStatistics() const { return !FNoKeyStatistics; }

  // --- Structure checks (data_cursor_structure.cpp) ---------------------------------------------
  // The checks complete the definitions they are given (trimmed names, sizes, offsets, key
  // sizes, the automatic primary index, the full-text index) and raise at the first fault;
  // definitions already completed stay changed.

  void VerifyStructureInformation(TTableStructure& structure, bool allowExpressionFields);
  void VerifyFieldInformation(bool updateOffsets, std::vector<TFieldDefinition>& fieldDefinitions,
                              bool allowExpressionFields);
  void VerifyIndexInformation(int32_t newIndexPageSize,
                              const std::vector<TFieldDefinition>& fieldDefinitions,
                              int numberOfIndexes, TIndexDefinitionSlots& indexDefinitions);
  // The page size that suits a structure's largest key: 4096 up to 256 bytes, 16384 above
  // 512, else 8192. Raises nothing.
  static int32_t GetMaxPageSize(const std::vector<TFieldDefinition>& fieldDefinitions,
                                int numberOfIndexes, const TIndexDefinitionSlots& indexDefinitions);
  // Whether a field's stored form or checks changed (names and descriptions do not count).
  static bool FieldDefinitionHasChanged(const TFieldDefinition& oldFieldDefinition,
                                        const TFieldDefinition& newFieldDefinition);
  // Whether an index's keys would change under a new field list.
  bool IndexDefinitionHasChanged(const TIndexDefinition& oldIndexDefinition,
                                 const TIndexDefinition& newIndexDefinition,
                                 const std::vector<TFieldDefinition>& newFieldDefinitions);
  // After a rebuild: key field numbers and field numbers become positions.
  void ResetFieldNumbers();
  void ResetIndexFieldNumbers(TIndexDefinition& indexDefinition);
  // A result set's columns: checked (expression fields allowed) and taken as the field list,
  // expression fields placed behind the physical record.
  void SetFieldMapping(std::vector<TFieldDefinition> newFieldDefinitions);
  void SetDefaultFieldMapping();
  // Preconditions of whole-table operations: 10253 unless exclusive, 11013 when read-only,
  // 10031 when open; CheckTransaction commits the directory's open transaction.
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  void CheckNotOpen() const;
  void CheckTransaction();

  // --- Table creation and maintenance (data_cursor_create.cpp, data_cursor_maintenance.cpp) ---

  // Creates the table FTableName from a structure (completed by the checks). 13060 when it
  // exists and OverwriteExisting is false, before any file is touched. LeaveOpen leaves the
  // cursor open on the new table, else it is closed; a failure after the files exist closes
  // it.
  void CreateTable(TTableStructure& structure, bool overwriteExisting, bool leaveOpen);
  // Delete and rename work on a closed cursor; the cursor keeps its table name.
  void DeleteTable();
  void RenameTable(const std::string& newTableName);
  // Empties the open, exclusive table; the full-text parameters survive.
  void EmptyTable();
  // Empties the index file only.
  void EmptyIndex();
  // File shuffles of table rebuilds: the cursor's table files become backup copies
  // (".dbk", ".ibk", ".bbk"), or move into another directory under another name.
  void InternalBackupTable();
  void InternalRestoreTable(TDataDirectory* actualDataDirectory,
                            const std::string& actualTableName);
  void InternalBackupIndex(TDataDirectory* tempDataDirectory);
  void InternalRestoreIndex(TDataDirectory* tempDataDirectory, bool removeOnly, bool removeBackup);

  // --- Optimise, copy and alter (table_optimize.h, table_copy.h, table_alter.h) --------------
  // The rebuilt table replaces the table through TTableReplacement (table_replacement.h): a
  // failure at any step leaves the table as it was; the old files become backup copies unless
  // suppressed (never for the in-memory database). Progress goes to the progress callback; a
  // callback that raises stops the work, leaving the table as it was.

  // Rewrites the closed table in the order of the named index; the records written.
  int32_t OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups,
                        bool sendProgress);
  // Copies the open cursor's records (its active index, range and filters) into a new table
  // NewTableName of the database NewDataDirectoryName (empty: this one; "Memory": the
  // in-memory one), overwriting it; calculated columns become stored fields. Without
  // CopyIndexes the copy has only the automatic primary index.
  void CopyTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                 bool copyIndexes, bool sendProgress);
  // Gives the closed table a new structure (see table_alter.h).
  void AlterTable(TTableStructure& structure, bool suppressBackups, bool sendProgress,
                  bool sendDataLost);
  // The record copy loop: each record of the set in the active index's order appended to
  // NewCursor (open, physical order, record IDs and triggers suppressed) with its stored
  // values, ID and hash; free records skipped with SkipFreeRecords. The new table takes the
  // last autoincrement value and record ID. The records written. Bulk, when given, is told of
  // each record written. With Keys (see TBulkCopyKeys) the records are appended in bulk instead
  // (BulkAppendRecord): the new table's indexes are left empty for BulkBuildIndexes.
  int32_t CopyRecords(TDataCursor& newCursor, bool skipFreeRecords, TBulkWriteScope* bulk = nullptr,
                      TBulkCopyKeys* keys = nullptr);
  // The structure of the open table for a copy: settings, full-text parameters, the cursor's
  // fields that are not hidden as stored fields, and with CopyIndexes the indexes whose key
  // fields it has.
  TTableStructure CopyStructure(bool copyIndexes);
  // A BLOB of a source record written whole into a BLOB of a new record of NewCursor, both
  // opened by the engine.
  void CopyBlobValue(uint16_t sourceField, uint8_t* sourceRecord, TDataCursor& newCursor,
                     uint16_t newField, uint8_t* newRecord);
  // The closed rebuilt table NewTableName of the work directory takes the table's place.
  void ReplaceWithRebuiltTable(TDataDirectory& workDirectory, const std::string& newTableName,
                               bool keepBackups);
  // Removes a rebuilt table that will not be used; never raises.
  static void DeleteRebuiltTable(TDataDirectory& workDirectory,
                                 const std::string& newTableName) noexcept;
  // The end of an alter's rebuild: the rebuilt table takes the table's place when the data-lost
  // answers let the alter go on, and is removed otherwise.
  void EndAlterRebuild(TDataDirectory& workDirectory, const std::string& newTableName,
                       bool continueAlter, bool keepBackups);
  // A rebuild that failed: its work table (when one was named) is removed and the error being
  // raised says that the table was left unchanged; never raises.
  static void DiscardFailedRebuild(TDataDirectory& workDirectory,
                                   const std::string& newTableName) noexcept;

  // --- Repair and verify (table_repair.h, table_repair_blobs.h) ------------------------------
  // A run needs a closed, exclusive cursor (and for a repair one that may write) outside a
  // transaction, and leaves the cursor closed. Each finding is one line to the log callback and
  // makes the result false; a verify changes nothing, a repair mends what it can and reports
  // what it cannot. Stepped progress names each pass.

  // Checks (VerifyOnly) or repairs the whole table: its headers, every physical record (ID,
  // hash, BLOB chains, index keys, full-text words), the index trees against the records, and
  // the data header's counters. True when nothing was found wrong. FixBlobSignatures gives a
  // chain whose first block carries another signature the record's; ForceIndexRebuild builds
  // every index again; RecoverDeletedRecords makes deleted records live again (a repair only).
  bool RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress, bool sendLog,
                   bool forceIndexRebuild, bool recoverDeletedRecords);
  // The header checks or repairs of the table's three files, logged through this cursor.
  // Outside a run the cursor must be as a run needs it (closed, exclusive, outside a
  // transaction): otherwise the run's error is raised at once and nothing is touched.
  void RepairHeaders(bool verifyOnly, bool& dataValid, bool& indexValid, bool& blobValid);
  // Binary searches of the sorted lists of one run: true when found, else the position where
  // the value belongs.
  bool FindRecordID(int32_t recordID, int32_t& recordIDIndex) const;
  bool FindBlockOffset(int32_t blockOffset, int32_t& blockOffsetIndex) const;
  // Checks (and in a repair mends) the BLOB chain that starts at BlobBlock for the field whose
  // record carries BlobSignature; BlobBlock becomes 0 when the chain cannot be kept. True when
  // the chain is sound.
  bool RepairBlob(bool verifyOnly, int32_t& blobBlock, int32_t blobSignature, int32_t recordNum,
                  int32_t recordID, bool fixBlobSignatures);
  // Bytes of the BLOB file in use: the whole blocks of every record's BLOB values (deleted
  // records keep theirs for reuse) and the free blocks. 0 without BLOB fields.
  int64_t GetBlobSpaceUsed();
  // The open table's index and BLOB headers; a closed cursor leaves Header as it is.
  void GetIndexHeader(TIndexHeader& header) const;
  void GetBlobHeader(TBlobHeader& header) const;
  // Passes new settings of the data header to the table object.
  void UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                        uint16_t newUserMinorVersion, bool newEncrypted,
                        const std::string& newPassword, const std::string& newDescription,
                        int32_t newIndexPageSize, int32_t newBlobBlockSize,
                        int32_t newLastAutoIncID);

  // --- Upgrade of older tables (table_upgrade.h, old_table_format.h) --------------------------

  // Upgrades the closed table from an older file format version (0 to 5) to the current one.
  // A table already current, or newer, is logged and left alone. A failure leaves the old
  // files as they were; a success keeps them as the upgrade copies.
  void UpgradeTable(bool sendProgress, bool sendLog);
  // A default, minimum or maximum text of an older field of type FieldType in the fixed (ANSI)
  // form and keywords the engine stores; a float or BCD text that does not convert raises
  // EConvertError.
  static std::string ConvertExpressionToAnsi(const std::string& exprStr, uint16_t fieldType);

  // --- Full-text parameters (data_cursor_text_params.cpp) ---------------------------------------

  // Loads the parameters once per open: from the page chain of slot 31's data root, or the
  // engine's defaults when the table has none.
  void GetTextIndexParams();
  void ReadTextIndexParams();
  // Writes the parameters to the page chain (when they were set since they were read).
  void WriteTextIndexParams();
  // Null stop words clears the list.
  void SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet& spaceChars,
                          const TCharSet& includeChars);
  const TLocaleStringList& GetTextStopWords();
  TCharSet GetTextSpaceChars();
  TCharSet GetTextIncludeChars();

  // --- The full-text index (data_cursor_text_index*.cpp) ---------------------------------------
  // Slot 31 holds one key per word, text-indexed field and record (layout in
  // data_cursor_text_index.cpp); its entry is the record's physical number. The maintenance
  // calls switch the cursor to slot 31 and leave it there: the record writes put their own
  // slot back. Stop words never get keys.

  // The 68-byte key of a word (at most 61 bytes of it used) of field FieldNum of the record
  // with RecordID, into KeyBuffer.
  void BuildTextKey(uint16_t fieldNum, std::string_view word, int32_t recordID,
                    uint8_t* keyBuffer) const;
  // Whether a field number is one of slot 31's key fields.
  bool IsTextIndexed(uint16_t fieldNumber) const;
  // The words of a text under the table's parameters into WordsList (cleared first, set to the
  // cursor's locale): with Occurrences each item counts its word, with PartialWords "*"
  // belongs to words.
  void CreateWordsList(const std::string& tableName, const std::string& fieldName,
                       std::string_view words, TLocaleStringList& wordsList, bool occurrences,
                       bool partialWords);
  // The keys of the words of one value (passed through the engine's text filter first).
  void AddTextKeyValues(uint16_t fieldNum, const std::string& fieldName, std::string_view words,
                        int32_t recordID, int32_t recordNum);
  // Removes the keys that are present (stop words included: the parameters may have changed).
  void RemoveTextKeyValues(uint16_t fieldNum, const std::string& fieldName, std::string_view words,
                           int32_t recordID);
  // Whether every key of the value's words leads to the record.
  bool VerifyTextKeyValues(uint16_t fieldNum, const std::string& fieldName, std::string_view words,
                           int32_t recordID, int32_t recordNum);
  // Replaces the keys of an old value by those of a new one; words both hold keep their keys
  // when the record ID stays. True when any key was removed or added.
  bool ModifyTextKeyValues(uint16_t fieldNum, const std::string& fieldName, std::string_view words,
                           std::string_view oldWords, int32_t recordID, int32_t oldRecordID,
                           int32_t recordNum);
  // Per record, over every text-indexed field. Add: a new record (memo fields through their
  // dirty BLOB buffers); Create: a stored record of a table-wide build; Verify: whether its
  // keys are all there; Modify: a new image replacing an old one of record RecordNum (true
  // when any key changed); Remove: a record leaving the table.
  void AddTextIndexes(const uint8_t* recordBuffer, int32_t recordNum);
  void CreateTextIndexes(const uint8_t* recordBuffer, int32_t recordNum);
  bool VerifyTextIndexes(const uint8_t* recordBuffer, int32_t recordNum);
  bool ModifyTextIndexes(const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                         int32_t recordNum);
  void RemoveTextIndexes(const uint8_t* recordBuffer);
  // TEXTSEARCH: every search word is in the value (a word ending in "*": some value word
  // begins with the rest; stop words ignored). TEXTOCCURS: how often the search words occur.
  bool TextSearch(uint16_t fieldNum, const std::string& fieldName, std::string_view searchWords,
                  std::string_view valueWords);
  int32_t TextOccurs(uint16_t fieldNum, const std::string& fieldName, std::string_view searchWords,
                     std::string_view valueWords);
  // The evaluator's hooks: the same over a field node's current value.
  bool TextSearch(const TExpToken& field, std::string_view searchText) override;
  int32_t TextOccurs(const TExpToken& field, std::string_view searchText) override;

  // === Records: reading and writing; whole indexes ============================================

  // --- Record values (data_cursor_record_values.cpp) -------------------------------------------
  // Record buffers are FRecordSize bytes: the record header, then each field's has-value byte
  // and value at its Offset (record_layout.h).

  // Which bound of a field CheckField tests.
  enum TFieldExpressionType : uint8_t { feMinimum = 1, feMaximum = 2 };

  // FRecordSize zero bytes: every field null, the header zero.
  void ClearRecord(uint8_t* recordBuffer) const;
  // Clears, then stores each physical field's default (not for BLOB fields). A default that
  // does not convert raises EConvertError, the buffer partly filled.
  void InitRecord(uint8_t* recordBuffer);
  // The required (9732), minimum (9730) and maximum (9731) checks of the physical fields, the
  // first failure raised naming the field.
  void CheckRecordValidity(const uint8_t* recordBuffer);
  // Whether a value of a field (its DataSize bytes) satisfies the bound text; bounds of types
  // without an order always do. A bound that does not convert raises EConvertError.
  bool CheckField(const std::string& fieldExpression, TFieldExpressionType fieldExpressionType,
                  const uint8_t* fieldBuffer, const TFieldDefinition& field) const;
  // Increment false: null autoincrement fields take the table's last value + 1 (1 after the
  // largest integer). Increment true (the record is written): the table's last value follows
  // the fields, and so does the session's last autoincrement value.
  void SetAutoIncFields(uint8_t* recordBuffer, bool increment);
  // Increment false: the record takes the next record ID (unless FSuppressRecordIDs).
  // Increment true: the table's last record ID follows the record's.
  void SetRecordID(uint8_t* recordBuffer, bool increment);
  // Whether the automatic primary index (the record ID, unique) surely lacks the image's key:
  // an ID above the table's last one, which every stored ID stays at or below, is in no
  // record. False for any other primary index.
  bool AutoPrimaryKeyIsNew(const uint8_t* recordBuffer) const;
  // MD5 of the record's fields. A table with BLOB fields, and a result set, leave BLOB and
  // hidden fields out.
  void CalcRecordHash(const uint8_t* recordBuffer, TMD5Digest& result);
  // Whether a record's hash is that of its field bytes as stored (no BLOB fields, not a result
  // set), so that runs of records may be hashed side by side (HashRecordBytes).
  bool RecordHashIsOfBytes() const { return GetBlobFieldCount() == 0 && !FResultSet; }
  // Digests[i] := the hash of the field bytes of Records[i], for Count records, side by side.
  void HashRecordBytes(const uint8_t* const* records, size_t count, TMD5Digest* digests) const;
  // Whether the hash that an insert gives a new record is the hash of the caller's bytes as
  // they are: a local table without autoincrement or BLOB fields, and no trigger to change the
  // record before it is hashed. A run of such records may then be hashed ahead of their
  // inserts (HashNewRecords), which take them with setRecordHash false.
  bool CanHashNewRecordsAhead() const;
  // Puts into each of Count record buffers the hash that its insert would give it, the buffers
  // hashed side by side.
  void HashNewRecords(uint8_t* const* recordBuffers, size_t count);
  // A run of inserts may hold back the keys they give the automatic primary index and add them
  // together, at its right edge, where record IDs go anyway (AddKeysAtRightEdge): one descent
  // for the run instead of one per record. Whether this cursor's inserts may: a local table in
  // a transaction (nobody else sees its records before their keys join them), its primary
  // index the automatic one with the IDs given by the table, no cached updates and no trigger
  // hook to use the table between the inserts.
  bool CanHoldPrimaryKeys() const;
  // While Hold is set, each insert that leaves the cursor where it was (refreshFilter false)
  // holds its key of the primary index back once the record is written; clearing it adds the
  // held keys first. Meanwhile only those inserts may use the table through this cursor.
  void HoldPrimaryKeys(bool hold);
  // Adds the keys held back so far; holding goes on.
  void AddHeldPrimaryKeys();
  // Whether AppendRecordRun may stand in for one AppendRecord(record, false,
  // {.SetRecordHash = false}) per record:
  // a local table in a transaction whose table lock covers its records, no BLOB fields, no
  // autoincrement fields, no cached updates and no trigger hook.
  bool CanAppendRecordRuns() const;
  // Appends Count records hashed ahead (HashNewRecords) in order, each as AppendRecord(record,
  // false, {.SetRecordHash = false}) would, the error hook asked for each as there, but with what a
  // single insert does around its write done once for the run: the change check, the header stamps
  // and the current record (the last one written). Each record buffer is the new image, and carries
  // its physical number afterwards. Done counts the records finished (written or skipped by the
  // error hook); a record that fails leaves those before it written.
  void AppendRecordRun(uint8_t* const* records, size_t count, size_t& done);

  // --- Reading (data_cursor_read.cpp) ----------------------------------------------------------
  // Results: 0, NORVIK_BOF (before the first record), NORVIK_EOF (after the last), NORVIK_NOCURRREC
  // (the set is empty); any other result clears the caller's buffer (when given).

  // Copies the current record. With LockIt an edit starts: the record is saved as the old
  // image and, under the pessimistic protocol, locked; a caller's copy that no longer matches
  // the stored record raises NORVIK_KEYORRECDELETED (unless exclusive).
  TErrorCode GetCurrentRecord(uint8_t* recordBuffer, bool lockIt);
  // Fills a new record buffer (may be null) with the current record's values; autoincrement
  // fields stay null.
  TErrorCode CloneCurrentRecord(uint8_t* recordBuffer);
  // One record on or back, copied into the buffer (may be null: only the move).
  TErrorCode GetNextRecord(uint8_t* recordBuffer);
  TErrorCode GetPriorRecord(uint8_t* recordBuffer);
  // Reads up to Count records on from the cursor's position into RecordBuffers, as that many
  // GetNextRecord calls would, in one cursor operation (one change check, one read lock): the
  // records read, fewer than Count only at the end of the set (the cursor then stands there).
  int32_t GetNextRecords(uint8_t* const* recordBuffers, int32_t count);

  // --- BLOB access (data_cursor_blobs.cpp, _blobs_open, _blobs_post) -------------------------
  // A BLOB field of a record buffer holds its first block number (0: no blocks) and its
  // signature while closed, and the negated handle of one of FBlobBuffers while open in this
  // cursor. The whole value is read at the open and written when its record is posted.
  // FieldNum is a physical field number with UsePhysicalFields, else a position in the
  // cursor's list; a field that is not a BLOB raises NORVIK_NOTABLOB.

  // Opens the field's value in Mode (BLOB_OPENREADONLY, _READWRITE, _COPY), SystemBlob when
  // the engine opens it for itself; NewSize is its size. A field that already holds a handle
  // of this cursor reuses that buffer (one use more; a caller that opens an engine-opened
  // value for writing takes it over). A value rewritten by another writer since the record
  // was read is read again from the stored record, once. Raises NORVIK_INVALIDBLOBOFFSET for a
  // negative value that is no open handle, NORVIK_OPENBLOBLIMIT beyond MAX_OPEN_BLOBS buffers,
  // NORVIK_KEYORRECDELETED when the record is gone and NORVIK_MEMOCORRUPT or
  // NORVIK_ENDOFBLOB for a damaged chain.
  void OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                bool systemBlob, int32_t& newSize, bool noRemoteCall = false);
  // One use less; the last puts the first block number and signature back into the field and
  // frees the buffer (unposted changes are dropped).
  void FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields, bool systemBlob);
  // Copies up to ReadBytes from Offset; ActualBytes is what the value holds there (0 from its
  // end on).
  void GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset, void* buffer,
               int32_t readBytes, int32_t& actualBytes, bool usePhysicalFields);
  // Writes bytes at Offset, growing the value; a buffer not open for writing ignores the call.
  void PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset, const void* buffer,
               int32_t writeBytes, bool usePhysicalFields);
  // Sizes the value to NewBytes (zero-filled when it grows); write mode only.
  void TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes,
                    bool usePhysicalFields);
  void GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t& size,
                   bool usePhysicalFields);
  // The field holds the handle of an open buffer of this cursor, opened for this field.
  bool ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
  // The buffer's position in FBlobBuffers (-1 when the handle is not open here).
  bool ValidBlobBufferHandle(int64_t blobHandle, int32_t& blobBufferPos) const;
  // A field value that must be an open handle: NORVIK_INVALIDBLOBHANDLE unless it is the
  // negated handle of an open buffer; BlobHandle becomes the positive handle.
  void VerifyBlobHandle(int32_t& blobHandle, int32_t& blobBufferPos) const;
  // Every BLOB buffer when ForceFree, else the engine-opened ones. Fields keep what they hold.
  void FreeAllBlobs(bool forceFree, bool noRemoteCall = false);
  // An abandoned edit: frees the engine-opened and the unchanged BLOBs of the record.
  void CancelAllBlobs(uint8_t* recordBuffer);
  // Keeps the record's BLOB values readable while the record changes (triggers, cached-update
  // errors): every BLOB field opened as a copy, which is never written back.
  void CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields);
  // Ends those copies: the fields get their block numbers back.
  void FreeBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields);
  // Each field of RecordBuffer that holds the handle of an open buffer that is not a copy:
  // without ReuseBlockNumbers, or when the buffer has a first block, the field gets that block
  // number back (marked as having a value when it is one); otherwise the buffer takes the
  // field's.
  void UpdateBlobBlocks(uint8_t* recordBuffer, bool reuseBlockNumbers, bool usePhysicalFields);

  // Steps of record writing on the image being stored (physical fields). A field of the
  // image that holds the handle of a buffer that is not a copy is that buffer's record field;
  // buffers of other records are left alone.

  // The chains the record slot already owns (Previous: its stored image) go over into the
  // image: an open buffer whose first block is not the slot's takes the slot's and is written
  // whole; any other field takes the slot's block number and signature, so that a record
  // never points at another record's chain. RecordNumber is the slot's.
  void CarryBlobBlocks(const uint8_t* previous, uint8_t* image, int32_t recordNumber,
                       bool newRecord);
  // Posts the image's BLOBs: each changed buffer gets the table's next BLOB signature (also in
  // its field) and is written to its chain, then each field holding a buffer's handle gets the
  // buffer's first block number back, marked as having a value when the value is not empty.
  // True when a buffer was written.
  bool PostBlobValues(uint8_t* image);
  // A record is deleted: each BLOB is opened by the engine and emptied, so that posting it
  // leaves empty chains in the freed slot for the next record to reuse.
  void DeleteAllBlobs(uint8_t* recordBuffer);

  // --- Writing (data_cursor_write.cpp, _insert, _update, _delete) -------------------------------
  // Each write takes the table write lock (outside a transaction) and the record's lock, keeps
  // every index up to date and flushes. Failures go to the engine's error hook (unless
  // FSuppressTriggers): fail raises, abort raises EAbort, retry runs the whole write again
  // (before trigger included), skip ends it quietly. A write that fails after it began to
  // change the table leaves it as it was: its changes never reached the files, and the cached
  // ones are dropped. Inside a transaction, whose cached changes must stay, such a failure is
  // raised without asking (the rollback takes the write back).

  // Inserts a record from the buffer; the cursor stands on it afterwards and the buffer's
  // header carries its physical number.
  void AppendRecord(uint8_t* recordBuffer, bool refreshFilter, const TAppendOptions& options = {});
  // Posts an edit begun with GetCurrentRecord(…, true). A failed post leaves the edit open.
  void ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter,
                    bool skipKeyChecks = false);
  // Abandons an edit: the pessimistic lock goes.
  void CancelRecord();
  // Deletes the current record; the buffer is the caller's copy of it (compared by hash). An
  // empty set raises NORVIK_NOCURRREC.
  void DeleteRecord(uint8_t* recordBuffer, bool refreshFilter);
  // Takes back what a failed write changed in the caches (drops them and reads the headers
  // again); inside a transaction it only notes that the write left changes behind.
  void UndoFailedWrite();

  // --- Whole indexes (data_cursor_indexes.cpp, _duplicates, _index_stats) ----------------------
  // Adding and deleting indexes needs exclusive use. A build reads the records once in
  // physical order; key violations and other failures of a record go to the data-lost
  // callback (continue removes the record; stop restores the index file as it was).

  // Completes the definition (key size, field count) and builds the index over every record.
  void AddPrimaryIndex(TIndexDefinition& newIndexDefinition, bool suppressKeyViolation,
                       bool sendProgress, bool sendDataLost);
  void AddSecondaryIndex(TIndexDefinition& newIndexDefinition, bool suppressKeyViolation,
                         bool sendProgress, bool sendDataLost);
  // The index file was made anew at open: the automatic primary index over every record and
  // the full-text index definition.
  void RebuildMissingIndex();
  // The keys of slot 0 and the table's record count, from every live record.
  void AddAutoPrimaryIndex();
  // 10022 when no index bears the name (blanks around it and case ignored).
  void DeleteIndex(std::string_view deleteIndexName);
  void DeleteIndexByPos(int32_t curIndexPos, bool addPrimaryIfNeeded, bool adjustIndexDefinitions);
  void DeleteAllIndexes();
  // Frees a page and, on a non-leaf page, every page below it.
  void DeleteNextIndexPage(int32_t pageNumber);
  // Frees a record that breaks a unique index: its keys leave every index that holds them
  // (IndexToSkip, the index that found the duplicate, holds another record's key).
  void RemoveDuplicateRecord(int32_t recordToRemove, int32_t indexToSkip);
  bool GetAutoPrimaryIndex() const;
  uint8_t GetIndexCount() const;
  void SetIndexCount(uint8_t count);

  // Index diagnostics, under the table read lock.
  struct TIndexSpaceStats {
    int32_t InternalCount = 0;
    int64_t InternalSpace = 0;
    int32_t ExternalCount = 0;
    int64_t ExternalSpace = 0;
    int32_t KeyCount = 0;
  };
  // A text dump of an index's pages (empty without a root); a page that fails to read ends it.
  std::string DumpIndex(int32_t indexPosToDump);
  TIndexSpaceStats GetIndexSpaceStats(int32_t indexPosToCheck);
  TIndexSpaceStats GetIndexFreeSpaceStats(int32_t indexPosToCheck);

  // --- B-tree maintenance (data_cursor_keys.cpp, data_cursor_index_tree.cpp over TIndexBTree) --
  // All work on the active index. Keys are FKeySize bytes.

  // -1, 0 or 1: the first key against the second over CompareLength bytes, field by field
  // (descending fields inverted, strings of a locale other than 0 in that locale's order, the
  // record-ID suffix bytewise); full-text keys by flag and field, word, then number.
  int CompareKeys(const uint8_t* firstKey, const uint8_t* secondKey, uint16_t compareLength) const;
  static int CompareNumbers(int32_t first, int32_t second);
  // Whether keys of the active index compare as plain bytes (no descending field, no string
  // under a locale, not the full-text index), as CompareKeys then does.
  bool KeysCompareAsBytes() const;
  // Whether exactly this key is in the index.
  bool SearchIndexKeys(const uint8_t* buffer);
  bool CheckForKeyViolation(const uint8_t* buffer) { return SearchIndexKeys(buffer); }
  // 9729 naming the active index ("Primary" for the unnamed one).
  [[noreturn]] void RaiseKeyViolationError() const;
  // A key that a unique index already holds raises 9729 (nothing of the tree is undone: the
  // caller checks first, or takes the write back).
  void AddIndexKey(const uint8_t* newBuffer, int32_t newRecord);
  // The old key must be present (else 8965); it is replaced by the new key of NewRecord.
  void UpdateIndexKey(const uint8_t* oldBuffer, const uint8_t* newBuffer, int32_t newRecord);
  void RemoveIndexKey(const uint8_t* oldBuffer);
  bool IsUniqueIndex(int32_t indexPos) const;
  // Passes a definition to the table object; the key description follows when the slot is
  // the active index.
  void SetIndexDefinition(int32_t curIndexPos, const TIndexDefinition& buffer);
  void UpdateIndexDefinition(int32_t curIndexPos, const TIndexDefinition& buffer);
  bool IndexExists(std::string_view newName) const;
  // Whether the descent to a key meets parent keys equal to their children's first keys and
  // ends on the key with record RecordNum.
  bool VerifyIndexKey(const uint8_t* buffer, int32_t recordNum);
  // Whether the subtree under a page is sound: keys ascending, every child starting with its
  // parent's key, record numbers within the records in use and, with key statistics, lower-key
  // counts that add up to ExpectedCount. KeyBuffer (may be null) is the key the page must start
  // with.
  bool VerifyNextIndexPage(int32_t pageNumber, const uint8_t* keyBuffer, int32_t expectedCount);
  // Notes in Keys (reset for the active index) the key of every record the active index holds,
  // walking the tree once. True only when the tree passes the checks above but for the key
  // counts, and its leaf keys ascend from the first leaf to the last and name no record twice:
  // then a record's key is in Keys exactly when VerifyIndexKey finds it. False (Keys then says
  // nothing) otherwise, also when the keys do not fit in Budget bytes.
  bool GatherIndexKeys(TIndexKeyMap& keys, int64_t budget);
  // The keys of a whole index gathered for a bottom-up build (data_cursor_bulk_index.cpp):
  // FKeySize bytes per key, in the order of their record numbers.
  using TBulkIndexKeys = TIndexKeyList;

  // Builds the active index, which must be empty, from all its keys: sorted, packed into full
  // leaves left to right, with the levels above built over them. False, with nothing written,
  // when two keys are equal (the key-by-key insert decides which record keeps a unique key).
  bool BulkLoadIndex(const TBulkIndexKeys& keys);
  // Adds Keys to the active index as one AddIndexKey each would, in one descent for each run of
  // them that goes behind every key of the index onto its last leaf: ascending keys (record
  // IDs, an autoincrement) are appended there while the leaf has room, and the entries on the
  // way down count them all at once. A key that fills the leaf, or any other, goes in alone.
  void AddKeysAtRightEdge(const TBulkIndexKeys& keys);
  // Appends a copied record image to a private table that nobody else can see (a rebuild's
  // work table, open exclusively), as the record copy loop's append does, but without
  // touching its indexes, locks or flushes: the keys of every index are gathered into Keys,
  // and the full-text index and BLOBs are written as by an insert.
  void BulkAppendRecord(uint8_t* image, TBulkCopyKeys& keys);
  // Builds every (empty) index of the table from the keys that BulkAppendRecord gathered, and
  // writes the table's blocks and headers. Two records that a unique index cannot both take
  // raise its key violation.
  void BulkBuildIndexes(TBulkCopyKeys& keys);
  // Whether BulkInsertRecord may fill this table: a query's canned result (temporary, held
  // exclusively, its writes kept in memory, no triggers), still empty, with no BLOB fields
  // and no index but the primary one.
  bool CanBulkInsert() const;
  // Inserts a record as AppendRecord(recordBuffer, false, {SetRecordHash, true, true}) does (no
  // key checks, no autoincrement values), except that its keys join Keys (prepared for this
  // table) instead of the indexes: the table is not to be read until BulkBuildIndexes has
  // built them from every record inserted.
  void BulkInsertRecord(uint8_t* recordBuffer, bool setRecordHash, TBulkCopyKeys& keys);

  // === Table streams, delimited text and cached updates =======================================

  // --- Streams (table_stream.h, table_stream_save.h, table_stream_load.h) --------------------

  // The cursor's records in a new stream (Mode STREAM_MODE_*): modes 0 and 1 the records of
  // the set in the cursor's order (the cursor ends after the last one), mode 2 the changed
  // records in physical order. Progress goes to the progress callback.
  void SaveToStream(TByteBuffer& destBuffer, int32_t& destBufferSize, bool sendProgress,
                    uint8_t mode);
  // Loads a stream into the table: mode 0 appends the records, mode 1 appends them keeping
  // their numbers, IDs and hashes, mode 2 applies the changes they describe, asking
  // CacheError about each that fails. The whole stream is checked before the first record is
  // written: a short or damaged stream raises NORVIK_LOADSTREAMERROR (a field the table lacks
  // 9985) and leaves the table as it was.
  void LoadFromStream(const uint8_t* sourceBuffer, int32_t sourceBufferSize, bool sendErrors,
                      bool sendProgress, uint8_t mode);
  // A change stream (mode 2) loaded as LoadFromStream does, each change that reached the table
  // added to Applied as it is written, so that the list is complete when a later change fails.
  void LoadChangesFromStream(const uint8_t* sourceBuffer, int32_t sourceBufferSize, bool sendErrors,
                             std::vector<TAppliedChange>& applied);

  // What both loads run; Applied (for a change stream) collects the changes written.
  void LoadStream(const uint8_t* sourceBuffer, int32_t sourceBufferSize, uint8_t mode,
                  std::vector<TAppliedChange>* applied);

  // --- Delimited text (table_export.h, table_import.h) --------------------------------------
  // A relative file name is taken in the cursor's database directory (for the in-memory
  // database: the process's current directory). Fields name table fields by name.

  // Writes the set's records to a new (or truncated) file; the number of records written.
  int32_t ExportTable(const std::string& fileName, char delimiter,
                      const std::vector<TFieldDefinition>& fields, const std::string& dateFormat,
                      const std::string& timeFormat, char decSeparator, bool writeHeaders,
                      bool sendProgress);
  // Appends the lines of a file as records (an entry with an empty name skips its column; with
  // ReadHeaders the first line names the fields); the number of records appended.
  int32_t ImportTable(const std::string& fileName, char delimiter,
                      const std::vector<TFieldDefinition>& fields, const std::string& dateFormat,
                      const std::string& timeFormat, char decSeparator, bool readHeaders,
                      bool sendProgress);
  // The file a caller's name means.
  std::string GetTransferFileName(const std::string& fileName) const;

  // --- Cached updates (data_cursor_cached_updates.cpp) ----------------------------------------
  // The cursor of a table (the source) keeps an in-memory copy of its records in a private
  // session; the copy's records carry the source's record numbers (0: inserted in the copy),
  // its deleted records keep their slots, and every record written there is marked modified.

  // The copy's cursor, made on the first call; every call fills the copy again.
  TDataCursor* GetCachedUpdatesCursor();
  // Fills the copy from the source, discarding its changes.
  void PopulateCachedUpdates();
  // On the copy: writes its changes into DestCursor (the source). Each change that reached the
  // source stops being a change of the copy, so when a later one fails (and raises) the copy
  // still holds exactly the changes the source has not received, and applying again sends
  // only those.
  void ApplyCachedUpdatesToCursor(TDataCursor& destCursor, bool sendErrors);
  // On the copy: the applied changes become the copy's plain records (an applied delete a free
  // slot that stands for no record of the source).
  void SettleAppliedChanges(const std::vector<TAppliedChange>& applied);
  // SettleAppliedChanges after a failed apply, raising nothing.
  void SettleAfterFailure(const std::vector<TAppliedChange>& applied);
  // Whether a key of any index holds the record ID or hash.
  bool IndexesUseRecordHeader();
  // A null handler clears the callback.
  void SetCacheErrorCallback(TClientObject* clientData, TCacheErrorCallback handler);
  // The callback's response to a change that failed (CACHE_RESPONSE_FAIL without one).
  void CacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                  const std::exception& e, uint8_t operationType, bool retrying, uint8_t& response);
  // Drops the copy, its directory and its session; never raises.
  void FreeCachedUpdates();

  TDataSession* FCacheDataSession = nullptr;
  TDataDirectory* FCacheDataDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCacheDataCursor;
  TClientCallback<TCacheErrorCallback> FCacheErrorCallback;

  // === Navigation, find, ranges, bookmarks, locks and buffers ================================
  // Index order walks the active index's keys; physical order (slot 255) walks the set bits
  // of FFilterBitmap, which then holds the live records. A walk whose page read reports that
  // another process changed the table lets go of its pages and starts again from the root.

  // --- Counting and the position (data_cursor_navigation.cpp) --------------------------------

  // Records in the set: the filtered count when filters are in effect (always in physical
  // order), else the keys between the range's first and last sequence numbers.
  int32_t GetRecordCount() const;
  // GetRecordCount of a local cursor.
  int32_t GetLocalRecordCount() const {
    if (FFiltersInEffect) return FFilterRecordCount;
    if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
    return FEndSequenceNumber - FBeginSequenceNumber + 1;
  }
  // The current record's place in the record set (from 1), the number SetToRecordNumber
  // moves to: among the range's keys in index order, among the filtered records when filters
  // are in effect; 0 without a current key, in physical order and for an empty set.
  int32_t GetRecordNumber() const;
  // The physical number of the current record; 0 for an empty set.
  int32_t GetPhysicalRecordNumber() const;
  // The current key of the active index (FKeySize bytes); null without one.
  const uint8_t* GetKey() const;
  bool GetInTransaction() const;

  // Public moves leave FCurrentRecord holding the record under the new position. SetToBegin
  // and SetToEnd end on the crack before the first or after the last record (FBOF, FEOF);
  // SetToRecordNumber tells whether the record with that logical number was reached.
  void SetToBegin();
  void SetToEnd();
  bool SetToRecordNumber(int32_t value);

  // The steps of the moves (no change detection, no record read). A set without records
  // resets the position: both flags set, numbers 0.
  void GotoFirstIndexPosition();
  void GotoLastIndexPosition();
  // Value keys forward (or back when negative); running off an end stands on the last (first)
  // record of the set with FEOF (FBOF) set.
  void SkipIndexKeys(int32_t value);
  // The logical record number Value; below the first or above the last sets FBOF or FEOF.
  void GotoRecordNumber(int32_t value);
  // Physical order only: the live record Value, or the nearest one after (else before) it.
  void GotoPhysicalRecordNumber(int32_t value);
  void ResetIndexPosition();

  // After changes: back onto the current record (its key, or its physical number), or the
  // nearest one of the set, keeping a crack at either end.
  void RepositionCurrentRecord();
  void VerifyRecordPosition();
  void VerifyPhysicalRecordPosition();
  // Makes sure the current record belongs to the set, moving in Direction (0 none, 1
  // forward, 2 backward) and then the other way until one does; none: both flags set.
  void VerifyCurrentRecord(int32_t direction);
  // A non-zero code raises that engine error with the message and the cursor's names.
  void CheckError(TErrorCode errorCode, const std::string& errorMsg) const;

  // --- Switching the active index (data_cursor_index_choice.cpp) ------------------------------

  // Another index (or physical order, 255): the range is cancelled, the set recomputed and
  // the cursor put back on its record. Nothing when the slot is already active.
  void SetIndexPos(uint8_t slot);
  // The index of that name (case ignored; the primary index's name is empty); 10022 when no
  // index bears it. Nothing when it is already active in index order.
  void SetIndexName(std::string_view name);

  // --- Ranges (data_cursor_ranges.cpp) -------------------------------------------------------

  // A range of the active index from a begin key to an end key (each FKeySize bytes copied,
  // or built from a record buffer). Leading fields only (field counts 1 to key fields - 1),
  // and always on a non-unique index, the rest of the begin key takes the lowest and of the
  // end key the highest values. A missing buffer is the key of null fields.
  void SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                const uint8_t* endBuffer, int32_t endFieldCount);
  void ResetRange();
  void SetBeginIndexRange(const uint8_t* keyBuffer);
  void SetEndIndexRange(const uint8_t* keyBuffer);
  void ActivateRange() { FRangeInEffect = true; }
  void CancelRange();
  // The sequence numbers of the first and last key inside the range (0 when it holds none).
  void UpdateRange();
  // The range and the record set recomputed: after changes by others, a range or an index
  // change, and (Update, Delete) after this cursor wrote a record.
  void RefreshRangeAndFilters();
  void RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* recordBuffer,
                                   const uint8_t* oldRecordBuffer);
  void RefreshRangeAndFilterDelete(int32_t recordDeleted, const uint8_t* recordBuffer);
  // After a write that leaves the set alone (RefreshFilter false, as bulk copies and statements
  // write to save the upkeep of the set per record): the extent of an index's set, which costs
  // little, follows at once, so that the writer counts and walks the records it wrote (its own
  // writes advance the stamps it takes as its own: change detection would never show them). A
  // bitmap set (filters, physical order) stays as it was until a refresh (ForceRefresh), as its
  // upkeep is what such writers save.
  void RefreshRangeLeftAlone();

  // --- The record set (data_cursor_record_set.cpp) -------------------------------------------
  // While filters are in effect (always in physical order) the set is FFilterBitmap with
  // FFilterRecordCount records; for a small set in index order also FFilterKeys.

  // Filters are in effect when one is active, and always in physical order.
  void CheckForActiveFilters();
  // The set from scratch: the range's records (index order) and those of every active filter;
  // without either, every live record.
  void RebuildFilterBitmap();
  // The keys of a set of at most the engine's threshold per cent of the records, sorted in
  // the active index's order; none in physical order or under a range.
  void RebuildFilterKeys();
  // Whether a record (its number and buffer) belongs to the set: not free, inside the range
  // and selected by every active filter (each is asked). The range's and the filters' bitmaps
  // follow the answer for that record.
  bool VerifyRecordInSet(int32_t recordNumber, const uint8_t* recordBuffer);
  // Upkeep of the set for one record this cursor wrote (before RebuildFilterBitmap): the range
  // bit and every active filter's bit follow the record's new image.
  void UpdateRecordInBitmap(int32_t recordNumber, const uint8_t* recordBuffer);
  void UpdateRecordFilterKey(int32_t recordNumber, const uint8_t* recordBuffer,
                             const uint8_t* oldRecordBuffer);
  void DeleteRecordInBitmap(int32_t recordNumber);
  void DeleteRecordFilterKey(const uint8_t* recordBuffer);
  // From the key at KeyPos of a leaf on, sets the bit of the record of every key of the run
  // that belongs to its answer, moving right along the leaves until a key lies after the run;
  // Restart when a read found changes. A record number outside the records in use raises 8965.
  void FilterSetIndexedBits(THeldPage& page, TDataBitmap& bitmap, bool& restart, int32_t& keyPos,
                            const TKeyRange& range);

  // === Filters (data_filter.h, data_cursor_filter*.cpp) =======================================
  // A cursor carries up to MAX_NUM_FILTERS filters: expressions over its records or record
  // callbacks, each with its own bitmap. A filter handle is the TFilter object; a null handle
  // means all filters. Whatever indexes answer of a filter, it selects exactly the records
  // for which record-by-record evaluation is true.

  // --- Handles (data_cursor_filters.cpp) -----------------------------------------------------

  // An inactive filter: from a filter text (parsed, verified and prepared under the case and
  // partial-match options), from a prepared tree (which the filter owns with FreeTokens, from
  // the call on, also when adding fails), or from a record callback with its client data.
  // 9482 beyond MAX_NUM_FILTERS; 10051 for a text that is no boolean expression over the
  // table's fields ("invalid filter specified" when neither is given). A UseExisting filter is
  // placed after the others and starts from the records of the active filters before it.
  TFilter* AddFilter(TClientObject* clientData, std::string_view filterExpr, TExpToken* nextToken,
                     TFilterCallback filterCallBack, const TAddFilterOptions& options = {});
  // Each raises 10050, changing nothing, for a handle that is not one of this cursor's filters,
  // then rebuilds the set and puts the cursor back on its record. Activation evaluates the
  // filter (or all) first, timed into FFilterExecutionTime; when that fails, the filter keeps
  // only the records that passed before the failure, which is raised.
  void DropFilter(TFilter* filterHandle, bool noRemoteCall = false);
  void ActivateFilter(TFilter* filterHandle);
  void DeactivateFilter(TFilter* filterHandle);
  // The filter's remembered constants (join and sub-query filters) evaluated anew through the
  // field callback, then its bitmap and the set.
  void ResetFilter(TFilter* filterHandle, const uint8_t* recordBuffer, TExpContext* clientData,
                   TExpFieldCallback fieldCallback, int32_t localeID);
  // The flags only.
  void ActivateAllFilters();
  void DeactivateAllFilters();
  void DropAllFilters();
  // An active callback filter exists (its answers may change without a write).
  bool HasCallbackFilters() const;

  // --- Filter bitmaps (data_cursor_filters.cpp) ----------------------------------------------

  // An active filter's bitmap evaluated anew over the live records (within the range, after
  // the active filters before it for UseExisting); nothing for an empty table.
  void UpdateFilter(TFilter* filterToUpdate);
  // The same for every active filter, in list order.
  void UpdateAllFilters();
  // With a range: FRangeBitmap := the records of its keys.
  void UpdateRangeBitmap();
  // The evaluator's field callback for filters: fills a field node from a stored record (the
  // whole value of a BLOB). False for a node that does not name a physical field of this
  // table with its type.
  bool EvaluateFilterFieldData(const uint8_t* recordBuffer, TExpToken& fieldToken);
  // Whether a filter selects a record: the callback's answer, or the tree's value (NULL is
  // false). False clears the record's bit in Bitmap; so does a failure, which is raised.
  bool EvaluateFilterForRecord(const uint8_t* recordBuffer, int32_t recordNum, TDataBitmap& bitmap,
                               TExpToken* nextToken, TClientObject* clientFilterData,
                               const TFilterCallback* callbackFilterFunction);

  // --- Walks (data_cursor_filter_walks.cpp) --------------------------------------------------

  // Sets the bits of the records of the run's answer in the active index (Bitmap keeps its
  // other bits). A walk that meets another writer's change starts again.
  void NavigateIndexedRecords(const TKeyRange& range, TDataBitmap& bitmap);
  // The keys of the run in the active index, from the lower-key counts of two descents; 0
  // without key statistics.
  int32_t CountIndexedRecords(const TKeyRange& range);
  // Reads the records of Bitmap's set bits in record order and keeps those the tree (or the
  // callback) selects; deleted records and records another writer changed or deleted under
  // the walk (8708) lose their bits. Any other failure clears the bits of the records not yet
  // kept and is raised.
  void NavigateNonIndexedRecords(TDataBitmap& bitmap, TExpToken* nextToken,
                                 TClientObject* clientFilterData,
                                 const TFilterCallback* callbackFilterFunction);
  // Bitmap := the live records of the table (sized to the records in use).
  void SetLiveRecordBits(TDataBitmap& bitmap);

  // --- Optimisation (data_cursor_filter_levels.cpp) ------------------------------------------

  // Rates every node of a filter tree with how far the table's indexes answer it and, with
  // CalculateCosts, with its estimated count and cost; the root's level.
  TOptimizeLevel GetExpressionOptimizeLevel(TExpToken* nextToken, bool calculateCosts);
  static TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel leftLevel,
                                                  TOptimizeLevel rightLevel);
  static TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel leftLevel,
                                                 TOptimizeLevel rightLevel);
  // The levels of all filters ANDed (olNone without filters).
  TOptimizeLevel GetFilterOptimizeLevel() const;
  // Moves the cheapest parts of AND chains to the left (rated tree); true when it moved any.
  bool RewriteExpression(TExpToken* nextToken, bool useCosts);
  // Makes the smallest index led by the field (whose case rule fits a string field, unless
  // AnyIndex) the active index; false, changing nothing, when there is none.
  bool ChangeToIndexForFields(uint16_t fieldNum, bool isCaseInsensitive, bool anyIndex);

  // --- Answers through indexes (data_cursor_filter_answers.cpp) ------------------------------

  // Narrows Bitmap (candidates) to the records for which the predicate holds, found through
  // the index that ChangeToIndexForFields made active (the full-text index for a text search).
  void BuildIndexedBitmap(const TIndexedPredicate& predicate, TDataBitmap& bitmap);
  // The estimated number of records of the predicate through the active index.
  int32_t GetOptimizationCount(const TIndexedPredicate& predicate);
  // The exact number of records of the predicate, from the lower-key counts of the active
  // index alone; false where that count would only be an estimate: without key statistics,
  // and for anything but a comparison (=, <, <=, >, >=) whose run of keys holds exactly its
  // records (no prefix run, no FLOAT, TIMESTAMP or BOOLEAN field).
  bool GetExactOptimizationCount(const TIndexedPredicate& predicate, int32_t& count);
  // The records of the table (ranges and filters aside) that a prepared filter tree selects,
  // counted as above through the index that answers it, without reading a record or walking
  // a run of keys; the active index stays. False when the tree is not one such predicate.
  bool CountFilterThroughIndex(TExpToken* nextToken, int32_t& count);

  // --- Key tails (data_cursor_key_tails.cpp) -------------------------------------------------

  // Fill a key (FKeySize bytes) from byte EndByte on with the lowest (highest) values in the
  // active index's order: the fields that end there or later, and the record-ID suffix.
  void SetLowBytes(uint8_t* buffer, int32_t endByte) const;
  void SetHighBytes(uint8_t* buffer, int32_t endByte) const;
  // The lowest (highest) key of the active index.
  void FillAllLowBytes(uint8_t* buffer) const;
  void FillAllHighBytes(uint8_t* buffer) const;
  // Bytes of the first FieldCount key fields of the active index.
  int32_t GetKeyFieldsLength(int32_t fieldCount) const;
  // Whether key field Field (0-based) of the active index orders as its stored value does,
  // compared byte by byte: ascending, no locale's collation, and a string's text kept as it
  // is (not in capitals for a case-insensitive index).
  bool KeyFieldComparesAsStored(int32_t field) const;

  // --- Find (data_cursor_find.cpp) ------------------------------------------------------------

  // Puts the cursor on the key of a record buffer (or, KeyProvided, on a ready key) of the
  // active index. SearchFieldCount 1 to key fields - 1 compares the leading fields only, and
  // PartialLength characters of the next string field more; a non-unique index compares the
  // fields without the record ID. A partial search and a soft seek stand on the first key not
  // below the searched one (the last record when none follows). Found: the record carries the
  // key. NewRecordBuffer (may be null) receives the current record.
  bool Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount, bool isSoftSeek,
            uint16_t partialLength, uint8_t* newRecordBuffer);
  // The key of a record buffer looked up without sequence numbers (the record-ID suffix of a
  // non-unique key ignored): any key with those values.
  bool ExactFind(const uint8_t* buffer, uint8_t* newRecordBuffer);
  // Soft seek on the key of a record buffer; with SearchFieldCount 1 to key fields - 1, true
  // when the key reached does not lie above the searched fields.
  bool CompareFind(const uint8_t* buffer, int32_t searchFieldCount);
  // The keyed descent: found when the key is in the set. Not found: with soft seek the first
  // key of the set not below it (the last with FEOF when none is), else the position stays.
  // RestoreFlags keeps a crack at either end when the record found is still the first or last.
  bool FindIndexKey(const uint8_t* buffer, bool isSoftSeek, bool restoreFlags);
  bool FindExactIndexKey(const uint8_t* buffer);
  // The descent to one key of the filter keys; Restart when a read found changes.
  bool FindFilterKey(const uint8_t* buffer, bool& restart);
  // Onto filter key Position as FindFilterKey finds it. While the record cache still holds
  // the copy of the key's record taken with the filter keys (so no record was written since),
  // the leaf is not looked for yet: the cursor stands on that record with the place in the
  // index deferred (FFilterKeyDeferred) until something asks for it.
  bool StandOnFilterKey(int32_t position, bool& restart);
  // A deferred place in the index found now (FindFilterKey on the deferred key, the filter
  // keys rebuilt when a read found changes); the position is reset when the key is not there.
  void SettleFilterKeyPosition();
  // Whether the current record's key equals a key over CompareLength bytes.
  bool CompareCurrentRecordToKey(const uint8_t* keyBuffer, uint16_t compareLength);
  // FCurrentRecord := the record under the position (read ahead in Direction), expression
  // fields computed; an empty record without one.
  void RefreshCurrentRecord(int32_t direction);
  // RefreshCurrentRecord, then VerifyCurrentRecord: the record under the position, or the
  // next one of the set in Direction (then the other way).
  void LoadCurrentRecord(int32_t direction);
  // FCurrentRecord := record RecNumber (an empty record outside the records in use).
  void SetCurrentRecord(int32_t recNumber);

  // --- Locate (data_cursor_locate.cpp) -------------------------------------------------------

  // The first record of the set whose fields (NumberOfFields numbers in Fields) hold the
  // values of a record buffer, null matching null; LastPartialLength compares only that many
  // characters of the last field. Through an index that the fields lead (the active one when
  // a range is set), else record by record. Not found: the cursor stays where it was.
  bool Locate(uint16_t numberOfFields, const uint16_t* fields, const uint8_t* recordBuffer,
              bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);
  // The first index (slot 0 to the index count) whose leading key fields are these fields,
  // with the same case rule when a string field is among them (and the same direction with
  // MatchDescending).
  bool IndexAvailableForFields(uint16_t numberOfFields, const uint16_t* fields, int32_t& indexPos,
                               bool matchDescending, bool isCaseInsensitive);
  // Whether the first definition's key fields lead the second's (with PartialFieldsMatch, else
  // are all of them), with the same case rule for string fields and, with
  // DescendingFieldsMatch, the same directions.
  bool CompareIndexDefinitions(const TIndexDefinition& firstIndexDefinition,
                               const TIndexDefinition& secondIndexDefinition,
                               bool partialFieldsMatch, bool descendingFieldsMatch);

  // --- Bookmarks (data_cursor_bookmarks.cpp) --------------------------------------------------
  // A bookmark is the current key of the active index (FKeySize bytes), or in physical order
  // the 4-byte record number.

  int32_t GetBookmarkSize() const;
  void GetBookmark(uint8_t* bookmarkBuffer) const;
  void ClearBookmark(uint8_t* bookmarkBuffer) const;
  // True when the cursor reached the bookmarked record (always with NearSet, which takes the
  // nearest one and keeps a crack at either end).
  bool SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet, bool suppressChangeDetection);
  // The same inside an operation that has run change detection and releases the read lock.
  bool MoveToBookmark(const uint8_t* bookmarkBuffer, bool nearSet);
  int CompareBookmarks(const uint8_t* firstBuffer, const uint8_t* secondBuffer) const;
  // Server side, before a client's positioned request: back to the client's position unless
  // the cursor is known to stand there.
  void VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF);
  // The record another cursor of the table stands on; 8710 when this cursor's set lacks it.
  void SetToDataCursor(TDataCursor& sourceDataCursor);

  // --- Locks through the cursor (data_cursor_locks.cpp) ---------------------------------------
  // Nothing for an exclusive or marked read-only cursor. A lock that finds another process's
  // changes brings the cursor up to date (ForceRefresh).

  // RecordToLock 0 is the current record.
  void LockRecord(int32_t recordToLock = 0);
  void UnlockRecord(int32_t recordToUnlock = 0);
  // For a writer under the table write lock: one attempt at the record's lock, false when
  // another process holds it; then the writer gives the write lock up and calls
  // WaitToRetryRecordLock (NORVIK_RECLOCKFAILED after the session's retries) before taking
  // both again, so that it never waits for a record with the whole table locked.
  bool TryLockRecord(int32_t recordToLock);
  TLockBackoff RecordLockBackoff() const;
  void WaitToRetryRecordLock(TLockBackoff& backoff);
  bool RecordIsLocked() const;
  void LockTable();
  void UnlockTable();
  // The table lock kept to the end of the transaction, in place of a lock per record, when it
  // can be had at once (TDataTable::LockTableForTransaction); true when records need no locks.
  bool LockTableForTransaction();
  bool TableIsLocked() const;
  // Whether a table lock covers every record (TDataTable::RecordsNeedNoLocks).
  bool RecordsNeedNoLocks() const;
  void WriteLockTable();
  // One attempt at the write lock: false when another process holds it.
  bool TryWriteLockTable();
  void WriteUnlockTable();
  bool LockSemaphore(int32_t semaphoreToLock);
  bool UnlockSemaphore(int32_t semaphoreToUnlock);

  // --- Buffers, sizes and table information (data_cursor_buffers.cpp) -------------------------

  // An exclusive cursor without ForceFlush only advances the forced headers' stamps, keeping
  // its changes in memory; either way the cursor takes the stamps as its own.
  void FlushBuffers(bool forceFlush, const TFlushOptions& options = {});
  void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);
  void FlushOSBuffers();
  // Copies of the records read from the file, for a second visit that needs no read (an UPDATE
  // or DELETE reads the records it selects, then writes each; the data cache keeps few of them
  // until then): from StartRecordCopies to StopRecordCopies every record read is copied, and
  // the data cache's misses take them from the copies until DropRecordCopies (TBlockStash). A
  // remote or closed cursor keeps none.
  void StartRecordCopies();
  void StopRecordCopies();
  void DropRecordCopies();
  // Bytes of the three files together; 0 when the cursor is closed.
  int64_t GetTableSize();
  int64_t GetDataFileSize();
  int64_t GetIndexFileSize();
  int64_t GetBlobFileSize();
  // From the table when open, else from the data header (a closed encrypted table asks the
  // session for its password).
  std::string GetDescription();
  double GetLastUpdated();
  bool GetEncrypted();
  std::string GetPassword();

  // --- Record blocks (data_cursor_record_blocks.cpp) ------------------------------------------
  // Many records per call, for remote clients. A records buffer holds NumRecords records
  // (FRecordSize each) back to back, a bookmarks buffer NumRecords bookmarks (GetBookmarkSize
  // each). Reads return 0, or NORVIK_EOF (NORVIK_BOF) when the set ran out, with NumRecords the
  // rows filled. Refresh, add, update and delete never raise for one record: each row's header
  // tells its outcome (status RECORD_VALID, RECORD_DELETED or RECORD_ERROR; the next-free
  // number holds the error code, NORVIK_KEYORRECDELETED when a bookmark finds its record no
  // more). A remote cursor's blocks are its server's: its peer sends each call (the Populate
  // steps are local only).

  // Rows StartRow..NumRecords (from 1), each one record on from the position.
  TErrorCode PopulateRecordBlockForward(int32_t startRow, int32_t& numRecords,
                                        uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
  // Rows NumRecords..1, each one record back; with ShiftBuffers the rows filled when the set
  // ran out first move to the start.
  TErrorCode PopulateRecordBlockBackward(int32_t& numRecords, uint8_t* recordsBuffer,
                                         uint8_t* bookmarksBuffer, bool shiftBuffers);
  TErrorCode ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                  uint8_t* bookmarksBuffer);
  TErrorCode ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                 uint8_t* bookmarksBuffer);
  TErrorCode ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                  uint8_t* bookmarksBuffer);
  TErrorCode ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                 uint8_t* bookmarksBuffer);
  // The block whose first row is the record with logical number ReadOffset (from 1), for
  // every kind of cursor alike.
  TErrorCode ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                     uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
  // The position just before record ReadOffset: by record number, or (WalkKeys, the way of a
  // live query result) by walking keys from the nearer end of the set. Both end on the same
  // record.
  void PositionBeforeRecord(int32_t readOffset, bool walkKeys);
  // The block after the bookmarked record and ReadOffset - 1 more (8706 and no rows when the
  // bookmark finds nothing); ResetPosition goes back to the bookmark afterwards.
  TErrorCode ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer,
                                     bool resetPosition, int32_t& numRecords,
                                     uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
  // Reads again the records the bookmarks name (each bookmark then rewritten).
  void RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
  // Appends one record: RecordBuffer is its starting image, the parameter buffer
  // (record_block_params.h) its field values, Blobs the BLOB values it names. RecordsAdded is
  // 1 when it went in; the bookmark of the new record into BookmarkBuffer.
  void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                      const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                      uint8_t* bookmarkBuffer);
  // Changes the record at the bookmark to the parameter buffer's values.
  void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                         const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                         uint8_t* bookmarkBuffer);
  // Deletes the records at the bookmarks, each compared with the row's record (its hash).
  void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* recordsBuffer,
                         uint8_t* bookmarksBuffer);
  // The size of the parameter buffer of this cursor's fields.
  int32_t GetRecordBlockParamSize() const;
  // The parameter buffer's values into a record buffer (BLOBs opened for writing with them);
  // NORVIK_UNCOMPRESS for a BLOB entry whose index or length does not match Blobs.
  void PutRecordBlockFields(const uint8_t* paramRecordBuffer, const TRecordBlockBlobs& blobs,
                            uint8_t* recordBuffer);

  // --- Remote cursors -----------------------------------------------------------------------
  // A cursor of a remote session has a twin on the server (FRemoteID). Each operation with a
  // remote form does its own precondition checks, then hands the call to its peer in the
  // remote-access layer in one line (`if (GetIsRemote()) return Remote().X(...);`); the peer
  // packs the request, reads the reply and takes it into the cursor
  // (engine/cursor/remote_cursor_peer.h).

  // The peer takes the server's replies into the cursor's state directly.
  friend class TRemoteCursor;

  // The cursor's peer, made on first use; NORVIK_REMOTECONNECT when the session has no peers.
  TRemoteCursorPeer& Remote();
  // For a cursor whose table its peer opened: the table's locale and collation, field count,
  // record size and field list, and its working records.
  void TakeRemoteTableLayout();
  // For an operation that a remote cursor cannot do (the server offers no request for it):
  // NORVIK_REMOTEINVREQUEST with a note naming the operation.
  [[noreturn]] void RaiseLocalOnly(std::string_view operation) const;

  // --- State ------------------------------------------------------------------------------------
  // Other layers read these through the accessors above. The fields still public are read by
  // the cursor's own services and tests; the private ones belong to the cursor alone.

  TDataDirectory* FDataDirectory;
  // The shared table object while open; owned by the directory.
  TDataTable* FDataTable = nullptr;
  // The server's handle of this cursor (remote sessions).
  int32_t FRemoteID = 0;
  std::unique_ptr<TRemoteCursorPeer> FRemote;
  std::string FTableName;
  std::string FErrorTableName;
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;

  bool FIsOpen = false;
  // Opened (or to be opened) exclusively.
  bool FExclusive = false;
  // Requested by the user, or forced by a read-only or marked read-only table.
  bool FReadOnly = false;
  // The table's files are marked read-only: no locks and no change detection.
  bool FMarkedReadOnly = false;
  // The cursor presents an SQL result set.
  bool FResultSet = false;
  // The cursor reads a table for the SQL processor (opened in physical order); with
  // FResultSet, a live result seen through a field mapping.
  bool FSourceTable = false;
  // A source table that only receives new records (the target of INSERT) opens on the primary
  // index instead: its set in physical order (every live record, which takes a walk of the
  // free chain) would be found for nothing at the open and after every change by another
  // process.
  bool FAppendTarget = false;
  // Temporary file extensions, and temporary files while open.
  bool FTemporary = false;
  // With FTemporary and FExclusive, record writes stay in the caches instead of each flushing
  // to the files. Its owner sets it for a scratch table that it alone reads, through this
  // cursor's table, that never drops its cached blocks to read them again, and that it
  // discards when a write fails (a failed write cannot be taken back without the earlier
  // ones): the canned result of a query.
  bool FKeepWritesInMemory = false;
  // Opened by the engine without counting as a user of the table.
  bool FSystemOpen = false;
  // The in-memory copy that collects cached updates.
  bool FCachedUpdates = false;
  // Set for the duration of a repair: the open chooses no index and does not position.
  bool FRepairing = false;
  // Set on the cursor that an alter builds the new table with.
  bool FAlteringStructure = false;
  // New records keep the record ID found in their buffer.
  bool FSuppressRecordIDs = false;
  // No triggers and no error callback on writes.
  bool FSuppressTriggers = false;
  // Suppresses CheckForCursorChanges (SQL source tables that read their master's table).
  bool FNoCursorChangeDetection = false;

  // Record buffers of FRecordSize bytes while a local cursor is open: the current record, the
  // old image of a write, the new image of a write, the workspace of the record hash.
  std::unique_ptr<TRecord> FCurrentRecord;
  std::unique_ptr<TRecord> FLastRecord;
  std::unique_ptr<TRecord> FScratchRecord;
  std::unique_ptr<TRecord> FHashRecord;

  TClientCallback<TSteppedProgressCallback> FSteppedProgressCallback;
  TClientCallback<TLogCallback> FLogCallback;
  TClientCallback<TProgressCallback> FProgressCallback;
  TClientCallback<TDataLostCallback> FDataLostCallback;

  // Position in index order: the current key's place among all keys of the index (from 1), a
  // private copy of the leaf page that holds it and its place on that page (from 1).
  int32_t FSequenceNumber = 0;
  std::unique_ptr<TPage> FCurrentPage;

 private:
  // The cached page FCurrentPage was last copied from, the index file's content generation
  // and the page's change count then: while all hold, the copy is still the page.
  const TPage* FCurrentPageSource = nullptr;
  uint64_t FCurrentPageGeneration = 0;
  uint32_t FCurrentPageChanges = 0;
  // The index position FCurrentPage was copied under.
  uint8_t FCurrentPageIndexPos = NULL_INDEX_POS;

 public:
  int32_t FCurKeyCounter = 0;

 private:
  // Per index slot: the last maintenance scan of a leaf found its key past the leaf's last key,
  // as keys arriving in ascending order (autoincrement values) do. Scans of that index then
  // compare with each page's last key first, which settles such a key in one comparison.
  mutable std::array<bool, INDEX_SLOT_COUNT> FScanPastLastKey{};
  // The place of a new record's key in the index the cursor stands in, taken from the insert's
  // own descent, so that standing on the new record needs no second descent: IndexPos is the
  // slot whose insert notes it (NULL_INDEX_POS: none), Sequence the key's place among all keys
  // of the index (counted on the way down), PageNumber and KeyPos its leaf and slot.
  struct TInsertPlace : TKeyPlace {
    uint8_t IndexPos = NULL_INDEX_POS;
  };
  TInsertPlace FInsertPlace;
  // Whether inserts hold their keys of the primary index back, and those held (HoldPrimaryKeys).
  bool FHoldPrimaryKeys = false;
  TBulkIndexKeys FHeldPrimaryKeys;

 public:
  // Physical number of the current record (0 = none).
  int32_t FCurRecordNumber = 0;
  // The cursor stands on filter key FFilterKeyPos, whose key is FDeferredFilterKey and whose
  // record is FDeferredRecordNumber, while FSequenceNumber, FCurrentPage and FCurKeyCounter
  // still hold an earlier place (StandOnFilterKey); every position stored or reset ends it.
  bool FFilterKeyDeferred = false;

 private:
  int32_t FDeferredRecordNumber = 0;
  TKeyBuffer FDeferredFilterKey{};

 public:
  // The active index and its key description (empty in physical order). The key field
  // definitions point at the table's definitions.
  uint8_t FIndexPos = NULL_INDEX_POS;
  uint16_t FKeySize = 0;
  uint8_t FKeyFieldCount = 0;
  std::array<uint16_t, MAX_NUM_FLDSINKEY> FKeyFields{};
  TIndexCompression FKeyCompressionType = icNone;
  bool FKeyDescending = false;
  bool FKeyUnique = false;
  bool FKeyCaseInsensitive = false;
  std::array<const TFieldDefinition*, MAX_NUM_FLDSINKEY> FKeyFieldDefinitions{};
  std::array<bool, MAX_NUM_FLDSINKEY> FKeyDescendingFields{};
  bool FNoKeyStatistics = false;

  // Before the first / after the last record of the set.
  bool FEOF = false;
  bool FBOF = false;
  // The sequence numbers of the first and last key of the record set (range).
  int32_t FBeginSequenceNumber = 0;
  int32_t FEndSequenceNumber = 0;
  int32_t FFilterRecordCount = 0;
  // Range begin and end keys (FKeySize bytes of key, the rest zero).
  TKeyBuffer FBeginBuffer{};
  TKeyBuffer FEndBuffer{};
  bool FRangeInEffect = false;

  // Filters: owned parser and verifier of filter expressions (told this cursor as their
  // owner), whether filters (or physical order) define the record set, the set's records, its
  // keys in the order of index FFilterKeyIndexPos when the set is small, and the range's
  // records.
 private:
  std::unique_ptr<TExpressionParser> FFilterExpressionParser;
  std::unique_ptr<TExpressionVerifier> FFilterExpressionVerifier;

 public:
  bool FFiltersInEffect = false;
  TDataBitmap FFilterBitmap;
  int32_t FFilterKeyIndexPos = 0;
  std::vector<TFilterKey> FFilterKeys;

 private:
  // The records read for the filter keys, while the record cache has not changed since.
  TFilterKeyRecords FFilterKeyRecords;
  int32_t FFilterKeyPos = 0;
  // Moves whenever the set's keys may have changed their places or membership (the range or
  // the filtered set recomputed): a place in the set counted before it no longer holds.
  uint64_t FSetGeneration = 0;
  // The filtered set's number last counted for a key of the index (index order, no filter
  // keys): later numbers are counted from it when it is nearer than an end of the set.
  struct TSetPlace {
    uint64_t Generation = 0;
    int32_t IndexPos = -1;
    int32_t Sequence = 0;
    int32_t Number = 0;
  };
  TSetPlace FSetPlace;

 public:
  double FFilterExecutionTime = 0;
  TDataBitmap FRangeBitmap;
  // The cursor's filters in evaluation order.
  std::vector<std::unique_ptr<TFilter>> FFilters;

  // Open BLOB buffers.
  std::vector<std::unique_ptr<TBlobBuffer>> FBlobBuffers;

  // The cursor's field list: the table's physical fields, or a result set's columns
  // (expression fields included). Position N is FFieldDefinitions[N - 1].
  std::vector<TFieldDefinition> FFieldDefinitions;
  int32_t FLocaleID = 0;
  // The locale's character map (local cursors).
  const TCharMap* FCharMap = nullptr;
  uint16_t FFieldCount = 0;
  // A record buffer: the physical record plus room for expression fields.
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  // Guards against re-entry while expression fields are computed.
  bool FCalculatingFields = false;

  // The current position as a bookmark.
  TKeyBuffer FBookmarkBuffer{};
  // Record count as the server last reported it (remote).
  int32_t FRecordCount = 0;
  // On the server: the cursor stands where its client believes it stands.
  bool FServerSynched = true;

  // Full-text parameters: stop words, word separators and word characters, whether they were
  // set since they were read, and whether they were read since the cursor opened.
  TLocaleStringList FTextStopWords;
  TCharSet FTextSpaceChars;
  TCharSet FTextIncludeChars;
  bool FTextParamsDirty = false;
  bool FTextParamsRead = false;

  // Read-ahead: records a remote cursor reads at once, BLOB blocks the next block read may
  // read ahead, and statistics of the data read-aheads granted.
  int32_t FRecordsToRead = 1;
  // The longest read-ahead that index and physical order grant now: a find, a move to either
  // end or a move to a bookmark starts it at FIRST_READ_AHEAD_RUN records (the one found and
  // its neighbour, which a change there visits next, when the two are adjacent in the file)
  // and every step to the next or prior record doubles it, so a point lookup reads little and
  // a browse soon reads ahead in full; 0 leaves it to the cache's allowance.
  static constexpr int32_t FIRST_READ_AHEAD_RUN = 2;
  int32_t FReadAheadRun = 0;
  // The direction of the last step to the next or prior record.
  bool FStepsForward = false;
  // The index pages that a step to a neighbouring leaf may read into the index file's read
  // window: none while FReadAheadRun still limits, then doubling with every leaf reached.
  int32_t FLeafRun = 0;
  int32_t FReadAheadBlocks = 0;
  int32_t FTotalReadAheads = 0;
  int32_t FTotalSizeReadAheads = 0;

  // Record IDs and BLOB block numbers met by repair, kept sorted.
  std::vector<int32_t> FRecordIDList;
  std::vector<int32_t> FBlockOffsetList;

  // Record objects handed to callbacks (owned).
  std::unique_ptr<TClientObject> FCallbackRecordObject;
  std::unique_ptr<TClientObject> FCacheCallbackRecordObject;

 private:
  // --- B-tree steps --------------------------------------------------------------------------

  // The active index's root for maintenance, read again while reads report changes; false
  // when the index is empty.
  bool ReadRootPage(THeldPage& page);
  // A page for maintenance, read again while reads report changes.
  void ReadPage(int32_t pageNumber, THeldPage& page);
  // Builds a new index over the table's records bottom-up (progress reported as the records
  // are read); false, with the index still empty, when the keys do not fit in memory, a key
  // cannot be built or two keys are equal: the key-by-key build then takes over.
  bool BulkFillNewIndex(int32_t newSlot, int32_t recordsUsed);
  // Stands on the new record at the place its insert noted in the active index; false (the
  // position untouched) when none was noted or the leaf no longer holds the record there.
  bool StandOnInsertPlace(int32_t recordNumber);
  // The B-tree of the active index, for one operation: its pages and its key order are the
  // cursor's, and its errors name the cursor's table and index.
  TIndexPages ActivePages() { return TIndexPages(*FDataTable, this, *this, ActiveSlot()); }
  TIndexBTree ActiveTree();
  TKeyOrder KeyOrder() const;
  // Raises Code naming the table (9729: and the active index, as RaiseKeyViolationError).
  [[noreturn]] void RaiseIndexError(TErrorCode code) const override;

  // --- Steps of record writing and index management ------------------------------------------

  // The space statistics of an index (FreeSpace: the space its pages leave free).
  TIndexSpaceStats CollectIndexSpace(int32_t indexPosToCheck, bool freeSpace);
  // Key size and key field count of a new index's definition; 10026 for a key that is empty
  // (secondary), too long or more than a third of a page.
  void CompleteNewIndexDefinition(TIndexDefinition& definition, bool primary);
  // Backs up the index file, installs the definition and fills the new slot; a build that
  // fails or is told to stop puts the backup back. Then the cursor stands before the first
  // record of its index, without a range.
  void BuildNewIndex(int32_t newSlot, const std::function<void()>& install,
                     bool suppressKeyViolation);
  // The keys of every record in the new slot; false when the data-lost answer was to stop.
  bool FillNewIndex(int32_t newSlot, bool suppressKeyViolation);
  void RestoreIndexBackup();
  // A record for index maintenance, read again while reads report changes.
  void ReadRecordForMaintenance(int32_t recordNumber, THeldRecord& record);
  // One write with the error hook around it: Attempt runs again on a retry answer; the
  // hook is not asked when the failed attempt left changes it could not take back.
  // RecordNumber() names the record to the hook. Defined in record_write_scopes.h.
  template <typename TRecordNumber, typename TAttempt>
  void RunRecordWrite(uint8_t errorEvent, uint8_t* recordBuffer, const TRecordNumber& recordNumber,
                      const TAttempt& attempt);
  // The engine's error hook's answer to a failed write.
  uint8_t AskWriteErrorHook(uint8_t errorEvent, uint8_t* recordBuffer, int32_t recordNumber,
                            const std::exception& error);
  // The engine's trigger hook, unless triggers are suppressed.
  void FireTrigger(uint8_t triggerType, int32_t recordNumber, uint8_t* newRecord,
                   uint8_t* oldRecord);
  bool UsesPessimisticLocking() const;
  // Record writes stay in the caches (FKeepWritesInMemory on a temporary exclusive table).
  bool KeepsWritesInMemory() const;
  // One attempt of each write, and the part of it that changes the table.
  void InsertAttempt(uint8_t* recordBuffer, bool refreshFilter, const TAppendOptions& options);
  // HoldPrimaryKey: the key of the primary index joins the held ones instead of the index.
  void WriteNewRecord(uint8_t* scratch, int32_t recordNumber, bool holdPrimaryKey);
  // The keys of a new record, stored as Stored, in every index; with HoldPrimaryKey the key
  // of the primary index joins the held ones instead, once the others are in.
  void AddNewRecordKeys(const uint8_t* stored, int32_t recordNumber, bool holdPrimaryKey);
  // One record of AppendRecordRun, its image made in place.
  void AppendRunRecord(uint8_t* image);
  // A new record at the end of the data file, straight from its stored image into the records
  // that the file keeps aside for a transaction's appends, as GetNextFreeRecord and
  // StoreRecordImage would put it there: its number, or 0 (nothing done) when free slots wait
  // to be reused or the file would not keep the record aside.
  int32_t AppendRecordAside(const uint8_t* image);
  // The image of a new record in the scratch record, as an insert makes it from the caller's
  // buffer: record number cleared (unless kept), autoincrement values (unless skipped),
  // validity checks, the table's next record ID and, when asked, the hash.
  uint8_t* MakeNewImage(const uint8_t* recordBuffer, bool setRecordHash, bool skipAutoInc,
                        bool copyRecordNo);
  void UpdateAttempt(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter, bool skipKeyChecks);
  void WriteChangedRecord(uint8_t* scratch, THeldRecord& stored);
  void DeleteAttempt(uint8_t* recordBuffer, bool refreshFilter);
  void RemoveStoredRecord(THeldRecord& stored);
  // 9729 when a unique index already holds the new image's key (for an update, unless the
  // key is the old image's own).
  void CheckUniqueKeys(const uint8_t* newImage, const uint8_t* oldImage);
  // The stored record, read again while reads report changes (under the write lock).
  void ReadStoredRecord(int32_t recordNumber, THeldRecord& record);
  // A record image (physical part) into a stored record, live (or modified, for cached
  // updates) whatever the image's header says.
  void StoreRecordImage(TRecord& stored, const uint8_t* image);
  // A stored record into one of the cursor's record buffers, numbered, fields calculated.
  void TakeStoredRecord(const TRecord& stored, TRecord& target);
  // The end of a write that changed the stored record: the record becomes the current one,
  // is let go of and flushed with the caches, and the write's undo and BLOB frames commit.
  void FinishRecordWrite(THeldRecord& stored, bool indexModified, bool blobModified,
                         TWriteUndoScope& undo, TBlobPostScope& blobs);
  // The edit start of GetCurrentRecord: the old image kept, the record locked (pessimistic)
  // and the caller's copy compared with the stored record.
  void BeginEdit(const uint8_t* recordBuffer);
  // A read's result and the record copied into the caller's buffer (cleared on a non-zero
  // result).
  TErrorCode CopyReadRecord(uint8_t* recordBuffer, TErrorCode result);
  // One step on in the set and its record loaded: the move of GetNextRecord.
  void StepToNextRecord();
  // One step back in the set and its record loaded: the move of GetPriorRecord.
  void StepToPriorRecord();
  // The common case of a step to the next or prior record: to the neighbouring key of the
  // current leaf in index order with no filter in effect. The record comes straight out of
  // the read window, and only what could set it apart from the set (a deleted record, one
  // outside the range) sends it through the full load. False, nothing done, when the step is
  // not that case.
  bool StepOnLeafFromWindow(bool forward);

  // --- BLOB steps ----------------------------------------------------------------------------

  // The BLOB field behind FieldNum (NORVIK_OUTOFRANGE when absent, NORVIK_NOTABLOB when not a
  // BLOB).
  const TFieldDefinition& BlobField(uint16_t fieldNum, bool usePhysicalFields);
  // The position of the open buffer of this field whose handle the field holds, or -1.
  int32_t FieldBlobBufferPos(const TFieldDefinition& field, const uint8_t* recordBuffer) const;
  // The open buffer whose handle the field holds (NORVIK_INVALIDBLOBHANDLE when none).
  TBlobBuffer& VerifiedBlobBuffer(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                  int32_t& blobBufferPos);
  // The buffer that is not a copy whose handle the field holds, or null.
  TBlobBuffer* PostedBlobBuffer(const TFieldDefinition& field, const uint8_t* recordBuffer);
  // OpenBlob without change detection (under an operation's or a write's lock).
  int32_t InternalOpenBlob(const TFieldDefinition& field, uint8_t* recordBuffer, uint8_t mode,
                           bool systemBlob);
  // Loads the buffer's value; false when its first block carries another signature than the
  // buffer (the value was rewritten since the record was read).
  bool ReadBlob(TBlobBuffer& buffer);
  // Takes the block number and signature of the field from the stored record; raises
  // NORVIK_KEYORRECDELETED when the record was deleted or replaced.
  void RereadBlobField(const TFieldDefinition& field, uint8_t* recordBuffer, TBlobBuffer& buffer);
  void WriteBlob(TBlobBuffer& buffer);
  void RemoveBlob(TBlobBuffer& buffer);
  // The negated handle into the field, with the has-value byte set exactly when the value is
  // not empty.
  void StoreBlobHandle(const TFieldDefinition& field, uint8_t* recordBuffer,
                       const TBlobBuffer& buffer);
  // A new record's BLOB field (Dest) gets a copy of a record's value (Source), opened for
  // writing by the engine and posted with the new record.
  void CloneBlobValue(const TFieldDefinition& field, const uint8_t* source, uint8_t* dest);
  // The BLOB fields of the table, or of the cursor's list, in position order.
  std::vector<const TFieldDefinition*> BlobFields(bool usePhysicalFields);
  // One use of the buffer at BlobBufferPos less; the last puts the value's first block number
  // and signature back into the field and frees the buffer.
  void ReleaseBlobUse(const TFieldDefinition& field, uint8_t* recordBuffer, int32_t blobBufferPos);

  // The last write attempt failed after it changed the table where a retry would change it
  // again: inside a transaction after it changed the caches, or after the record was written
  // (the set's upkeep failed).
  bool FWriteLeftChanges = false;
  // The upkeep of the set after a record was written: a failure marks the write as done.
  class TWrittenRecordScope {
   public:
    explicit TWrittenRecordScope(TDataCursor& cursor)
        : FCursor(cursor), FExceptions(std::uncaught_exceptions()) {}
    ~TWrittenRecordScope();
    TWrittenRecordScope(const TWrittenRecordScope&) = delete;
    TWrittenRecordScope& operator=(const TWrittenRecordScope&) = delete;

   private:
    TDataCursor& FCursor;
    int FExceptions;
  };

  // --- Other steps ----------------------------------------------------------------------------

  // Gives the field list's expression fields their places behind the physical record.
  void PlaceExpressionFields();
  // The indexed sizes of the key fields (key comparison walks the fields by them).
  std::array<uint16_t, MAX_NUM_FLDSINKEY> FKeyIndexedSizes{};
  // Whether a key field of the active index sorts descending, and whether one is a string
  // (compared by the cursor's locale when it has one). Without either, keys compare as bytes.
  bool FKeyAnyDescending = false;
  bool FKeyAnyString = false;
  // Per key field: a string (compared by the cursor's locale when it has one).
  std::array<bool, MAX_NUM_FLDSINKEY> FKeyStringFields{};
  // FIndexPos as an index slot; 8965 in physical order or without an index.
  int32_t ActiveSlot() const;
  // GetFieldDefinition, raising 9985 naming the number when absent.
  TFieldDefinition& GetFieldDefinitionByNumberOrPos(uint16_t fieldNum);
  // GetDataHeader without the password.
  TDataHeader DataHeader();
  // The data header of a closed local table.
  void ReadClosedDataHeader(TDataHeader& header, std::string& password);
  // A BLOB field's whole value, read from its block chain.
  void ReadBlobValue(const TFieldDefinition& field, const uint8_t* recordBuffer,
                     TExpToken& fieldToken);
  // A memo field's value in a stored record image, read from its chain into Value; false when
  // the field is null or its chain holds another value.
  bool ReadStoredMemo(const TFieldDefinition& field, const uint8_t* recordBuffer,
                      TBlobBuffer& value);
  // The BLOB buffer whose handle a record image's field holds when posting it changes the
  // value in the record's own chain (OwnBlock): a written value or another chain's; else null.
  TBlobBuffer* ChangedMemo(const TFieldDefinition& field, const uint8_t* recordBuffer,
                           int32_t ownBlock);
  // The full-text index's data pages (slot 31), which hold its parameters.
  TIndexPages TextDataPages() { return TIndexPages(*FDataTable, this, *this, TEXT_INDEX_POS); }

  // Work space of calculated string values.
  std::vector<uint8_t> FFieldScratch;
  // The collation of the cursor's locale, set while open.
  const TLocaleCollation* FCollation = nullptr;

  // === Navigation steps (data_cursor_scans.cpp, data_cursor_navigation.cpp, ...) ============

  // Walks of the active index (engine/btree/index_walk.h) within the cursor's range and
  // filtered set; the forwarders below keep the cursor's calls short.
  using TScan = TIndexScan;
  TIndexWalker ActiveWalker();
  TWalkBounds WalkBounds() const;
  bool DescendIndex(const TScan& scan, TIndexWalk& walk);
  int32_t CheckedSequence(int64_t sequence);
  int32_t FirstKeyNotBelow(const TPage& page, const uint8_t* key) const;
  bool GotoRightPage(TIndexWalk& walk);
  bool GotoLeftPage(TIndexWalk& walk);
  // A filter key on the current leaf, without a descent: false (with Restart when the read
  // found changes) when it lies on another leaf or the position is on none.
  bool FindFilterKeyNearby(const uint8_t* buffer, TIndexWalk& walk);
  // One key on in the cursor's set; see TIndexWalker.
  bool StepForward(TIndexWalk& walk);
  bool StepBackward(TIndexWalk& walk);
  bool StepBackAfterFailure(TIndexWalk& walk, bool forward);
  bool CheckWithinRangeBounds(TIndexWalk& walk);
  bool KeyInSet(const TIndexWalk& walk) const;
  // Makes FCurrentPage a copy of the cached page, unless it still is one (a step along the
  // same leaf copies nothing).
  void CopyToCurrentPage(const TPage& page);
  // The walk's leaf becomes FCurrentPage with its key position, sequence number and flags.
  void StorePosition(const TIndexWalk& walk, bool bof, bool eof);
  // The first or last record of the set (GotoFirstIndexPosition, GotoLastIndexPosition).
  void GotoSetEdge(bool last);
  // Onto filter key Position, which becomes FFilterKeyPos. False when its record is not found
  // (the position is reset), or with Restart when a read found another writer's change (the
  // filter keys are rebuilt and the caller starts again).
  bool GotoFilterKey(int32_t position, bool& restart);
  // Physical order: on the record with this number, off both cracks.
  void SetPhysicalPosition(int32_t recordNumber);
  // SkipIndexKeys in index order from the current leaf; false when the leaf can't be read as
  // the cursor left it or a read found another writer's change (the caller finds the current
  // record again and retries).
  bool SkipOnLeaves(bool forward, int32_t steps);
  // One step of SkipOnLeaves taken on the private copy of the leaf alone, while it is still
  // the cached page (the index cache unchanged since it was copied) and the step stays on it
  // and in the set; false, nothing changed, otherwise.
  bool StepOnCurrentLeaf(bool forward);
  // Filter keys exist for the active index.
  bool UseFilterKeys() const;
  // GetRecordNumber with filters in effect in index order: the filter key's place, or the
  // filtered keys counted from the nearest of the set's ends and the place last counted.
  int32_t GetFilteredRecordNumber();
  // The filtered keys walked over from the position towards Stop (a sequence number; the
  // walk ends at the set's end before it): Count steps, ending on sequence number Reached.
  // False when the leaf can't be read as the cursor left it or a read found changes.
  bool CountSetKeys(bool forward, int32_t stop, int32_t& count, int32_t& reached);
  // GotoRecordNumber with filters in effect in index order.
  void GotoFilteredRecordNumber(int32_t value);
  // A walk standing where the cursor stands on its leaf; false when the leaf can't be read
  // as the cursor left it (another cursor's change moved the keys).
  bool WalkFromPosition(TIndexWalk& walk);
  // The range limits the set (index order only).
  bool RangeApplies() const { return FRangeInEffect && !GetIsPhysicalNavigation(); }
  // The record-by-record half of Locate: the first record of the set whose fields match.
  bool FilterLocate(uint16_t numberOfFields, const uint16_t* fields, uint8_t* newRecordBuffer,
                    uint16_t lastPartialLength, bool isCaseInsensitive,
                    const uint8_t* recordBuffer);
  bool IndexLocate(int32_t indexPos, const uint8_t* recordBuffer, uint8_t* newRecordBuffer,
                   uint16_t partialLength, bool isSoftSeek, int32_t searchFieldCount);
  // The search of Find on a ready key: partial keys are filled with low bytes and compared
  // over CompareLength; leaves the current record loaded.
  bool FindKey(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek, uint16_t partialLength,
               uint16_t& compareLength);
  // The table read lock of an operation is held (taken by it or an outer one).
  bool ReadLockHeld() const;

  // === Filter steps (data_cursor_filter*.cpp) ================================================

  // The parsed and the verified tree of a filter text (10051 on failure).
  TExpTree ParseFilter(std::string_view filterExpr);
  void VerifyFilter(TExpToken* tree);
  // Places a new filter in FFilters: after the others with UseExisting, else before the first
  // filter that has it.
  TFilter* AddFilterHandle(std::unique_ptr<TFilter> filter);
  // The filter's place in FFilters; 10050 when it is not there.
  std::vector<std::unique_ptr<TFilter>>::iterator FindFilter(TFilter* filterHandle);
  // RebuildFilterBitmap, RebuildFilterKeys and the cursor back on its record.
  void RefreshFilterSet();
  // The records a filter is evaluated over: the range's (index order) or the live records.
  void StartingCandidates(TDataBitmap& candidates);
  // A filter's bitmap from the candidates (narrowed by the active filters before it for a
  // UseExisting filter that indexes do not answer whole).
  void UpdateFilterFrom(TFilter& filter, const TDataBitmap& candidates);
  // The active UseExisting filters from position First on evaluated again, after a filter
  // before them changed (their bitmaps hold no bits outside the earlier ones').
  void UpdateDependentFilters(size_t first, const TDataBitmap* candidates = nullptr);
  // Whether a record's key lies in the range (always without one); while filters are in effect
  // its range bit follows.
  bool RecordInRange(int32_t recordNumber, const uint8_t* recordBuffer);
  // The record a callback sees: the stored record, or a copy of the cursor's record size.
  const uint8_t* CallbackRecord(const uint8_t* storedRecord,
                                const TFilterCallback* callbackFilterFunction);
  // Fills a field node with a field's value from a record buffer (a BLOB's whole value).
  void ReadFieldValue(const TFieldDefinition& field, const uint8_t* recordBuffer,
                      TExpToken& fieldToken);
  // Records of a bitmap that follow one another from Record, gaps of at most Maximum div 4
  // bridged but not counted; the count may stop once it reaches Enough.
  static int32_t CountSequentialBits(const TDataBitmap& bitmap, int32_t record, int32_t maximum,
                                     int32_t direction, int32_t enough = INT32_MAX);
  // The blocks from Record (itself included) to the farthest set bit of the bitmap that one
  // read of at most Maximum blocks reaches, gaps of at most Maximum div 4 bridged: what a read
  // window needs to hold the records of the bitmap that come next. At least 1. Runs of set
  // bits are passed in one step each, so the cost follows the runs, not the bits.
  static int32_t SpanOfSequentialBits(const TDataBitmap& bitmap, int32_t record, int32_t maximum,
                                      int32_t direction);
  // Records of a bitmap that follow Record one after another, Record counted, at most Maximum
  // (and Enough).
  static int32_t CountSetRun(const TDataBitmap& bitmap, int32_t record, int32_t maximum,
                             int32_t direction, int32_t enough = INT32_MAX);

 public:
  // While a record walk runs, the data cache reads ahead along its bitmap from its place (the
  // records of the bitmap that follow At's record, close gaps bridged by one read). A walk that
  // copies the records it meets out of the read window (FromWindow) has only the record asked
  // for cached where the table gives a window: the rest of the stretch is copied from there.
  class TWalkReadAhead {
   public:
    TWalkReadAhead(TDataCursor& cursor, const TDataBitmap& bitmap, bool fromWindow = false);
    ~TWalkReadAhead();
    TWalkReadAhead(const TWalkReadAhead&) = delete;
    TWalkReadAhead& operator=(const TWalkReadAhead&) = delete;
    void At(int32_t record) { FCursor.FWalkRecord = record; }

   private:
    TDataCursor& FCursor;
    const TDataBitmap* FSaved;
    int32_t FSavedRecord;
    bool FSavedFromWindow;
  };

 private:
  const TDataBitmap* FWalkBitmap = nullptr;
  int32_t FWalkRecord = 0;
  bool FWalkFromWindow = false;
  // The records the walk's last scattered batch named (GetNextRecordNumbers).
  int32_t FWalkScattered = 0;
  // A callback's copy of a record (see CallbackRecord).
  std::vector<uint8_t> FFilterRecord;
};

// The frame of one local cursor operation: change detection first (with DetectChanges), which
// may take the table read lock, and on every exit the read lock released, whether the
// operation or the block cache took it.
class TCursorReadScope {
 public:
  explicit TCursorReadScope(TDataCursor& cursor, bool detectChanges = true);
  ~TCursorReadScope();
  TCursorReadScope(const TCursorReadScope&) = delete;
  TCursorReadScope& operator=(const TCursorReadScope&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace norvik
