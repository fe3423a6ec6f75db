// Upgrading tables of older format versions (table_upgrade.h).

#include "engine/cursor/table_upgrade.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/old_table_format.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/cursor/remote_cursor_peer.h"
#include "engine/cursor/work_directory.h"
#include "engine/library/ansi_text.h"
#include "engine/library/ascii_text.h"
#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/date_format.h"
#include "engine/library/date_time.h"
#include "engine/library/format_conversion.h"
#include "engine/library/native_types.h"
#include "engine/library/number_rounding.h"
#include "engine/library/number_text.h"
#include "engine/library/os_info.h"
#include "engine/library/path_helpers.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

// Brings a table in an older file format up to the current one by reading its files whole,
// building a new table from them and putting that table in the old one's place. Run drives the
// work: TOldFile loads the bytes into a TOldTable, TUpgrade checks them, and UpgradeStructure and
// UpgradeIndexes turn the old definitions into a TTableStructure. UpgradeRecord then appends the
// live records one at a time through a second cursor on the new table. The checks must come before
// the conversion, because later steps compute offsets from the counts and sizes they have
// accepted. The old table's files are not replaced until the new table has been filled and closed.
constexpr char kVersion[] = "4.00";
// Compared with the version byte of the data file, while kVersion is just the text for the log.
constexpr uint8_t kCurrentVersion = 6;
// This and the next are the BLOB subtypes that, besides 0, pass through the upgrade unchanged;
// UpgradeStructure turns others into 0.
constexpr uint8_t kMemoSubType = 22;
constexpr uint8_t kGraphicSubType = 26;

// The process-wide format settings of a locale for the scope's lifetime, under the engine's
// locale-settings lock; the settings in force before come back at the end.
class TLocaleSettingsScope {
 public:
  // The lock is taken before the settings in force are saved, so no other holder of the lock can
  // change them between the save and the restore in the destructor.
  explicit TLocaleSettingsScope(int32_t localeID) : FEngine(DataEngine()) {
    TLocaleSettings settings;
    FEngine.GetDefaultLocaleSettings(localeID, settings);
    FEngine.LockLocaleSettings();
    FEngine.GetLocaleSettings(FSaved);
    FEngine.SetLocaleSettings(settings);
  }
  ~TLocaleSettingsScope() {
    // Restored while the lock is still held: unlocking first would let another holder of the lock
    // meet the old table's locale, or have its own settings overwritten.
    FEngine.SetLocaleSettings(FSaved);
    FEngine.UnlockLocaleSettings();
  }
  // A copy would restore the settings and release the lock a second time.
  TLocaleSettingsScope(const TLocaleSettingsScope&) = delete;
  TLocaleSettingsScope& operator=(const TLocaleSettingsScope&) = delete;

 private:
  TDataEngine& FEngine;
  TLocaleSettings FSaved;
};

// Current date and time as text for the start and end lines in the log, in the format settings in
// force at the call.
std::string Now() {
  return FormatDateTime("ddddd tt", DateTimeToTimeStamp(CurrentDateTime()),
                        *CurrentFormatSettings());
}

// One old file of the table, read whole; errors name the table.
class TOldFile final : public TEngineFile {
 public:
  TOldFile(std::string tableName, std::string fileName, bool inMemory)
      : FTableName(std::move(tableName)) {
    FFileName = std::move(fileName);
    FInMemory = inMemory;
    FExclusive = true;
  }
  // Overrides the file's own name with the table's name.
  std::string GetProperFileName() const override { return FTableName; }

  // Opens the file, copies its contents into memory and closes it again, so that later steps work
  // on the bytes alone. An empty file gives an empty vector without a read; the callers compare
  // the size with the header they expect.
  std::vector<uint8_t> ReadAll() {
    OpenFile();
    const int64_t size = GetSize();
    // A size beyond 2^31 bytes is refused before memory is reserved for it.
    if (size > int64_t{1} << 31) RaiseError(NORVIK_BADSIGNATURE, {.TableName = FTableName});
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    Seek(0, 0);
    if (size > 0) Read(bytes.data(), static_cast<int32_t>(size));
    CloseFile();
    return bytes;
  }

 private:
  std::string FTableName;
};

// The old table as read: its header, fields, indexes and files.
struct TOldTable {
  // Decoded by Run, which also reads LastRecordID and the locale IDs from it after the records are
  // converted or while the definitions are.
  TOldDataHeader Header;
  // In the order of the old definitions. The index here plus 1 is the new field's position,
  // whatever number the old definition carries.
  std::vector<TOldFieldDefinition> Fields;
  std::vector<uint8_t> Data;
  // Byte offset in Data of record slot 1, just after the header and the field definitions.
  int64_t FirstRecord = 0;
  // Record slots in Data, free ones included, so the number of records written can be lower.
  int32_t Records = 0;
  // False when the table has no index file; Index is then left at its defaults and no index
  // definitions are converted.
  bool HasIndex = false;
  TOldIndexHeader Index;
  // Version 5 with a text-index parameter chain.
  std::optional<TOldTextIndexParams> TextParams;
  // Stays empty when the header counts no BLOB fields, since the BLOB file is then not read.
  std::vector<uint8_t> Blob;
  // Whole blocks in Blob, and so the highest block number a chain may use; 0 when no BLOB file was
  // read.
  int32_t Blocks = 0;
};

}  // namespace

// --- Expression texts --------------------------------------------------------------------------

std::string TTableUpgrade::ConvertExpressionToAnsi(const std::string& exprStr, uint16_t fieldType) {
  // An empty text means there is no expression, and must return here: the float and BCD case would
  // otherwise try to read it as a number.
  if (exprStr.empty()) return exprStr;
  // These are the process-wide settings, so during an upgrade the caller must hold the old table's
  // locale in a TLocaleSettingsScope for the texts to be read correctly.
  const TFormatSettingsRef settings = CurrentFormatSettings();
  const auto is = [&](std::string_view word) { return AsciiEqualsIgnoreCase(exprStr, word); };
  int32_t day = 0;
  int32_t msecs = 0;
  switch (fieldType) {
    case TYPE_DATE:
      if (is("DATE")) return "CURRENT_DATE";
      // A text that is neither the keyword nor a readable date is returned unchanged, not refused.
      // Times and timestamps are treated the same way; only float and BCD texts raise an error.
      if (TryStrToDate(exprStr, *settings, day)) return AnsiDayToStr(day);
      return exprStr;
    case TYPE_TIME:
      if (is("TIME")) return "CURRENT_TIME";
      if (TryStrToTime(exprStr, *settings, msecs)) return AnsiTimeOfDayToStr(msecs, true);
      return exprStr;
    case TYPE_TIMESTAMP: {
      if (is("NOW")) return "CURRENT_TIMESTAMP";
      if (is("DATE")) return "CURRENT_DATE";
      if (is("TIME")) return "CURRENT_TIME";
      TTimeStamp stamp;
      // The first reading that succeeds decides the form: a full date and time is tried first,
      // then a date alone, then a time alone. Trying the parts first could settle for less than
      // the text holds.
      if (TryStrToDateTime(exprStr, *settings, stamp)) return AnsiTimeStampToStr(stamp, true);
      if (TryStrToDate(exprStr, *settings, day)) return AnsiDayToStr(day);
      if (TryStrToTime(exprStr, *settings, msecs)) return AnsiTimeOfDayToStr(msecs, true);
      return exprStr;
    }
    case TYPE_FLOAT:
    case TYPE_BCD: {
      double value = 0;
      // The number is read with the locale's decimal separator. Where that is a comma, "2,5" reads
      // as 2.5 and is then written in the fixed form.
      if (!TryFormatStrToFloat(exprStr, settings->DecimalSeparator, value)) {
        ConvertErrorFmt(INVALID_FLOAT_TEXT, {exprStr});
      }
      if (fieldType == TYPE_FLOAT) return AnsiFloatToStr(value);
      TCurrency currency = 0;
      // A BCD text goes through a currency value, so a number that reads as a float but does not
      // convert to currency raises the same error as an unreadable one.
      if (!TryFloatToCurr(value, currency)) ConvertErrorFmt(INVALID_FLOAT_TEXT, {exprStr});
      return AnsiCurrToStr(currency);
    }
    default:
      return exprStr;
  }
}

// --- Reading the old table ---------------------------------------------------------------------

namespace {

// Validates a TOldTable in place and reads BLOB values from it. CheckData fills in Fields,
// FirstRecord and Records, and CheckBlob fills in Blocks, which ReadChain uses as its bound, so
// both run before records are converted. The class keeps references, so the cursor and the old
// table must outlive it.
class TUpgrade {
 public:
  TUpgrade(TDataCursor& cursor, TOldTable& old) : FCursor(cursor), FOld(old) {}

  [[noreturn]] void Corrupt() const { FCursor.RaiseCursorError(NORVIK_BADSIGNATURE); }

  // The data file's header, fields and records area, checked against the file's size.
  void CheckData() {
    const std::vector<uint8_t>& data = FOld.Data;
    TOldDataHeader& h = FOld.Header;
    const uint8_t version = h.VersionNum;
    // Worked out in 64 bits, as is the records area below, so large counts from the header cannot
    // wrap round and slip past the size checks.
    const int64_t fieldsSize = int64_t{h.FieldCount} * OldFieldDefinitionSize(version);
    FOld.FirstRecord = OLD_DATA_HEADER_SIZE + fieldsSize;
    // A record must at least hold its own header, and NextEndingRecord must be 1 or more because
    // the record count is one less than it.
    if (h.FieldCount == 0 || h.RecordLength < OLD_RECORD_HEADER_SIZE || h.NextEndingRecord < 1 ||
        FOld.FirstRecord > static_cast<int64_t>(data.size())) {
      Corrupt();
    }
    // NextEndingRecord is one past the last slot: 1 means an empty table, 11 means 10 slots.
    const int64_t records = int64_t{h.NextEndingRecord} - 1;
    if (FOld.FirstRecord + records * h.RecordLength > static_cast<int64_t>(data.size())) Corrupt();
    FOld.Records = static_cast<int32_t>(records);
    // Reading the definitions needs no further bounds check, as FirstRecord, the end of their
    // area, was found to lie within the data.
    for (int32_t n = 0; n < h.FieldCount; ++n) {
      FOld.Fields.push_back(DecodeOldFieldDefinition(
          data.data() + OLD_DATA_HEADER_SIZE + int64_t{n} * OldFieldDefinitionSize(version),
          version));
    }
  }

  // The BLOB file against its block size, which the new table takes rounded up to 8 bytes: no
  // larger than a block of this version can be.
  void CheckBlob(int32_t blockSize) {
    // The lower limit on the block size also keeps the division below from dividing by zero.
    if (FOld.Blob.size() < OLD_BLOB_HEADER_SIZE || blockSize < OLD_BLOCK_HEADER_SIZE ||
        blockSize > MAX_BLOCK_SIZE) {
      Corrupt();
    }
    // A partial block at the end is not counted: 1000 bytes after the header in blocks of 300 give
    // 3 blocks, and a link to block 4 is then refused.
    FOld.Blocks = static_cast<int32_t>((FOld.Blob.size() - OLD_BLOB_HEADER_SIZE) / blockSize);
  }

  // A BLOB's whole value from its old chain.
  std::vector<uint8_t> ReadChain(int32_t pointer) const {
    const uint8_t version = FOld.Header.VersionNum;
    const int32_t blockSize = FOld.Header.BlobBlockSize;
    // A header that counts no BLOB fields leaves its block size unchecked (CheckBlob): a BLOB
    // value in a record of such a table has nowhere to come from.
    if (blockSize < OLD_BLOCK_HEADER_SIZE || blockSize > MAX_BLOCK_SIZE) {
      FCursor.RaiseCursorError(NORVIK_MEMOCORRUPT);
    }
    const int32_t capacity = blockSize - OLD_BLOCK_HEADER_SIZE;
    std::vector<uint8_t> value;
    // Block numbers count from 1, hence the extra element. Marking the blocks already visited ends
    // a chain that links back to itself, which could otherwise run on through blocks of length 0.
    std::vector<bool> met(static_cast<size_t>(FOld.Blocks) + 1, false);
    int32_t block = OldBlobBlockNumber(pointer, version, blockSize);
    int32_t total = -1;
    while (block != 0) {
      if (block < 1 || block > FOld.Blocks || met[static_cast<size_t>(block)]) {
        FCursor.RaiseCursorError(NORVIK_MEMOCORRUPT);
      }
      met[static_cast<size_t>(block)] = true;
      const uint8_t* p = FOld.Blob.data() + OLD_BLOB_HEADER_SIZE + int64_t{block - 1} * blockSize;
      // The total length is taken from the first block alone; the fields of later blocks at this
      // place are not looked at.
      if (total < 0) {
        total = GetInt32(p + 14);
        if (total < 0) FCursor.RaiseCursorError(NORVIK_MEMOCORRUPT);
      }
      const int32_t length = GetUInt16(p + 8);
      // The first test keeps the copy inside the block, the second stops a chain as soon as it
      // holds more than its stated total. With a total of 500 and 400 bytes gathered, a block of
      // 150 is an error.
      if (length > capacity || static_cast<int64_t>(value.size()) + length > total) {
        FCursor.RaiseCursorError(NORVIK_MEMOCORRUPT);
      }
      value.insert(value.end(), p + OLD_BLOCK_HEADER_SIZE, p + OLD_BLOCK_HEADER_SIZE + length);
      block = OldBlobBlockNumber(GetInt32(p + 4), version, blockSize);
    }
    // Catches a chain that ends too early. The total is still -1 when no block was read, and
    // counts as 0 here.
    if (static_cast<int32_t>(value.size()) != std::max(total, 0)) {
      FCursor.RaiseCursorError(NORVIK_MEMOCORRUPT);
    }
    return value;
  }

 private:
  TDataCursor& FCursor;
  TOldTable& FOld;
};

bool IsAutoInc(uint8_t type, uint8_t subType) {
  return type == TYPE_INT32 && subType == SUBTYPE_AUTOINC;
}

}  // namespace

namespace {

// Builds the table settings and field definitions; UpgradeIndexes adds the indexes afterwards. Run
// calls it under the old table's locale settings, which ConvertExpressionToAnsi reads.
TTableStructure UpgradeStructure(TDataCursor& cursor, const TOldDataHeader& header,
                                 const std::vector<TOldFieldDefinition>& fields) {
  const uint8_t version = header.VersionNum;
  TTableStructure structure;
  structure.NewLocaleID = static_cast<int32_t>(OSLocaleID(header.LanguageID, header.SortID));
  structure.NewUserMajorVersion = header.UserMajorVersion;
  structure.NewUserMinorVersion = header.UserMinorVersion;
  structure.NewDescription = header.Description.substr(0, 100);
  structure.NewIndexPageSize = 4096;
  // Rounds up to a multiple of 8: 500 becomes (500 + 7) / 8 * 8 = 504, while 512 stays 512.
  // Without BLOB fields the old block size was not checked, so the default is used instead.
  structure.NewBlobBlockSize =
      header.BlobFieldCount > 0 ? (header.BlobBlockSize + 7) / 8 * 8 : DEFAULT_BLOCK_SIZE;
  const std::string name = cursor.GetProperTableName();
  TCursorProgress progress(cursor, "Upgrading field definitions for " + name);
  for (size_t n = 0; n < fields.size(); ++n) {
    const TOldFieldDefinition& o = fields[n];
    TFieldDefinition f;
    // Numbered by position, not by the old number; UpgradeIndexes translates the key fields to
    // match.
    f.FieldNum = static_cast<uint16_t>(n + 1);
    f.FieldName = o.FieldName.substr(0, 60);
    f.Description = o.Description.substr(0, 100);
    f.DataType = o.DataType;
    f.SubType = o.SubType;
    f.Length = o.Length;
    f.Decimals = o.Decimals;
    f.Required = o.Required;
    // Taken from the old definition from version 4 on; earlier versions get 0.
    f.CharCase = version >= 4 ? o.CharCase : 0;
    if (f.DataType == TYPE_BLOB && f.SubType != 0 && f.SubType != kMemoSubType &&
        f.SubType != kGraphicSubType) {
      f.SubType = 0;
    }
    f.Minimum = o.Minimum;
    f.Maximum = o.Maximum;
    f.Default = o.Default;
    // Version 5 texts are taken over as they stand. Those of earlier versions are converted, and
    // cut to 100 characters after the conversion, since the new form can differ in length.
    if (version <= 4) {
      f.Minimum = cursor.ConvertExpressionToAnsi(f.Minimum, f.DataType).substr(0, 100);
      f.Maximum = cursor.ConvertExpressionToAnsi(f.Maximum, f.DataType).substr(0, 100);
      f.Default = cursor.ConvertExpressionToAnsi(f.Default, f.DataType).substr(0, 100);
    }
    // These names belong to the engine's own fields, so a user field can't keep them. The
    // comparison ignores case, and the change is logged because queries or programs that use the
    // old name must follow it.
    if (AsciiEqualsIgnoreCase(f.FieldName, RECORDID_FIELD_NAME) ||
        AsciiEqualsIgnoreCase(f.FieldName, RECORDHASH_FIELD_NAME)) {
      const std::string renamed = ("_" + o.FieldName).substr(0, 60);
      cursor.DoLog("Field name '" + o.FieldName + "'" +
                   " is a reserved field name and has been changed to " + "'" + renamed + "'");
      f.FieldName = renamed;
    }
    // Run after the type, subtype and length are final.
    UpdateFieldSize(f);
    UpdateFieldDecimals(f);
    structure.FieldDefinitions.push_back(std::move(f));
    progress.Update(static_cast<int64_t>(n + 1), static_cast<int64_t>(fields.size()));
  }
  progress.Finish();
  return structure;
}

// Converts the primary, secondary and full-text index definitions into the slots of the structure.
// The field list must be the one UpgradeStructure was given, as the position in it is the new
// field number.
void UpgradeIndexes(TDataCursor& cursor, const TOldIndexHeader& index, uint8_t version,
                    const std::vector<TOldFieldDefinition>& fields, TTableStructure& structure) {
  // Old key fields name fields by their old numbers; the new fields are numbered by position.
  const auto newNumber = [&](uint16_t oldNumber) -> uint16_t {
    for (size_t n = 0; n < fields.size(); ++n) {
      if (fields[n].FieldNum == oldNumber) return static_cast<uint16_t>(n + 1);
    }
    // No such field: the structure checks refuse the index.
    return oldNumber == 0 ? uint16_t{65533} : oldNumber;
  };
  const auto convert = [&](const TOldIndexDefinition& o) {
    TIndexDefinition d;
    d.IndexName = o.IndexName.substr(0, 60);
    d.KeyDescending = o.KeyDescending;
    d.KeyCaseInsensitive = o.KeyCaseInsensitive;
    d.KeyUnique = o.KeyUnique;
    // Limits a stored value above icFull to icFull, so the cast can't give a value beyond the last
    // one allowed here.
    d.KeyCompressionType =
        static_cast<TIndexCompression>(std::min<uint8_t>(o.KeyCompressionType, icFull));
    // The stored count is limited to the number of key fields an old definition has room for, so
    // the loop stays inside its array.
    const int32_t count = std::min<int32_t>(o.KeyFieldCount, OLD_KEY_FIELDS);
    for (int32_t k = 0; k < count; ++k) {
      d.KeyFields[k] = newNumber(o.KeyFields[k]);
      // The old definition has one direction for the whole index, while the new one also has one
      // for each key field, so it is repeated for them.
      d.KeyDescendingFields[k] = o.KeyDescending;
    }
    return d;
  };
  const std::string name = cursor.GetProperTableName();
  // Leaves out the primary slot and the full-text slot: the secondary indexes lie between the two.
  const int32_t count = std::min<int32_t>(index.IndexCount, INDEX_SLOT_COUNT - 2);
  TCursorProgress progress(cursor, "Upgrading index definitions for " + name);
  // Without key fields slot 0 is the automatic primary index on the record ID.
  if (!(version >= 3 && index.NoPrimaryIndex) && index.Definitions[0].KeyFieldCount > 0) {
    structure.IndexDefinitions[0] = convert(index.Definitions[0]);
  }
  for (int32_t slot = 1; slot <= count; ++slot) {
    structure.IndexDefinitions[slot] = convert(index.Definitions[slot]);
    progress.Update(slot, count);
  }
  progress.Finish();
  structure.NumberOfIndexes = count;
  // Full-text fields are carried over from the last old version only, and only their field
  // numbers: the other settings of that slot keep their defaults.
  if (version == OLD_LAST_VERSION) {
    const TOldIndexDefinition& text = index.Definitions[OLD_TEXT_INDEX_POS];
    const int32_t textFields = std::min<int32_t>(text.KeyFieldCount, OLD_KEY_FIELDS);
    for (int32_t k = 0; k < textFields; ++k) {
      structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[k] = newNumber(text.KeyFields[k]);
    }
  }
}

// Converts one record slot and appends it to the new table; returns true when a record was
// written, which is what Run counts. A free slot and a record refused for a duplicate key both
// give false, and other errors go up to Run and end the upgrade.
bool UpgradeRecord(TDataCursor& cursor, const TUpgrade& reader, const TOldTable& old,
                   int32_t recordNum, const uint8_t* record, TDataCursor& newCursor) {
  // Free slots are left behind: their records were deleted.
  if (record[0] != 0) return false;
  const uint8_t version = old.Header.VersionNum;
  const int32_t recordLength = old.Header.RecordLength;
  std::vector<uint8_t> image(newCursor.FRecordSize);
  // The image starts as a cleared record, so a field skipped below keeps the state ClearRecord
  // gave it.
  newCursor.ClearRecord(image.data());
  // The old record ID is put in the image here, and Run suppresses the assigning of new IDs on
  // this cursor, so the record keeps its identity.
  TDataCursor::PutRecordID(image.data(), GetInt32(record + 5));
  TSystemBlobsScope newBlobs(newCursor);
  for (size_t n = 0; n < old.Fields.size(); ++n) {
    const TOldFieldDefinition& o = old.Fields[n];
    const auto position = static_cast<uint16_t>(n + 1);
    const TFieldDefinition& f = newCursor.GetFieldDefinitionByPos(position);
    const uint8_t* from = record + o.Offset;
    // Field offsets come from the old file, so each branch calls this before it reads from the
    // record. The field must start after the record header and end within the record: with a
    // record length of 100, a field of 9 bytes may start at 91 but not at 92.
    const auto fits = [&](int32_t bytes) {
      if (o.Offset < OLD_RECORD_HEADER_SIZE || o.Offset + bytes > recordLength) {
        cursor.RaiseCursorError(NORVIK_BADSIGNATURE);
      }
    };
    uint8_t* to = image.data() + f.Offset;
    if (f.DataType == TYPE_BLOB) {
      // One byte that says whether there is a value, then the 4-byte pointer to the chain.
      fits(1 + 4);
      // Without a value the pointer is not followed and no BLOB is made.
      if (from[0] != 1) continue;
      const std::vector<uint8_t> value = reader.ReadChain(GetInt32(from + 1));
      int32_t size = 0;
      newCursor.OpenBlob(position, image.data(), BLOB_OPENREADWRITE, false, true, size);
      // An empty value is opened as a BLOB but has nothing to write.
      if (!value.empty()) {
        newCursor.PutBlob(position, image.data(), 0, value.data(),
                          static_cast<int32_t>(value.size()), false);
      }
    } else if (f.DataType == TYPE_BCD && version < OLD_LAST_VERSION) {
      fits(1 + 8);
      to[0] = from[0];
      if (from[0] != 1) continue;
      // Up to version 2 the number of decimals comes from the definition's Decimals, after that
      // from DataDecimals.
      const uint8_t decimals = version <= 2 ? o.Decimals : o.DataDecimals;
      StoreBCD(CurrToTBCD(CompToCurr(static_cast<int64_t>(GetUInt64(from + 1))), decimals), to + 1);
    } else if (IsAutoInc(f.DataType, f.SubType)) {
      fits(1 + f.DataSize);
      // Set whatever the old flag says, so the new record holds the stored number as a value.
      to[0] = 1;
      std::memcpy(to + 1, from + 1, f.DataSize);
    } else {
      // Checked with the size of the new definition, as that is the number of bytes copied.
      fits(1 + f.DataSize);
      std::memcpy(to, from, f.DataSize + 1u);
    }
  }
  try {
    newCursor.AppendRecord(image.data(), false, {.SkipAutoInc = true});
  } catch (const ENORVIKEngineError& e) {
    // A duplicate key costs this one record, not the whole upgrade. The record number and ID are
    // logged so that it can be found again in the upgrade copy.
    if (e.ErrorCode() != NORVIK_KEYVIOL) throw;
    // The upgrade copy keeps the record; the new table can't.
    cursor.DoLog("Error rebuilding index keys for physical record # " + std::to_string(recordNum) +
                 " (logical record ID of " + std::to_string(GetInt32(record + 5)) + "), " +
                 "error fixed but physical record deleted");
    // Clears away what the refused append had begun, so that the cursor can take the next record.
    newCursor.UndoFailedWrite();
    return false;
  }
  return true;
}

}  // namespace

// --- The upgrade ---------------------------------------------------------------------------------

void TTableUpgrade::Run() {
  const bool sendProgress = FOptions.SendProgress;
  const bool sendLog = FOptions.SendLog;
  // The conditions on the cursor are checked before anything else, for a remote cursor too, which
  // then hands the whole job to its peer.
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  if (FCursor.GetIsRemote()) return FCursor.Remote().UpgradeTable(sendProgress, sendLog);
  const TDataEngine& engine = DataEngine();
  const std::string name = FCursor.GetProperTableName();
  const std::string root = FCursor.FDataDirectory->GetDirectory() + FCursor.FTableName;
  const bool inMemory = FCursor.FDataDirectory->GetInMemory();
  TOldTable old;
  old.Data = TOldFile(name, root + engine.FDataExtension, inMemory).ReadAll();
  // The version byte is at offset 8, so 9 bytes are the least that can be judged.
  if (old.Data.size() < 9) FCursor.RaiseCursorError(NORVIK_BADSIGNATURE);
  const uint8_t version = old.Data[8];
  // A current or newer table is turned away on the version byte alone, before its header is
  // decoded in a layout that does not apply to it.
  if (version == kCurrentVersion) {
    FCursor.DoLog(name + " is already at the highest " + "table version of " + kVersion +
                  ", upgrade aborted");
    return;
  }
  if (version > kCurrentVersion) {
    FCursor.DoLog(name + " is already at a higher " +
                  "table version then the current engine version" + ", upgrade aborted");
    return;
  }
  if (old.Data.size() < OLD_DATA_HEADER_SIZE) FCursor.RaiseCursorError(NORVIK_BADSIGNATURE);
  FCursor.DoLog("Upgrade of table " + name + " to version " + kVersion + " started at " + Now());
  old.Header = DecodeOldDataHeader(old.Data.data());
  // The scrambling keys of older engines are not known to this one.
  if (old.Header.Encrypted) FCursor.RaiseCursorError(NORVIK_NOTSUFFTABLERIGHTS);
  TUpgrade reader(FCursor, old);
  reader.CheckData();
  TOldFile indexFile(name, root + engine.FIndexExtension, inMemory);
  // A missing index file is not an error: the table is then built with the automatic primary index
  // alone.
  if (indexFile.Exists()) {
    std::vector<uint8_t> bytes = indexFile.ReadAll();
    if (static_cast<int64_t>(bytes.size()) < OldIndexHeaderSize(version)) {
      FCursor.RaiseCursorError(NORVIK_BADSIGNATURE);
    }
    old.Index = DecodeOldIndexHeader(bytes.data(), version);
    old.HasIndex = true;
    // A root page of 0 means that there is no parameter chain, and the new table then takes the
    // engine's default full-text parameters.
    const int32_t textRoot = old.Index.Definitions[OLD_TEXT_INDEX_POS].DataRootPage;
    if (version == OLD_LAST_VERSION && textRoot != 0) {
      old.TextParams.emplace();
      if (!DecodeOldTextIndexParams(bytes, textRoot, *old.TextParams)) {
        FCursor.RaiseCursorError(NORVIK_INDEXCORRUPT);
      }
    }
  }
  TOldFile blobFile(name, root + engine.FBlobExtension, inMemory);
  const bool hasBlobs = old.Header.BlobFieldCount > 0;
  if (hasBlobs) {
    old.Blob = blobFile.ReadAll();
    reader.CheckBlob(old.Header.BlobBlockSize);
  }

  // Declared outside the block so that it outlives the locale scope. The process-wide settings are
  // changed just while the field definitions are converted, not during the long copying of
  // records.
  TTableStructure structure;
  {
    // Locale texts of the old definitions read as the table's locale wrote them.
    TLocaleSettingsScope localeSettings(
        static_cast<int32_t>(OSLocaleID(old.Header.LanguageID, old.Header.SortID)));
    structure = UpgradeStructure(FCursor, old.Header, old.Fields);
  }
  if (old.HasIndex) UpgradeIndexes(FCursor, old.Index, version, old.Fields, structure);
  if (old.TextParams) {
    TLocaleStringList stopWords(structure.NewLocaleID);
    for (const std::string& word : old.TextParams->StopWords) stopWords.Add(word);
    structure.NewTextIndexStopWords = std::move(stopWords);
    structure.NewTextIndexSpaceChars = old.TextParams->SpaceChars;
    structure.NewTextIndexIncludeChars = old.TextParams->IncludeChars;
  }

  TWorkDirectory work(*FCursor.FDataDirectory, false);
  std::string newTableName;
  try {
    newTableName =
        StripFilePathAndExtension(work.Get().GetTempDataTableName(), engine.FDataExtension);
    {
      // The cursor lives in its own block so that it is closed and gone before the new table's
      // files are moved into place.
      TDataCursor newCursor(&work.Get());
      newCursor.SetTableName(newTableName);
      // Errors raised while the new table is filled name the table being upgraded, not the
      // temporary one.
      newCursor.SetErrorTableName(name);
      newCursor.FExclusive = true;
      newCursor.CreateTable(structure, true, false);
      FCursor.DoLog("Field definitions of " + name + " upgraded to " + "latest table version " +
                    kVersion);
      if (old.HasIndex) {
        FCursor.DoLog("Index definitions of " + name + " upgraded to " + "latest table version " +
                      kVersion);
      }
      newCursor.OpenCursor();
      TCloseCursorScope closeNew(newCursor);
      // Creation takes an empty character set for the default one; the old table's own sets
      // stand as they are, empty or not.
      if (old.TextParams) {
        newCursor.SetTextIndexParams(&*structure.NewTextIndexStopWords,
                                     structure.NewTextIndexSpaceChars,
                                     structure.NewTextIndexIncludeChars);
      }
      // Set before the first append: the records bring their own IDs, and the copying must not
      // fire the table's triggers as if users were inserting data.
      newCursor.FSuppressRecordIDs = true;
      newCursor.FSuppressTriggers = true;
      newCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
      int32_t written = 0;
      {
        TBulkWriteScope bulk(work.Get(), newTableName);
        TCursorProgress progress(FCursor, "Upgrading records for " + name);
        for (int32_t n = 1; n <= old.Records; ++n) {
          // Slots count from 1: with records of 100 bytes, slot 3 starts 200 bytes after
          // FirstRecord.
          const uint8_t* record =
              old.Data.data() + old.FirstRecord + int64_t{n - 1} * old.Header.RecordLength;
          if (UpgradeRecord(FCursor, reader, old, n, record, newCursor)) {
            ++written;
            bulk.Written();
          }
          // Counts free and refused slots too, so the progress reaches its total.
          progress.Update(n, old.Records);
        }
        progress.Finish();
        // Reached once the loop has run to its end; an exception on the way leaves the scope
        // without a commit.
        bulk.Commit();
      }
      // The higher of the two values is kept. If the last records were deleted, with 40 the
      // highest ID copied and 50 the old last ID, new records go on after 50 and do not reuse the
      // ID of a deleted one.
      newCursor.SetLastRecordID(std::max(newCursor.GetLastRecordID(), old.Header.LastRecordID));
      newCursor.SetLastAutoIncID(std::max(newCursor.GetLastAutoIncID(), old.Header.LastRecordID));
      newCursor.CloseCursor(true);
      FCursor.DoLog(std::to_string(written) + " records of " + name + " upgraded to " +
                    "latest table version " + kVersion);
      if (hasBlobs) {
        FCursor.DoLog(std::to_string(old.Blocks) + " BLOB blocks of " + name + " upgraded to " +
                      "latest table version " + kVersion);
      }
    }
    // The old files are kept as the upgrade copies before the new table takes their place.
    if (!inMemory) {
      const auto keep = [&](const std::string& extension, const std::string& copyExtension) {
        TOldFile file(name, root + extension, false);
        file.OpenFile();
        file.CopyToFile(root + copyExtension, 0, 0, nullptr);
        file.CloseFile();
      };
      keep(engine.FDataExtension, engine.FDataUpgradeExtension);
      // The same conditions that decided whether the file was read decide whether it is copied, so
      // no copy is attempted of a file that was not used.
      if (old.HasIndex) keep(engine.FIndexExtension, engine.FIndexUpgradeExtension);
      if (hasBlobs) keep(engine.FBlobExtension, engine.FBlobUpgradeExtension);
    }
    FCursor.ReplaceWithRebuiltTable(work.Get(), newTableName, false);
  } catch (...) {
    // Covers failures from naming the temporary table to replacing the old one, and then passes
    // the error on. The name is still empty if the naming itself failed.
    FCursor.DiscardFailedRebuild(work.Get(), newTableName);
    throw;
  }
  // The repair's close clears the callbacks that the upgrade goes on logging through.
  const auto logCallback = FCursor.FLogCallback;
  const auto progressCallback = FCursor.FSteppedProgressCallback;
  FCursor.RepairTable(false, true, sendProgress, sendLog, false, false);
  FCursor.FLogCallback = logCallback;
  FCursor.FSteppedProgressCallback = progressCallback;
  FCursor.DoLog("Upgrade of table " + name + " to version " + kVersion + " completed at " + Now());
  // The callbacks are released once the last message is out, so the cursor does not hold on to
  // them after the job.
  FCursor.FLogCallback = {};
  FCursor.FSteppedProgressCallback = {};
}

}  // namespace norvik
