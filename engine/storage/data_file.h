// TDataFile: a table's data file (".dat"), read and written through a block cache whose
// blocks are records (TRecord).
//
// File layout:
//
//   file offset                        size                  content
//   ---------------------------------  --------------------  ------------------------------
//   0                                  512                   TDataHeader (data_header.h),
//                                                            never encrypted
//   512                                768 x FieldCount      the field definitions
//                                                            (field_definition.h) in position
//                                                            order, encrypted as one buffer
//   512 + 768 x FieldCount             RecordLength each     the records (record_layout.h);
//                                                            record N (from 1) at
//                                                            + (N - 1) x RecordLength, each
//                                                            encrypted by itself
//
// The header in memory is the truth between reads: it is read at open and by change
// detection, and written by WriteHeader when it changed or when forced. Everything read from
// the file is checked before it is used: a damaged header or definition (a text longer than
// its field, sizes out of range, a field outside the record) raises NORVIK_HEADERCORRUPT at
// open, whatever checks the opener asked for, so that no later offset can leave a record.
//
// A table opened for repair (FOpenForRepair, set by the table object when the opener skips the
// header checks) is let in despite damage that its header repair mends: a name longer than its
// field, or a field that does not fit the record. Such a layout is marked damaged
// (GetLayoutDamaged) and no record can be read or made until a repair has laid the fields out
// again: every new record buffer raises NORVIK_HEADERCORRUPT.
//
// Free records form a chain from the header's NextFreeRecord through the records'
// NextFreeNumber; record IDs and BLOB signatures come from the header's counters and wrap from
// 2147483647 to 1.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/field_definition.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_record.h"
#include "engine/storage/table_file.h"
#include "engine/storage/table_limits.h"

namespace norvik {

class TTableFileOwner;

class TDataFile : public TTableFile {
 public:
  explicit TDataFile(TTableFileOwner* dataTable);
  ~TDataFile() override;

  // Opens the file and reads the header and the field definitions. Raises
  // NORVIK_OLDVERSION or NORVIK_BADSIGNATURE for another version or a foreign signature,
  // NORVIK_HEADERCORRUPT for a damaged header or definition, and lets the table check an
  // encrypted table's password (NORVIK_NOTSUFFTABLERIGHTS).
  void OpenFile() override;
  // Frees the field definitions and closes the file.
  void CloseFile() override;
  // Creates the file with an empty version-6 header (dirty); the table then adds the fields
  // and writes the header and the definitions.
  void CreateFile() override;

  // The next open lets in what a header repair mends (see above).
  bool FOpenForRepair = false;
  // The fields as read do not fit the record (an open for repair only).
  bool GetLayoutDamaged() const { return FLayoutDamaged; }

  // --- Block cache --------------------------------------------------------------------------

  std::unique_ptr<TBuffer> CreateBuffer() override;
  [[noreturn]] void CorruptError() override;
  // Raises NORVIK_TABLEFULL also when the file holds the engine's most records.
  void CheckMaxBuffers() override;
  void IncNextBuffer() override;
  int32_t CalculateCapacity() override;
  int32_t CalculateReadAhead() override;
  int32_t GetIOBlockSize() override { return FHeader.RecordLength; }
  int32_t GetBufferSize() override { return FHeader.RecordLength; }
  int64_t GetHeaderSize() override;
  int32_t GetIOBlocksUsed() override { return std::max(FHeader.NextEndingRecord, 1) - 1; }
  int32_t GetMRUBuffers() override { return 4; }
  int32_t GetBufferExpand() override { return 64; }
  int32_t GetBufferMemory() override;
  int32_t GetReadAheadBuffers(TCacheCursor* cursor, int32_t direction) override;
  int32_t GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum) override;
  int32_t GetScatteredReadAhead(TCacheCursor* cursor, int32_t number, int32_t direction,
                                int32_t* numbers, int32_t maximum) override;
  // A transaction's new records are kept aside rather than cached (buffered_file.h).
  bool AppendsAside() const override { return true; }

  // --- Header and definitions ---------------------------------------------------------------

  // Reads the header at offset 0; IsDirty is cleared. A damaged header, or once the
  // definitions are read a header whose layout no longer matches them, raises
  // NORVIK_HEADERCORRUPT.
  void ReadHeader() override;
  // As the table file does, but without a read when the stored header (seen through the
  // file's mapped head) holds exactly the bytes last read and the header in memory is still
  // what they decode to: reading them again would change nothing.
  bool CheckForChanges() override;
  // Empties the table: truncates the file after the definitions and resets the stamp, the
  // free chain, the record counters and the last IDs.
  void ClearHeader() override;
  void CheckHeader() override;
  bool RepairHeader(TCacheCursor* cursor, bool verifyOnly) override;

  TDataHeader GetHeader() const { return FHeader; }
  // The commit mark of the header as last read (0 once written here).
  uint32_t GetCommitMark() const { return FHeader.CommitMark; }
  // Stores the values given by the table at creation; the description is cut to 100
  // characters.
  void UpdateHeader(int32_t localeID, uint16_t userMajorVersion, int32_t lastAutoIncID,
                    int32_t blobBlockSize, int32_t indexPageSize, const std::string& description,
                    const TMD5Digest& digest, bool encrypted, uint16_t userMinorVersion);
  // Takes copies of the definitions (their Offset and DataSize as given) and sets the field
  // and BLOB field counts and the record length. More than 1024 fields raise NORVIK_FLDLIMIT,
  // a 129th BLOB field NORVIK_BLOBLIMIT, a record above 65534 bytes NORVIK_RECTOOBIG.
  void AddFields(int count, const TFieldDefinition* definitions);
  // Reads the definitions after the header (decrypting them as one buffer).
  void ReadFields();
  // Leaves the header and the definitions with the file's system handle for a later open of
  // the same file (kept_file_state.h): not while they differ from the stored ones, nor for a
  // repair's open or an encrypted table.
  void KeepStaticState();
  // Writes the definitions when they changed; true when written.
  bool WriteFields();
  void FreeFieldDefinitions();

  // The definition at a position (1 to FieldCount), or a pseudo-field for -1 and -2; null
  // for any other position.
  TFieldDefinition* GetFieldDefinitionByPos(int32_t position);
  // The first definition with that field number (its FieldPos set to its position), or a
  // pseudo-field; null when none.
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum);
  // The first definition of that name, ignoring case (its FieldPos set), the pseudo-fields by
  // their names; null when none.
  TFieldDefinition* GetFieldDefinitionByName(std::string_view name);
  // -1 for "RecordID", -2 for "RecordHash", the 1-based position of the first field of that
  // name, 0 when none.
  int32_t GetFieldNumber(std::string_view name) const;
  // Copies the number, name, subtype, description, required flag and limits and default of a
  // definition into the stored one at a position; the definitions become dirty.
  void UpdateFieldDefinitionByPos(int32_t position, const TFieldDefinition& definition);

  // --- Counters ------------------------------------------------------------------------------
  // Setters mark the header dirty only when the value changes; increments always do.

  int32_t GetRecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(int32_t count);
  void IncRecordCount();
  void DecRecordCount();
  uint16_t GetFieldCount() const { return FHeader.FieldCount; }
  uint16_t GetBlobFieldCount() const { return FHeader.BlobFieldCount; }
  int32_t GetBlobBlockSize() const { return FHeader.BlobBlockSize; }
  int32_t GetIndexPageSize() const { return FHeader.IndexPageSize; }
  int32_t GetLocaleID() const { return FHeader.LocaleID; }
  uint16_t GetUserMajorVersion() const { return FHeader.UserMajorVersion; }
  uint16_t GetUserMinorVersion() const { return FHeader.UserMinorVersion; }
  uint8_t GetVersionNum() const { return FHeader.VersionNum; }
  bool GetEncrypted() const { return FHeader.Encrypted; }
  const std::string& GetDescription() const { return FHeader.Description; }
  uint16_t GetRecordLength() const { return FHeader.RecordLength; }
  // LastUpdated as a date-time.
  double GetLastUpdated() const;
  int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(int32_t id);
  // The next record ID (the last one + 1, wrapping to 1); the header becomes dirty.
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(int32_t id);
  int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(int32_t signature);
  int32_t GetNextBlobSignature();
  // A new record at the end of the file, Image its stored bytes before encryption, made
  // straight in the records kept aside for a transaction's appends: its number, or 0 (nothing
  // done) when the file would not keep it aside.
  int32_t AppendRecordAside(const uint8_t* image);
  // The head of the free chain, or the slot after the last record when the chain is empty.
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t number);
  bool GetHeaderIsDirty() const { return FHeader.IsDirty; }
  bool GetFieldsAreDirty() const { return FFieldsAreDirty; }

  // --- Tables of a remote session -----------------------------------------------------------
  // A remote table's data file holds no file: the session unpacks the server's reply and
  // hands the values over. They are checked as a file's would be (NORVIK_HEADERCORRUPT).

  // The 512 header bytes and FieldCount definitions of 768 bytes (definitionsSize bytes).
  void LoadStaticTableInfo(const uint8_t* header, const uint8_t* definitions,
                           int32_t definitionsSize);
  // The physical record count (NextEndingRecord = count + 1), the last autoincrement value,
  // the time of the last header write (a date-time) and the live record count. A record count
  // that no file can hold raises NORVIK_HEADERCORRUPT.
  void LoadVariableTableInfo(int32_t physicalRecords, int32_t lastAutoIncID, double lastUpdated,
                             int32_t recordCount);

  // --- Locks (one non-blocking attempt each; byte ranges in lock_layout.h) -----------------

  bool LockRecord(int32_t recordNumber);
  bool UnlockRecord(int32_t recordNumber);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int32_t semaphoreNumber);
  bool UnlockSemaphore(int32_t semaphoreNumber);

 protected:
  TTableFileHeader& CommonHeader() override { return FHeader; }
  // Each header write stamps LastUpdated with the local time.
  void EncodeHeader(uint8_t* bytes) override;
  // This process's own header write is no change for CheckForChanges to find.
  void NoteHeaderWritten(const uint8_t* stored) override { NoteHeaderRead(stored); }

 private:
  // Takes the header and the definitions from a state kept with the system handle; false
  // when there is none.
  bool OpenFromKept();
  // Decodes stored definitions (decrypted) for the header in memory.
  void DecodeFields(const uint8_t* bytes);
  // Every field lies inside a record of a valid length.
  bool LayoutSound() const;
  void SetHeaderDirty() { FHeader.IsDirty = true; }
  template <typename T>
  void SetHeaderValue(T& field, T value) {
    if (field == value) return;
    field = value;
    SetHeaderDirty();
  }

  // Keeps the stored bytes of the header just read and their decoding, for CheckForChanges.
  void NoteHeaderRead(const uint8_t* bytes);

  TDataHeader FHeader;
  // The header as last read: its stored bytes and what they decoded to (FLastReadValid).
  std::array<uint8_t, TABLE_HEADER_SIZE> FLastReadBytes{};
  TDataHeader FLastReadHeader;
  bool FLastReadValid = false;
  bool FFieldsAreDirty = false;
  bool FLayoutDamaged = false;
  // The last read-ahead (GetReadAheadBuffers) cached only the record asked for, as the read
  // window brings the run that follows it.
  bool FRunInWindow = false;
  std::vector<std::unique_ptr<TFieldDefinition>> FFieldDefinitions;
  TFieldDefinition FRecordIDField;
  TFieldDefinition FRecordHashField;
};

}  // namespace norvik
