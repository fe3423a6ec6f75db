// Header check and repair of the data file: the field definitions against each other and the
// record layout, and the record counters against the file's size.
#include <string>

#include "engine/library/char_classes.h"
#include "engine/library/locale_collation.h"
#include "engine/library/memory_buffer.h"
#include "engine/library/native_types.h"
#include "engine/storage/buffered_file_owner.h"
#include "engine/storage/data_file.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_file_checks.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

// Only these types carry a Length of their own; for the others both the check and the repair
// require it to be 0.
bool HasLength(uint8_t dataType) {
  return dataType == TYPE_ZSTRING || dataType == TYPE_BYTES || dataType == TYPE_VARBYTES;
}

// The limit depends on the subtype: a length of 300 is too long for a Unicode field but valid
// otherwise.
uint16_t MaximumLength(const TFieldDefinition& d) {
  return d.SubType == SUBTYPE_UNICODE ? 256 : 512;
}

}  // namespace

// Accepts a header only if the definitions, laid out again from the first field, give exactly the
// stored offsets and record length, and the counters agree with the file's size. It stops at the
// first mismatch, where RepairHeader goes on and logs each one.
void TDataFile::CheckHeader() {
  if (FHeader.LocaleID != 0 && !OSValidLocale(FHeader.LocaleID)) {
    RaiseError(NORVIK_CANNOTLOADLDDRV, Names());
  }
  int offset = RECORD_HEADER_SIZE;
  const int count = static_cast<int>(FFieldDefinitions.size());
  for (int p = 1; p <= count; ++p) {
    TFieldDefinition& d = *FFieldDefinitions[p - 1];
    UpdateFieldSize(d);
    UpdateFieldDecimals(d);
    if (d.FieldName.empty() || !IsAlpha(d.FieldName[0]) ||
        d.FieldName.size() > MAX_FIELDNAME_SIZE) {
      HeaderCorrupt();
    }
    // Runs over all the other fields, not just the later ones: only the other field's name is
    // trimmed, so comparing a with b is not the same test as comparing b with a.
    for (int other = 1; other <= count; ++other) {
      if (other == p) continue;
      const TFieldDefinition& o = *FFieldDefinitions[other - 1];
      if (o.FieldNum == d.FieldNum || SameFieldName(TrimBlanks(o.FieldName), d.FieldName)) {
        HeaderCorrupt();
      }
    }
    if (d.DataType == TYPE_UNKNOWN) HeaderCorrupt();
    if (HasLength(d.DataType) ? d.Length > MaximumLength(d) : d.Length != 0) HeaderCorrupt();
    if (!VerifyBasicExpression(d.Default, d.DataType) ||
        !VerifyBasicExpression(d.Minimum, d.DataType) ||
        !VerifyBasicExpression(d.Maximum, d.DataType)) {
      HeaderCorrupt();
    }
    if (d.Decimals != 0 && d.DataType != TYPE_BCD) HeaderCorrupt();
    // Fields must follow each other without gaps, each taking one byte more than its DataSize. If
    // the first has a DataSize of 4, the second must start at RECORD_HEADER_SIZE + 5.
    if (d.Offset != offset) HeaderCorrupt();
    offset += d.DataSize + 1;
    if (d.FieldNum != p) HeaderCorrupt();
  }
  // Must come before the size checks, which divide by RecordLength.
  if (FHeader.RecordLength != BlockOffset(offset, CRYPTO_BLOCK_SIZE)) HeaderCorrupt();
  const int64_t body = AskSize() - GetHeaderSize();
  if (body > 0 && body % FHeader.RecordLength != 0) HeaderCorrupt();
  const int64_t records = body / FHeader.RecordLength;
  // NextEndingRecord is the number after the last record: 1 for a file without records, 4 for one
  // with three.
  if (FHeader.NextEndingRecord != records + 1) HeaderCorrupt();
  // 0 stands for an empty free chain. Only its head is checked here; the chain is not followed.
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > records) HeaderCorrupt();
}

// Makes the tests of CheckHeader but logs every finding. A repair corrects the copies field by
// field, so later tests see the corrected values, and stores them together at the end, marked
// dirty.
bool TDataFile::RepairHeader(TCacheCursor* cursor, bool verifyOnly) {
  THeaderRepairLog log(cursor, verifyOnly);
  // A verify changes nothing: it works on copies of the definitions.
  std::vector<TFieldDefinition> fields;
  for (const auto& d : FFieldDefinitions) fields.push_back(*d);
  const int count = static_cast<int>(fields.size());
  const bool repair = log.Repairing();
  int offset = RECORD_HEADER_SIZE;
  for (int p = 1; p <= count; ++p) {
    TFieldDefinition& d = fields[p - 1];
    // Taken before any correction, so that messages show the name as stored and the test further
    // down can tell whether it was changed.
    const std::string name = d.FieldName;
    const std::string upper = UpperName(name);
    const std::string number = std::to_string(d.FieldNum);
    UpdateFieldSize(d);
    UpdateFieldDecimals(d);
    if (upper.empty()) {
      log.Fixed("Invalid field name (blank) for field # " + number + " in table header");
      if (repair) d.FieldName = "Repaired_Fld" + number;
    } else {
      if (!IsAlpha(upper[0])) {
        log.Fixed("Invalid field name (first character) for field " + name + " in table header");
        if (repair) {
          // The name "1st" becomes "_1st"; a name already at the maximum loses its last character
          // to the prefix.
          d.FieldName = ("_" + name.substr(0, MAX_FIELDNAME_SIZE)).substr(0, MAX_FIELDNAME_SIZE);
        }
      }
      if (upper.size() > MAX_FIELDNAME_SIZE) {
        log.Fixed("Invalid field name (too long) for field " + name + " in table header");
        // Cuts the corrected name, not the stored one, to keep a "_" just put in front.
        if (repair) d.FieldName = d.FieldName.substr(0, MAX_FIELDNAME_SIZE);
      }
      // When fields 1 and 2 are both called "Name", a repair renames field 1 to "_1Name", and
      // field 2 then finds no match and keeps its name. A verify changes nothing and so logs both.
      for (int other = 1; other <= count; ++other) {
        if (other == p || !SameFieldName(TrimBlanks(fields[other - 1].FieldName), upper)) {
          continue;
        }
        log.Fixed("Invalid field name (duplicate) for field " + name + " in table header");
        // The field number in front makes the name unique; the "_" before it keeps the first
        // character one that a name may start with, so the repaired header passes its check.
        if (repair) {
          d.FieldName =
              ("_" + number + name.substr(0, MAX_FIELDNAME_SIZE)).substr(0, MAX_FIELDNAME_SIZE);
        }
      }
    }
    if (repair && d.FieldName != name) {
      // A corrected name can still clash: the cut may drop what set two names apart, and the field
      // number used in it may itself be a duplicate, as it is put right only further down.
      d.FieldName = UniqueRepairedName(d.FieldName, MAX_FIELDNAME_SIZE, [&](std::string_view n) {
        for (int other = 1; other <= count; ++other) {
          if (other != p && SameFieldName(TrimBlanks(fields[other - 1].FieldName), n)) {
            return true;
          }
        }
        return false;
      });
    }
    if (d.DataType == TYPE_UNKNOWN) {
      log.NotFixed("Invalid field data type (Unknown) for field " + name + " in table header");
    }
    if (HasLength(d.DataType)) {
      const std::string line = "Invalid field length for field " + name + " in table header (";
      if (d.Length > MaximumLength(d)) {
        log.Fixed(line + std::to_string(d.Length) + ")");
        if (repair) {
          d.Length = MaximumLength(d);
          // The offsets below add up DataSize, so it has to follow the shortened length.
          UpdateFieldSize(d);
        }
      }
      if (d.Length == 0) log.NotFixed(line + "0)");
    } else if (d.Length != 0) {
      log.Fixed("Invalid field length for field " + name + " in table header");
      if (repair) d.Length = 0;
    }
    // The entries refer to the strings of the copy, so clearing a value through them changes the
    // definition.
    const struct {
      std::string& Value;
      const char* What;
    } kLimits[] = {{d.Default, "default"}, {d.Minimum, "minimum"}, {d.Maximum, "maximum"}};
    for (const auto& limit : kLimits) {
      if (VerifyBasicExpression(limit.Value, d.DataType)) continue;
      log.Fixed(std::string("Invalid ") + limit.What + " value for field " + name +
                " in table header");
      if (repair) limit.Value.clear();
    }
    if (d.Decimals != 0 && d.DataType != TYPE_BCD) {
      log.Fixed("Invalid field decimals for field " + name + " in table header");
      if (repair) d.Decimals = 0;
    }
    if (d.Offset != offset) {
      // Fields that together outgrow the largest record can't all be given an offset.
      const std::string line = "Invalid field offset for field " + name + " in table header";
      // The bound also protects the cast to 16 bits, where an offset of 70000 would turn into
      // 4464.
      if (offset > MAX_RECORD_SIZE) {
        log.NotFixed(line);
      } else {
        log.Fixed(line);
        if (repair) d.Offset = static_cast<uint16_t>(offset);
      }
    }
    offset += d.DataSize + 1;
    if (d.FieldNum != p) {
      log.Fixed("Invalid field number for field " + name + " in table header");
      if (repair) d.FieldNum = static_cast<uint16_t>(p);
    }
  }
  uint16_t recordLength = FHeader.RecordLength;
  const int64_t laidOutLength = BlockOffset(offset, CRYPTO_BLOCK_SIZE);
  if (recordLength != laidOutLength) {
    const std::string line = "Invalid physical record length in table header";
    if (laidOutLength > MAX_RECORD_SIZE) {
      log.NotFixed(line);
    } else {
      log.Fixed(line);
      if (repair) recordLength = static_cast<uint16_t>(laidOutLength);
    }
  }
  // Counts by the corrected record length, so it has to follow the layout; the tests of both
  // record counters rely on its result.
  const int64_t records =
      RepairWholeBlocks(log, GetHeaderSize(), recordLength,
                        "Physical records not aligned on even record size boundaries");
  int32_t nextEnding = FHeader.NextEndingRecord;
  if (nextEnding != records + 1) {
    log.Fixed("Physical record count not correct");
    if (repair) nextEnding = static_cast<int32_t>(records + 1);
  }
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > records) {
    // Logged without a correction here, because every repair resets the pointer below.
    log.Fixed("Invalid next free record pointer");
  }
  uint16_t blobFields = 0;
  for (const TFieldDefinition& d : fields) blobFields += d.DataType == TYPE_BLOB ? 1 : 0;
  if (blobFields != FHeader.BlobFieldCount) {
    log.Fixed("Invalid BLOB field count in table header");
  }
  if (repair) {
    // Assigns into the existing definition objects, so their addresses stay the same.
    for (int p = 0; p < count; ++p) *FFieldDefinitions[p] = fields[p];
    FHeader.RecordLength = recordLength;
    FHeader.NextEndingRecord = nextEnding;
    FHeader.BlobFieldCount = blobFields;
    FHeader.VersionNum = TABLE_FILE_VERSION;
    // The repair rebuilds the free chain.
    FHeader.NextFreeRecord = 0;
    SetHeaderDirty();
    FFieldsAreDirty = true;
    // Comes last because it judges the values just stored. If the layout could not be mended, the
    // mark stays and record buffers are still refused.
    FLayoutDamaged = !LayoutSound();
  }
  return log.Valid();
}

}  // namespace norvik
