// TRemoteCursor: the remote peer of a cursor of a remote session (engine/cursor/
// remote_cursor_peer.h). The cursor has a twin on the server, made by request 140, opened by
// 150, closed by 160 and freed by 170; every operation is one request, whose layout is at the
// top of the file that packs it:
//
//   remote_cursor.cpp             life, refresh, the callbacks, the replies' table and cursor
//                                 information
//   remote_cursor_tables.cpp      create, alter, delete, rename, empty, optimise, copy, the
//                                 full-text parameters
//   remote_cursor_indexes.cpp     adding and deleting indexes
//   remote_cursor_jobs.cpp        repair, verify, upgrade, import and export
//   remote_cursor_navigation.cpp  moving, the index, find, locate, ranges
//   remote_cursor_filters.cpp     filter handles and the server's questions about records
//   remote_cursor_records.cpp     reading and writing records, the read-ahead of record reads
//   remote_cursor_services.cpp    bookmarks, locks, buffers and table information
//   remote_cursor_blocks.cpp      record blocks
//   remote_cursor_blobs.cpp       opening and freeing BLOBs; the BLOBs of record writes and
//                                 clones
//
// The server's handle is the cursor's FRemoteID, and what the replies bring goes into the
// cursor. The peer keeps only what serves later calls: the code of the cursor's last request
// and the copy of a reply that the next and prior reads are served from (local_reply.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_peer.h"
#include "engine/remote/local_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {

class TSessionRequestChannel;

class TRemoteCursor final : public TRemoteCursorPeer {
 public:
  explicit TRemoteCursor(TDataCursor& cursor) : FCursor(cursor) {}

  void Create() override;
  void Open(bool noRemoteCall, bool initializeOnly) override;
  void Close() noexcept override;
  void Free() noexcept override;
  void Refresh() override;
  void UnpackResultSetCursorInfo(int32_t firstBlockRows) override;

  void CreateTable(TTableStructure& structure, bool overwriteExisting, bool leaveOpen) override;
  void AlterTable(const TTableStructure& structure, bool suppressBackups, bool sendProgress,
                  bool sendDataLost) override;
  void DeleteTable() override;
  void RenameTable(const std::string& newTableName) override;
  void EmptyTable() override;
  void OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups,
                     bool sendProgress) override;
  void CopyTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                 bool copyIndexes, bool sendProgress) override;
  void GetTextIndexParams() override;
  bool RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress, bool sendLog,
                   bool forceIndexRebuild) override;
  void UpgradeTable(bool sendProgress, bool sendLog) override;
  int32_t ImportTable(const std::string& fileName, char delimiter,
                      const std::vector<TFieldDefinition>& fields, const std::string& dateFormat,
                      const std::string& timeFormat, char decSeparator, bool readHeaders,
                      bool sendProgress) override;
  int32_t ExportTable(const std::string& fileName, char delimiter,
                      const std::vector<TFieldDefinition>& fields, const std::string& dateFormat,
                      const std::string& timeFormat, char decSeparator, bool writeHeaders,
                      bool sendProgress) override;
  int32_t TransferTable(TRequestCode code, const std::string& fileName, char delimiter,
                        const std::vector<TFieldDefinition>& fields, const std::string& dateFormat,
                        const std::string& timeFormat, char decSeparator, bool headers,
                        bool sendProgress);

  void AddIndex(bool primary, TIndexDefinition& newIndexDefinition, bool sendProgress,
                bool sendDataLost) override;
  void DeleteIndex(int32_t slot, std::string_view deleteIndexName) override;
  void DeleteAllIndexes() override;

  void SetToBegin() override;
  void SetToEnd() override;
  void SetToRecordNumber(int32_t recordNumber) override;
  void SetIndexName(uint8_t slot, std::string_view name) override;
  bool Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount, bool isSoftSeek,
            uint16_t partialLength, uint8_t* newRecordBuffer) override;
  bool Locate(uint16_t numberOfFields, const uint16_t* fields, const uint8_t* recordBuffer,
              bool isCaseInsensitive, uint16_t lastPartialLength,
              uint8_t* newRecordBuffer) override;
  void SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                const uint8_t* endBuffer, int32_t endFieldCount) override;
  void ResetRange() override;

  void AddFilter(TFilter& filter, bool useExisting, bool calculateCosts) override;
  void DropFilter(int32_t filterRemoteID) override;
  void ActivateFilter(int32_t filterRemoteID) override;
  void DeactivateFilter(int32_t filterRemoteID) override;

  TErrorCode GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) override;
  TErrorCode CloneCurrentRecord(uint8_t* recordBuffer) override;
  TErrorCode GetNextRecord(uint8_t* recordBuffer) override;
  TErrorCode GetPriorRecord(uint8_t* recordBuffer) override;
  void AppendRecord(uint8_t* recordBuffer, bool refreshFilter) override;
  void ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter) override;
  void DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) override;
  void CancelRecord() override;

  int32_t OpenBlob(uint16_t fieldNum, const TFieldDefinition& field, uint8_t* recordBuffer,
                   uint8_t mode, bool usePhysicalFields, bool systemBlob) override;
  void FreeBlob(const TBlobBuffer& buffer, const uint8_t* recordBuffer) override;
  void FreeAllBlobs(bool forceFree) override;

  bool SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                     bool suppressChangeDetection) override;
  void SetToDataCursor(TDataCursor& sourceDataCursor) override;
  void LockTable() override;
  void UnlockTable() override;
  void UnlockRecord(int32_t recordToUnlock) override;
  bool LockSemaphore(int32_t semaphoreToLock) override;
  bool UnlockSemaphore(int32_t semaphoreToUnlock) override;
  void FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                    bool forceIndexHeader, bool forceBlobHeader) override;
  void FlushOSBuffers() override;
  int64_t GetTableSize() override;
  void GetDataHeader(TDataHeader& header, std::string& password) override;

  TErrorCode ReadFirstRecordBlock(int32_t& numRecords, uint8_t* records,
                                  uint8_t* bookmarks) override;
  TErrorCode ReadNextRecordBlock(int32_t& numRecords, uint8_t* records,
                                 uint8_t* bookmarks) override;
  TErrorCode ReadPriorRecordBlock(int32_t& numRecords, uint8_t* records,
                                  uint8_t* bookmarks) override;
  TErrorCode ReadLastRecordBlock(int32_t& numRecords, uint8_t* records,
                                 uint8_t* bookmarks) override;
  TErrorCode ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords, uint8_t* records,
                                     uint8_t* bookmarks) override;
  TErrorCode ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer,
                                     bool resetPosition, int32_t& numRecords, uint8_t* records,
                                     uint8_t* bookmarks) override;
  void RefreshRecordBlock(int32_t numRecords, uint8_t* records, uint8_t* bookmarks) override;
  void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                      const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                      uint8_t* bookmarkBuffer) override;
  void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                         const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                         uint8_t* bookmarkBuffer) override;
  void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* records,
                         uint8_t* bookmarks) override;

  // The code of the last request that may have moved the server's cursor or changed its set
  // (GetLastRequestCode): flushes, unlocks, semaphores, the data header, BLOB requests,
  // full-text parameters and callback answers leave it.
  TRequestCode GetLastRequestCode() const { return FLastRequestCode; }
  // Bytes of the read-ahead block not yet served (RemainingLocalReplySize).
  int32_t RemainingLocalReplySize() const { return FLocalReply.Remaining(); }
  // Forgets the read-ahead block (and a result's first record block): the next read asks the
  // server.
  void DropReadAhead() {
    FLocalReply.Clear();
    FFirstBlockRows = 0;
  }
  // Rows of the first record block that a statement's execution brought along and that the
  // next ReadFirstRecordBlock may take (0: none).
  int32_t FirstBlockRows() const { return FFirstBlockRows; }

  // The full-text parameters on the wire: the stop-word count (-1 without a list), the words,
  // the space and the include characters each as the text of its members.
  static void PackTextIndexParams(TRemoteRequest& request, const TLocaleStringList* stopWords,
                                  const TCharSet& spaceChars, const TCharSet& includeChars);

 private:
  TSessionRequestChannel& Channel() const;
  // A request of this cursor, noted as its last unless its code leaves that alone (a request
  // that is noted drops the read-ahead block).
  TRemoteRequest Request(TRequestCode code);
  void NoteRequest(TRequestCode code);
  TEngineVersion GetRemoteEngineVersion() const;
  // Receives the reply of the request being made, serving the server's filter, progress,
  // stepped progress, log and data-lost callbacks (the filter and data-lost answers go back)
  // until the reply.
  void Receive();
  // The position block that starts a positioned request: FRemoteID, the bookmark
  // (GetBookmarkSize bytes of FBookmarkBuffer), FBOF, FEOF.
  void PackPositionBlock(TRemoteRequest& request) const;
  // The table's static information (read-only flags, headers, password, definitions) into the
  // cursor's table.
  void UnpackStaticTableInfo(TRemoteReply& reply);
  // A cursor-information block (sequence number, record number, record count, the table's
  // variable information: records used, last autoincrement value, last update, record count;
  // bookmark, BOF, EOF), read and checked whole before any of it is taken, so that a malformed
  // reply leaves the cursor as it was.
  struct TCursorState {
    int32_t SequenceNumber = 0;
    int32_t CurRecordNumber = 0;
    int32_t RecordCount = 0;
    int32_t PhysicalRecords = 0;
    int32_t LastAutoIncID = 0;
    double LastUpdated = 0;
    int32_t TableRecordCount = 0;
    TKeyBuffer Bookmark{};
    bool BOF = false;
    bool EOF_ = false;
  };
  TCursorState ReadCursorInfo(TRemoteReply& reply) const;
  void TakeCursorInfo(const TCursorState& state);
  void UnpackCursorInfo(TRemoteReply& reply) { TakeCursorInfo(ReadCursorInfo(reply)); }
  void UnpackTextIndexParams(TRemoteReply& reply);
  // Requests 190, 200 and 210 (with a record number).
  void Move(TRequestCode code, std::optional<int32_t> value = std::nullopt);
  // The found flag, the cursor information and, when NewRecordBuffer is given, the record.
  bool UnpackFoundRecord(TRemoteReply& reply, uint8_t* newRecordBuffer);
  void AddFilterOnServer(TFilter& filter, bool useExisting, bool calculateCosts);
  // Drop (740), activation (750, which brings the evaluation time) or deactivation (760).
  void FilterHandle(TRequestCode code, int32_t filterRemoteID);
  // The answer to the server's question about one record (callback kind 1): the first callback
  // filter's, false without one.
  bool AnswerFilterCallback(TRemoteReply& callback);
  // The answer to a failed cached update of the server (callback kind 8): the record and its
  // old image, the record number, the operation, the retrying flag (servers 4.19 on) and the
  // server's error, handed to the cursor's cache-error handler; its response goes back.
  uint8_t AnswerCacheError(TRemoteReply& callback);

  // Before a request that carries no position but whose outcome depends on where the server's
  // cursor stands (a move to a bookmark keeps a crack at either end; block reads go on from
  // there; a table lock refreshes the cursor there and sends its state): when the server read ahead
  // past the entry the cursor shows, a refresh, which carries the position, brings it back first
  // (after a result's first block that came with the execution, a move to the start).
  void CatchUpServer();
  // --- Records (remote_cursor_records.cpp) ---
  // A next or prior read (request 250 or 260): a new block when the last one is used up or
  // another request came between, then its next entry.
  TErrorCode ReadAhead(TRequestCode code, uint8_t* recordBuffer);
  // The record of a read into the caller's buffer and the cursor's current record; cleared
  // when the result is not 0.
  void TakeRecord(TErrorCode result, const uint8_t* record, uint8_t* recordBuffer);
  // The server's result of a record read: one of the read results, anything else raises.
  TErrorCode CheckedReadResult(uint16_t result) const;
  bool Pessimistic() const;
  // --- BLOBs (remote_cursor_blobs.cpp) ---
  // RecordBuffer as the server knows it: each BLOB field holding the handle of one of the
  // cursor's buffers that has a twin on the server holds the twin's negated handle instead.
  std::vector<uint8_t> ServerRecord(const uint8_t* recordBuffer) const;
  // The changed BLOBs that travel with a record write (270, 280), those that RecordBuffer
  // refers to; they are clean once the write succeeded (CommitRecordBlobs).
  std::vector<TBlobBuffer*> PackRecordBlobs(TRemoteRequest& request, const uint8_t* recordBuffer);
  void CommitRecordBlobs(const std::vector<TBlobBuffer*>& written);
  // The BLOB buffers of a clone's reply (240): each BLOB field with a value of the cloned record
  // holds the server's negated handle of a copy opened for writing; the reply's last buffers
  // are those copies in field order. The cursor gets a copy of each, engine-opened.
  void TakeClonedBlobs(TLocalReply& buffers, uint8_t* recordBuffer);
  // --- Record blocks (remote_cursor_blocks.cpp) ---
  // A block read whose request carries the cursor's ID alone (first, next, prior, last).
  TErrorCode ReadRecordBlockAt(TRequestCode code, int32_t& numRecords, uint8_t* records,
                               uint8_t* bookmarks);
  TErrorCode ReadRecordBlock(TRemoteRequest& request, int32_t& numRecords, uint8_t* records,
                             uint8_t* bookmarks);
  // A block reply (status, cursor information, rows read, records, bookmarks) read and checked
  // whole against the Asked rows before any of it is taken.
  struct TRecordBlock {
    TErrorCode Status = 0;
    TCursorState State;
    int32_t Read = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;
  };
  TRecordBlock UnpackRecordBlock(TRemoteReply& reply, int32_t asked) const;
  // Block into the caller's buffers (at most Rows rows of room each) and the cursor.
  TErrorCode TakeRecordBlock(const TRecordBlock& block, int32_t& rows, uint8_t* records,
                             uint8_t* bookmarks);
  // The first block that the execution's reply brought, when it answers a first-block read of
  // NumRecords rows exactly as the server would: it was read for that many rows, or it ended
  // before them. Otherwise (or when there is none) false, and nothing of it is kept.
  bool TakeFirstBlockOfResult(TErrorCode& status, int32_t& numRecords, uint8_t* records,
                              uint8_t* bookmarks);
  void PackRecordBlockValues(TRemoteRequest& request, const uint8_t* paramRecordBuffer,
                             const TRecordBlockBlobs& blobs) const;
  void ChangeRecordBlock(TRequestCode code, int32_t& changed, const uint8_t* paramRecordBuffer,
                         const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                         uint8_t* bookmarkBuffer);
  // Rows times Size bytes, refused when a count is negative or the product overflows.
  static size_t BlockBytes(int32_t rows, int32_t size);

  TDataCursor& FCursor;
  TRequestCode FLastRequestCode = 0;
  TLocalReply FLocalReply;
  int32_t FFirstBlockRows = 0;
};

}  // namespace norvik
