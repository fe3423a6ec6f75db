/*
 * Turns done and total counts into percentages and thins them out before they reach the cursor,
 * whose plain or stepped callback is chosen by the constructor used.
 */
#include "engine/cursor/cursor_progress.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"

namespace norvik {

TCursorProgress::TCursorProgress(TDataCursor& cursor)
    : FCursor(cursor), FStepped(false), FStepPercent(cursor.GetProgressPercent()) {}

TCursorProgress::TCursorProgress(TDataCursor& cursor, std::string step)
    : FCursor(cursor),
      FStep(std::move(step)),
      FStepped(true),
      FStepPercent(cursor.GetProgressPercent()) {}

void TCursorProgress::Start() {
  Report(0);
}

void TCursorProgress::Update(int64_t done, int64_t total) {
  if (total <= 0) return;
  const auto percent = static_cast<uint16_t>(std::clamp<int64_t>(done * 100 / total, 0, 100));
  // With a step of 5 and a last report of 5, 9 percent is held back and 10 goes out.
  if (percent >= FLastPercent + FStepPercent) Report(percent);
}

void TCursorProgress::Finish() {
  if (FLastPercent != 100) Report(100);
}

void TCursorProgress::Report(uint16_t percentDone) {
  FLastPercent = percentDone;
  if (FStepped) {
    FCursor.DoSteppedProgress(FStep, percentDone);
  } else {
    FCursor.DoProgress(percentDone);
  }
}

}  // namespace norvik
