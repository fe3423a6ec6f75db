// fuzz-libs: norvik_library
// fuzz-max-len: 400
// LIKE and name matching on arbitrary values and patterns: under locale 0 LikeString agrees
// with a plain dynamic-programming matcher, and no input makes either matcher slow or read
// out of bounds (also through the double-byte stepping of code page 932).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/library/wildcard_match.h"

namespace {

bool Reference(const std::string& v, const std::string& p, char escape) {
  // Pattern tokens: 0 literal, 1 one, 2 many, 3 never (an escape at the end).
  std::vector<std::pair<int, char>> tokens;
  for (size_t j = 0; j < p.size(); ++j) {
    if (escape != 0 && p[j] == escape) {
      tokens.push_back(j + 1 < p.size() ? std::make_pair(0, p[++j]) : std::make_pair(3, '\0'));
    } else if (p[j] == '%') {
      tokens.push_back({2, 0});
    } else if (p[j] == '_') {
      tokens.push_back({1, 0});
    } else {
      tokens.push_back({0, p[j]});
    }
  }
  // Matched[i] says whether the value from i on matches the tokens from j on; the tokens are
  // taken from the last, so two columns of the table are all it needs.
  const size_t n = v.size();
  std::vector<char> next(n + 1, 0), matched(n + 1, 0);
  next[n] = 1;
  for (size_t j = tokens.size(); j-- > 0;) {
    const auto [kind, c] = tokens[j];
    for (size_t i = n + 1; i-- > 0;) {
      if (kind == 2) {
        matched[i] = next[i] || (i < n && matched[i + 1]);
      } else {
        matched[i] = i < n && (kind == 1 || (kind == 0 && c == v[i])) && next[i + 1];
      }
    }
    next.swap(matched);
  }
  return next[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 400) return 0;
  const char escape = (data[0] & 1) ? '\\' : 0;
  std::string value, pattern;
  bool inPattern = false;
  for (size_t i = 1; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == 0) continue;
    if (!inPattern && static_cast<uint8_t>(c) == 0xFF) {
      inPattern = true;
    } else {
      (inPattern ? pattern : value) += c;
    }
  }
  if (norvik::LikeString(0, value.c_str(), pattern.c_str(), escape) !=
      Reference(value, pattern, escape)) {
    std::abort();
  }
  norvik::LikeString(0x0411, value.c_str(), pattern.c_str(), escape);
  norvik::MatchString(value, pattern, (data[0] & 2) != 0, escape ? "\\" : "", data[0] & 4);
  return 0;
}
