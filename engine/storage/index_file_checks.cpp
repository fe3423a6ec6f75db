// Header check and repair of the index file: each used definition slot against the table's
// fields and the page size, and the page pointers against the pages the file holds.
#include <string>

#include "engine/library/char_classes.h"
#include "engine/library/native_types.h"
#include "engine/library/query_plan_texts.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_key.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_file_checks.h"
#include "engine/storage/table_file_owner.h"

namespace norvik {

namespace {

bool TextIndexable(const TFieldDefinition& field) {
  return field.DataType == TYPE_ZSTRING ||
         (field.DataType == TYPE_BLOB && field.SubType == SUBTYPE_MEMO);
}

// The header check applies this to slot 31 whether or not any field is text indexed, so a table
// without text-indexed fields must still carry this name, key size, compression and statistics
// flag there.
bool TextIndexDefinitionValid(const TIndexDefinition& d) {
  return SameFieldName(d.IndexName, TEXT_INDEX_NAME) && d.KeySize == TEXT_KEY_SIZE &&
         d.KeyCompressionType == icFull && d.NoKeyStatistics;
}

// Removes key field K (0-based), moving the later ones down.
void RemoveKeyField(TIndexDefinition& d, int k) {
  for (int i = k; i + 1 < MAX_NUM_FLDSINKEY; ++i) {
    d.KeyFields[i] = d.KeyFields[i + 1];
    d.KeyDescendingFields[i] = d.KeyDescendingFields[i + 1];
  }
  // Shifting leaves the last entry in place as well as one position lower, so it is cleared here.
  // Without that, a full key list would end with the same field twice.
  d.KeyFields[MAX_NUM_FLDSINKEY - 1] = 0;
  d.KeyDescendingFields[MAX_NUM_FLDSINKEY - 1] = false;
}

}  // namespace

// Adds up the key length from the fields themselves and ignores the stored KeySize. RepairHeader's
// walkKeyFields follows the same rules, so a change to one belongs in the other too.
bool TIndexFile::KeyFieldsValid(const TIndexDefinition& d, bool textIndex) const {
  int length = 0;
  for (int k = 0; k < MAX_NUM_FLDSINKEY; ++k) {
    const uint16_t number = d.KeyFields[k];
    if (number == 0) {
      // Two zeros in a row end the list, while a single zero before another number is a gap and
      // fails: 4, 7, 0, 0 passes and 4, 0, 7 does not. Testing for the last entry first keeps the
      // look-ahead inside the array.
      if (k + 1 == MAX_NUM_FLDSINKEY || d.KeyFields[k + 1] == 0) break;
      return false;
    }
    if (IsPseudoField(number) && !textIndex) {
      length += number == RECORDID_FIELD_NUM ? 5 : 17;
      continue;
    }
    // Without an owner there are no fields to look up, so an ordinary field number fails. A
    // pseudo-field gets here only for the text index and is left null, which fails it as well.
    const TFieldDefinition* field =
        Owner() && !IsPseudoField(number) ? Owner()->GetFieldDefinitionByNumber(number) : nullptr;
    if (!field) return false;
    if (textIndex ? !TextIndexable(*field) : field->DataType == TYPE_BLOB) return false;
    length += GetIndexedSize(*field) + 1;
  }
  // An empty text index passes, and its length is not tested because TextIndexDefinitionValid pins
  // the key size to TEXT_KEY_SIZE.
  if (textIndex) return true;
  // A key without fields has length 0 and fails here. The length leaves out the suffix of
  // non-unique keys, which RepairHeader also adds only after its limit test.
  return length >= 1 && length <= MAX_KEYLEN &&
         length <= (GetIndexPageSize() - PAGE_HEADER_SIZE) / 3;
}

void TIndexFile::CheckHeader() {
  if (FHeader.NextEndingPage != WholeBlocks() + 1) HeaderCorrupt();
  if (!CheckPageNumber(FHeader.NextFreePage)) HeaderCorrupt();
  for (int32_t s = 0; s <= FHeader.IndexCount; ++s) {
    const TIndexDefinition& d = FIndexDefinitions[s];
    if (s >= 1) {
      if (d.IndexName.empty() || !IsAlpha(d.IndexName[0]) ||
          d.IndexName.size() > MAX_INDEXNAME_SIZE) {
        HeaderCorrupt();
      }
      // Only the other name is trimmed, so each pair is compared in both orders: names that differ
      // just by blanks match in the round of the slot stored without them.
      for (int32_t other = 1; other <= FHeader.IndexCount; ++other) {
        if (other != s &&
            SameFieldName(TrimBlanks(FIndexDefinitions[other].IndexName), d.IndexName)) {
          HeaderCorrupt();
        }
      }
    } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      HeaderCorrupt();
    }
    if (d.KeyFieldCount < 1 || d.KeyFieldCount > MAX_NUM_FLDSINKEY) HeaderCorrupt();
    if (!KeyFieldsValid(d, false)) HeaderCorrupt();
    // Page 0 passes, so an index that has no pages yet is sound.
    if (!CheckPageNumber(FHeader.RootPages[s]) || !CheckPageNumber(FHeader.DataRootPages[s])) {
      HeaderCorrupt();
    }
  }
  const TIndexDefinition& text = FIndexDefinitions[TEXT_INDEX_POS];
  if (text.KeyFieldCount > MAX_NUM_FLDSINKEY || !TextIndexDefinitionValid(text) ||
      !KeyFieldsValid(text, true) || !CheckPageNumber(FHeader.RootPages[TEXT_INDEX_POS]) ||
      !CheckPageNumber(FHeader.DataRootPages[TEXT_INDEX_POS])) {
    HeaderCorrupt();
  }
}

// Goes through the rules of CheckHeader but carries on after a fault, logging each one. The
// definitions are mended in a local copy that replaces the members only at the end of a repair.
bool TIndexFile::RepairHeader(TCacheCursor* cursor, bool verifyOnly) {
  THeaderRepairLog log(cursor, verifyOnly);
  const bool repair = log.Repairing();
  // A verify changes nothing: it works on a copy of the definitions.
  std::array<TIndexDefinition, INDEX_SLOT_COUNT> slots = FIndexDefinitions;
  const std::string removed = ", error fixed and field removed from index";
  const int64_t pages = WholeBlocks();
  if (FHeader.NextEndingPage != pages + 1) {
    log.Fixed("Physical index page count not correct");
    // A file holding 10 whole pages gets 11 here.
    if (repair) FHeader.NextEndingPage = static_cast<int32_t>(pages + 1);
  }
  if (!CheckPageNumber(FHeader.NextFreePage)) log.Fixed("Invalid free index page pointer");

  // Walks the key fields of a slot, removing bad entries when repairing; the number of
  // fields the walk passed (K - 1) and the key length.
  const auto walkKeyFields = [&](TIndexDefinition& d, const std::string& name, bool textIndex,
                                 int& length) {
    int k = 0;
    length = 0;
    while (k < MAX_NUM_FLDSINKEY) {
      const uint16_t number = d.KeyFields[k];
      bool bad = false;
      std::string line;
      if (number == 0) {
        // The gap rule of KeyFieldsValid, but here a lone zero is taken out when repairing, so 4,
        // 0, 7 becomes 4, 7.
        if (k + 1 == MAX_NUM_FLDSINKEY || d.KeyFields[k + 1] == 0) break;
        bad = true;
        line = "Invalid field number 0 in index " + name;
      } else if (IsPseudoField(number) && !textIndex) {
        length += number == RECORDID_FIELD_NUM ? 5 : 17;
      } else {
        // The text index takes words of strings and memos only: a pseudo-field is looked up as
        // the field it stands for and fails the type test, as the header check fails it.
        const TFieldDefinition* field =
            Owner() ? Owner()->GetFieldDefinitionByNumber(number) : nullptr;
        if (!field) {
          bad = true;
          line = "Invalid field number " + std::to_string(number) + " in index " + name;
        } else if (textIndex ? !TextIndexable(*field) : field->DataType == TYPE_BLOB) {
          // As the header check: a BLOB has no key, and the text index words of text only.
          bad = true;
          line = "Invalid field type " +
                 NativeDataTypeToSQLString(field->DataType, field->SubType, field->DataSize,
                                           field->DataDecimals) +
                 " in index " + name;
        } else {
          length += GetIndexedSize(*field) + 1;
        }
      }
      if (!bad) {
        ++k;
        continue;
      }
      log.Fault(line, removed);
      if (repair) {
        // K stays put because the next entry has just moved into this position; stepping on would
        // leave that entry untested. A verify removes nothing and has to step over the bad entry
        // instead.
        RemoveKeyField(d, k);
      } else {
        ++k;
      }
    }
    return k;
  };

  const auto checkCountAndRoots = [&](TIndexDefinition& d, const std::string& name, int slot,
                                      int fields) {
    // The count is compared with what walkKeyFields returned, so the walk must come first.
    if (d.KeyFieldCount != fields) {
      log.Fixed("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " +
                name);
      if (repair) d.KeyFieldCount = static_cast<uint8_t>(fields);
    }
    if (!CheckPageNumber(FHeader.RootPages[slot])) {
      log.Fixed("Invalid root page pointer for index " + name);
    }
    if (!CheckPageNumber(FHeader.DataRootPages[slot])) {
      log.Fixed("Invalid data root page pointer for index " + name);
    }
  };

  for (int32_t s = 0; s <= FHeader.IndexCount; ++s) {
    TIndexDefinition& d = slots[s];
    // Clears a mark left from earlier work, so that the deletions at the end follow this run's
    // findings alone.
    d.RemoveIndex = false;
    const std::string name = d.IndexName;
    const std::string upper = UpperName(TrimBlanks(name));
    if (s >= 1) {
      // The stored name is tested too: one that starts with a blank fails the header check.
      if (upper.empty() || !IsAlpha(upper[0]) || !IsAlpha(name[0])) {
        log.Fixed("Invalid index name for index " + name);
        // A name such as "1st" becomes "_1st"; at full length the prefix pushes out the last
        // character.
        if (repair) d.IndexName = ("_" + name).substr(0, MAX_INDEXNAME_SIZE);
      }
      // The stored length counts: blanks or control bytes past the field don't fit either.
      if (name.size() > MAX_INDEXNAME_SIZE) {
        log.Fixed("Invalid index name (too long) for index " + name);
        // Cuts the current name rather than the stored one, so an underscore added above survives.
        if (repair) d.IndexName = d.IndexName.substr(0, MAX_INDEXNAME_SIZE);
      }
      for (int32_t other = 1; other <= FHeader.IndexCount; ++other) {
        if (other == s || !SameFieldName(TrimBlanks(slots[other].IndexName), upper)) continue;
        log.Fixed("Duplicate index name for index " + name);
        // The lower slot is renamed first, and the higher one is then compared with the new name:
        // two indexes named A end as _A and A.
        if (repair) d.IndexName = ("_" + name).substr(0, MAX_INDEXNAME_SIZE);
      }
      if (repair && d.IndexName != name) {
        // A prefix or a cut can produce a name that another slot already has, so each changed name
        // is tested against the other secondary slots.
        d.IndexName = UniqueRepairedName(d.IndexName, MAX_INDEXNAME_SIZE, [&](std::string_view n) {
          for (int32_t other = 1; other <= FHeader.IndexCount; ++other) {
            if (other != s && SameFieldName(TrimBlanks(slots[other].IndexName), n)) return true;
          }
          return false;
        });
      }
    } else if (!name.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      log.Fault("Invalid primary index definition", ", error fixed", false);
      if (repair) {
        // Read before the definition is replaced. A first field of 0 brings in the whole automatic
        // index, even if later entries hold numbers; otherwise the key fields stay and just the
        // name and the unique flag are mended.
        const bool automatic = d.KeyFields[0] == 0;
        d.IndexName.clear();
        d.KeyUnique = true;
        if (automatic) d = AutoPrimaryIndex();
      }
    }
    int length = 0;
    const int fields = walkKeyFields(d, name, false, length);
    // Only sound fields count towards the length, so an index left with none has length 0 and is
    // removed.
    if (length > MAX_KEYLEN || length == 0 || length > GetBufferSize() / 3) {
      log.Fault("Invalid key size of " + std::to_string(length) + " for index " + name,
                ", error fixed and index removed");
      // Marked in the verify's copy too, so that both forms report the same lines.
      d.RemoveIndex = true;
    }
    if (!d.RemoveIndex) {
      // The stored size of a non-unique key includes the suffix: a key on the record ID alone is 5
      // bytes, plus KEY_SUFFIX_SIZE when not unique.
      if (!d.KeyUnique) length += KEY_SUFFIX_SIZE;
      if (d.KeySize != length) {
        log.Fixed("Invalid key size of " + std::to_string(d.KeySize) + " for index " + name);
        if (repair) d.KeySize = static_cast<uint16_t>(length);
      }
    }
    checkCountAndRoots(d, name, s, fields);
  }

  TIndexDefinition& text = slots[TEXT_INDEX_POS];
  const std::string textName = text.IndexName;
  if (!TextIndexDefinitionValid(text)) {
    log.Fixed("Invalid index definition for index " + textName);
    if (repair) {
      text.IndexName = TEXT_INDEX_NAME;
      text.KeySize = TEXT_KEY_SIZE;
      text.KeyCompressionType = icFull;
      text.NoKeyStatistics = true;
    }
  }
  int textLength = 0;
  const int textFields = walkKeyFields(text, textName, true, textLength);
  checkCountAndRoots(text, textName, TEXT_INDEX_POS, textFields);

  if (repair) {
    FIndexDefinitions = slots;
    // Runs downwards because DeleteIndex moves the followers down. With slots 2 and 3 marked,
    // going upwards would move the old slot 3 into slot 2 and then look at the old slot 4, missing
    // a marked index.
    for (int32_t s = FHeader.IndexCount; s >= 0; --s) {
      if (FIndexDefinitions[s].RemoveIndex) DeleteIndex(s, true);
    }
    FHeader.VersionNum = TABLE_FILE_VERSION;
    SetHeaderDirty();
    FIndexesAreDirty = true;
    // Worked out after the deletions, since an oversized key goes away only with its index.
    FLayoutDamaged = !LayoutSound();
  }
  return log.Valid();
}

}  // namespace norvik
