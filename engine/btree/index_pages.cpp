/*
 * Fetches one slot's pages through the table's index cache, checks them before a caller works on
 * them, and maintains the head of the free-page list. Get makes a single attempt and returns false
 * when the table changed; Read and ReadRoot repeat the attempt until no change is reported. Root
 * numbers are kept by the table per slot, and 0 stands for no root. TakeFree and Free both work at
 * the head of the list, so the page freed last is taken first.
 */
#include "engine/btree/index_pages.h"

#include <exception>

#include "engine/library/error_codes.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page_format.h"

namespace norvik {

namespace {

bool SameKeyParams(const TPageKeyParams& a, const TPageKeyParams& b) {
  return a.KeySize == b.KeySize && a.KeyUnique == b.KeyUnique &&
         a.KeyCompressionType == b.KeyCompressionType && a.NoKeyStatistics == b.NoKeyStatistics;
}

}  // namespace

void TIndexPages::Raise(TErrorCode code) const {
  FErrors.RaiseIndexError(code);
  // RaiseIndexError never returns; the compiler does not take that from a virtual function.
  std::terminate();
}

bool TIndexPages::Get(int32_t pageNumber, THeldPage& page, int32_t direction) const {
  // Let go first, so a caller that gets false or an error is not left holding its former page.
  page.Release();
  if (pageNumber < 1 || pageNumber > FTable.GetPagesUsed()) Raise(NORVIK_INDEXCORRUPT);
  TPage* read = nullptr;
  if (!FTable.GetPage(FReader, FSlot, pageNumber, read, direction)) return false;
  page = THeldPage(&FTable, read);
  if (!SameKeyParams(page->GetKeyParams(), PageKeyParams(FTable.GetIndexDefinition(FSlot)))) {
    // The holder belongs to the caller and would keep the refused page held after the error.
    page.Release();
    Raise(NORVIK_INDEXCORRUPT);
  }
  return true;
}

void TIndexPages::Read(int32_t pageNumber, THeldPage& page) const {
  while (!Get(pageNumber, page)) {
  }
}

std::unique_ptr<TPage> TIndexPages::Create() const {
  return FTable.CreatePage(FSlot);
}

// --- Roots ------------------------------------------------------------------------------------

int32_t TIndexPages::GetRootNumber() const {
  return FTable.GetRootPageNumber(FSlot);
}

void TIndexPages::SetRootNumber(int32_t pageNumber) const {
  FTable.SetRootPageNumber(FSlot, pageNumber);
}

int32_t TIndexPages::GetDataRootNumber() const {
  return FTable.GetDataRootPageNumber(FSlot);
}

void TIndexPages::SetDataRootNumber(int32_t pageNumber) const {
  FTable.SetDataRootPageNumber(FSlot, pageNumber);
}

bool TIndexPages::GetRoot(THeldPage& page, bool& foundChanges) const {
  foundChanges = false;
  const int32_t root = GetRootNumber();
  if (root == 0) return false;
  if (!Get(root, page)) {
    foundChanges = true;
    return false;
  }
  const uint8_t type = page->GetPageType();
  // An empty index has root number 0, so a root page without keys is damage.
  if ((type != ROOT_NODE && type != BOTH_NODE) || page->GetNumberOfKeys() == 0) {
    page.Release();
    Raise(NORVIK_INDEXCORRUPT);
  }
  return true;
}

bool TIndexPages::ReadRoot(THeldPage& page) const {
  bool foundChanges = false;
  // Each round asks for the root number again, since the change may have given the index another
  // root.
  while (!GetRoot(page, foundChanges)) {
    if (!foundChanges) return false;
  }
  return true;
}

bool TIndexPages::ReadDataRoot(THeldPage& page) const {
  const int32_t root = GetDataRootNumber();
  if (root == 0) return false;
  Read(root, page);
  if (page->GetPageType() != DATA_NODE) {
    page.Release();
    Raise(NORVIK_INDEXCORRUPT);
  }
  return true;
}

// --- The free-page list -------------------------------------------------------------------------

void TIndexPages::TakeFree(THeldPage& page) const {
  page.Release();
  const int32_t pageNumber = FTable.GetNextFreePageNumber();
  const int32_t pagesUsed = FTable.GetPagesUsed();
  if (pageNumber < 1 || pageNumber > pagesUsed + 1) Raise(NORVIK_INDEXCORRUPT);
  TPage* read = nullptr;
  // Get would not do here: it refuses the number just past the end, and a free page may still be
  // laid out for another slot that shares the list.
  while (!FTable.GetPage(FReader, FSlot, pageNumber, read)) {
  }
  page = THeldPage(&FTable, read);
  if (pageNumber <= pagesUsed) {
    // A page of the list holds no keys and links to another page of the list (or to none):
    // anything else would hand out a page that an index still uses.
    const int32_t next = page->GetRightNumber();
    if (page->GetNumberOfKeys() != 0 || next == pageNumber || next < 0 || next > pagesUsed) {
      page.Release();
      Raise(NORVIK_INDEXCORRUPT);
    }
  }
  FTable.SetNextFreePageNumber(page->GetRightNumber());
  // Emptied in place: the cache may still have the page queued for writing.
  page->InitializeKeys(PageKeyParams(FTable.GetIndexDefinition(FSlot)), page->GetPageBufferSize());
  page->SetIsDirty(true);
}

void TIndexPages::Free(TPage& page) const {
  const int32_t head = FTable.GetNextFreePageNumber();
  // A head just past the last used page means an empty list. TakeFree refuses such a number as a
  // link, so 0 is stored instead: with 10 pages used, a head of 11 becomes 0 and a head of 7 stays
  // 7.
  page.SetRightNumber(head == FTable.GetPagesUsed() + 1 ? 0 : head);
  page.SetNumberOfKeys(0);
  page.SetIsDirty(true);
  FTable.SetNextFreePageNumber(page.GetNumber());
}

}  // namespace norvik
