// TRemoteCursor's requests of the cursor's filter handles, and the server's questions about single
// records that a remote callback filter answers. A remote cursor keeps no filter bitmaps and
// evaluates nothing: its filter list, active flags and ratings mirror the server's.
//
//   request 720 add expression filter  cursor ID (4), tree size (4), packed tree, free tokens
//                                      (1), use existing (1), [before 4.11: 0 (1)], calculate
//                                      costs (1)            -> filter ID (4), rating (1)
//   request 730 add callback filter    cursor ID (4), use existing (1), [before 4.11: 0 (1)],
//                                      calculate costs (1)  -> filter ID (4)
//   request 740 drop                   position block, filter ID (4; 0 all) -> cursor information
//   request 750 activate               as 740 -> [from 4.06: evaluation time (8)], cursor
//                                      information
//   request 760 deactivate             as 740 -> cursor information
//
// While such a request runs the server may ask about one record (callback kind 1: the record,
// its number); the first callback filter answers with request 780 (one byte).

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/remote/remote_cursor.h"

#include "engine/expr/exp_pack.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

// Servers before this version read one byte more before the calculate-costs flag.
constexpr TEngineVersion kFilterFlagsVersion = 41100;
// Servers up to this version number the nodes of a packed tree the older way.
constexpr TEngineVersion kOlderNumberingVersion = 40500;
// Servers from this version on report how long an activation evaluated.
constexpr TEngineVersion kExecutionTimeVersion = 40600;

}  // namespace

void TRemoteCursor::AddFilter(TFilter& filter, bool useExisting, bool calculateCosts) {
  try {
    AddFilterOnServer(filter, useExisting, calculateCosts);
  } catch (...) {
    // A listed filter that the server does not know would act on all of the server's filters
    // (handle 0): it leaves the list.
    const auto listed = std::find_if(FCursor.FFilters.begin(), FCursor.FFilters.end(),
                                     [&](const auto& entry) { return entry.get() == &filter; });
    if (listed != FCursor.FFilters.end()) {
      FCursor.FFilters.erase(listed);
      FCursor.CheckForActiveFilters();
    }
    throw;
  }
}

void TRemoteCursor::AddFilterOnServer(TFilter& filter, bool useExisting, bool calculateCosts) {
  const TEngineVersion version = GetRemoteEngineVersion();
  const bool expression = !filter.FIsCallbackFilter;
  TRemoteRequest request = Request(expression ? REQUEST_ADDEXPRFILTER : REQUEST_ADDCALLBACKFILTER);
  request.PackInt32(FCursor.FRemoteID);
  if (expression) {
    std::vector<uint8_t> tree;
    const int32_t size =
        PackExpressionTokens(filter.FFilterTokens, tree, version <= kOlderNumberingVersion);
    request.PackInt32(size);
    request.Channel().Pack(tree.data(), size);
    request.PackBool(filter.FFreeFilterTokens);
  }
  request.PackBool(useExisting);
  if (version < kFilterFlagsVersion) request.PackUInt8(0);
  request.PackBool(calculateCosts);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const int32_t remoteID = reply.UnpackInt32();
  TOptimizeLevel level = olNone;
  if (expression) {
    const uint8_t rating = reply.UnpackUInt8();
    if (rating > olFull) RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
    level = static_cast<TOptimizeLevel>(rating);
  }
  filter.FRemoteID = remoteID;
  filter.FOptimizeLevel = level;
}

void TRemoteCursor::FilterHandle(TRequestCode code, int32_t filterRemoteID) {
  TRemoteRequest request = Request(code);
  PackPositionBlock(request);
  request.PackInt32(filterRemoteID);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  if (code == REQUEST_ACTIVATEFILTER && GetRemoteEngineVersion() >= kExecutionTimeVersion) {
    const double executionTime = reply.UnpackDouble();
    if (!std::isfinite(executionTime) || executionTime < 0) {
      RaiseError(NORVIK_UNCOMPRESS, FCursor.Names());
    }
    FCursor.FFilterExecutionTime = executionTime;
  }
  UnpackCursorInfo(reply);
}

void TRemoteCursor::DropFilter(int32_t filterRemoteID) {
  FilterHandle(REQUEST_DROPFILTER, filterRemoteID);
}

void TRemoteCursor::ActivateFilter(int32_t filterRemoteID) {
  FilterHandle(REQUEST_ACTIVATEFILTER, filterRemoteID);
}

void TRemoteCursor::DeactivateFilter(int32_t filterRemoteID) {
  FilterHandle(REQUEST_DEACTIVATEFILTER, filterRemoteID);
}

bool TRemoteCursor::AnswerFilterCallback(TRemoteReply& callback) {
  std::vector<uint8_t> record(FCursor.FRecordSize);
  callback.UnpackAtMost(record.data(), static_cast<int32_t>(record.size()));
  const int32_t recordNumber = callback.UnpackInt32();
  for (const std::unique_ptr<TFilter>& filter : FCursor.FFilters) {
    if (filter->FIsCallbackFilter && filter->FCallbackFunction) {
      return filter->FCallbackFunction(filter->FClientData, FCursor.FRecordSize, record.data(),
                                       recordNumber);
    }
  }
  return false;
}

}  // namespace norvik
