// TEMPORARY stand-ins for base-library routines that other units provide. Replaced by their
// headers before this branch lands; never commit to main.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norvik {

inline constexpr uint8_t TYPE_UNKNOWN = 0;
inline constexpr uint8_t TYPE_ZSTRING = 1;
inline constexpr uint8_t TYPE_DATE = 2;
inline constexpr uint8_t TYPE_BLOB = 3;
inline constexpr uint8_t TYPE_BOOL = 4;
inline constexpr uint8_t TYPE_INT16 = 5;
inline constexpr uint8_t TYPE_INT32 = 6;
inline constexpr uint8_t TYPE_FLOAT = 7;
inline constexpr uint8_t TYPE_BCD = 8;
inline constexpr uint8_t TYPE_BYTES = 9;
inline constexpr uint8_t TYPE_TIME = 10;
inline constexpr uint8_t TYPE_TIMESTAMP = 11;
inline constexpr uint8_t TYPE_UINT16 = 12;
inline constexpr uint8_t TYPE_VARBYTES = 15;
inline constexpr uint8_t TYPE_INT64 = 18;
inline constexpr uint8_t TYPE_TABLE = 23;
inline constexpr uint8_t SUBTYPE_MONEY = 21;
inline constexpr uint8_t SUBTYPE_MEMO = 22;
inline constexpr uint8_t SUBTYPE_GRAPHIC = 26;
inline constexpr uint8_t SUBTYPE_AUTOINC = 29;
inline constexpr uint8_t SUBTYPE_FIXED = 31;
inline constexpr uint8_t SUBTYPE_UNICODE = 32;
inline constexpr uint8_t SUBTYPE_GUID = 50;

inline int CompareBytes(const void* a, const void* b, size_t n) {
  int r = std::memcmp(a, b, n);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
inline int OSCompareFileNames(const std::string& a, const std::string& b) {
  int r = strcasecmp(a.c_str(), b.c_str());
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
inline bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace norvik

namespace norvik {
inline std::string NativeDataTypeToSQLString(uint8_t t, uint8_t st, int32_t size, uint8_t scale) {
  switch (t) {
    case 1:
      if (st == 50) return "GUID";
      return std::string(st == 31 ? "CHAR(" : st == 32 ? "WIDECHAR(" : "VARCHAR(") +
             std::to_string(size - 1) + ")";
    case 2: return "DATE";
    case 3: return st == 22 ? "MEMO" : st == 26 ? "GRAPHIC" : "BLOB";
    case 4: return "BOOLEAN";
    case 5: return "SMALLINT";
    case 6: return st == 29 ? "AUTOINC" : "INTEGER";
    case 7: return st == 21 ? "MONEY" : "FLOAT";
    case 8: return "DECIMAL(0," + std::to_string(scale) + ")";
    case 9: return "BYTES(" + std::to_string(size) + ")";
    case 10: return "TIME";
    case 11: return "TIMESTAMP";
    case 12: return "WORD";
    case 15: return "VARBYTES(" + std::to_string(size) + ")";
    case 18: return "LARGEINT";
  }
  return {};
}
}  // namespace norvik

namespace norvik {
inline bool IsAlpha(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
inline bool IsNumeric(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool IsAlphaNumeric(uint8_t c) { return IsAlpha(c) || IsNumeric(c); }
inline bool IsNonLeading(uint8_t c) { return c == '!' || c == '$' || c == '@'; }
inline std::string ConvertQuotes(char quote, std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool q = (quote == '"' || quote == '\'') ? c == quote : (c == '"' || c == '\'');
    out += c;
    if (q && i + 1 < s.size() && s[i + 1] == c) ++i;
  }
  return out;
}
inline std::string StripCRLFs(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}
}  // namespace norvik

#include <cstdlib>
namespace norvik {
inline std::string StripFilePathAndExtension(const std::string& name, const std::string& ext) {
  std::string s = name;
  size_t slash = s.find_last_of("\\/");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && strcasecmp(s.substr(dot).c_str(), ext.c_str()) == 0)
    s = s.substr(0, dot);
  return s;
}
inline bool TryStrToAnsiFloat(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == 0;
}
inline std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}
}  // namespace norvik
