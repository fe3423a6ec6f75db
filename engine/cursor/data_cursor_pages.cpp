// Index pages on behalf of the cursor: the pages of the active index and the full-text data
// pages, through TIndexPages over the slot.

#include "engine/cursor/data_cursor.h"

namespace norvik {

// Gate for the methods that work on the active index: a result is below INDEX_SLOT_COUNT and can
// be used as a slot, any other position raises.
int32_t TDataCursor::ActiveSlot() const {
  // Physical order and no index have no pages.
  if (FIndexPos >= INDEX_SLOT_COUNT) RaiseCursorError(NORVIK_INDEXCORRUPT);
  return FIndexPos;
}

bool TDataCursor::GetPage(int32_t pageNumber, THeldPage& page) {
  return ActivePages().Get(pageNumber, page);
}

// Goes to the full-text data pages, whichever index is active.
bool TDataCursor::GetDataPage(int32_t pageNumber, THeldPage& page) {
  return TextDataPages().Get(pageNumber, page);
}

void TDataCursor::ReadPage(int32_t pageNumber, THeldPage& page) {
  ActivePages().Read(pageNumber, page);
}

// Raises when no index is active, which is why OpenCursor asks the table for its first page
// directly with NULL_INDEX_POS.
std::unique_ptr<TPage> TDataCursor::CreatePage() const {
  return FDataTable->CreatePage(ActiveSlot());
}

// --- Roots ------------------------------------------------------------------------------------

int32_t TDataCursor::GetRootPageNumber() const {
  return FDataTable->GetRootPageNumber(ActiveSlot());
}

void TDataCursor::SetRootPageNumber(int32_t pageNumber) {
  FDataTable->SetRootPageNumber(ActiveSlot(), pageNumber);
}

// The slot is fixed to the text index, so this also works in physical order, where
// GetRootPageNumber raises.
int32_t TDataCursor::GetDataRootPageNumber() const {
  return FDataTable->GetDataRootPageNumber(TEXT_INDEX_POS);
}

void TDataCursor::SetDataRootPageNumber(int32_t pageNumber) {
  FDataTable->SetDataRootPageNumber(TEXT_INDEX_POS, pageNumber);
}

bool TDataCursor::GetRootPage(THeldPage& page, bool& foundChanges) {
  return ActivePages().GetRoot(page, foundChanges);
}

bool TDataCursor::ReadRootPage(THeldPage& page) {
  return ActivePages().ReadRoot(page);
}

// Reads the data root through ReadDataRoot and, unlike GetRootPage, has no found changes to
// report.
bool TDataCursor::GetDataRootPage(THeldPage& page) {
  return TextDataPages().ReadDataRoot(page);
}

// --- The free-page list -------------------------------------------------------------------------

int32_t TDataCursor::GetNextFreePageNumber() const {
  return FDataTable->GetNextFreePageNumber();
}

// Takes no slot, unlike the roots: the table is given one list head regardless of the active
// index.
void TDataCursor::SetNextFreePageNumber(int32_t pageNumber) {
  FDataTable->SetNextFreePageNumber(pageNumber);
}

void TDataCursor::GetNextFreePage(THeldPage& page) {
  ActivePages().TakeFree(page);
}

void TDataCursor::GetNextFreeDataPage(THeldPage& page) {
  TextDataPages().TakeFree(page);
}

void TDataCursor::SetNextFreePage(TPage& page) {
  ActivePages().Free(page);
}

}  // namespace norvik
