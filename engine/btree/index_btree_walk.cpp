// Walks of a whole subtree of TIndexBTree: every page visited once (the index dump and the
// space statistics), and every page freed (an index dropped or emptied).

#include <vector>

#include "engine/btree/index_btree.h"
#include "engine/library/data_bitmap.h"
#include "engine/storage/data_table.h"

namespace norvik {

void TIndexBTree::WalkPages(int32_t pageNumber, int level, TDataBitmap& visited,
                            const TPageVisit& visit, bool childrenFirst) {
  if (level > MAX_INDEX_LEVELS || pageNumber < 1 || pageNumber > visited.GetBitCount() ||
      visited.BitSet(pageNumber)) {
    Raise(NORVIK_INDEXCORRUPT);
  }
  visited.SetBit(pageNumber);
  THeldPage page;
  FPages.Read(pageNumber, page);
  if (!childrenFirst) visit(*page, level);
  if (!page->IsLeaf()) {
    for (int32_t k = 1; k <= page->GetNumberOfKeys(); ++k) {
      WalkPages(page->GetRecordNumber(k), level + 1, visited, visit, childrenFirst);
    }
  }
  if (childrenFirst) visit(*page, level);
}

void TIndexBTree::Walk(int32_t pageNumber, const TPageVisit& visit, bool childrenFirst) {
  TDataBitmap visited;
  visited.SetBitCount(FPages.Table().GetPagesUsed());
  WalkPages(pageNumber, 1, visited, visit, childrenFirst);
}

void TIndexBTree::FreeSubtree(int32_t pageNumber) {
  std::vector<int32_t> pages;
  Walk(
      pageNumber, [&](const TPage& page, int) { pages.push_back(page.GetNumber()); }, true);
  // Pages are freed once the walk has let go of them all.
  for (const int32_t number : pages) {
    THeldPage page;
    FPages.Read(number, page);
    FPages.Free(*page);
  }
}

}  // namespace norvik
