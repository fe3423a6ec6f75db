// Consistency checks of the active index's B-tree, for verify and repair and the full-text
// index. They report a damaged tree as false rather than raising: a page that cannot be read
// as a page of the index (8965) is a finding like any other. Each page is visited once, so a
// tree whose links loop or share pages is found out rather than walked forever.

#include <cstring>
#include <exception>

#include "engine/cursor/data_cursor.h"

namespace norvik {

namespace {

bool IndexCorrupt(const ENORVIKEngineError& e) {
  return e.ErrorCode() == NORVIK_INDEXCORRUPT;
}

}  // namespace

bool TDataCursor::VerifyIndexKey(const uint8_t* buffer, int32_t recordNum) {
  try {
    THeldPage page;
    if (!ReadRootPage(page)) return false;
    for (int level = 1;; ++level) {
      int32_t position = 1;
      const bool found = SearchScan(*page, buffer, position);
      if (page->IsLeaf()) return found && page->GetRecordNumber(position) == recordNum;
      if (level >= MAX_INDEX_LEVELS) return false;
      THeldPage child;
      ReadChildPage(*page, position, child);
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

bool TDataCursor::VerifyNextIndexPage(int32_t pageNumber, const uint8_t* keyBuffer,
                                      int32_t expectedCount) {
  TTreeCheck check;
  check.FVisited.SetBitCount(GetPhysicalPagesUsed());
  // Starting at the root, the levels' chains are checked end to end as well.
  check.FWholeTree = pageNumber == GetRootPageNumber();
  check.FRecordsUsed = GetPhysicalRecordsUsed();
  try {
    int32_t keyCount = 0;
    if (!VerifySubtree(pageNumber, keyBuffer, expectedCount, 1, check, keyCount)) return false;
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

bool TDataCursor::GatherIndexKeys(TIndexKeyMap& keys, int64_t budget) {
  if (!keys.Reset(GetPhysicalRecordsUsed(), FKeySize, budget)) return false;
  const int32_t root = GetRootPageNumber();
  // Without a root no descent finds a key, and the empty map finds none either.
  if (root == 0) return true;
  TTreeCheck check;
  check.FVisited.SetBitCount(GetPhysicalPagesUsed());
  check.FWholeTree = true;
  check.FRecordsUsed = GetPhysicalRecordsUsed();
  check.FKeys = &keys;
  bool sound = false;
  try {
    // A descent starts only from a page of a root's type (ReadRootPage raises 8965 for any
    // other), which the walk below does not ask of the page it starts from.
    bool rootReadable = false;
    {
      THeldPage rootPage;
      rootReadable = ReadRootPage(rootPage);
    }
    int32_t keyCount = 0;
    sound = rootReadable && VerifySubtree(root, nullptr, 0, 1, check, keyCount);
  } catch (const std::exception&) {
    sound = false;
  }
  if (!sound) keys.Clear();
  return sound;
}

bool TDataCursor::VerifySubtree(int32_t pageNumber, const uint8_t* keyBuffer, int32_t expectedCount,
                                int level, TTreeCheck& check, int32_t& keyCount) {
  if (level > MAX_INDEX_LEVELS || pageNumber < 1 || pageNumber > check.FVisited.GetBitCount() ||
      check.FVisited.BitSet(pageNumber)) {
    return false;
  }
  check.FVisited.SetBit(pageNumber);
  THeldPage page;
  ReadPage(pageNumber, page);
  const int32_t keys = page->GetNumberOfKeys();
  const uint8_t type = page->GetPageType();
  if (keys == 0 || type == DATA_NODE) return false;
  if (level > 1 && type != INTERNAL_NODE && type != EXTERNAL_NODE) return false;
  if (keyBuffer && std::memcmp(page->GetKey(1), keyBuffer, FKeySize) != 0) return false;
  for (int32_t k = 2; k <= keys; ++k) {
    if (CompareKeys(page->GetKey(k - 1), page->GetKey(k), FKeySize) >= 0) return false;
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
        if (check.FHasLastKey && CompareKeys(check.FLastKey.data(), key, FKeySize) >= 0) {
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
      if (!VerifySubtree(page->GetRecordNumber(k), page->GetKey(k), page->GetLowerKeyCount(k),
                         level + 1, check, childCount)) {
        return false;
      }
      keyCount += childCount;
    }
  }
  return FNoKeyStatistics || check.FKeys || keyCount == expectedCount;
}

}  // namespace norvik
