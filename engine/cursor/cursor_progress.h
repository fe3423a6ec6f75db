// TCursorProgress: how a cursor's long operations report how far they are. The percentage done
// (truncated) is reported whenever it has grown by at least the session's progress step since
// the last report (100 div the session's progress steps, every 5 % by default), and 100 at the
// end unless that was the last report. Stepped progress (repair, verify, upgrade) names the
// step through the stepped-progress callback and counts from 0 again for each step; plain
// progress (optimise, copy, alter, streams, import and export) goes to the progress callback.
#pragma once

#include <cstdint>
#include <string>

namespace norvik {

class TDataCursor;

class TCursorProgress {
 public:
  // Plain progress.
  explicit TCursorProgress(TDataCursor& cursor);
  // Progress of one named step.
  TCursorProgress(TDataCursor& cursor, std::string step);

  // Reports 0: the explicit start of a step, where an operation makes one.
  void Start();
  // Done of Total: reported when the percentage grew by the step since the last report.
  void Update(int64_t done, int64_t total);
  // Reports 100 unless the last report was 100.
  void Finish();

 private:
  void Report(uint16_t percentDone);

  TDataCursor& FCursor;
  std::string FStep;
  bool FStepped;
  uint16_t FStepPercent;
  uint16_t FLastPercent = 0;
};

}  // namespace norvik
