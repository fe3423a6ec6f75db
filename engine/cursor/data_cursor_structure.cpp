// Structure checks: a proposed table structure is checked and completed before a table is
// created or restructured, and a result set's columns before they become a cursor's field list.

#include <algorithm>
#include <string>
#include <unordered_map>

#include "engine/cursor/data_cursor.h"
#include "engine/library/ascii_text.h"
#include "engine/library/char_classes.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/index_key.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// A name trimmed and cut to its longest length.
std::string TrimmedName(const std::string& name, size_t maximum) {
  // Trimming comes before the cut, so leading blanks do not use up the length: 70 letters cut to a
  // field name's maximum leave 60.
  std::string trimmed(TrimControls(name));
  if (trimmed.size() > maximum) trimmed.resize(maximum);
  return trimmed;
}

// How errors name a field: by its name, or by its number when it has none.
std::string FieldErrorName(const TFieldDefinition& field) {
  return field.FieldName.empty() ? std::to_string(field.FieldNum) : field.FieldName;
}

std::string IndexErrorName(int slot, const TIndexDefinition& index) {
  return slot == 0 ? std::string(PRIMARY_INDEX_NAME) : index.IndexName;
}

// The form in which two names compare equal: trimmed, cut and upper-cased.
std::string NameKey(const std::string& name) {
  // Because of the cut, two long names that differ only past MAX_FIELDNAME_SIZE get the same key.
  std::string key = TrimmedName(name, MAX_FIELDNAME_SIZE);
  OSUpperString(0, key);
  return key;
}

bool SameText(std::string_view a, std::string_view b) {
  return SameFieldName(a, b);
}

bool IsStringLikeType(uint8_t dataType) {
  return dataType == TYPE_ZSTRING || dataType == TYPE_BYTES || dataType == TYPE_VARBYTES;
}

// The fields of a list by FieldNum (the first of a number).
using TFieldsByNumber = std::unordered_map<uint16_t, const TFieldDefinition*>;

// The map points into the given vector, which must outlive it and must not be resized meanwhile.
// emplace leaves an existing entry alone, so the first field of a number wins.
TFieldsByNumber FieldsByNumber(const std::vector<TFieldDefinition>& fields) {
  TFieldsByNumber byNumber;
  byNumber.reserve(fields.size());
  for (const TFieldDefinition& field : fields) byNumber.emplace(field.FieldNum, &field);
  return byNumber;
}

const TFieldDefinition* FindField(const TFieldsByNumber& fields, uint16_t fieldNum) {
  const auto found = fields.find(fieldNum);
  return found == fields.end() ? nullptr : found->second;
}

// Bytes of one key field in a key: has-value byte and indexed form.
int32_t KeyFieldWidth(const TFieldDefinition& field) {
  if (field.FieldNum == RECORDID_FIELD_NUM) return RecordIDField().DataSize + 1;
  if (field.FieldNum == RECORDHASH_FIELD_NUM) return RecordHashField().DataSize + 1;
  return GetIndexedSize(field) + 1;
}

// The position a key field number stands for: the pseudo-fields are -1 and -2.
int32_t KeyFieldPosition(uint16_t fieldNum) {
  return IsPseudoField(fieldNum) ? static_cast<int16_t>(fieldNum) : fieldNum;
}

// Callers test IsPseudoField first: a number other than the record ID's is taken here for the
// record hash.
int32_t PseudoFieldWidth(uint16_t fieldNum) {
  return (fieldNum == RECORDID_FIELD_NUM ? RecordIDField() : RecordHashField()).DataSize + 1;
}

}  // namespace

// --- Whole structures ---------------------------------------------------------------------------

void TDataCursor::VerifyStructureInformation(TTableStructure& structure,
                                             bool allowExpressionFields) {
  // The password counts only for an encrypted table and is measured after trimming: a blank one is
  // refused like an empty one, 128 characters pass and 129 do not.
  if (structure.NewEncrypted) {
    const std::string_view password = TrimControls(structure.NewPassword);
    if (password.empty() || password.size() > MAX_PASSWORD_LENGTH) {
      RaiseCursorError(NORVIK_INVALIDPASSWORD);
    }
  }
  if (structure.NewLocaleID != 0 && !OSValidLocale(structure.NewLocaleID)) {
    RaiseCursorError(NORVIK_CANNOTLOADLDDRV);
  }
  const size_t fieldCount = structure.FieldDefinitions.size();
  if (fieldCount < 1 || fieldCount > MAX_NUM_FIELDS) RaiseCursorError(NORVIK_FLDLIMIT);
  if (structure.NewIndexPageSize < MIN_PAGE_SIZE || structure.NewIndexPageSize > MAX_PAGE_SIZE) {
    RaiseCursorError(NORVIK_INDEXLIMIT);
  }
  // NumberOfIndexes counts the secondary indexes only; the primary index in slot 0 and the text
  // index come on top.
  if (structure.NumberOfIndexes < 0 || structure.NumberOfIndexes > MAX_USER_INDEXES) {
    RaiseCursorError(NORVIK_INDEXLIMIT);
  }
  if (structure.NewBlobBlockSize < MIN_BLOCK_SIZE || structure.NewBlobBlockSize > MAX_BLOCK_SIZE) {
    RaiseCursorError(NORVIK_BLOBLIMIT);
  }
  // The order matters: the field check completes lengths and sizes in place, and the index check
  // measures its keys from those completed fields.
  VerifyFieldInformation(true, structure.FieldDefinitions, allowExpressionFields);
  VerifyIndexInformation(structure.NewIndexPageSize, structure.FieldDefinitions,
                         structure.NumberOfIndexes, structure.IndexDefinitions);
}

// --- Fields -------------------------------------------------------------------------------------

void TDataCursor::VerifyFieldInformation(bool updateOffsets,
                                         std::vector<TFieldDefinition>& fieldDefinitions,
                                         bool allowExpressionFields) {
  const auto fieldError = [&](TErrorCode code, const TFieldDefinition& field) {
    TErrorArgs args = Names();
    args.FieldName = FieldErrorName(field);
    RaiseError(code, args);
  };
  // Names (as they compare: trimmed, cut, case ignored) and numbers of the whole list, so that
  // each field is checked against all the others at once.
  std::unordered_map<std::string, int> nameCounts;
  std::unordered_map<uint16_t, int> numberCounts;
  for (const TFieldDefinition& field : fieldDefinitions) {
    // A field counts itself once, so 2 or more means a duplicate, and the first field of such a
    // pair is already refused.
    ++nameCounts[NameKey(field.FieldName)];
    ++numberCounts[field.FieldNum];
  }
  // Each field takes DataSize plus one has-value byte. With a header of 25 bytes, an integer goes
  // to 25, a 10-character string to 30 and the next field to 42. The sum has 32 bits, so it can be
  // compared with the limit before it is stored in 16.
  int32_t offset = RECORD_HEADER_SIZE;
  for (TFieldDefinition& field : fieldDefinitions) {
    field.FieldName = TrimmedName(field.FieldName, MAX_FIELDNAME_SIZE);
    // The empty test must come before FieldName[0] is read. The two pseudo-field names are
    // reserved in any mix of case. IsAlpha also lets an underscore and letters beyond ASCII start
    // a name.
    if (field.FieldName.empty() || SameText(field.FieldName, RECORDID_FIELD_NAME) ||
        SameText(field.FieldName, RECORDHASH_FIELD_NAME) || !IsAlpha(field.FieldName[0]) ||
        nameCounts[NameKey(field.FieldName)] > 1) {
      fieldError(NORVIK_INVALIDFIELDNAME, field);
    }
    if (numberCounts[field.FieldNum] > 1 && !IsPseudoField(field.FieldNum)) {
      fieldError(NORVIK_INVALIDFLDTYPE, field);
    }
    if (field.DataType == TYPE_UNKNOWN) fieldError(NORVIK_INVALIDFLDTYPE, field);
    if (IsStringLikeType(field.DataType)) {
      const uint16_t longest = field.DataType == TYPE_ZSTRING && field.SubType == SUBTYPE_UNICODE
                                   ? MAX_WIDE_FIELD_SIZE
                                   : MAX_FIELD_SIZE;
      if (field.Length < 1 || field.Length > longest) fieldError(NORVIK_INVALIDFLDTYPE, field);
    } else {
      // A length given for another type is dropped, not refused: an integer declared with length 7
      // ends with 0.
      field.Length = 0;
    }
    if (!VerifyBasicExpression(field.Default, field.DataType) ||
        !VerifyBasicExpression(field.Minimum, field.DataType) ||
        !VerifyBasicExpression(field.Maximum, field.DataType)) {
      fieldError(NORVIK_INVALIDVCHKSTRUCT, field);
    }
    if (field.Compression > 0 &&
        (field.DataType != TYPE_BLOB || field.Compression > BEST_COMPRESSION)) {
      fieldError(NORVIK_INVALIDFLDTYPE, field);
    }
    if (field.ExpressionField && !allowExpressionFields) {
      fieldError(NORVIK_INVALIDFLDTYPE, field);
    }
    // Length and Decimals have to be settled before the two updates, which complete the field's
    // size and DataDecimals from the definition.
    if (field.DataType != TYPE_BCD) field.Decimals = 0;
    UpdateFieldSize(field);
    UpdateFieldDecimals(field);
    // Expression fields are left out of the sum; PlaceExpressionFields puts them behind the
    // physical record.
    if (!field.ExpressionField) {
      // Offsets are 16-bit: a record that long is refused here, before any offset wraps.
      if (offset + field.DataSize + 1 > MAX_RECORD_SIZE) fieldError(NORVIK_RECTOOBIG, field);
      // Without updateOffsets the sum still enforces the record limit, but the offsets already in
      // the list stay.
      if (updateOffsets) field.Offset = static_cast<uint16_t>(offset);
      offset += field.DataSize + 1;
    }
  }
}

// --- Indexes ------------------------------------------------------------------------------------

void TDataCursor::VerifyIndexInformation(int32_t newIndexPageSize,
                                         const std::vector<TFieldDefinition>& fieldDefinitions,
                                         int numberOfIndexes,
                                         TIndexDefinitionSlots& indexDefinitions) {
  // The raise must end the check: the code below dereferences a field right after reporting that
  // it is missing.
  const auto indexError = [&](TErrorCode code, const std::string& indexName,
                              const std::string& fieldName) {
    TErrorArgs args = Names();
    args.IndexName = indexName;
    args.FieldName = fieldName;
    RaiseError(code, args);
  };
  const TFieldsByNumber fields = FieldsByNumber(fieldDefinitions);
  // A key may take a third of what a page holds after its header, up to MAX_KEYLEN. A page of 1024
  // bytes allows 337 and one of 4096 allows 1361, while at 16384 the fixed maximum of 4106 is the
  // lower bound of the two.
  const int32_t largestKey = std::min((newIndexPageSize - PAGE_HEADER_SIZE) / 3, MAX_KEYLEN);
  numberOfIndexes = std::clamp(numberOfIndexes, 0, MAX_USER_INDEXES);

  for (int slot = 0; slot <= numberOfIndexes; ++slot) {
    TIndexDefinition& index = indexDefinitions[slot];
    if (slot == 0) {
      index.IndexName.clear();
      index.KeyUnique = true;
      // A primary index without key fields is replaced as a whole by the automatic one, a key on
      // the record ID of 4 + 1 bytes.
      if (index.KeyFields[0] == 0) index = AutoPrimaryIndex();
    } else {
      index.IndexName = TrimmedName(index.IndexName, MAX_INDEXNAME_SIZE);
      if (index.IndexName.empty() || !IsAlpha(index.IndexName[0])) {
        indexError(NORVIK_INVALIDINDEXNAME, index.IndexName, {});
      }
      // Later slots still hold their names as given, so each is trimmed for the comparison.
      // "ByCount" and " bycount" clash, and the error comes at the first of them.
      for (int other = 1; other <= numberOfIndexes; ++other) {
        if (other != slot &&
            SameText(index.IndexName,
                     TrimmedName(indexDefinitions[other].IndexName, MAX_INDEXNAME_SIZE))) {
          indexError(NORVIK_INDEXEXISTS, index.IndexName, {});
        }
      }
    }
    const std::string indexName = IndexErrorName(slot, index);
    int32_t keySize = 0;
    int keyFieldCount = 0;
    for (int position = 0; position < MAX_NUM_FLDSINKEY; ++position) {
      const uint16_t fieldNum = index.KeyFields[position];
      // The first 0 ends the key. A field directly behind it, as in 1, 0, 2, is refused instead of
      // being silently dropped. The bound keeps the look-ahead inside the array.
      if (fieldNum == 0) {
        if (position + 1 < MAX_NUM_FLDSINKEY && index.KeyFields[position + 1] != 0) {
          indexError(NORVIK_INVALIDIDXDESC, indexName, "0");
        }
        break;
      }
      if (IsPseudoField(fieldNum)) {
        keySize += PseudoFieldWidth(fieldNum);
      } else {
        const TFieldDefinition* field = FindField(fields, fieldNum);
        if (!field) indexError(NORVIK_INVALIDIDXDESC, indexName, std::to_string(fieldNum));
        if (field->DataType == TYPE_BLOB) {
          indexError(NORVIK_SEARCHCOLREQD, indexName, FieldErrorName(*field));
        }
        keySize += KeyFieldWidth(*field);
      }
      ++keyFieldCount;
    }
    // The limit applies to the key without its suffix. A secondary index with no key fields
    // arrives here with size 0 and fails the lower bound.
    if (keySize < 1 || keySize > largestKey) indexError(NORVIK_INVALIDKEY, indexName, {});
    // Keys that may repeat carry a record-ID suffix. With it an integer key has 5 + 4 = 9 bytes,
    // and the largest key of a 1024-byte page 341.
    if (!index.KeyUnique) keySize += KEY_SUFFIX_SIZE;
    index.KeyFieldCount = static_cast<uint8_t>(keyFieldCount);
    index.KeySize = static_cast<uint16_t>(keySize);
  }

  // The text index has a slot outside numberOfIndexes, and its fixed properties overwrite what the
  // caller put there. It may have no key fields: its count is then 0 and nothing is raised.
  TIndexDefinition& text = indexDefinitions[TEXT_INDEX_POS];
  text.IndexName = TEXT_INDEX_NAME;
  text.KeySize = TEXT_KEY_SIZE;
  text.KeyCompressionType = icFull;
  text.NoKeyStatistics = true;
  int keyFieldCount = 0;
  for (int position = 0; position < MAX_NUM_FLDSINKEY; ++position) {
    const uint16_t fieldNum = text.KeyFields[position];
    if (fieldNum == 0) {
      if (position + 1 < MAX_NUM_FLDSINKEY && text.KeyFields[position + 1] != 0) {
        indexError(NORVIK_INVALIDIDXDESC, text.IndexName, "0");
      }
      break;
    }
    const TFieldDefinition* field = FindField(fields, fieldNum);
    if (!field) indexError(NORVIK_INVALIDIDXDESC, text.IndexName, std::to_string(fieldNum));
    const bool memo = field->DataType == TYPE_BLOB && field->SubType == SUBTYPE_MEMO;
    if (field->DataType != TYPE_ZSTRING && !memo) {
      indexError(NORVIK_SEARCHCOLREQD, text.IndexName, FieldErrorName(*field));
    }
    ++keyFieldCount;
  }
  text.KeyFieldCount = static_cast<uint8_t>(keyFieldCount);
}

// Picks the index page size that suits the widest key. The structure need not be verified yet:
// sizes are computed on a copy, unknown field numbers add nothing, and an empty primary index
// counts as the automatic one. Suffixes are included, so a unique key of 256 bytes gets 4096, a
// non-unique one of 253 + 4 = 257 gets 8192, and 513 gets 16384.
int32_t TDataCursor::GetMaxPageSize(const std::vector<TFieldDefinition>& fieldDefinitions,
                                    int numberOfIndexes,
                                    const TIndexDefinitionSlots& indexDefinitions) {
  std::vector<TFieldDefinition> fields = fieldDefinitions;
  for (TFieldDefinition& field : fields) UpdateFieldSize(field);
  const TFieldsByNumber byNumber = FieldsByNumber(fields);
  int32_t largest = 0;
  numberOfIndexes = std::clamp(numberOfIndexes, 0, MAX_USER_INDEXES);
  for (int slot = 0; slot <= numberOfIndexes; ++slot) {
    const TIndexDefinition& index = indexDefinitions[slot];
    int32_t keySize = 0;
    if (slot == 0 && index.KeyFields[0] == 0) {
      keySize = AUTO_PRIMARYKEY_SIZE;
    } else {
      for (int position = 0; position < MAX_NUM_FLDSINKEY && index.KeyFields[position] != 0;
           ++position) {
        const uint16_t fieldNum = index.KeyFields[position];
        if (IsPseudoField(fieldNum)) {
          keySize += PseudoFieldWidth(fieldNum);
        } else if (const TFieldDefinition* field = FindField(byNumber, fieldNum)) {
          keySize += KeyFieldWidth(*field);
        }
      }
      // Slot 0 is left out because VerifyIndexInformation makes the primary index unique, whatever
      // its flag says now.
      if (slot != 0 && !index.KeyUnique) keySize += KEY_SUFFIX_SIZE;
    }
    largest = std::max(largest, keySize);
  }
  if (largest <= SMALL_KEY_SIZE) return SMALL_PAGE_SIZE;
  if (largest > MEDIUM_KEY_SIZE) return LARGE_PAGE_SIZE;
  return MEDIUM_PAGE_SIZE;
}

// --- Comparisons of old and new structures -------------------------------------------------------

bool TDataCursor::FieldDefinitionHasChanged(const TFieldDefinition& oldFieldDefinition,
                                            const TFieldDefinition& newFieldDefinition) {
  const TFieldDefinition& o = oldFieldDefinition;
  const TFieldDefinition& n = newFieldDefinition;
  // A new name or description alone is no change. DataSize is compared and Length is not, so both
  // definitions need their sizes worked out first.
  if (o.FieldNum != n.FieldNum || o.DataType != n.DataType || o.DataSize != n.DataSize ||
      o.DataDecimals != n.DataDecimals || o.Required != n.Required || o.CharCase != n.CharCase ||
      o.Compression != n.Compression) {
    return true;
  }
  if (n.SubType == SUBTYPE_AUTOINC && o.SubType == SUBTYPE_UNKNOWN) return true;
  return !SameText(o.Default, n.Default) || !SameText(o.Minimum, n.Minimum) ||
         !SameText(o.Maximum, n.Maximum);
}

// Tells whether the stored keys would differ under the new field list. Flags and sizes are
// compared first, then the old and new definition of each key field. The index name is not
// compared.
bool TDataCursor::IndexDefinitionHasChanged(
    const TIndexDefinition& oldIndexDefinition, const TIndexDefinition& newIndexDefinition,
    const std::vector<TFieldDefinition>& newFieldDefinitions) {
  const TIndexDefinition& o = oldIndexDefinition;
  const TIndexDefinition& n = newIndexDefinition;
  if (o.KeySize != n.KeySize || o.KeyFieldCount != n.KeyFieldCount ||
      o.KeyCaseInsensitive != n.KeyCaseInsensitive || o.KeyUnique != n.KeyUnique ||
      o.KeyCompressionType != n.KeyCompressionType || o.NoKeyStatistics != n.NoKeyStatistics) {
    return true;
  }
  const TFieldsByNumber fields = FieldsByNumber(newFieldDefinitions);
  for (int i = 0; i < MAX_NUM_FLDSINKEY && n.KeyFields[i] != 0; ++i) {
    // Old numbers are used as positions in the physical table, which holds only while the two
    // agree; ResetFieldNumbers restores that. New numbers are looked up by FieldNum, since the new
    // list may have another order.
    const TFieldDefinition* oldField =
        GetPhysicalFieldDefinitionByPos(KeyFieldPosition(o.KeyFields[i]));
    // For a pseudo-field the old definition stands on both sides; a switch to or from one shows in
    // the number comparison below.
    const TFieldDefinition* newField =
        IsPseudoField(n.KeyFields[i]) ? oldField : FindField(fields, n.KeyFields[i]);
    if (!newField) {
      TErrorArgs args = Names();
      args.FieldName = std::to_string(n.KeyFields[i]);
      RaiseError(NORVIK_OUTOFRANGE, args);
    }
    if (!oldField || o.KeyFields[i] != n.KeyFields[i] ||
        o.KeyDescendingFields[i] != n.KeyDescendingFields[i] ||
        FieldDefinitionHasChanged(*oldField, *newField)) {
      return true;
    }
  }
  return false;
}

// Makes each field's number its position again and moves the keys along. Indexes come first,
// because their keys can only be translated while the fields still carry the old numbers: with
// fields 11, 12 and 13, a key on 12 becomes a key on 2.
void TDataCursor::ResetFieldNumbers() {
  const int indexCount = FDataTable->GetIndexCount();
  for (int slot = 0; slot < INDEX_SLOT_COUNT; ++slot) {
    if (slot > indexCount && slot != TEXT_INDEX_POS) continue;
    TIndexDefinition definition = FDataTable->GetIndexDefinition(slot);
    ResetIndexFieldNumbers(definition);
    UpdateIndexDefinition(slot, definition);
  }
  for (int position = 1; position <= FDataTable->GetFieldCount(); ++position) {
    TFieldDefinition definition = *FDataTable->GetFieldDefinitionByPos(position);
    definition.FieldNum = static_cast<uint16_t>(position);
    UpdatePhysicalFieldDefinitionByPos(position, definition);
  }
}

void TDataCursor::ResetIndexFieldNumbers(TIndexDefinition& indexDefinition) {
  const int fieldCount = FDataTable->GetFieldCount();
  for (int i = 0; i < MAX_NUM_FLDSINKEY && indexDefinition.KeyFields[i] != 0; ++i) {
    uint16_t& keyField = indexDefinition.KeyFields[i];
    if (IsPseudoField(keyField)) continue;
    for (int position = 1; position <= fieldCount; ++position) {
      if (FDataTable->GetFieldDefinitionByPos(position)->FieldNum == keyField) {
        keyField = static_cast<uint16_t>(position);
        // The break is needed: keyField is a reference and now holds the position, so a later
        // field whose old number equals that position would match and translate it again.
        break;
      }
    }
  }
}

// --- Field mappings of result sets ------------------------------------------------------------

void TDataCursor::SetFieldMapping(std::vector<TFieldDefinition> newFieldDefinitions) {
  // The check runs on the parameter, so a list it refuses leaves the cursor's fields as they were.
  // Ordinary columns keep the offsets they came with; expression columns get theirs from
  // PlaceExpressionFields.
  VerifyFieldInformation(false, newFieldDefinitions, true);
  FFieldDefinitions = std::move(newFieldDefinitions);
  FFieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
  PlaceExpressionFields();
}

void TDataCursor::SetDefaultFieldMapping() {
  PlaceExpressionFields();
  const std::string databaseOrigin =
      GetDataSession().GetIsServer() ? FDataDirectory->GetName() : FDataDirectory->GetDirectory();
  for (TFieldDefinition& field : FFieldDefinitions) {
    field.FieldOrigin = (FTableName + "." + field.FieldName).substr(0, MAX_FIELDORIGIN_SIZE);
    field.OriginFieldNum = field.FieldNum;
    field.FieldDatabaseOrigin = databaseOrigin.substr(0, MAX_FIELDORIGIN_SIZE);
  }
}

void TDataCursor::PlaceExpressionFields() {
  // Starting from the table's own record size makes a repeated call give the same layout instead
  // of adding to the last one.
  int32_t recordSize = FDataTable ? FDataTable->GetRecordSize() : FRecordSize;
  FHasExpressionFields = false;
  for (TFieldDefinition& field : FFieldDefinitions) {
    if (!field.ExpressionField) continue;
    FHasExpressionFields = true;
    // The limit is tested before the cast to 16 bits. An integer expression behind a 42-byte
    // record gets offset 42 and makes the record 47 bytes.
    if (recordSize + field.DataSize + 1 > MAX_RECORD_SIZE) {
      TErrorArgs args = Names();
      args.FieldName = FieldErrorName(field);
      RaiseError(NORVIK_RECTOOBIG, args);
    }
    field.Offset = static_cast<uint16_t>(recordSize);
    recordSize += field.DataSize + 1;
  }
  FRecordSize = static_cast<uint16_t>(recordSize);
  // Expression values live behind the physical record: the cursor's buffers grow with them.
  for (std::unique_ptr<TRecord>* record :
       {&FCurrentRecord, &FLastRecord, &FScratchRecord, &FHashRecord}) {
    if (*record) (*record)->SetSize(FRecordSize);
  }
}

// --- Preconditions ------------------------------------------------------------------------------

void TDataCursor::CheckExclusive() const {
  if (!FExclusive) RaiseCursorError(NORVIK_NEEDEXCLACCESS);
}

void TDataCursor::CheckNotReadOnly() const {
  if (FReadOnly) RaiseCursorError(NORVIK_OSEACCES);
}

void TDataCursor::CheckNotOpen() const {
  if (FIsOpen) RaiseCursorError(NORVIK_TABLEOPEN);
}

void TDataCursor::CheckTransaction() {
  // A result set with no source table skips the transaction check; other cursors leave it to the
  // data directory.
  if (FResultSet && !FSourceTable) return;
  FDataDirectory->CheckTransaction();
}

}  // namespace norvik
