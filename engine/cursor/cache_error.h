// The cache-error callback: how the caller of cached updates decides about a change that could
// not be applied to the real table.
//
// It receives the record number in the real table (0 for an insert), the record size, the
// record as the copy holds it (the values being applied; the callback may change them before
// a retry), the real record as it stood when the change failed, the failure, the operation
// (CACHE_OPERATION_*), whether this is a retry of the same record, and the response to set
// (preset to CACHE_RESPONSE_FAIL).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "engine/storage/client_object.h"
#include "engine/storage/md5.h"

namespace norvik {

inline constexpr uint8_t CACHE_OPERATION_INSERT = 0;
inline constexpr uint8_t CACHE_OPERATION_UPDATE = 1;
inline constexpr uint8_t CACHE_OPERATION_DELETE = 2;

// Responses: fail raises the failure and stops; abort stops with the silent abort; retry
// applies the same record again from the buffer as the callback left it; any other value skips
// the record and applying goes on.
inline constexpr uint8_t CACHE_RESPONSE_FAIL = 0;
inline constexpr uint8_t CACHE_RESPONSE_ABORT = 1;
inline constexpr uint8_t CACHE_RESPONSE_RETRY = 2;
inline constexpr uint8_t CACHE_RESPONSE_SKIP = 3;

// Retries of one record before its failure is raised: a callback that answers retry to a
// failure that never goes away must not hold the apply forever.
inline constexpr int MAX_CACHE_ERROR_RETRIES = 100;

// A change of a cached-update copy that reached the real table: its place among the copy's
// changes (from 0, in the order the change stream lists them), the operation and, for an
// insert or an update, the real record's number, ID and hash after the write.
struct TAppliedChange {
  int32_t Ordinal = 0;
  uint8_t Operation = CACHE_OPERATION_INSERT;
  int32_t RecordNumber = 0;
  int32_t RecordID = 0;
  TMD5Digest Hash;
};

using TCacheErrorCallback = std::function<void(
    TClientObject* clientData, int32_t recordNumber, uint16_t recordSize, uint8_t* recordBuffer,
    uint8_t* oldRecordBuffer, const std::exception& e, uint8_t operationType, bool retrying,
    uint8_t& response)>;

}  // namespace norvik
