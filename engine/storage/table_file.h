// TTableFile: what the data, index and BLOB files share beyond their block cache: the table
// object that owns them (TTableFileOwner), the names their errors carry, the largest size a
// file may grow to, and the 512-byte header at offset 0 that starts with the update stamp by
// which other processes see a change (table_file_header.h): its reads, writes, stamps and
// clearing. Each file keeps its own header and encodes it; the index and BLOB headers are
// stored encrypted, the data header never is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/storage/buffered_file.h"
#include "engine/storage/decrypt_ahead.h"
#include "engine/storage/kept_file_state.h"
#include "engine/storage/table_file_header.h"

namespace norvik {

class THeaderRepairLog;
class TTableFileOwner;

class TTableFile : public TBufferedFile {
 public:
  TTableFile(TTableFileOwner* dataTable, bool encryptedHeader);

  // Forgets the kept state and the header seen of an earlier open, then opens.
  void OpenFile() override;

  // The table name: errors about the file name the table.
  std::string GetProperFileName() const override;
  // Raises NORVIK_TABLEFULL once the file is larger than the engine's largest file size.
  void CheckMaxBuffers() override;
  // Re-reads the header; true when its update stamp differs from the one held.
  bool CheckForChanges() override;
  int32_t GetLastUpdateStamp() final { return CommonHeader().UpdateStamp; }
  // When forced or dirty: advances the update stamp, writes the header and marks the table
  // written to. True when written.
  bool WriteHeader(bool forceHeader) final;
  // Advances the update stamp in memory only (inside transactions); the header becomes dirty
  // and the table written to.
  void UpdateHeaderStamp() final;
  // Truncates the file after its header (GetHeaderSize), resets the update stamp and makes the
  // header dirty; each file resets its own counters after this.
  void ClearHeader() override;
  // The written blocks again, and the header dirty (buffered_file.h).
  void RequeueJournaled() override;

  // The database and table names (and an index or field name) for an error about the file.
  TErrorArgs Names(std::string_view indexName = {}, std::string_view fieldName = {}) const;
  // The stored block (page) at Source, decrypted into scratch memory of this file; Source
  // itself when the table does not encrypt.
  const uint8_t* DecryptedBlock(const uint8_t* source);

  // This open took its header and definitions from the state a closed table left with the
  // file's system handle (kept_file_state.h) instead of reading them.
  bool OpenedFromKeptState() const { return FFromKeptState; }
  // The first header read of such an open found another header than the kept one, and the
  // definitions were read afresh.
  bool KeptStateChanged() const { return FKeptChanged; }

 protected:
  // The state kept with the file's system handle when it is of the file's kind; null when
  // none (or not a disk file).
  template <class TState>
  std::shared_ptr<const TState> KeptState() const {
    return std::dynamic_pointer_cast<const TState>(KeptFileState());
  }
  // An open from State: the first header read compares the stored header with its header.
  void OpenFromKeptState(const TKeptFileState& state);
  // True once, right after the first header read of an open from a kept state that found
  // another header: the definitions must then be read afresh.
  bool TakeKeptChange();
  // Leaves State, its Header set to the stored header last read or written here, with the
  // file's system handle for a later open; nothing when that header is not known.
  void KeepWithHandle(std::shared_ptr<TKeptFileState> state);
  // Keeps the header seen up to date with this object's own writes.
  void NoteStoredWrite(int64_t offset, const uint8_t* bytes, int32_t count) override;
  TTableFileOwner* Owner() const;
  [[noreturn]] void HeaderCorrupt() const;
  // The file's header, as far as the files share it.
  virtual TTableFileHeader& CommonHeader() = 0;
  // The header's 512 bytes as WriteHeader stores them, after the stamp advanced.
  virtual void EncodeHeader(uint8_t* bytes) = 0;
  // The 512 bytes that WriteHeader has just stored (encrypted as stored), the header in
  // memory now matching them.
  virtual void NoteHeaderWritten(const uint8_t* stored) {}
  // The 512 stored header bytes, decrypted: from the mapped head of the file when it is
  // mapped (TEngineFile::MappedHead), from the opening read while one is held, read otherwise.
  void ReadHeaderBytes(uint8_t* bytes);
  // While an open reads the header and the definitions after it: the first Count bytes of the
  // file (fewer when it is shorter) read at once, so that both come from one read. Dropped
  // when the scope ends.
  class TOpeningRead {
   public:
    TOpeningRead(TTableFile& file, int32_t count);
    ~TOpeningRead() { std::vector<uint8_t>().swap(FFile.FOpeningBytes); }
    TOpeningRead(const TOpeningRead&) = delete;
    TOpeningRead& operator=(const TOpeningRead&) = delete;

   private:
    TTableFile& FFile;
  };
  // Count stored bytes at Offset of the file's head: from the opening read when it holds them,
  // read otherwise.
  void ReadHeadAt(int64_t offset, uint8_t* bytes, int32_t count);
  // A new file's header, its other fields set: this format's version and the engine's
  // signature; dirty.
  void StartNewHeader();
  // The whole blocks of BlockSize bytes after the first HeaderSize bytes of the file. A
  // partial block at the end is a fault (logged as Line) that a repair cuts off.
  int64_t RepairWholeBlocks(THeaderRepairLog& log, int64_t headerSize, int32_t blockSize,
                            const std::string& line);
  // The whole blocks (pages, records) that the file holds after its header, from its size.
  int64_t WholeBlocks();
  // Whether read windows are decrypted ahead on worker threads (TDecryptAhead), for files
  // whose long walks take every block of a window (the BLOB file's).
  void DecryptWindowsAhead() { FDecryptsAhead = true; }
  void NoteWindowRead(const uint8_t* bytes, int32_t size) override;
  void NoteWindowBytesChanging(const uint8_t* bytes) override;

 private:
  std::shared_ptr<const TKeptFileState> KeptFileState() const;

  const bool FEncryptedHeader;
  std::vector<uint8_t> FBlockScratch;
  bool FDecryptsAhead = false;
  // Made with the first window worth decrypting ahead; its threads end with the file.
  std::unique_ptr<TDecryptAhead> FDecryptAhead;
  // The stored header (decrypted) as last read or written here since the open.
  std::array<uint8_t, TABLE_HEADER_SIZE> FSeenHeader{};
  bool FSeenHeaderValid = false;
  // The kept state's header that the first header read of an open from it compares with.
  std::array<uint8_t, TABLE_HEADER_SIZE> FKeptHeader{};
  bool FFromKeptState = false;
  bool FKeptCheckPending = false;
  bool FKeptChanged = false;
  bool FKeptChangePending = false;
  // The bytes of the opening read in progress (TOpeningRead); empty otherwise.
  std::vector<uint8_t> FOpeningBytes;
};

}  // namespace norvik
