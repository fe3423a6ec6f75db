// Machine, process and clock information of the operating-system layer, and the layout of
// locale identifiers.
//
// Locale identifiers keep the Windows LCID layout, because tables store them: bits 0-9 the
// primary language, bits 10-15 the sub-language, bits 16-19 the sort order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvik {

inline constexpr uint32_t OSLocaleID(uint16_t languageID, uint16_t sortID) {
  return (uint32_t{sortID} << 16) | languageID;
}
inline constexpr uint16_t OSLanguageID(uint8_t primaryLanguage, uint8_t subLanguage) {
  return static_cast<uint16_t>((subLanguage << 10) | primaryLanguage);
}
inline constexpr uint16_t OSPrimaryLanguageID(uint16_t languageID) {
  return languageID & 0x3FF;
}
inline constexpr uint16_t OSSubLanguageID(uint16_t languageID) {
  return languageID >> 10;
}

// Path characters.
inline constexpr std::string_view OSBackSlash = "\\";
inline constexpr std::string_view OSForwardSlash = "/";
inline constexpr std::string_view OSColon = ":";
inline constexpr std::string_view OSExtSeparator = ".";

// The process's current directory, in the process code page.
std::string OSGetCurrentDirectory();

// The directory for temporary files ($TMPDIR, else /tmp) with a trailing "/".
std::string OSGetTempDirectory();

// The machine's name: its host name up to the first dot, at most 15 characters.
std::string OSGetComputerName();

// The calling process's identifier (asked of the system once per process, a forked child
// included).
uint32_t OSGetProcessID();
// The kernel's identifier of the calling thread (unique in the system while it runs).
uint32_t OSGetThreadID();

// Milliseconds since the system started, wrapping at 2^32.
uint32_t OSGetTickCount();

// Finish minus start modulo 2^32: the right interval even across a wrap of the tick count.
inline constexpr uint32_t OSCalcElapsedTime(uint32_t start, uint32_t finish) {
  return finish - start;
}

// The current date and time in UTC as a date-time value (days since 1899-12-30, the time of
// day as the fraction).
double OSUTCDateTime();

// Count random bytes from the system's entropy source (the C++ library's when there is none).
void OSFillRandom(void* buffer, size_t count);

// A new random GUID in its 38-character text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string OSCreateGUIDString();

// The kernel version as a currency value (major.minor x 10000: 6.1 is 61000).
int64_t OSGetVersion();

// The platform family: always 2 (the family without the Windows 95 quirks).
inline constexpr int32_t OSGetPlatform() {
  return 2;
}

}  // namespace norvik
