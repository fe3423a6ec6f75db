// The table's buffers through the cursor (flushing, dropping), the sizes of its files, and
// the table information that can be read whether the cursor is open or not: a closed cursor
// reads its table's data header.

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_header.h"

namespace norvik {

// --- Buffers -----------------------------------------------------------------------------------

void TDataCursor::FlushBuffers(bool forceFlush, const TFlushOptions& options) {
  if (GetIsRemote()) {
    return Remote().FlushBuffers(forceFlush, options.AdjustBuffers, options.ForceDataHeader,
                                 options.ForceIndexHeader, options.ForceBlobHeader);
  }
  if (forceFlush || !FExclusive) {
    FDataTable->FlushBuffers(options);
  } else {
    // Nobody else reads an exclusive table: its changes may stay in memory until it closes.
    FDataTable->UpdateHeaderStamps(options.ForceDataHeader, options.ForceIndexHeader,
                                   options.ForceBlobHeader);
  }
  // The cursor's own write is no change by another writer.
  SynchLastUpdateStamps();
}

void TDataCursor::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  FDataTable->FreeBuffers(adjustBuffers, readHeaders, readIndexes);
}

void TDataCursor::FlushOSBuffers() {
  if (GetIsRemote()) return Remote().FlushOSBuffers();
  FDataTable->FlushOSBuffers();
}

void TDataCursor::StartRecordCopies() {
  if (FDataTable && !GetIsRemote()) FDataTable->GetDataFile().StartStash();
}

void TDataCursor::StopRecordCopies() {
  if (FDataTable && !GetIsRemote()) FDataTable->GetDataFile().StopStash();
}

void TDataCursor::DropRecordCopies() {
  if (FDataTable && !GetIsRemote()) FDataTable->GetDataFile().DropStash();
}

// --- Sizes -------------------------------------------------------------------------------------

int64_t TDataCursor::GetTableSize() {
  if (!FDataTable) return 0;
  if (GetIsRemote()) return Remote().GetTableSize();
  return GetDataFileSize() + GetIndexFileSize() + GetBlobFileSize();
}

int64_t TDataCursor::GetDataFileSize() {
  return FDataTable->GetDataFileSize();
}

int64_t TDataCursor::GetIndexFileSize() {
  return FDataTable->GetIndexFileSize();
}

int64_t TDataCursor::GetBlobFileSize() {
  return FDataTable->GetBlobFileSize();
}

// --- Table information ---------------------------------------------------------------------------

std::string TDataCursor::GetDescription() {
  if (FDataTable) return FDataTable->GetDescription();
  return DataHeader().Description;
}

double TDataCursor::GetLastUpdated() {
  if (FDataTable) return FDataTable->GetLastUpdated();
  return DataHeader().LastUpdated + LAST_UPDATED_DELTA;
}

bool TDataCursor::GetEncrypted() {
  if (FDataTable) return FDataTable->GetEncrypted();
  return DataHeader().Encrypted;
}

std::string TDataCursor::GetPassword() {
  if (FDataTable) return FDataTable->GetPassword();
  TDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return password;
}

}  // namespace norvik
