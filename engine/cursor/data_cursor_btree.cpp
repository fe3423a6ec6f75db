// B-tree search and insertion on the active index.
//
// Every index is a B-tree of index pages: a root of type 0 (or 3 when it is also the only
// leaf), internal pages of type 1 and leaves of type 2, the pages of one level chained through
// LeftNumber and RightNumber. The key of each non-leaf entry is the first key of its child,
// and with key statistics its lower-key count is the number of leaf keys below it, which is
// what turns a key's position into a record number in one descent.
//
// Insertion descends from the root, counting the new key into every entry it passes, and
// inserts on the leaf; a page that overflows is split in two and the new right page gets an
// entry in the parent, which may overflow in turn, up to a new root. A key that becomes the
// first of its page is copied into the parent entries above it. A page split by a key added
// behind all others of its level keeps the rest: keys that arrive in order (record IDs, an
// autoincrement, an index built from sorted keys) fill their pages instead of leaving each
// half empty, and the split moves one key instead of half a page.
//
// The descent path (level, parent page and key position per level) stays in the cursor for
// the steps that walk back up; every page read is released on every exit.

#include <array>
#include <cstring>
#include <optional>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/page_slots.h"

namespace norvik {

// --- Search --------------------------------------------------------------------------------------

void TDataCursor::ReadChildPage(const TPage& parent, int32_t position, THeldPage& child) {
  ReadPage(parent.GetRecordNumber(position), child);
  const uint8_t type = child->GetPageType();
  if (type != INTERNAL_NODE && type != EXTERNAL_NODE) {
    child.Release();
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
}

bool TDataCursor::SearchIndexKeys(const uint8_t* buffer) {
  THeldPage page;
  if (!ReadRootPage(page)) return false;
  for (int level = 1;; ++level) {
    int32_t position = 1;
    const bool found = SearchScan(*page, buffer, position);
    if (page->IsLeaf()) return found;
    if (level >= MAX_INDEX_LEVELS) RaiseCursorError(NORVIK_INDEXCORRUPT);
    THeldPage child;
    ReadChildPage(*page, position, child);
    page = std::move(child);
  }
}

void TDataCursor::RaiseKeyViolationError() const {
  TErrorArgs args = Names();
  const std::string& name = GetActiveIndexName();
  args.IndexName = name.empty() ? std::string(PRIMARY_INDEX_NAME) : name;
  RaiseError(NORVIK_KEYVIOL, args);
}

// --- Public maintenance --------------------------------------------------------------------------

void TDataCursor::AddIndexKey(const uint8_t* newBuffer, int32_t newRecord) {
  BeginIndexKeyInsert(newBuffer, newRecord);
}

// The delete looks for the old key before it changes anything, and raises NORVIK_INDEXCORRUPT
// when it is not there.
void TDataCursor::UpdateIndexKey(const uint8_t* oldBuffer, const uint8_t* newBuffer,
                                 int32_t newRecord) {
  BeginIndexKeyDelete(oldBuffer);
  BeginIndexKeyInsert(newBuffer, newRecord);
}

void TDataCursor::RemoveIndexKey(const uint8_t* oldBuffer) {
  BeginIndexKeyDelete(oldBuffer);
}

bool TDataCursor::IsUniqueIndex(int32_t indexPos) const {
  return GetIndexDefinition(indexPos).KeyUnique;
}

void TDataCursor::SetIndexDefinition(int32_t curIndexPos, const TIndexDefinition& buffer) {
  FDataTable->SetIndexDefinition(curIndexPos, buffer);
  if (curIndexPos == FIndexPos) InternalUpdateKeyInformation();
}

void TDataCursor::UpdateIndexDefinition(int32_t curIndexPos, const TIndexDefinition& buffer) {
  FDataTable->UpdateIndexDefinition(curIndexPos, buffer);
  if (curIndexPos == FIndexPos) InternalUpdateKeyInformation();
}

bool TDataCursor::IndexExists(std::string_view newName) const {
  return FDataTable->IndexExists(newName);
}

// --- Insertion -----------------------------------------------------------------------------------

void TDataCursor::BeginIndexKeyInsert(const uint8_t* newBuffer, int32_t newRecord) {
  FCurIndexLevel = 1;
  ClearDescentPath();
  // The keys of the index below the new one, for the cursor that stands on it afterwards.
  const bool notePlace = FInsertPlace.IndexPos == FIndexPos;
  int64_t keysBefore = 0;
  // The keys under the page reached, as the entry that led to it counts them. At the root, the
  // keys of the whole index: it holds one for every record, and the write counted the new
  // record before it added the keys; so a key added behind the others (an autoincrement) counts
  // those before it from the near end of the root too.
  std::optional<int32_t> below;
  if (notePlace && GetTotalRecordCount() > 0) below = GetTotalRecordCount() - 1;
  THeldPage page;
  if (!ReadRootPage(page)) {
    GetNextFreePage(page);
    page->SetPageType(BOTH_NODE);
    int32_t position = 0;
    page->InsertKey(newBuffer, position);
    page->SetRecordNumber(position, newRecord);
    page->CalculateCompressedSize(position, true, false);
    SetRootPageNumber(page->GetNumber());
    if (notePlace) {
      FInsertPlace.Sequence = 1;
      NoteInsertPlace(*page, position);
    }
    return;
  }
  while (true) {
    int32_t position = 0;
    InsertScan(*page, newBuffer, position);
    SetIndexKeyCounter(position);
    if (page->IsLeaf()) break;
    if (notePlace) {
      keysBefore +=
          below ? page->GetPageKeyCount(position, *below) : page->GetPageKeyCount(position);
      below = page->GetLowerKeyCount(position);
    }
    page->IncLowerKeyCount(position);
    THeldPage child;
    ReadChildPage(*page, position, child);
    IncCurIndexLevel();
    SetParentNumber(page->GetNumber());
    page = std::move(child);
  }
  // A unique index never takes a key twice, also from a caller that skipped the key checks.
  const int32_t position = GetIndexKeyCounter();
  if (FKeyUnique && position > 0 && CompareKeys(page->GetKey(position), newBuffer, FKeySize) == 0) {
    // The entries passed on the way down give back the key they counted, so that the index is
    // left as it was also where no undo follows (inside a transaction).
    page.Release();
    UncountDescent();
    RaiseKeyViolationError();
  }
  // The leaf takes the new key behind the keys before it there.
  if (notePlace) FInsertPlace.Sequence = keysBefore + position + 1;
  InsertIndexKey(*page, newBuffer, newRecord, 0);
}

void TDataCursor::AddKeysAtRightEdge(const TBulkIndexKeys& keys) {
  const size_t count = keys.Records.size();
  if (keys.Keys.size() != count * FKeySize) RaiseCursorError(NORVIK_INDEXCORRUPT);
  for (size_t next = 0; next < count;) {
    // Down the last entry of each level, noting it for the counts.
    std::array<int32_t, MAX_INDEX_LEVELS> parents{};
    std::array<int32_t, MAX_INDEX_LEVELS> entries{};
    int32_t levels = 0;
    size_t taken = 0;
    {
      THeldPage page;
      if (ReadRootPage(page)) {
        while (!page->IsLeaf()) {
          const int32_t last = page->GetNumberOfKeys();
          if (levels + 1 >= MAX_INDEX_LEVELS || last < 1) RaiseCursorError(NORVIK_INDEXCORRUPT);
          parents[static_cast<size_t>(levels)] = page->GetNumber();
          entries[static_cast<size_t>(levels)] = last;
          ++levels;
          THeldPage child;
          ReadChildPage(*page, last, child);
          page = std::move(child);
        }
        taken = AppendToLastLeaf(*page, keys, next);
      }
    }
    if (taken == 0) {
      // An empty index, a key that is not behind the last or does not fit: the full insert
      // places it, splitting what it fills.
      BeginIndexKeyInsert(keys.Keys.data() + next * FKeySize, keys.Records[next]);
      ++next;
      continue;
    }
    next += taken;
    for (int32_t level = 0; level < levels; ++level) {
      THeldPage upper;
      ReadPage(parents[static_cast<size_t>(level)], upper);
      upper->AddToLowerKeyCount(entries[static_cast<size_t>(level)], static_cast<int32_t>(taken));
    }
  }
}

size_t TDataCursor::AppendToLastLeaf(TPage& leaf, const TBulkIndexKeys& keys, size_t first) {
  // An empty leaf's first key would become its parent's: the full insert copies it up.
  if (leaf.GetRightNumber() != 0 || leaf.GetNumberOfKeys() == 0) return 0;
  const size_t count = keys.Records.size();
  const uint8_t* previous = leaf.GetKey(leaf.GetNumberOfKeys());
  size_t taken = 0;
  for (size_t k = first; k < count; ++k) {
    const uint8_t* key = keys.Keys.data() + k * FKeySize;
    if (CompareKeys(previous, key, FKeySize) >= 0 || !leaf.AppendLeafKey(key, keys.Records[k]))
      break;
    previous = key;
    ++taken;
  }
  return taken;
}

void TDataCursor::NoteInsertPlace(const TPage& leaf, int32_t keyPos) {
  if (FInsertPlace.IndexPos != FIndexPos) return;
  FInsertPlace.PageNumber = leaf.GetNumber();
  FInsertPlace.KeyPos = keyPos;
  FInsertPlace.Noted = true;
}

void TDataCursor::UncountDescent() {
  if (FNoKeyStatistics) return;
  for (int32_t level = 1; level < FCurIndexLevel; ++level) {
    THeldPage upper;
    ReadPage(FParentPages[static_cast<size_t>(level)], upper);
    upper->DecLowerKeyCount(FIndexKeyCounters[static_cast<size_t>(level - 1)]);
  }
}

void TDataCursor::InsertIndexKey(TPage& insertPage, const uint8_t* newBuffer, int32_t newRecord,
                                 int32_t lowerKeyCount) {
  int32_t position = GetIndexKeyCounter();
  // The path was taken on the way down; a page met twice on it (a damaged tree) may have
  // changed since.
  if (position < 0 || position > insertPage.GetNumberOfKeys()) {
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
  const bool leaf = insertPage.IsLeaf();
  insertPage.InsertKey(newBuffer, position);
  SetIndexKeyCounter(position);
  insertPage.SetRecordNumber(position, newRecord);
  insertPage.SetLowerKeyCount(position, lowerKeyCount);
  insertPage.CalculateCompressedSize(position, true, false);
  UpdateUpperIndexKeys(newBuffer);
  if (!insertPage.PageDataOverflowed()) {
    if (leaf) NoteInsertPlace(insertPage, position);
    return;
  }

  const bool appended =
      position == insertPage.GetNumberOfKeys() && insertPage.GetRightNumber() == 0;
  THeldPage rightPage;
  GetNextFreePage(rightPage);
  const uint8_t oldType = insertPage.GetPageType();
  SplitPage(insertPage, *rightPage, appended);
  if (leaf) {
    const int32_t kept = insertPage.GetNumberOfKeys();
    if (position <= kept) {
      NoteInsertPlace(insertPage, position);
    } else {
      NoteInsertPlace(*rightPage, position - kept);
    }
  }
  if (oldType == ROOT_NODE || oldType == BOTH_NODE) {
    if (FCurIndexLevel != 1) RaiseCursorError(NORVIK_TABLEFULL);
    THeldPage rootPage;
    GetNextFreePage(rootPage);
    rootPage->SetPageType(ROOT_NODE);
    int32_t entry = 0;
    for (TPage* child : {&insertPage, rightPage.Get()}) {
      rootPage->InsertKey(child->GetKey(1), entry);
      rootPage->SetRecordNumber(entry, child->GetNumber());
      rootPage->SetLowerKeyCount(entry, child->GetTotalLowerKeyCount());
    }
    SetRootPageNumber(rootPage->GetNumber());
    SetIndexKeyCounter(2);
    return;
  }
  if (GetParentNumber() == 0) RaiseCursorError(NORVIK_INDEXCORRUPT);
  THeldPage parentPage;
  ReadPage(GetParentNumber(), parentPage);
  DecCurIndexLevel();
  const int32_t entry = GetIndexKeyCounter();
  if (entry < 1 || entry > parentPage->GetNumberOfKeys()) RaiseCursorError(NORVIK_INDEXCORRUPT);
  parentPage->SetLowerKeyCount(entry, insertPage.GetTotalLowerKeyCount());
  TKeyBuffer rightKey;
  std::memcpy(rightKey.data(), rightPage->GetKey(1), FKeySize);
  const int32_t rightNumber = rightPage->GetNumber();
  const int32_t rightTotal = rightPage->GetTotalLowerKeyCount();
  rightPage.Release();
  InsertIndexKey(*parentPage, rightKey.data(), rightNumber, rightTotal);
  IncCurIndexLevel();
}

void TDataCursor::UpdateUpperIndexKeys(const uint8_t* newBuffer) {
  if (GetParentNumber() == 0 || GetIndexKeyCounter() != 1) return;
  // The key may lie on a page that the walk up changes.
  TKeyBuffer key;
  std::memcpy(key.data(), newBuffer, FKeySize);
  const uint8_t level = FCurIndexLevel;
  while (GetParentNumber() != 0 && GetIndexKeyCounter() <= 1) {
    THeldPage parentPage;
    ReadPage(GetParentNumber(), parentPage);
    DecCurIndexLevel();
    const int32_t entry = std::max(GetIndexKeyCounter(), 1);
    if (entry > parentPage->GetNumberOfKeys()) RaiseCursorError(NORVIK_INDEXCORRUPT);
    parentPage->UpdateKey(key.data(), entry);
  }
  FCurIndexLevel = level;
}

void TDataCursor::SplitPage(TPage& insertPage, TPage& splitPage, bool appended) {
  const int32_t keys = insertPage.GetNumberOfKeys();
  const int32_t kept = appended && keys > 1 ? keys - 1 : keys - keys / 2;
  const uint8_t oldType = insertPage.GetPageType();
  const uint8_t type =
      (oldType == ROOT_NODE || oldType == INTERNAL_NODE) ? INTERNAL_NODE : EXTERNAL_NODE;
  insertPage.SetPageType(type);
  splitPage.SetPageType(type);
  int32_t position = 0;
  for (int32_t k = kept + 1; k <= keys; ++k) CopySlot(insertPage, k, splitPage, position);
  insertPage.SetNumberOfKeys(static_cast<uint16_t>(kept));

  if (const int32_t neighbour = insertPage.GetRightNumber(); neighbour != 0) {
    THeldPage neighbourPage;
    ReadPage(neighbour, neighbourPage);
    neighbourPage->SetLeftNumber(splitPage.GetNumber());
    splitPage.SetRightNumber(neighbour);
  }
  insertPage.SetRightNumber(splitPage.GetNumber());
  splitPage.SetLeftNumber(insertPage.GetNumber());
  insertPage.SetIsDirty(true);
  splitPage.SetIsDirty(true);

  const auto recount = [&] {
    insertPage.RecalculateTotalCompressedSize();
    splitPage.CalculateCompressedSize(1, true, true);
    splitPage.RecalculateTotalCompressedSize();
  };
  recount();
  if (type == EXTERNAL_NODE && FKeyCompressionType != icNone) {
    // The halves hold equal numbers of keys, not of packed bytes: move keys over until both
    // fit.
    const int32_t bufferSize = insertPage.GetPageBufferSize();
    if (insertPage.GetCompressedSize() > bufferSize) {
      while (insertPage.GetCompressedSize() > bufferSize && insertPage.GetNumberOfKeys() > 1) {
        int32_t front = 0;
        CopySlot(insertPage, insertPage.GetNumberOfKeys(), splitPage, front);
        insertPage.SetNumberOfKeys(static_cast<uint16_t>(insertPage.GetNumberOfKeys() - 1));
        recount();
      }
    } else {
      while (splitPage.GetCompressedSize() > bufferSize && splitPage.GetNumberOfKeys() > 1) {
        int32_t back = insertPage.GetNumberOfKeys();
        CopySlot(splitPage, 1, insertPage, back);
        insertPage.CalculateCompressedSize(back, true, true);
        int32_t first = 1;
        splitPage.DeleteKey(first);
        recount();
      }
    }
  }
  if (insertPage.PageDataOverflowed() || splitPage.PageDataOverflowed()) {
    RaiseCursorError(NORVIK_INDEXCORRUPT);
  }
}

}  // namespace norvik
