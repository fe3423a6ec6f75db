// Consistency checks of TIndexBTree, for verify and repair. They report a damaged tree as false
// rather than raising: a page that cannot be read as a page of the index (8965) is a finding like
// any other. Each page is visited once, so a tree whose links loop or share pages is found out
// rather than walked forever.

#include <cstring>
#include <exception>

#include "engine/btree/index_btree.h"
#include "engine/btree/index_key_map.h"
#include "engine/library/data_bitmap.h"
#include "engine/library/engine_errors.h"

namespace norvik {

namespace {

bool IndexCorrupt(const ENORVIKEngineError& e) {
  return e.ErrorCode() == NORVIK_INDEXCORRUPT;
}

}  // namespace

// What a tree check has seen so far: the pages visited, the level of the leaves, the records
// in use, and per level the last page met and its right link.
struct TIndexBTree::TTreeCheck {
  TDataBitmap FVisited;
  bool FWholeTree = false;
  int FLeafLevel = 0;
  int32_t FRecordsUsed = 0;
  std::array<int32_t, MAX_INDEX_LEVELS> FLastPage{};
  std::array<int32_t, MAX_INDEX_LEVELS> FLastRight{};
  // A gathering walk (GatherKeys) notes the leaf keys here and leaves the counts alone.
  TIndexKeyMap* FKeys = nullptr;
  bool FHasLastKey = false;
  TKeyBuffer FLastKey{};
};

bool TIndexBTree::VerifyKey(const uint8_t* buffer, int32_t recordNum) {
  try {
    THeldPage page;
    if (!FPages.ReadRoot(page)) return false;
    for (int level = 1;; ++level) {
      int32_t position = 1;
      const bool found = ScanPage(*page, buffer, FKeySize, false, position);
      if (page->IsLeaf()) return found && page->GetRecordNumber(position) == recordNum;
      if (level >= MAX_INDEX_LEVELS) return false;
      THeldPage child;
      ReadChild(*page, position, child);
      if (child->GetNumberOfKeys() == 0 ||
          std::memcmp(child->GetKey(1), page->GetKey(position), FKeySize) != 0) {
        return false;
      }
      page = std::move(child);
    }
  } catch (const ENORVIKEngineError& e) {
    if (!IndexCorrupt(e)) throw;
    return false;
  }
}

bool TIndexBTree::VerifySubtree(int32_t pageNumber, const uint8_t* keyBuffer, int32_t expectedCount,
                                int32_t pagesUsed, int32_t recordsUsed) {
  TTreeCheck check;
  check.FVisited.SetBitCount(pagesUsed);
  // Starting at the root, the levels' chains are checked end to end as well.
  check.FWholeTree = pageNumber == FPages.GetRootNumber();
  check.FRecordsUsed = recordsUsed;
  try {
    int32_t keyCount = 0;
    if (!CheckSubtree(pageNumber, keyBuffer, expectedCount, 1, check, keyCount)) return false;
    if (check.FWholeTree) {
      for (int level = 0; level < MAX_INDEX_LEVELS; ++level) {
        if (check.FLastRight[level] != 0) return false;
      }
    }
    return true;
  } catch (const ENORVIKEngineError& e) {
    if (!IndexCorrupt(e)) throw;
    return false;
  }
}

bool TIndexBTree::GatherKeys(TIndexKeyMap& keys, int64_t budget, int32_t pagesUsed,
                             int32_t recordsUsed) {
  if (!keys.Reset(recordsUsed, FKeySize, budget)) return false;
  const int32_t root = FPages.GetRootNumber();
  // Without a root no descent finds a key, and the empty map finds none either.
  if (root == 0) return true;
  TTreeCheck check;
  check.FVisited.SetBitCount(pagesUsed);
  check.FWholeTree = true;
  check.FRecordsUsed = recordsUsed;
  check.FKeys = &keys;
  bool sound = false;
  try {
    // A descent starts only from a page of a root's type (ReadRootPage raises 8965 for any
    // other), which the walk below does not ask of the page it starts from.
    bool rootReadable = false;
    {
      THeldPage rootPage;
      rootReadable = FPages.ReadRoot(rootPage);
    }
    int32_t keyCount = 0;
    sound = rootReadable && CheckSubtree(root, nullptr, 0, 1, check, keyCount);
  } catch (const std::exception&) {
    sound = false;
  }
  if (!sound) keys.Clear();
  return sound;
}

bool TIndexBTree::CheckSubtree(int32_t pageNumber, const uint8_t* keyBuffer, int32_t expectedCount,
                               int level, TTreeCheck& check, int32_t& keyCount) {
  if (level > MAX_INDEX_LEVELS || pageNumber < 1 || pageNumber > check.FVisited.GetBitCount() ||
      check.FVisited.BitSet(pageNumber)) {
    return false;
  }
  check.FVisited.SetBit(pageNumber);
  THeldPage page;
  FPages.Read(pageNumber, page);
  const int32_t keys = page->GetNumberOfKeys();
  const uint8_t type = page->GetPageType();
  if (keys == 0 || type == DATA_NODE) return false;
  if (level > 1 && type != INTERNAL_NODE && type != EXTERNAL_NODE) return false;
  if (keyBuffer && std::memcmp(page->GetKey(1), keyBuffer, FKeySize) != 0) return false;
  for (int32_t k = 2; k <= keys; ++k) {
    if (FOrder.Compare(page->GetKey(k - 1), page->GetKey(k), FKeySize) >= 0) return false;
  }
  if (check.FWholeTree) {
    // Pages of one level, met left to right, are chained to one another.
    int32_t& lastPage = check.FLastPage[level - 1];
    int32_t& lastRight = check.FLastRight[level - 1];
    if (page->GetLeftNumber() != lastPage || lastRight != (lastPage == 0 ? 0 : pageNumber)) {
      return false;
    }
    lastPage = pageNumber;
    lastRight = page->GetRightNumber();
  }
  if (page->IsLeaf()) {
    if (check.FLeafLevel == 0) check.FLeafLevel = level;
    if (level != check.FLeafLevel) return false;
    for (int32_t k = 1; k <= keys; ++k) {
      const int32_t record = page->GetRecordNumber(k);
      if (record < 1 || record > check.FRecordsUsed) return false;
      if (check.FKeys) {
        // Descents find every leaf key only when the leaf level ascends as a whole: a key
        // below one of the page before it lies where no descent looks.
        const uint8_t* key = page->GetKey(k);
        if (check.FHasLastKey && FOrder.Compare(check.FLastKey.data(), key, FKeySize) >= 0) {
          return false;
        }
        std::memcpy(check.FLastKey.data(), key, FKeySize);
        check.FHasLastKey = true;
        if (!check.FKeys->Add(record, key)) return false;
      }
    }
    keyCount = keys;
  } else {
    keyCount = 0;
    for (int32_t k = 1; k <= keys; ++k) {
      int32_t childCount = 0;
      if (!CheckSubtree(page->GetRecordNumber(k), page->GetKey(k), page->GetLowerKeyCount(k),
                        level + 1, check, childCount)) {
        return false;
      }
      keyCount += childCount;
    }
  }
  return FNoKeyStatistics || check.FKeys || keyCount == expectedCount;
}

}  // namespace norvik
