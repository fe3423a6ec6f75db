// Locating the first record of the set whose fields hold given values. When an index is led
// by those fields (with the case rule the request asks for), the search is a keyed descent of
// that index, after which the active index is put on the record found; otherwise a temporary
// filter of one comparison per field (null matches null, the last string field optionally by
// its first characters) narrows the set, which another index may still answer, and the first
// record of what is left is the one. Either way a locate that finds nothing leaves the cursor
// where it stood.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_tree.h"
#include "engine/library/native_types.h"

namespace norvik {

namespace {

constexpr int32_t BOOLEAN_RESULT_SIZE = 2;

// Key fields of a definition: up to the first 0 entry, at most MAX_NUM_FLDSINKEY.
int32_t DefinedKeyFields(const TIndexDefinition& definition) {
  const auto end = std::find(definition.KeyFields.begin(), definition.KeyFields.end(), 0);
  return static_cast<int32_t>(end - definition.KeyFields.begin());
}

// The position a locate starts from and returns to when it finds nothing.
class TLocateStart {
 public:
  explicit TLocateStart(TDataCursor& cursor)
      : FCursor(cursor), FBOF(cursor.FBOF), FEOF(cursor.FEOF) {
    cursor.GetBookmark(FBookmark.data());
  }
  // Back on the record, and on its crack when the cursor stood on one (the temporary filter's
  // set may have moved the cursor off it meanwhile).
  void Return() {
    FCursor.MoveToBookmark(FBookmark.data(), true);
    if (FCursor.FBOF && FCursor.FEOF) return;
    TKeyBuffer reached{};
    FCursor.GetBookmark(reached.data());
    if (FCursor.GetIsPhysicalNavigation() ||
        FCursor.CompareBookmarks(reached.data(), FBookmark.data()) == 0) {
      FCursor.FBOF = FBOF;
      FCursor.FEOF = FEOF;
    }
  }

 private:
  TDataCursor& FCursor;
  TKeyBuffer FBookmark{};
  bool FBOF;
  bool FEOF;
};

TExpToken* BooleanNode(TExpTokenType type, TExpOperator op) {
  auto* node = new TExpToken();
  node->FTokenType = type;
  node->FTokenOperator = op;
  node->FDataType = TYPE_BOOL;
  node->SetDataSize(BOOLEAN_RESULT_SIZE);
  return node;
}

// A node carrying a field's type, size and decimals.
TExpToken* TypedNode(TExpTokenType type, const TFieldDefinition& field) {
  auto* node = new TExpToken();
  node->FTokenType = type;
  node->FDataType = field.DataType;
  node->FSubType = field.SubType;
  node->FDataDecimals = field.DataDecimals;
  node->SetDataSize(field.DataSize);
  return node;
}

}  // namespace

// --- Which index answers -------------------------------------------------------------------------

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& firstIndexDefinition,
                                          const TIndexDefinition& secondIndexDefinition,
                                          bool partialFieldsMatch, bool descendingFieldsMatch) {
  const int32_t fields = DefinedKeyFields(firstIndexDefinition);
  // Case only matters to string fields.
  bool caseMatters = false;
  for (int32_t i = 0; i < fields && !caseMatters; ++i) {
    const TFieldDefinition* field = GetPhysicalFieldDefinition(firstIndexDefinition.KeyFields[i]);
    caseMatters = field && field->DataType == TYPE_ZSTRING;
  }
  if (!partialFieldsMatch &&
      firstIndexDefinition.KeyFieldCount != secondIndexDefinition.KeyFieldCount) {
    return false;
  }
  if (descendingFieldsMatch &&
      firstIndexDefinition.KeyDescending != secondIndexDefinition.KeyDescending) {
    return false;
  }
  if (caseMatters &&
      firstIndexDefinition.KeyCaseInsensitive != secondIndexDefinition.KeyCaseInsensitive) {
    return false;
  }
  for (int32_t i = 0; i < fields; ++i) {
    if (secondIndexDefinition.KeyFields[i] != firstIndexDefinition.KeyFields[i]) return false;
    if (descendingFieldsMatch && secondIndexDefinition.KeyDescendingFields[i] !=
                                     firstIndexDefinition.KeyDescendingFields[i]) {
      return false;
    }
  }
  return true;
}

bool TDataCursor::IndexAvailableForFields(uint16_t numberOfFields, const uint16_t* fields,
                                          int32_t& indexPos, bool matchDescending,
                                          bool isCaseInsensitive) {
  TIndexDefinition wanted;
  wanted.KeyFieldCount = static_cast<uint8_t>(std::min<int32_t>(numberOfFields, MAX_NUM_FLDSINKEY));
  std::copy_n(fields, wanted.KeyFieldCount, wanted.KeyFields.begin());
  wanted.KeyCaseInsensitive = isCaseInsensitive;
  const int32_t count = FDataTable->GetIndexCount();
  for (int32_t slot = 0; slot <= count; ++slot) {
    if (CompareIndexDefinitions(wanted, GetIndexDefinition(slot), true, matchDescending)) {
      indexPos = slot;
      return true;
    }
  }
  return false;
}

// --- Locate --------------------------------------------------------------------------------------

bool TDataCursor::Locate(uint16_t numberOfFields, const uint16_t* fields,
                         const uint8_t* recordBuffer, bool isCaseInsensitive,
                         uint16_t lastPartialLength, uint8_t* newRecordBuffer) {
  if (GetIsRemote()) {
    return Remote().Locate(numberOfFields, fields, recordBuffer, isCaseInsensitive,
                           lastPartialLength, newRecordBuffer);
  }
  TCursorReadScope scope(*this);
  if (!recordBuffer || numberOfFields == 0) return false;
  numberOfFields = std::min<uint16_t>(numberOfFields, MAX_NUM_FLDSINKEY);
  int32_t slot = 0;
  if (IndexAvailableForFields(numberOfFields, fields, slot, false, isCaseInsensitive) &&
      (!FRangeInEffect || slot == FIndexPos)) {
    if (lastPartialLength != 0) {
      return IndexLocate(slot, recordBuffer, newRecordBuffer, lastPartialLength, true,
                         numberOfFields - 1);
    }
    return IndexLocate(slot, recordBuffer, newRecordBuffer, 0, false, numberOfFields);
  }
  return FilterLocate(numberOfFields, fields, newRecordBuffer, lastPartialLength, isCaseInsensitive,
                      recordBuffer);
}

bool TDataCursor::IndexLocate(int32_t indexPos, const uint8_t* recordBuffer,
                              uint8_t* newRecordBuffer, uint16_t partialLength, bool isSoftSeek,
                              int32_t searchFieldCount) {
  TLocateStart start(*this);
  const uint8_t activeIndex = FIndexPos;
  TKeyBuffer key{};
  uint16_t compareLength = 0;
  bool found = false;
  InternalSetIndexPos(static_cast<uint8_t>(indexPos));
  try {
    GetKeyValues(recordBuffer, key.data());
    found = FindKey(key.data(), searchFieldCount, isSoftSeek, partialLength, compareLength);
  } catch (...) {
    InternalSetIndexPos(activeIndex);
    // The position belongs to the other index: back to where the cursor stood.
    start.Return();
    throw;
  }
  InternalSetIndexPos(activeIndex);
  if (found) {
    if (indexPos == FIndexPos) {
      found = CompareCurrentRecordToKey(key.data(), compareLength);
    } else if (GetIsPhysicalNavigation()) {
      const int32_t record = FCurRecordNumber;
      GotoPhysicalRecordNumber(record);
      RefreshCurrentRecord(READ_CURRENT);
      found = FCurRecordNumber == record;
    } else {
      // The active index onto the record found.
      GetKeyValues(FCurrentRecord->GetBuffer(), key.data());
      FindIndexKey(key.data(), true, false);
      RefreshCurrentRecord(READ_CURRENT);
      found = CompareCurrentRecordToKey(key.data(), FKeySize);
    }
  }
  if (!found) {
    start.Return();
    return false;
  }
  if (newRecordBuffer) std::memcpy(newRecordBuffer, FCurrentRecord->GetBuffer(), FRecordSize);
  return true;
}

bool TDataCursor::FilterLocate(uint16_t numberOfFields, const uint16_t* fields,
                               uint8_t* newRecordBuffer, uint16_t lastPartialLength,
                               bool isCaseInsensitive, const uint8_t* recordBuffer) {
  TLocateStart start(*this);
  // One comparison per field, joined by AND from the left.
  TExpTree tree;
  for (uint16_t i = 0; i < numberOfFields; ++i) {
    const TFieldDefinition& field = GetFieldDefinitionByNumber(fields[i]);
    TExpToken* compare = BooleanNode(etCOMPARE, eoEQ);
    TExpTree comparison(compare);
    compare->FCaseInsensitive = isCaseInsensitive;
    TExpToken* fieldNode = TypedNode(etFIELD, field);
    compare->FLeftExpToken = fieldNode;
    fieldNode->FFieldName = field.FieldName;
    fieldNode->FFieldNumber = field.FieldNum;
    TExpToken* constant = TypedNode(etCONST, field);
    compare->FRightExpToken = constant;
    bool isBlank = false;
    InternalGetField(field, recordBuffer, nullptr, isBlank);
    constant->FIsNull = isBlank;
    if (!isBlank) {
      std::memcpy(constant->GetValue(), recordBuffer + field.Offset + 1, field.DataSize);
      if (i + 1 == numberOfFields && field.DataType == TYPE_ZSTRING) {
        compare->FPartialLength = lastPartialLength;
      }
    }
    if (!tree) {
      tree = std::move(comparison);
      continue;
    }
    TExpToken* both = BooleanNode(etBINARY, eoAND);
    both->FTokenLiteral = "AND";
    both->FLeftExpToken = tree.release();
    both->FRightExpToken = comparison.release();
    tree.reset(both);
  }
  // A temporary filter of the comparisons narrows the set; its first record is the one.
  TFilter* filter = AddFilter(nullptr, {}, tree.release(), nullptr,
                              {.FreeTokens = true,
                               .UseExisting = true,
                               .CalculateCosts = true,
                               .CaseInsensitive = isCaseInsensitive});
  bool found = false;
  try {
    ActivateFilter(filter);
    if (GetRecordCount() != 0) {
      GotoFirstIndexPosition();
      FBOF = FEOF = false;
      RefreshCurrentRecord(READ_FORWARD);
      VerifyCurrentRecord(READ_FORWARD);
      found = GetRecordCount() != 0;
    }
  } catch (...) {
    try {
      DropFilter(filter);
      start.Return();
    } catch (const std::exception&) {
      // The locate's own failure is what the caller hears of.
    }
    throw;
  }
  DropFilter(filter);
  if (!found) {
    start.Return();
    return false;
  }
  if (newRecordBuffer) std::memcpy(newRecordBuffer, FCurrentRecord->GetBuffer(), FRecordSize);
  return true;
}

}  // namespace norvik
