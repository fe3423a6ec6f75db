// The last operating-system error of the calling thread and its engine code.
//
// Every failed call of the OS layer records the native error number (an errno value) for the
// calling thread. The caller reads it before its next OS-layer call, turns it into an engine
// code with OSLastNativeError and raises that; the layer itself never raises.
#pragma once

#include <cstdint>

#include "engine/library/error_codes.h"

namespace norvik {

// The native error number of the calling thread's last failed OS-layer call (0 when none).
int32_t OSLastError();

// Records a native error number for the calling thread.
void OSSetLastError(int32_t nativeError);

// The engine code of the calling thread's last native error: one of NORVIK_OSENOENT ..
// NORVIK_OSUNKNOWN (11010..11047).
TErrorCode OSLastNativeError();

// The engine code of a native error number (the one mapping table of the engine).
TErrorCode OSNativeErrorToCode(int32_t nativeError);

}  // namespace norvik
