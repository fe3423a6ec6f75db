// Read-ahead counts that the block caches ask the cursor for while they read on its behalf:
// how many of the following records (or BLOB blocks) the cursor is about to visit, so that one
// read fetches them all. While a filter's record walk runs, that is its bitmap's next records.
// In index and physical order the cache also holds the count to the cursor's read-ahead run,
// which a find starts small and each step to a neighbouring record doubles. Where the cursor
// copies records out of the read window, the data cache keeps only the one asked for.

#include <algorithm>

#include "engine/cursor/data_cursor.h"

namespace norvik {

namespace {

// Direction 0 or 1 reads forward, anything else backward (as the caches do).
bool Forward(int32_t direction) {
  return direction == 0 || direction == 1;
}

}  // namespace

int32_t TDataCursor::GetNumReadAheadRecords(int32_t maximum, int32_t direction) {
  const int32_t count = CountReadAheadRun(maximum, direction, maximum);
  FTotalSizeReadAheads += count;
  ++FTotalReadAheads;
  return count;
}

bool TDataCursor::GetReadAheadFollows(int32_t maximum, int32_t direction) {
  // A run that FReadAheadRun limits is short, and counted whole (the totals show how far a
  // lookup and the steps after it reach); an unlimited one, asked at every record of a walk
  // that reads each record, only as far as the answer needs.
  if (GetReadAheadRun() > 0) return GetNumReadAheadRecords(maximum, direction) > 1;
  return CountReadAheadRun(maximum, direction, 2) > 1;
}

int32_t TDataCursor::CountReadAheadRun(int32_t maximum, int32_t direction, int32_t enough) {
  if (FWalkBitmap) {
    return CountSequentialBits(*FWalkBitmap, FWalkRecord, maximum, direction, enough);
  }
  // The records of the set that follow one another: the read window (GetWindowRecords)
  // brings the others of the stretch.
  if (GetIsPhysicalNavigation()) {
    return CountSetRun(FFilterBitmap, FCurRecordNumber, maximum, direction, enough);
  }
  return CountSequentialRecords(maximum, direction, nullptr, enough);
}

bool TDataCursor::GetCopiesFromWindow() const {
  // Moves in index and physical order take the current record from the window
  // (ReadCurrentFromWindow); a record walk does where it says so.
  return FWalkBitmap ? FWalkFromWindow : true;
}

int32_t TDataCursor::GetReadAheadRun() const {
  // A filter's record walk reads ahead by its bitmap alone.
  return FWalkBitmap ? 0 : FReadAheadRun;
}

int32_t TDataCursor::GetWindowRecords(int32_t maximum, int32_t direction) {
  // A filter's record walk reads on through the records of its bitmap that follow; it drops
  // the window whenever it gives the read lock back, so that each stretch of records is read
  // under the lock.
  if (FWalkBitmap) return SpanOfSequentialBits(*FWalkBitmap, FWalkRecord, maximum, direction);
  // A cursor just positioned wants few records.
  if (FReadAheadRun > 0) maximum = std::min(maximum, FReadAheadRun);
  // The window is measured in blocks: it reaches the records of the set that follow within
  // it, the bridged gaps included.
  if (GetIsPhysicalNavigation()) {
    return SpanOfSequentialBits(FFilterBitmap, FCurRecordNumber, maximum, direction);
  }
  bool pageEnd = false;
  const int32_t count = CountSequentialRecords(maximum, direction, &pageEnd);
  // Records that follow each other to the end of the leaf most likely go on so on the next
  // one: a long walk reads on past it.
  return pageEnd && FReadAheadRun == 0 && !FFiltersInEffect && !FRangeInEffect ? maximum : count;
}

int32_t TDataCursor::GetWindowPages(int32_t maximum, int32_t direction) {
  if (FReadAheadRun > 0 || FWalkBitmap) return 0;
  FLeafRun = std::min(std::max(FLeafRun * 2, 2), maximum);
  return FLeafRun;
}

int32_t TDataCursor::GetWindowBlobBlocks(int32_t maximum) {
  // A filter's record walk that tests each record (or copies it) reads the values of its next
  // set records, which follow in the file when the records were written in order (the BLOB
  // file's window shrinks when they don't); other record walks read no values. A cursor
  // positioned by a find, or whose walk is still short, reads few values. A long walk forward
  // reads the values of the records that follow next.
  if (FWalkBitmap) return FWalkFromWindow ? maximum : 0;
  return FReadAheadRun == 0 && FStepsForward ? maximum : 0;
}

void TDataCursor::GrowReadAheadRun(bool forward) {
  // Past any cache's allowance the run stops limiting.
  constexpr int32_t UNLIMITED_FROM = 1 << 16;
  FStepsForward = forward;
  if (FReadAheadRun > 0) {
    FReadAheadRun = FReadAheadRun < UNLIMITED_FROM ? FReadAheadRun * 2 : 0;
    FLeafRun = 0;
  }
}

int32_t TDataCursor::GetNumReadAheadBlocks(int32_t maximum, int32_t direction) {
  return std::min(FReadAheadBlocks, maximum);
}

int32_t TDataCursor::GetNextRecordNumbers(int32_t number, int32_t direction, int32_t* numbers,
                                          int32_t maximum) {
  if (FWalkBitmap) return NextWalkRecordNumbers(number, direction, numbers, maximum);
  if (FFiltersInEffect || GetIsPhysicalNavigation() || !FCurrentPage) return 0;
  const TPage& page = *FCurrentPage;
  const int32_t keys = page.GetNumberOfKeys();
  if (keys == 0 || FCurKeyCounter < 1 || FCurKeyCounter > keys ||
      page.GetRecordNumber(FCurKeyCounter) != number) {
    return 0;
  }
  const bool forward = Forward(direction);
  int32_t count = 0;
  for (int32_t key = FCurKeyCounter + (forward ? 1 : -1);
       key >= 1 && key <= keys && count < maximum; key += forward ? 1 : -1) {
    if (FRangeInEffect &&
        (forward ? CompareKeys(page.GetKey(key), FEndBuffer.data(), FKeySize) > 0
                 : CompareKeys(page.GetKey(key), FBeginBuffer.data(), FKeySize) < 0)) {
      break;
    }
    numbers[count++] = page.GetRecordNumber(key);
  }
  FTotalSizeReadAheads += count;
  return count;
}

int32_t TDataCursor::NextWalkRecordNumbers(int32_t number, int32_t direction, int32_t* numbers,
                                           int32_t maximum) {
  // Asked when the walk's record is read alone (no neighbour of it is set): the set records
  // after it lie scattered through the file. A walk may end at its first records (a locate),
  // so the batches start small.
  if (number != FWalkRecord) return 0;
  constexpr int32_t FIRST_SCATTERED = 4;
  FWalkScattered = std::min(std::max(FWalkScattered * 2, FIRST_SCATTERED), maximum);
  const bool forward = Forward(direction);
  int32_t count = 0;
  for (int32_t next = number; count < FWalkScattered;) {
    if (forward ? !FWalkBitmap->NextBitSet(next) : next <= 1 || !FWalkBitmap->PriorBitSet(next)) {
      break;
    }
    numbers[count++] = next;
  }
  FTotalSizeReadAheads += count;
  return count;
}

int32_t TDataCursor::CountSequentialRecords(int32_t maximum, int32_t direction, bool* pageEnd,
                                            int32_t enough) const {
  if (pageEnd) *pageEnd = false;
  // The private copy of the current leaf: without a current key there is nothing to follow.
  if (!FCurrentPage || FCurrentPage->GetNumberOfKeys() == 0) return 1;
  const TPage& page = *FCurrentPage;
  const int32_t keys = page.GetNumberOfKeys();
  int32_t key = std::clamp(FCurKeyCounter, 1, keys);
  const int32_t step = Forward(direction) ? 1 : -1;
  // With a set in effect only its records are visited: the read ends with the last record of
  // the set that follows, and a run of more than Maximum div 4 others ends it early.
  const bool setOnly = FFiltersInEffect;
  const int32_t bridge = maximum / 4;
  int32_t run = 1;
  int32_t count = 1;
  int32_t skipped = 0;
  int32_t previous = page.GetRecordNumber(key);
  for (key += step; key >= 1 && key <= keys && run < maximum && count < enough; key += step) {
    const int32_t record = page.GetRecordNumber(key);
    if (record != previous + step) break;
    previous = record;
    ++run;
    if (!setOnly || FFilterBitmap.BitSet(record)) {
      count = run;
      skipped = 0;
    } else if (++skipped > bridge) {
      break;
    }
  }
  if (pageEnd) *pageEnd = (key < 1 || key > keys) && count == run;
  return count;
}

int32_t TDataCursor::CountSetRun(const TDataBitmap& bitmap, int32_t record, int32_t maximum,
                                 int32_t direction, int32_t enough) {
  const int32_t step = Forward(direction) ? 1 : -1;
  const int32_t most = std::min(maximum, enough);
  int32_t count = 1;
  while (count < most && bitmap.BitSet(record + step * count)) ++count;
  return count;
}

int32_t TDataCursor::CountSequentialBits(const TDataBitmap& bitmap, int32_t record, int32_t maximum,
                                         int32_t direction, int32_t enough) {
  const int32_t bridge = maximum / 4;
  const bool forward = Forward(direction);
  const int32_t step = forward ? 1 : -1;
  int32_t count = 1;
  while (count < maximum && count < enough) {
    // A run of set bits right after the record is taken whole.
    if (const int32_t run = bitmap.SetRunLength(record + step, maximum - count, forward); run > 0) {
      record += step * run;
      count += run;
      continue;
    }
    int32_t next = record;
    if (forward ? !bitmap.NextBitSet(next) || next - record - 1 > bridge
                : record <= 1 || !bitmap.PriorBitSet(next) || record - next - 1 > bridge)
      break;
    record = next;
    ++count;
  }
  return count;
}

int32_t TDataCursor::SpanOfSequentialBits(const TDataBitmap& bitmap, int32_t record,
                                          int32_t maximum, int32_t direction) {
  if (maximum <= 1) return 1;
  const int32_t bridge = maximum / 4;
  if (Forward(direction)) {
    const int32_t reach = record + (maximum - 1);
    int32_t last = record;
    while (last < reach) {
      int32_t next = last;
      if (!bitmap.NextBitSetWithin(next, std::min(reach, last + bridge + 1))) break;
      // The run of set bits that starts there, in one step.
      int32_t clear = next;
      last = bitmap.NextBitClearWithin(clear, reach) ? clear - 1
                                                     : std::min(reach, bitmap.GetBitCount());
    }
    return last - record + 1;
  }
  const int32_t reach = std::max(record - (maximum - 1), 1);
  int32_t first = record;
  for (int32_t bit = record - 1; bit >= reach; --bit) {
    if (bitmap.BitSet(bit)) {
      first = bit;
    } else if (first - bit > bridge) {
      break;
    }
  }
  return record - first + 1;
}

}  // namespace norvik
