// The cursor's walks of its active index: a TIndexWalker over the active slot, bounded by the
// cursor's range and filtered set, and the walk's place kept as the cursor's position.

#include <cstdint>

#include "engine/cursor/data_cursor.h"

namespace norvik {

// --- Walks of the active index -------------------------------------------------------------------

TWalkBounds TDataCursor::WalkBounds() const {
  TWalkBounds bounds;
  bounds.Range = FRangeInEffect;
  bounds.BeginKey = FBeginBuffer.data();
  bounds.EndKey = FEndBuffer.data();
  bounds.BeginSequence = FBeginSequenceNumber;
  bounds.EndSequence = FEndSequenceNumber;
  if (FFiltersInEffect) bounds.Set = &FFilterBitmap;
  return bounds;
}

TIndexWalker TDataCursor::ActiveWalker() {
  return TIndexWalker(ActivePages(), KeyOrder(), FKeySize, WalkBounds());
}

bool TDataCursor::DescendIndex(const TScan& scan, TIndexWalk& walk) {
  return ActiveWalker().Descend(scan, walk);
}

int32_t TDataCursor::CheckedSequence(int64_t sequence) {
  return ActiveWalker().CheckedSequence(sequence);
}

int32_t TDataCursor::FirstKeyNotBelow(const TPage& page, const uint8_t* key) const {
  return norvik::FirstKeyNotBelow(page, key, KeyOrder(), FKeySize);
}

bool TDataCursor::GotoRightPage(TIndexWalk& walk) {
  return ActiveWalker().GotoRightPage(walk);
}

bool TDataCursor::GotoLeftPage(TIndexWalk& walk) {
  return ActiveWalker().GotoLeftPage(walk);
}

bool TDataCursor::StepForward(TIndexWalk& walk) {
  return ActiveWalker().StepForward(walk);
}

bool TDataCursor::StepBackward(TIndexWalk& walk) {
  return ActiveWalker().StepBackward(walk);
}

bool TDataCursor::StepBackAfterFailure(TIndexWalk& walk, bool forward) {
  return ActiveWalker().StepBackAfterFailure(walk, forward);
}

bool TDataCursor::CheckWithinRangeBounds(TIndexWalk& walk) {
  return ActiveWalker().CheckWithinRangeBounds(walk);
}

bool TDataCursor::KeyInSet(const TIndexWalk& walk) const {
  return !FFiltersInEffect || FFilterBitmap.BitSet(walk.RecordNumber());
}

// --- The position
// ----------------------------------------------------------------------------------

void TDataCursor::CopyToCurrentPage(const TPage& page) {
  FCurrentPageIndexPos = FIndexPos;
  const uint64_t generation = FDataTable->GetIndexFile().GetContentGeneration();
  // The copy is still the page while the index cache's content generation stands (every
  // block read, made or dropped, and every changed block put back, moves it) and the page's
  // own change count too (a change not yet put back); a dirty copy is a position the cursor
  // emptied.
  if (&page == FCurrentPageSource && generation == FCurrentPageGeneration &&
      page.GetChanges() == FCurrentPageChanges && !FCurrentPage->GetIsDirty() &&
      page.GetNumber() == FCurrentPage->GetNumber()) {
    return;
  }
  FCurrentPage->Copy(page);
  // Changes not yet written (a transaction's, a canned result's) are the cache's to write:
  // the copy is clean, whatever the page is.
  FCurrentPage->SetIsDirty(false);
  FCurrentPageChanges = page.GetChanges();
  FCurrentPageSource = &page;
  FCurrentPageGeneration = generation;
}

void TDataCursor::StorePosition(const TIndexWalk& walk, bool bof, bool eof) {
  FFilterKeyDeferred = false;
  CopyToCurrentPage(*walk.Page);
  FCurKeyCounter = walk.KeyPos;
  FSequenceNumber = walk.Sequence;
  FCurRecordNumber = walk.RecordNumber();
  FBOF = bof;
  FEOF = eof;
}

bool TDataCursor::UseFilterKeys() const {
  return FFiltersInEffect && !GetIsPhysicalNavigation() && FFilterKeyIndexPos == FIndexPos &&
         !FFilterKeys.empty();
}

}  // namespace norvik
