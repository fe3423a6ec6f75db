// The callbacks through which a cursor's long operations report to their caller: percentage
// progress (optimise, copy, alter, streams, import and export), stepped progress and log
// lines (repair and verify), and the data-lost question of alter. Each is a handler paired
// with a client-data object (TClientCallback, client_object.h), so that a server can point
// every callback of a cursor at a new connection without installing the handlers again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/client_object.h"
#include "engine/storage/data_directory.h"

namespace norvik {

// Why a record could not be carried over by an alter.
enum TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};
inline constexpr uint8_t DATALOSS_UNKNOWN = dlUnknown;
inline constexpr uint8_t DATALOSS_KEYVIOLATION = dlKeyViolation;
inline constexpr uint8_t DATALOSS_VALCHECKFAIL = dlValidityCheckFail;
inline constexpr uint8_t DATALOSS_FIELDDELETE = dlFieldDeletion;
inline constexpr uint8_t DATALOSS_FIELDCONVERT = dlFieldConversion;

// Percent done of a long operation.
using TProgressCallback = std::function<void(TClientObject* clientData, uint16_t percentDone)>;
// A record that an alter cannot carry over: the caller says whether to go on and whether to
// stop asking.
using TDataLostCallback =
    std::function<void(TClientObject* clientData, TDataLossCause cause,
                       const std::string& contextInfo, bool& continueOperation, bool& stopAsking)>;
// Stepped progress and log lines take the directory's callback types (data_directory.h):
// TSteppedProgressCallback and TLogCallback.

}  // namespace norvik
