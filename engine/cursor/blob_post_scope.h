// The frames of a record write around the record's BLOBs, each released on every exit:
//
// TBlobPostScope: a write gives the record's changed BLOB buffers new signatures and first
// blocks and writes them to the BLOB file's cache. Unless the write is committed, those
// buffers are put back as they were (changed, with their old blocks and signatures), so that
// a retry writes them again into the caches the failed write's undo dropped, and the BLOBs
// the engine opened for the write are freed. A committed write frees every engine-opened
// BLOB.
//
// TBlobCopiesScope: the copies of the old record's BLOBs that triggers may have kept
// (TDataCursor::CreateBlobCopies) are released when an update or delete attempt ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace norvik {

class TBlobPostScope {
 public:
  explicit TBlobPostScope(TDataCursor& cursor) : FCursor(cursor) {
    FSaved.reserve(FCursor.FBlobBuffers.size());
    for (const auto& buffer : FCursor.FBlobBuffers) {
      FSaved.push_back({buffer.get(), buffer->FIsDirty, buffer->FBlockNumber, buffer->FSignature,
                        buffer->FRecordNumber});
    }
  }
  ~TBlobPostScope() {
    if (FCommitted) return;
    auto& buffers = FCursor.FBlobBuffers;
    for (size_t pos = buffers.size(); pos-- > 0;) {
      TBlobBuffer* buffer = buffers[pos].get();
      const auto saved = std::find_if(FSaved.begin(), FSaved.end(),
                                      [&](const TSaved& s) { return s.Buffer == buffer; });
      if (saved == FSaved.end()) {
        // Opened by the failed write itself.
        buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(pos));
        continue;
      }
      buffer->FIsDirty = saved->IsDirty;
      buffer->FBlockNumber = saved->BlockNumber;
      buffer->FSignature = saved->Signature;
      buffer->FRecordNumber = saved->RecordNumber;
    }
  }
  // The write reached the files: the engine's own BLOBs are done with.
  void Commit() {
    FCommitted = true;
    FCursor.FreeAllBlobs(false, true);
  }
  TBlobPostScope(const TBlobPostScope&) = delete;
  TBlobPostScope& operator=(const TBlobPostScope&) = delete;

 private:
  struct TSaved {
    TBlobBuffer* Buffer;
    bool IsDirty;
    int32_t BlockNumber;
    int32_t Signature;
    int32_t RecordNumber;
  };
  TDataCursor& FCursor;
  std::vector<TSaved> FSaved;
  bool FCommitted = false;
};

class TBlobCopiesScope {
 public:
  TBlobCopiesScope(TDataCursor& cursor, uint8_t* oldRecord)
      : FCursor(cursor), FOldRecord(oldRecord) {}
  ~TBlobCopiesScope() {
    if (FCursor.FSuppressTriggers || FCursor.GetBlobFieldCount() == 0) return;
    try {
      FCursor.FreeBlobCopies(FOldRecord, true);
    } catch (const std::exception&) {
      // A copy that cannot be released stays until the cursor closes.
    }
  }
  TBlobCopiesScope(const TBlobCopiesScope&) = delete;
  TBlobCopiesScope& operator=(const TBlobCopiesScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t* FOldRecord;
};

}  // namespace norvik
