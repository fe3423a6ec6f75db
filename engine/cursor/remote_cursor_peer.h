// TRemoteCursorPeer: what a cursor of a remote session hands every remote operation to (see
// engine/storage/remote_peers.h). The remote-access layer implements it (TRemoteCursor,
// engine/remote/remote_cursor.h): each call is one request to the cursor's twin on the server,
// and the progress, log, data-lost and filter callbacks that the server sends while the reply
// is awaited reach the cursor's own.
//
// Each call is made after the cursor's own precondition checks, with the arguments of the
// cursor operation of the same name, and leaves the cursor as that operation leaves a local
// one: the reply's cursor information (sequence number, record number, record count, bookmark,
// BOF, EOF) and table information are taken into the cursor. Reply values come from the
// network: a value missing, of the wrong width or with a count out of range raises
// NORVIK_UNCOMPRESS, table information that no table can have NORVIK_HEADERCORRUPT, and the
// cursor is never left with half of a cursor-information block.
//
// To add a remote cursor operation: a pure virtual here named after the cursor's method, its
// request in TRemoteCursor (the layout in the header comment of the file that packs it), the
// one-line hand-off in the cursor's method (`if (GetIsRemote()) return Remote().X(...);`), and
// the test beside TRemoteCursor's (docs/architecture.md, "Remote peers").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/record_block_params.h"
#include "engine/library/error_codes.h"

namespace norvik {

class TBlobBuffer;
class TDataCursor;
class TDataSession;
class TFilter;
struct TDataHeader;
struct TFieldDefinition;
struct TIndexDefinition;
struct TTableStructure;

class TRemoteCursorPeer {
 public:
  virtual ~TRemoteCursorPeer() = default;

  // --- Life -------------------------------------------------------------------------------------
  // Makes the cursor's twin on the server; its handle goes to the cursor's FRemoteID.
  virtual void Create() = 0;
  // Opens the cursor's table (the directory's table object unless InitializeOnly) and reads the
  // table and cursor information of the open's reply; NoRemoteCall: the caller's request (a
  // statement's, for its result set) already brought that reply. Closes the cursor on failure.
  virtual void Open(bool noRemoteCall, bool initializeOnly) = 0;
  // Close and free never raise: a lost connection must not stop the local cleanup. Free sets
  // the cursor's FRemoteID to 0.
  virtual void Close() noexcept = 0;
  virtual void Free() noexcept = 0;
  virtual void Refresh() = 0;
  // Reads the cursor information that follows in the reply of the caller's request (a
  // statement's execution, for its result set). FirstBlockRows > 0: the request asked for the
  // result's first record block of that many rows, which a server may send after it; the
  // cursor keeps it for its first ReadFirstRecordBlock.
  virtual void UnpackResultSetCursorInfo(int32_t firstBlockRows) = 0;

  // --- Tables -----------------------------------------------------------------------------------
  virtual void CreateTable(TTableStructure& structure, bool overwriteExisting, bool leaveOpen) = 0;
  virtual void AlterTable(const TTableStructure& structure, bool suppressBackups, bool sendProgress,
                          bool sendDataLost) = 0;
  virtual void DeleteTable() = 0;
  virtual void RenameTable(const std::string& newTableName) = 0;
  virtual void EmptyTable() = 0;
  virtual void OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups,
                             bool sendProgress) = 0;
  virtual void CopyTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                         bool copyIndexes, bool sendProgress) = 0;
  // The table's full-text parameters into the cursor's FTextStopWords, FTextSpaceChars and
  // FTextIncludeChars.
  virtual void GetTextIndexParams() = 0;
  // The server verifies or repairs (never recovering deleted records) or upgrades the closed
  // table; its log lines and stepped progress reach the cursor's callbacks.
  virtual bool RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress, bool sendLog,
                           bool forceIndexRebuild) = 0;
  virtual void UpgradeTable(bool sendProgress, bool sendLog) = 0;
  // The file lives on the server, named relative to the database's exchange folder there; the
  // records appended or written.
  virtual int32_t ImportTable(const std::string& fileName, char delimiter,
                              const std::vector<TFieldDefinition>& fields,
                              const std::string& dateFormat, const std::string& timeFormat,
                              char decSeparator, bool readHeaders, bool sendProgress) = 0;
  virtual int32_t ExportTable(const std::string& fileName, char delimiter,
                              const std::vector<TFieldDefinition>& fields,
                              const std::string& dateFormat, const std::string& timeFormat,
                              char decSeparator, bool writeHeaders, bool sendProgress) = 0;

  // --- Indexes ----------------------------------------------------------------------------------
  // The server builds or frees the index; the cursor's copy of the definitions follows.
  virtual void AddIndex(bool primary, TIndexDefinition& newIndexDefinition, bool sendProgress,
                        bool sendDataLost) = 0;
  // Slot: where the cursor found the index named DeleteIndexName.
  virtual void DeleteIndex(int32_t slot, std::string_view deleteIndexName) = 0;
  virtual void DeleteAllIndexes() = 0;

  // --- Navigation, searches and ranges ----------------------------------------------------------
  virtual void SetToBegin() = 0;
  virtual void SetToEnd() = 0;
  virtual void SetToRecordNumber(int32_t recordNumber) = 0;
  // Slot: where the cursor found the index Name.
  virtual void SetIndexName(uint8_t slot, std::string_view name) = 0;
  virtual bool Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                    bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer) = 0;
  virtual bool Locate(uint16_t numberOfFields, const uint16_t* fields, const uint8_t* recordBuffer,
                      bool isCaseInsensitive, uint16_t lastPartialLength,
                      uint8_t* newRecordBuffer) = 0;
  virtual void SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                        const uint8_t* endBuffer, int32_t endFieldCount) = 0;
  virtual void ResetRange() = 0;

  // --- Filters ----------------------------------------------------------------------------------
  // A remote cursor keeps no filter bitmaps and evaluates nothing: its filter list mirrors the
  // server's, and the local list changes first. AddFilter gives Filter its server handle
  // (FRemoteID) and rating; a filter of the list that the server refuses leaves the list. The
  // others act on the filter with server handle FilterRemoteID (0: all).
  virtual void AddFilter(TFilter& filter, bool useExisting, bool calculateCosts) = 0;
  virtual void DropFilter(int32_t filterRemoteID) = 0;
  virtual void ActivateFilter(int32_t filterRemoteID) = 0;
  virtual void DeactivateFilter(int32_t filterRemoteID) = 0;

  // --- Records ----------------------------------------------------------------------------------
  // Reads give the server's result (0, NORVIK_BOF, NORVIK_EOF, NORVIK_NOCURRREC) and leave the
  // record in RecordBuffer when one is given (cleared on any other result than 0). The next and
  // prior reads are served from the block of entries that their last request brought while it
  // lasts and the cursor has sent no request since that changes its set or position.
  virtual TErrorCode GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) = 0;
  virtual TErrorCode CloneCurrentRecord(uint8_t* recordBuffer) = 0;
  virtual TErrorCode GetNextRecord(uint8_t* recordBuffer) = 0;
  virtual TErrorCode GetPriorRecord(uint8_t* recordBuffer) = 0;
  // The server fires the triggers, checks the keys and takes the locks; the cursor keeps the
  // bookkeeping of its own record locks.
  virtual void AppendRecord(uint8_t* recordBuffer, bool refreshFilter) = 0;
  virtual void ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter) = 0;
  virtual void DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) = 0;
  virtual void CancelRecord() = 0;

  // --- BLOBs ------------------------------------------------------------------------------------
  // A remote cursor's open BLOB is a whole copy of the value in one of its BLOB buffers, twin of
  // the server's buffer that the copy's FRemoteID names. Reading, writing, truncating and sizing
  // work on the copy; a record write carries the changed copies that the record refers to.
  // OpenBlob: Field (of number FieldNum, physical when UsePhysicalFields) of RecordBuffer holds
  // a block number, not a handle; the server opens the value and sends it whole, the cursor
  // gets a new buffer holding it, and the field its negated handle. The value's size.
  virtual int32_t OpenBlob(uint16_t fieldNum, const TFieldDefinition& field, uint8_t* recordBuffer,
                           uint8_t mode, bool usePhysicalFields, bool systemBlob) = 0;
  // The server's twin of Buffer goes (its last use here ended); RecordBuffer is the caller's.
  virtual void FreeBlob(const TBlobBuffer& buffer, const uint8_t* recordBuffer) = 0;
  // The server frees its buffers as the cursor's FreeAllBlobs(ForceFree) frees its own.
  virtual void FreeAllBlobs(bool forceFree) = 0;

  // --- Bookmarks, locks, buffers and table information ------------------------------------------
  virtual bool SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                             bool suppressChangeDetection) = 0;
  virtual void SetToDataCursor(TDataCursor& sourceDataCursor) = 0;
  virtual void LockTable() = 0;
  virtual void UnlockTable() = 0;
  virtual void UnlockRecord(int32_t recordToUnlock) = 0;
  virtual bool LockSemaphore(int32_t semaphoreToLock) = 0;
  virtual bool UnlockSemaphore(int32_t semaphoreToUnlock) = 0;
  virtual void FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                            bool forceIndexHeader, bool forceBlobHeader) = 0;
  virtual void FlushOSBuffers() = 0;
  // Bytes of the table's files (an open cursor).
  virtual int64_t GetTableSize() = 0;
  // The data header of the cursor's table, asked while the cursor is closed.
  virtual void GetDataHeader(TDataHeader& header, std::string& password) = 0;

  // --- Record blocks ----------------------------------------------------------------------------
  // Reads fill NumRecords rows of Records (record size each) and Bookmarks (bookmark size
  // each) and set NumRecords to the rows filled; the result is the server's (0, NORVIK_BOF,
  // NORVIK_EOF). The server cursor goes on from where it stands.
  virtual TErrorCode ReadFirstRecordBlock(int32_t& numRecords, uint8_t* records,
                                          uint8_t* bookmarks) = 0;
  virtual TErrorCode ReadNextRecordBlock(int32_t& numRecords, uint8_t* records,
                                         uint8_t* bookmarks) = 0;
  virtual TErrorCode ReadPriorRecordBlock(int32_t& numRecords, uint8_t* records,
                                          uint8_t* bookmarks) = 0;
  virtual TErrorCode ReadLastRecordBlock(int32_t& numRecords, uint8_t* records,
                                         uint8_t* bookmarks) = 0;
  virtual TErrorCode ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                             uint8_t* records, uint8_t* bookmarks) = 0;
  virtual TErrorCode ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer,
                                             bool resetPosition, int32_t& numRecords,
                                             uint8_t* records, uint8_t* bookmarks) = 0;
  // Each row's outcome is in its record header (status, and the error code for a failure).
  virtual void RefreshRecordBlock(int32_t numRecords, uint8_t* records, uint8_t* bookmarks) = 0;
  // The parameter buffer and its BLOB values as record_block_params.h lays them out.
  virtual void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                              const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                              uint8_t* bookmarkBuffer) = 0;
  virtual void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                                 const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                                 uint8_t* bookmarkBuffer) = 0;
  virtual void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* records,
                                 uint8_t* bookmarks) = 0;
};

class TRemoteCursorPeerFactory {
 public:
  virtual ~TRemoteCursorPeerFactory() = default;
  // The peer of Cursor (it makes no request: Create makes the server's twin).
  virtual std::unique_ptr<TRemoteCursorPeer> NewCursorPeer(TDataCursor& cursor) = 0;
};

// The cursor peers of a remote session; NORVIK_REMOTECONNECT naming the remote location when
// the session has none.
TRemoteCursorPeerFactory& RemoteCursorPeers(TDataSession& session);

}  // namespace norvik
