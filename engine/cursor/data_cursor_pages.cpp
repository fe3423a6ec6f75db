// Index pages on behalf of the cursor: reading pages of the active index and the full-text
// data pages, the roots, the free-page list and the descent path.
//
// Page numbers come from pages, and pages from a file: every number is checked before the
// cache is asked for it (a number just past the end would make a new page instead of reading
// one), and a page that the cache holds laid out for another index is refused.

#include "engine/cursor/data_cursor.h"

namespace norvik {

namespace {

bool SameKeyParams(const TPageKeyParams& a, const TPageKeyParams& b) {
  return a.KeySize == b.KeySize && a.KeyUnique == b.KeyUnique &&
         a.KeyCompressionType == b.KeyCompressionType && a.NoKeyStatistics == b.NoKeyStatistics;
}

}  // namespace

int32_t TDataCursor::ActiveSlot() const {
  // Physical order and no index have no pages.
  if (FIndexPos >= INDEX_SLOT_COUNT) RaiseCursorError(NORVIK_INDEXCORRUPT);
  return FIndexPos;
}

bool TDataCursor::ReadIndexPage(int32_t slot, int32_t pageNumber, THeldPage& page,
                                int32_t direction) {
  page.Release();
  if (pageNumber < 1 || pageNumber > FDataTable->GetPagesUsed()) {
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
  TPage* read = nullptr;
  if (!FDataTable->GetPage(this, slot, pageNumber, read, direction)) return false;
  page = THeldPage(FDataTable, read);
  if (!SameKeyParams(page->GetKeyParams(), PageKeyParams(FDataTable->GetIndexDefinition(slot)))) {
    page.Release();
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
  return true;
}

bool TDataCursor::GetPage(int32_t pageNumber, THeldPage& page) {
  return ReadIndexPage(ActiveSlot(), pageNumber, page);
}

bool TDataCursor::GetDataPage(int32_t pageNumber, THeldPage& page) {
  return ReadIndexPage(TEXT_INDEX_POS, pageNumber, page);
}

void TDataCursor::ReadPage(int32_t pageNumber, THeldPage& page) {
  while (!GetPage(pageNumber, page)) {
  }
}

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

int32_t TDataCursor::GetDataRootPageNumber() const {
  return FDataTable->GetDataRootPageNumber(TEXT_INDEX_POS);
}

void TDataCursor::SetDataRootPageNumber(int32_t pageNumber) {
  FDataTable->SetDataRootPageNumber(TEXT_INDEX_POS, pageNumber);
}

bool TDataCursor::GetRootPage(THeldPage& page, bool& foundChanges) {
  foundChanges = false;
  const int32_t root = GetRootPageNumber();
  if (root == 0) return false;
  if (!GetPage(root, page)) {
    foundChanges = true;
    return false;
  }
  const uint8_t type = page->GetPageType();
  if ((type != ROOT_NODE && type != BOTH_NODE) || page->GetNumberOfKeys() == 0) {
    page.Release();
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
  return true;
}

bool TDataCursor::ReadRootPage(THeldPage& page) {
  bool foundChanges = false;
  while (!GetRootPage(page, foundChanges)) {
    if (!foundChanges) return false;
  }
  return true;
}

bool TDataCursor::GetDataRootPage(THeldPage& page) {
  const int32_t root = GetDataRootPageNumber();
  if (root == 0) return false;
  while (!GetDataPage(root, page)) {
  }
  if (page->GetPageType() != DATA_NODE) {
    page.Release();
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
  return true;
}

// --- The free-page list -------------------------------------------------------------------------

int32_t TDataCursor::GetNextFreePageNumber() const {
  return FDataTable->GetNextFreePageNumber();
}

void TDataCursor::SetNextFreePageNumber(int32_t pageNumber) {
  FDataTable->SetNextFreePageNumber(pageNumber);
}

void TDataCursor::TakeFreePage(int32_t slot, THeldPage& page) {
  page.Release();
  const int32_t pageNumber = GetNextFreePageNumber();
  const int32_t pagesUsed = FDataTable->GetPagesUsed();
  if (pageNumber < 1 || pageNumber > pagesUsed + 1) RaiseCursorError(NORVIK_INDEXCORRUPT);
  TPage* read = nullptr;
  while (!FDataTable->GetPage(this, slot, pageNumber, read)) {
  }
  page = THeldPage(FDataTable, read);
  if (pageNumber <= pagesUsed) {
    // A page of the list holds no keys and links to another page of the list (or to none):
    // anything else would hand out a page that an index still uses.
    const int32_t next = page->GetRightNumber();
    if (page->GetNumberOfKeys() != 0 || next == pageNumber || next < 0 || next > pagesUsed) {
      page.Release();
      RaiseCursorError(NORVIK_INDEXCORRUPT);
    }
  }
  SetNextFreePageNumber(page->GetRightNumber());
  // Emptied in place: the cache may still have the page queued for writing.
  page->InitializeKeys(PageKeyParams(FDataTable->GetIndexDefinition(slot)),
                       page->GetPageBufferSize());
  page->SetIsDirty(true);
}

void TDataCursor::GetNextFreePage(THeldPage& page) {
  TakeFreePage(ActiveSlot(), page);
}

void TDataCursor::GetNextFreeDataPage(THeldPage& page) {
  TakeFreePage(TEXT_INDEX_POS, page);
}

void TDataCursor::SetNextFreePage(TPage& page) {
  const int32_t head = GetNextFreePageNumber();
  page.SetRightNumber(head == FDataTable->GetPagesUsed() + 1 ? 0 : head);
  page.SetNumberOfKeys(0);
  page.SetIsDirty(true);
  SetNextFreePageNumber(page.GetNumber());
}

// --- The descent path ---------------------------------------------------------------------------

void TDataCursor::IncCurIndexLevel() {
  if (FCurIndexLevel >= MAX_INDEX_LEVELS) RaiseCursorError(NORVIK_INDEXCORRUPT);
  ++FCurIndexLevel;
  if (FCurIndexLevel > FDescentLevels) FDescentLevels = FCurIndexLevel;
}

}  // namespace norvik
