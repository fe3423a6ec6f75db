/*
 * Keeps a table file's header in step between memory, disk and the state left with the system
 * handle. ReadHeaderBytes fetches the stored header, decrypts it where needed and remembers it as
 * seen; WriteHeader advances the stamp, encodes the header and stores it. After an open from a
 * kept state, the first ReadHeaderBytes compares the stored header with the kept one and flags a
 * difference for TakeKeptChange. Blocks are decrypted either on demand into one scratch buffer or
 * ahead by workers over the window last read.
 */
#include "engine/storage/table_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/library/os_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/table_file_checks.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_limits.h"

namespace norvik {

TTableFile::TTableFile(TTableFileOwner* dataTable, bool encryptedHeader)
    : TBufferedFile(dataTable), FEncryptedHeader(encryptedHeader) {}

TTableFileOwner* TTableFile::Owner() const {
  return static_cast<TTableFileOwner*>(FDataTable);
}

std::string TTableFile::GetProperFileName() const {
  return FDataTable ? FDataTable->GetProperTableName() : TBufferedFile::GetProperFileName();
}

TErrorArgs TTableFile::Names(std::string_view indexName, std::string_view fieldName) const {
  return {.DatabaseName = GetProperDataDirectoryName(),
          .TableName = GetTableName(),
          .FieldName = std::string(fieldName),
          .IndexName = std::string(indexName)};
}

const uint8_t* TTableFile::DecryptedBlock(const uint8_t* source) {
  if (!FDataTable || !FDataTable->GetDecrypts()) return source;
  if (FDecryptAhead) {
    if (const uint8_t* plain = FDecryptAhead->Plain(source)) return plain;
  }
  const int32_t blockSize = GetIOBlockSize();
  // Decrypt works in place, so it gets a copy and the source stays as stored. The next call that
  // comes this far overwrites the result.
  FBlockScratch.assign(source, source + blockSize);
  if (FDataTable) FDataTable->Decrypt(FBlockScratch.data(), blockSize);
  return FBlockScratch.data();
}

void TTableFile::NoteWindowRead(const uint8_t* bytes, int32_t size) {
  // A window of a few chunks at least: the first chunk is the walk's own at once.
  constexpr int32_t MIN_AHEAD_BYTES = 16 * 1024;
  // Beyond a few threads the walk itself, not the cipher, sets the pace.
  constexpr int32_t MAX_WORKERS = 3;
  if (!FDecryptsAhead) return;
  // A window too small to decrypt ahead, such as 8192 bytes against the minimum of 16384, still
  // ends the work on the one before it.
  if (size < MIN_AHEAD_BYTES || !FDataTable || !FDataTable->GetDecrypts()) {
    if (FDecryptAhead) FDecryptAhead->Cancel();
    return;
  }
  TDecryptAhead::TDecrypt decrypt = Owner()->PartDecrypter();
  if (!decrypt) return;
  if (!FDecryptAhead) {
    const int32_t workers = TDecryptAhead::WorkersForMachine(MAX_WORKERS);
    if (workers == 0) {
      // Without workers on this machine, later windows need not ask again.
      FDecryptsAhead = false;
      return;
    }
    FDecryptAhead = std::make_unique<TDecryptAhead>(workers);
  }
  FDecryptAhead->Start(bytes, size, GetIOBlockSize(), std::move(decrypt));
}

void TTableFile::NoteWindowBytesChanging(const uint8_t* bytes) {
  // A null pointer stands for any bytes and cancels whatever window is held.
  if (FDecryptAhead && (!bytes || FDecryptAhead->Holds(bytes))) FDecryptAhead->Cancel();
}

void TTableFile::HeaderCorrupt() const {
  RaiseError(NORVIK_HEADERCORRUPT, Names());
}

void TTableFile::CheckMaxBuffers() {
  if (GetFileSize() > DataEngine().FMaximumFileSize) RaiseError(NORVIK_TABLEFULL, Names());
}

bool TTableFile::CheckForChanges() {
  // Taken before ReadHeader, which replaces the stamp in memory.
  const int32_t stamp = GetLastUpdateStamp();
  ReadHeader();
  return GetLastUpdateStamp() != stamp;
}

TTableFile::TOpeningRead::TOpeningRead(TTableFile& file, int32_t count) : FFile(file) {
  // One read, however little of the file it finds: a failed one leaves the reads that follow
  // to fail as they always have.
  std::vector<uint8_t>& bytes = file.FOpeningBytes;
  bytes.resize(static_cast<size_t>(count));
  TOSReadRequest request;
  request.Buffer = bytes.data();
  request.Count = static_cast<size_t>(count);
  request.Offset = 0;
  file.ReadBatch(&request, 1);
  // A short read keeps what it found: 1000 bytes of 4096 asked leave 1000. A failed or empty one
  // leaves none, and ReadHeadAt then goes to the file.
  bytes.resize(request.Result > 0 ? static_cast<size_t>(request.Result) : 0);
}

void TTableFile::ReadHeadAt(int64_t offset, uint8_t* bytes, int32_t count) {
  // The whole range must be held: with 1000 bytes held, 512 bytes at offset 512 would end at 1024,
  // so they are read from the file.
  if (offset >= 0 && offset + count <= static_cast<int64_t>(FOpeningBytes.size())) {
    std::memcpy(bytes, FOpeningBytes.data() + offset, static_cast<size_t>(count));
  } else {
    ReadAt(offset, bytes, count);
  }
}

void TTableFile::ReadHeaderBytes(uint8_t* bytes) {
  // Once the head of the file is mapped (a shared table's change detection maps it), the view
  // holds the bytes that a read would return: the header is copied from there.
  if (const uint8_t* view = MappedHead(TABLE_HEADER_SIZE)) {
    std::memcpy(bytes, view, TABLE_HEADER_SIZE);
  } else {
    ReadHeadAt(0, bytes, TABLE_HEADER_SIZE);
  }
  // Must come before the decryption in place, since the known head is kept as stored; WriteHeader
  // likewise passes the encrypted bytes.
  KeepKnownHead(bytes, TABLE_HEADER_SIZE);
  if (FEncryptedHeader && FDataTable) FDataTable->Decrypt(bytes, TABLE_HEADER_SIZE);
  std::memcpy(FSeenHeader.data(), bytes, TABLE_HEADER_SIZE);
  FSeenHeaderValid = true;
  if (FKeptCheckPending) {
    FKeptCheckPending = false;
    // Only the first read after OpenFromKeptState compares. FKeptChanged then holds until the next
    // open, FKeptChangePending until TakeKeptChange takes it.
    FKeptChanged = std::memcmp(bytes, FKeptHeader.data(), TABLE_HEADER_SIZE) != 0;
    FKeptChangePending = FKeptChanged;
  }
}

// --- State kept with the system handle ----------------------------------------------------------

void TTableFile::OpenFile() {
  FSeenHeaderValid = false;
  FFromKeptState = FKeptCheckPending = FKeptChanged = FKeptChangePending = false;
  TBufferedFile::OpenFile();
}

std::shared_ptr<const TKeptFileState> TTableFile::KeptFileState() const {
  auto* physical = FIsOpen && !FInMemory ? dynamic_cast<TPhysicalFile*>(FBaseFile) : nullptr;
  return physical ? physical->KeptState() : nullptr;
}

// Has to follow OpenFile, which clears the flags set here.
void TTableFile::OpenFromKeptState(const TKeptFileState& state) {
  FKeptHeader = state.Header;
  FFromKeptState = true;
  FKeptCheckPending = true;
}

bool TTableFile::TakeKeptChange() {
  const bool changed = FKeptChangePending;
  FKeptChangePending = false;
  return changed;
}

void TTableFile::KeepWithHandle(std::shared_ptr<TKeptFileState> state) {
  auto* physical = FIsOpen && !FInMemory ? dynamic_cast<TPhysicalFile*>(FBaseFile) : nullptr;
  if (!physical || !FSeenHeaderValid) return;
  state->Header = FSeenHeader;
  physical->KeepState(std::move(state));
}

void TTableFile::NoteStoredWrite(int64_t offset, const uint8_t* bytes, int32_t count) {
  if (offset >= TABLE_HEADER_SIZE || !FSeenHeaderValid) return;
  // Stored bytes of an encrypted header are not the decrypted ones seen.
  if (count <= 0 || !bytes || (FEncryptedHeader && FDataTable && FDataTable->GetDecrypts())) {
    // The copy is dropped rather than left stale; KeepWithHandle then leaves nothing until
    // ReadHeaderBytes has run again.
    FSeenHeaderValid = false;
    return;
  }
  // Only the part inside the 512-byte header is copied: 100 bytes written at offset 500 end at
  // 600, so 12 are taken.
  const int64_t end = std::min<int64_t>(offset + count, TABLE_HEADER_SIZE);
  std::memcpy(FSeenHeader.data() + offset, bytes, static_cast<size_t>(end - offset));
}

bool TTableFile::WriteHeader(bool forceHeader) {
  TTableFileHeader& header = CommonHeader();
  if (!forceHeader && !header.IsDirty) return false;
  // Advanced before EncodeHeader, so that the stored bytes carry the new stamp.
  header.UpdateStamp = NextUpdateStamp(header.UpdateStamp);
  uint8_t bytes[TABLE_HEADER_SIZE];
  EncodeHeader(bytes);
  if (FEncryptedHeader && FDataTable) FDataTable->Encrypt(bytes, TABLE_HEADER_SIZE);
  WriteAt(0, bytes, TABLE_HEADER_SIZE);
  KeepKnownHead(bytes, TABLE_HEADER_SIZE);
  if (FDataTable) FDataTable->SetWrittenTo();
  // Cleared only after WriteAt, so that a write that raises leaves the header dirty.
  header.IsDirty = false;
  NoteHeaderWritten(bytes);
  return true;
}

void TTableFile::UpdateHeaderStamp() {
  TTableFileHeader& header = CommonHeader();
  header.UpdateStamp = NextUpdateStamp(header.UpdateStamp);
  header.IsDirty = true;
  if (FDataTable) FDataTable->SetWrittenTo();
}

void TTableFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  TTableFileHeader& header = CommonHeader();
  header.UpdateStamp = 0;
  header.IsDirty = true;
}

void TTableFile::RequeueJournaled() {
  TBufferedFile::RequeueJournaled();
  CommonHeader().IsDirty = true;
}

int64_t TTableFile::RepairWholeBlocks(THeaderRepairLog& log, int64_t headerSize, int32_t blockSize,
                                      const std::string& line) {
  // A size that no header check passed counts no blocks (its caller has logged it).
  if (blockSize <= 0) return 0;
  int64_t body = GetSize() - headerSize;
  if (body > 0 && body % blockSize != 0) {
    log.Fixed(line);
    if (log.Repairing()) {
      // With a 512-byte header, blocks of 1024 and a file of 3000 bytes, the body is 2488 and 440
      // bytes are left over: the file is cut to 2560 and counts 2 blocks.
      TruncateAt(headerSize + body - body % blockSize);
      body = GetSize() - headerSize;
    }
  }
  return body / blockSize;
}

int64_t TTableFile::WholeBlocks() {
  const int64_t body = AskSize() - GetHeaderSize();
  const int32_t blockSize = GetIOBlockSize();
  // A file no longer than its header has no blocks; a partial block at the end is not counted.
  return body > 0 && blockSize > 0 ? body / blockSize : 0;
}

void TTableFile::StartNewHeader() {
  TTableFileHeader& header = CommonHeader();
  header.VersionNum = TABLE_FILE_VERSION;
  header.FileSignature = DataEngine().FSignatureDigest;
  // Dirty, so that an unforced WriteHeader stores it.
  header.IsDirty = true;
}

}  // namespace norvik
