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
//   remote_cursor_navigation.cpp  moving, the index, find, locate, ranges
//   remote_cursor_filters.cpp     filter handles and the server's questions about records
//
// The peer keeps no state of its own: the server's handle is the cursor's FRemoteID, and what
// the replies bring goes into the cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_peer.h"

namespace norvik {

class TRemoteReply;
class TRemoteRequest;
class TSessionRequestChannel;

class TRemoteCursor final : public TRemoteCursorPeer {
 public:
  explicit TRemoteCursor(TDataCursor& cursor) : FCursor(cursor) {}

  void Create() override;
  void Open(bool noRemoteCall, bool initializeOnly) override;
  void Close() noexcept override;
  void Free() noexcept override;
  void Refresh() override;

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

  // The full-text parameters on the wire: the stop-word count (-1 without a list), the words,
  // the space and the include characters each as the text of its members.
  static void PackTextIndexParams(TRemoteRequest& request, const TLocaleStringList* stopWords,
                                  const TCharSet& spaceChars, const TCharSet& includeChars);

 private:
  TSessionRequestChannel& Channel() const;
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

  TDataCursor& FCursor;
};

}  // namespace norvik
