// The cursor's work on the B-tree of its active index: each call makes the tree over the
// active slot (TIndexBTree) and hands the work to it.

#include "engine/btree/index_btree.h"
#include "engine/cursor/data_cursor.h"

namespace norvik {

// A tree works on the slot that is active when it is made, so a caller switches slots before the
// call that needs the tree.
TIndexBTree TDataCursor::ActiveTree() {
  const int32_t slot = ActiveSlot();
  // The tree is handed the address of this slot's own entry, not a copy, so it must not outlive
  // the cursor.
  return TIndexBTree(TIndexPages(*FDataTable, this, *this, slot), KeyOrder(),
                     &FScanPastLastKey[static_cast<size_t>(slot)]);
}

// A key violation goes through its own method, which adds the index name to the error; other codes
// are raised as they come.
void TDataCursor::RaiseIndexError(TErrorCode code) const {
  if (code == NORVIK_KEYVIOL) RaiseKeyViolationError();
  RaiseCursorError(code);
}

void TDataCursor::RaiseKeyViolationError() const {
  TErrorArgs args = Names();
  const std::string& name = GetActiveIndexName();
  // An index without a name is reported under PRIMARY_INDEX_NAME.
  args.IndexName = name.empty() ? std::string(PRIMARY_INDEX_NAME) : name;
  RaiseError(NORVIK_KEYVIOL, args);
}

// --- Public maintenance --------------------------------------------------------------------------

bool TDataCursor::SearchIndexKeys(const uint8_t* buffer) {
  return ActiveTree().Contains(buffer);
}

void TDataCursor::AddIndexKey(const uint8_t* newBuffer, int32_t newRecord) {
  TIndexBTree tree = ActiveTree();
  // The insert place is passed on only when it was noted for the active index: a place in another
  // index's tree means nothing in this one.
  if (FInsertPlace.IndexPos == FIndexPos) {
    tree.Insert(newBuffer, newRecord, &FInsertPlace, GetTotalRecordCount());
  } else {
    tree.Insert(newBuffer, newRecord);
  }
}

// The delete looks for the old key before it changes anything, and raises NORVIK_INDEXCORRUPT
// when it is not there.
void TDataCursor::UpdateIndexKey(const uint8_t* oldBuffer, const uint8_t* newBuffer,
                                 int32_t newRecord) {
  // The old key goes first: in a unique index a new key equal to it would otherwise be refused as
  // a duplicate. When the removal raises, nothing is added.
  RemoveIndexKey(oldBuffer);
  AddIndexKey(newBuffer, newRecord);
}

void TDataCursor::RemoveIndexKey(const uint8_t* oldBuffer) {
  ActiveTree().Remove(oldBuffer);
}

void TDataCursor::AddKeysAtRightEdge(const TBulkIndexKeys& keys) {
  ActiveTree().AppendAtRightEdge(keys);
}

bool TDataCursor::BulkLoadIndex(const TBulkIndexKeys& keys) {
  return ActiveTree().BulkLoad(keys);
}

// Reads the definition of the slot asked for, not the cursor's copied key description, so the
// active index need not be switched.
bool TDataCursor::IsUniqueIndex(int32_t indexPos) const {
  return GetIndexDefinition(indexPos).KeyUnique;
}

void TDataCursor::SetIndexDefinition(int32_t curIndexPos, const TIndexDefinition& buffer) {
  FDataTable->SetIndexDefinition(curIndexPos, buffer);
  // The cursor works from its own copy of the active slot's key description, so that copy is taken
  // again, after the table holds the new definition. Other slots are copied when they become
  // active.
  if (curIndexPos == FIndexPos) InternalUpdateKeyInformation();
}

void TDataCursor::UpdateIndexDefinition(int32_t curIndexPos, const TIndexDefinition& buffer) {
  FDataTable->UpdateIndexDefinition(curIndexPos, buffer);
  if (curIndexPos == FIndexPos) InternalUpdateKeyInformation();
}

bool TDataCursor::IndexExists(std::string_view newName) const {
  return FDataTable->IndexExists(newName);
}

// --- Checks --------------------------------------------------------------------------------------

bool TDataCursor::VerifyIndexKey(const uint8_t* buffer, int32_t recordNum) {
  return ActiveTree().VerifyKey(buffer, recordNum);
}

bool TDataCursor::VerifyNextIndexPage(int32_t pageNumber, const uint8_t* keyBuffer,
                                      int32_t expectedCount) {
  return ActiveTree().VerifySubtree(pageNumber, keyBuffer, expectedCount, GetPhysicalPagesUsed(),
                                    GetPhysicalRecordsUsed());
}

bool TDataCursor::GatherIndexKeys(TIndexKeyMap& keys, int64_t budget) {
  return ActiveTree().GatherKeys(keys, budget, GetPhysicalPagesUsed(), GetPhysicalRecordsUsed());
}

}  // namespace norvik
