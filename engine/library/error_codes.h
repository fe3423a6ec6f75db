// The engine's error codes. Each known code has a NORVIK_ constant here and a message
// text in error_messages.cpp.
#pragma once

#include <cstdint>

namespace norvik {

using TErrorCode = uint16_t;

inline constexpr TErrorCode NORVIK_NONE = 0;
inline constexpr TErrorCode NORVIK_BOF = 8705;
inline constexpr TErrorCode NORVIK_EOF = 8706;
inline constexpr TErrorCode NORVIK_KEYVIOL = 9729;
inline constexpr TErrorCode NORVIK_OSENOENT = 11010;
inline constexpr TErrorCode NORVIK_OSEMFILE = 11012;
inline constexpr TErrorCode NORVIK_OSEACCES = 11013;
inline constexpr TErrorCode NORVIK_OSEBADF = 11014;
inline constexpr TErrorCode NORVIK_OSENOMEM = 11016;
inline constexpr TErrorCode NORVIK_OSENODEV = 11023;
inline constexpr TErrorCode NORVIK_OSENOTSAM = 11025;
inline constexpr TErrorCode NORVIK_OSUNKNOWN = 11047;

}  // namespace norvik
