/*
 * Translates field and index definitions between the framework's values and the engine's. Encoding
 * starts from an empty definition, so nothing of the target's earlier content survives. Index key
 * fields are names on one side and numbers on the other: encoding splits the list and asks the
 * caller's lookup for each number, and decoding picks names by position and joins them again. The
 * two pseudo fields are handled before any lookup, in both directions.
 */
#include "engine/components/structure_definitions.h"

#include <algorithm>

#include "engine/library/field_definition.h"

namespace norvik {

namespace {

// Counts bytes, not characters.
std::string Cut(const std::string& text, size_t size) {
  return text.size() > size ? text.substr(0, size) : text;
}

// Field numbers start at 1, so number 2 is fieldNames[1]. Zero and numbers past the list give an
// empty name, which AddName then leaves out.
std::string KeyFieldName(uint16_t number, const std::vector<std::string>& fieldNames) {
  if (number == RECORDID_KEY_FIELD) return "RecordID";
  if (number == RECORDHASH_KEY_FIELD) return "RecordHash";
  if (number >= 1 && number <= fieldNames.size()) return fieldNames[number - 1];
  return {};
}

void AddName(std::string& list, const std::string& name) {
  if (name.empty()) return;
  if (!list.empty()) list += ';';
  list += name;
}

// The pseudo names are tested first, so they win over a table field of the same name and never
// reach fieldNumberOf.
uint16_t KeyFieldNumber(const std::string& name, const TFieldNumberOf& fieldNumberOf) {
  if (SameFieldName(name, "RecordID")) return RECORDID_KEY_FIELD;
  if (SameFieldName(name, "RecordHash")) return RECORDHASH_KEY_FIELD;
  return fieldNumberOf(name);
}

}  // namespace

// Order and duplicates are kept. For " ID ; ;Name" the result is "ID" and "Name"; the piece
// between the semicolons is all blanks and is dropped.
std::vector<std::string> SplitFieldNames(const std::string& fieldNames) {
  std::vector<std::string> names;
  size_t start = 0;
  // With "ID;" start becomes 3, equal to the size, and one last empty piece is read and skipped.
  // Setting start to end + 1 then passes the size and ends the loop.
  while (start <= fieldNames.size()) {
    size_t end = fieldNames.find(';', start);
    if (end == std::string::npos) end = fieldNames.size();
    std::string name = fieldNames.substr(start, end - start);
    const size_t first = name.find_first_not_of(" \t");
    if (first != std::string::npos) {
      names.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
    }
    start = end + 1;
  }
  return names;
}

void EncodeFieldDefinition(TFieldDefinition& definition, const TDecodedField& field) {
  definition = TFieldDefinition{};
  definition.FieldName = Cut(field.Name, MAX_FIELDNAME_SIZE);
  definition.FieldNum = static_cast<uint16_t>(field.FieldNo);
  definition.DataType = FldTypeMap[field.DataType];
  definition.SubType = static_cast<uint8_t>(FldSubTypeMap[field.DataType] & 0xFF);
  // Size means different things by type: a length for text and byte fields, the decimals for BCD,
  // and nothing for a GUID, whose length is fixed. Other types leave both at zero.
  switch (field.DataType) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
      definition.Length = field.Size;
      break;
    case ftBCD:
      definition.Decimals = static_cast<uint8_t>(field.Size);
      break;
    case ftGuid:
      definition.Length = TYPE_GUID_LENGTH;
      break;
    default:
      break;
  }
  definition.Required = field.Required;
  definition.Default = Cut(field.DefaultValue, MAX_FIELD_TEXT_SIZE);
  definition.Minimum = Cut(field.MinValue, MAX_FIELD_TEXT_SIZE);
  definition.Maximum = Cut(field.MaxValue, MAX_FIELD_TEXT_SIZE);
  definition.Description = Cut(field.Description, MAX_FIELD_TEXT_SIZE);
  definition.CharCase = field.CharCase;
  definition.Compression = field.Compression;
}

TDecodedIndex DecodeIndexDefinition(const TIndexDefinition& definition, uint8_t keyPos,
                                    const std::vector<std::string>& fieldNames) {
  TDecodedIndex index;
  index.Name = definition.IndexName;
  if (keyPos == 0) index.Options.Include(ixPrimary);
  if (definition.KeyDescending) index.Options.Include(ixDescending);
  if (definition.KeyCaseInsensitive) index.Options.Include(ixCaseInsensitive);
  if (definition.KeyUnique) index.Options.Include(ixUnique);
  // The stored count is capped so that the loop stays inside the key arrays.
  const int count = std::min<int>(definition.KeyFieldCount, MAX_NUM_FLDSINKEY);
  for (int i = 0; i < count; ++i) {
    const std::string name = KeyFieldName(definition.KeyFields[i], fieldNames);
    AddName(index.Fields, name);
    // A descending field is listed in both Fields and DescFields, so DescFields names a subset of
    // the key.
    if (definition.KeyDescendingFields[i]) AddName(index.DescFields, name);
  }
  index.Compression = definition.KeyCompressionType;
  index.NoKeyStats = definition.NoKeyStatistics;
  return index;
}

// Whatever fieldNumberOf raises passes through to the caller, and the definition is then partly
// filled.
void EncodeIndexDefinition(TIndexDefinition& definition, const TDecodedIndex& index,
                           const TFieldNumberOf& fieldNumberOf) {
  definition = TIndexDefinition{};
  definition.IndexName = Cut(index.Name, MAX_FIELDNAME_SIZE);
  definition.KeyDescending = index.Options.Contains(ixDescending);
  definition.KeyCaseInsensitive = index.Options.Contains(ixCaseInsensitive);
  definition.KeyUnique = index.Options.Contains(ixUnique);
  for (const std::string& name : SplitFieldNames(index.Fields)) {
    // Checked before the lookup, so names past the limit are not resolved and cannot raise.
    if (definition.KeyFieldCount >= MAX_NUM_FLDSINKEY) break;
    definition.KeyFields[definition.KeyFieldCount++] = KeyFieldNumber(name, fieldNumberOf);
  }
  for (const std::string& name : SplitFieldNames(index.DescFields)) {
    // Descending names are resolved even when they turn out not to be in the key, so an unknown
    // one still raises.
    const uint16_t number = KeyFieldNumber(name, fieldNumberOf);
    for (int i = 0; i < definition.KeyFieldCount; ++i) {
      // The loop does not stop at the first match, so a field that occurs twice in the key is
      // marked at both positions.
      if (definition.KeyFields[i] == number) definition.KeyDescendingFields[i] = true;
    }
  }
  definition.KeyCompressionType = index.Compression;
  definition.NoKeyStatistics = index.NoKeyStats;
}

}  // namespace norvik
