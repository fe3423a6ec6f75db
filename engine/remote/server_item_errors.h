// The error codes of the server's procedures and scheduled events. They have message texts
// (error_messages.cpp) but no constant names among the engine's codes, so the server names
// them here.
#pragma once

#include "engine/library/error_codes.h"

namespace norvik {

inline constexpr TErrorCode REMOTE_INVALID_PROCEDURE = 11299;
inline constexpr TErrorCode REMOTE_NO_PROCEDURE = 11300;
inline constexpr TErrorCode REMOTE_DUPLICATE_PROCEDURE = 11301;
inline constexpr TErrorCode REMOTE_INVALID_PROCEDURE_USER = 11302;
inline constexpr TErrorCode REMOTE_NO_PROCEDURE_USER = 11303;
inline constexpr TErrorCode REMOTE_DUPLICATE_PROCEDURE_USER = 11304;
inline constexpr TErrorCode REMOTE_INVALID_EVENT = 11305;
inline constexpr TErrorCode REMOTE_NO_EVENT = 11306;
inline constexpr TErrorCode REMOTE_DUPLICATE_EVENT = 11307;

}  // namespace norvik
