// Deletion of TIndexBTree.
//
// Deletion descends like insertion, counting the key out of every entry it passes, and
// removes the key from its leaf. A leaf is never merged: it is unlinked and freed when it
// becomes empty, and its entry is removed from the parent. A non-leaf page left with fewer than
// half the keys it can hold is merged with a sibling under the same parent when both fit in one
// page, else the two share their keys evenly. A root left with a single entry hands the root
// over to its only child, and an emptied root leaf leaves the index without a root.

#include "engine/btree/index_btree.h"

#include <array>
#include <cstring>

#include "engine/btree/page_slots.h"
#include "engine/storage/data_table.h"

namespace norvik {

namespace {

bool SameKey(const uint8_t* a, const uint8_t* b, uint16_t keySize) {
  return std::memcmp(a, b, keySize) == 0;
}

// The pages passed on the way down from the root, each held until it is let go, root first,
// or put back with the rest when the path goes out of scope.
class THeldPath {
 public:
  explicit THeldPath(TDataTable& table) : FTable(table) {}
  ~THeldPath() {
    while (FFirst < FCount) FTable.PutPage(FPages[static_cast<size_t>(FFirst++)]);
  }
  THeldPath(const THeldPath&) = delete;
  THeldPath& operator=(const THeldPath&) = delete;

  // Takes over the hold of a page; a descent is never deeper than the levels an index has.
  void Push(THeldPage& page) { FPages[static_cast<size_t>(FCount++)] = page.Detach(); }
  // The first page still held: it is put back.
  TPage& First() const { return *FPages[static_cast<size_t>(FFirst)]; }
  void ReleaseFirst() { FTable.PutPage(FPages[static_cast<size_t>(FFirst++)]); }

 private:
  TDataTable& FTable;
  std::array<TPage*, MAX_INDEX_LEVELS> FPages;
  int32_t FFirst = 0;
  int32_t FCount = 0;
};

}  // namespace

void TIndexBTree::Remove(const uint8_t* key) {
  StartDescent();
  // The pages passed on the way down stay held until their entries lose the key.
  THeldPath upper(FPages.Table());
  THeldPage page;
  if (!FPages.ReadRoot(page)) Raise(NORVIK_INDEXCORRUPT);
  bool found = false;
  while (true) {
    int32_t position = 1;
    found = ScanPage(*page, key, FKeySize, false, position);
    SetKeyCounter(position);
    if (page->IsLeaf()) break;
    THeldPage child;
    ReadChild(*page, position, child);
    IncLevel();
    SetParentNumber(page->GetNumber());
    upper.Push(page);
    page = std::move(child);
  }
  // A key that is not there changes nothing: the walk down only looked, and the entries it
  // passed lose the key now.
  if (!found) Raise(NORVIK_INDEXCORRUPT);
  for (int32_t level = 1; level < FLevel; ++level) {
    if (!FNoKeyStatistics)
      upper.First().DecLowerKeyCount(FKeyCounters[static_cast<size_t>(level - 1)]);
    upper.ReleaseFirst();
  }
  DeleteFromPage(*page);
}

void TIndexBTree::DeleteFromPage(TPage& deletePage) {
  int32_t position = GetKeyCounter();
  if (position < 1 || position > deletePage.GetNumberOfKeys()) {
    Raise(NORVIK_INDEXCORRUPT);
  }
  deletePage.CalculateCompressedSize(position, false, false);
  deletePage.DeleteKey(position);
  SetKeyCounter(position);
  const int32_t keys = deletePage.GetNumberOfKeys();
  if (keys > 0) UpdateUpperKeys(deletePage.GetKey(position));

  if (deletePage.IsLeaf()) {
    if (keys > 0) return;
    if (GetParentNumber() != 0) {
      RemoveEmptyPage(deletePage);
    } else {
      deletePage.SetLeftNumber(0);
      deletePage.SetRightNumber(0);
      FPages.Free(deletePage);
      FPages.SetRootNumber(0);
    }
    return;
  }
  // The root is handed to its only child whatever the page holds: a root that kept a single
  // entry could lose it too and be left without keys.
  if (GetParentNumber() == 0) {
    if (keys == 1) CollapseRoot(deletePage);
    return;
  }
  if (keys >= deletePage.GetMaximumKeys() / 2) return;

  THeldPage parentPage;
  FPages.Read(GetParentNumber(), parentPage);
  DecLevel();
  const int32_t entry = GetKeyCounter();
  const int32_t entries = parentPage->GetNumberOfKeys();
  if (entry < 1 || entry > entries ||
      parentPage->GetRecordNumber(entry) != deletePage.GetNumber()) {
    Raise(NORVIK_INDEXCORRUPT);
  }
  if (entries == 1) {
    // No sibling under the same parent (pages of keys so large that they hold only a few): an
    // emptied page goes, any other stays as it is.
    if (keys == 0) {
      UnlinkPage(deletePage);
      DeleteFromPage(*parentPage);
    }
    IncLevel();
    return;
  }
  const int32_t maximum = deletePage.GetMaximumKeys();
  if (entry == entries || entry != 1) {
    THeldPage leftPage;
    const int32_t left = deletePage.GetLeftNumber();
    if (left == 0 || parentPage->GetRecordNumber(entry - 1) != left) {
      Raise(NORVIK_INDEXCORRUPT);
    }
    FPages.Read(left, leftPage);
    if (keys + leftPage->GetNumberOfKeys() < maximum) {
      MergeLeftPage(deletePage, *leftPage);
      FPages.Free(deletePage);
      parentPage->SetLowerKeyCount(entry - 1, leftPage->GetTotalLowerKeyCount());
      leftPage.Release();
      DeleteFromPage(*parentPage);
    } else {
      BalanceLeftPage(deletePage, *leftPage);
      parentPage->UpdateKey(deletePage.GetKey(1), entry);
      parentPage->SetLowerKeyCount(entry, deletePage.GetTotalLowerKeyCount());
      parentPage->SetLowerKeyCount(entry - 1, leftPage->GetTotalLowerKeyCount());
    }
  } else {
    THeldPage rightPage;
    const int32_t right = deletePage.GetRightNumber();
    if (right == 0 || parentPage->GetRecordNumber(entry + 1) != right) {
      Raise(NORVIK_INDEXCORRUPT);
    }
    FPages.Read(right, rightPage);
    if (keys + rightPage->GetNumberOfKeys() < maximum) {
      MergeRightPage(deletePage, *rightPage);
      FPages.Free(deletePage);
      parentPage->UpdateKey(rightPage->GetKey(1), entry + 1);
      parentPage->SetLowerKeyCount(entry + 1, rightPage->GetTotalLowerKeyCount());
      rightPage.Release();
      DeleteFromPage(*parentPage);
    } else {
      BalanceRightPage(deletePage, *rightPage);
      // An emptied page takes its first key from the right page: its entry (and, for the first
      // entry, the entries above) must follow.
      if (!SameKey(parentPage->GetKey(entry), deletePage.GetKey(1), FKeySize)) {
        parentPage->UpdateKey(deletePage.GetKey(1), entry);
        UpdateUpperKeys(deletePage.GetKey(1));
      }
      parentPage->SetLowerKeyCount(entry, deletePage.GetTotalLowerKeyCount());
      parentPage->UpdateKey(rightPage->GetKey(1), entry + 1);
      parentPage->SetLowerKeyCount(entry + 1, rightPage->GetTotalLowerKeyCount());
    }
  }
  IncLevel();
}

void TIndexBTree::RemoveEmptyPage(TPage& deletePage) {
  THeldPage parentPage;
  FPages.Read(GetParentNumber(), parentPage);
  DecLevel();
  UnlinkPage(deletePage);
  DeleteFromPage(*parentPage);
  IncLevel();
}

void TIndexBTree::UnlinkPage(TPage& page) {
  const int32_t left = page.GetLeftNumber();
  const int32_t right = page.GetRightNumber();
  if (right != 0) {
    THeldPage rightPage;
    FPages.Read(right, rightPage);
    rightPage->SetLeftNumber(left);
  }
  if (left != 0) {
    THeldPage leftPage;
    FPages.Read(left, leftPage);
    leftPage->SetRightNumber(right);
  }
  page.SetLeftNumber(0);
  page.SetRightNumber(0);
  FPages.Free(page);
}

void TIndexBTree::CollapseRoot(TPage& rootPage) {
  THeldPage child;
  ReadChild(rootPage, 1, child);
  rootPage.SetLeftNumber(0);
  rootPage.SetRightNumber(0);
  FPages.Free(rootPage);
  // A child that itself holds a single entry (pages of very large keys are not under-full
  // with one) hands over in turn.
  for (int level = 2; !child->IsLeaf() && child->GetNumberOfKeys() == 1; ++level) {
    if (level >= MAX_INDEX_LEVELS) Raise(NORVIK_INDEXCORRUPT);
    THeldPage grandchild;
    ReadChild(*child, 1, grandchild);
    child->SetLeftNumber(0);
    child->SetRightNumber(0);
    FPages.Free(*child);
    child = std::move(grandchild);
  }
  child->SetPageType(child->IsLeaf() ? BOTH_NODE : ROOT_NODE);
  child->SetLeftNumber(0);
  child->SetRightNumber(0);
  FPages.SetRootNumber(child->GetNumber());
}

// --- Merging and balancing of non-leaf pages ---------------------------------------------------

void TIndexBTree::MergeLeftPage(TPage& deletePage, TPage& leftPage) {
  MoveFirstToBack(deletePage, leftPage, deletePage.GetNumberOfKeys());
  const int32_t right = deletePage.GetRightNumber();
  leftPage.SetRightNumber(right);
  if (right != 0) {
    THeldPage rightPage;
    FPages.Read(right, rightPage);
    rightPage->SetLeftNumber(leftPage.GetNumber());
  }
  deletePage.SetLeftNumber(0);
  deletePage.SetRightNumber(0);
}

void TIndexBTree::MergeRightPage(TPage& deletePage, TPage& rightPage) {
  MoveLastToFront(deletePage, rightPage, deletePage.GetNumberOfKeys());
  const int32_t left = deletePage.GetLeftNumber();
  rightPage.SetLeftNumber(left);
  if (left != 0) {
    THeldPage leftPage;
    FPages.Read(left, leftPage);
    leftPage->SetRightNumber(rightPage.GetNumber());
  }
  deletePage.SetLeftNumber(0);
  deletePage.SetRightNumber(0);
}

void TIndexBTree::BalanceLeftPage(TPage& page, TPage& leftPage) {
  const int32_t total = leftPage.GetNumberOfKeys() + page.GetNumberOfKeys();
  const int32_t leftKeeps = total - total / 2;
  if (leftPage.GetNumberOfKeys() > leftKeeps) {
    MoveLastToFront(leftPage, page, leftPage.GetNumberOfKeys() - leftKeeps);
  } else {
    MoveFirstToBack(page, leftPage, leftKeeps - leftPage.GetNumberOfKeys());
  }
}

void TIndexBTree::BalanceRightPage(TPage& page, TPage& rightPage) {
  const int32_t total = page.GetNumberOfKeys() + rightPage.GetNumberOfKeys();
  const int32_t pageGets = total / 2;
  if (page.GetNumberOfKeys() > pageGets) {
    MoveLastToFront(page, rightPage, page.GetNumberOfKeys() - pageGets);
  } else {
    MoveFirstToBack(rightPage, page, pageGets - page.GetNumberOfKeys());
  }
}

}  // namespace norvik
