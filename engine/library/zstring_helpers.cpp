/*
 * Trims text inside its own buffer, and writes substrings, repetitions and replacements into a
 * buffer the caller has sized, since no destination is checked for room. CopyBytes and CopyOut do
 * most of the copying. CalculateReplaceSize counts through OccursString, which steps over matches
 * just as ReplaceString does, so the size it gives fits what ReplaceString writes.
 */
#include "engine/library/zstring_helpers.h"

#include <algorithm>
#include <cstring>

#include "engine/library/code_page.h"

namespace norvik {
namespace {

// Copies that tolerate the null data of an empty view.
void CopyBytes(char* dest, std::string_view text) {
  if (!text.empty()) std::memmove(dest, text.data(), text.size());
}

char* CopyOut(std::string_view text, char* dest) {
  CopyBytes(dest, text);
  // Written after the copy, so that a text overlapping its destination is read before the
  // terminator can overwrite it.
  dest[text.size()] = 0;
  return dest;
}

}  // namespace

char* TrimString(char* buffer, char ch) {
  return RightTrimString(LeftTrimString(buffer, ch), ch);
}

char* RightTrimString(char* buffer, char ch) {
  size_t length = std::strlen(buffer);
  while (length > 0 && buffer[length - 1] == ch) --length;
  buffer[length] = 0;
  return buffer;
}

char* LeftTrimString(char* buffer, char ch) {
  // A zero Ch would equal the terminator, and the scan below would run past the end of the text.
  if (ch == 0) return buffer;
  size_t skip = 0;
  while (buffer[skip] == ch) ++skip;
  // The added 1 moves the terminator along with the text.
  if (skip > 0) std::memmove(buffer, buffer + skip, std::strlen(buffer + skip) + 1);
  return buffer;
}

char* LeftString(std::string_view source, int n, char* dest) {
  // N is tested before the cast, which would turn a negative number into a huge count.
  const size_t count = n <= 0 ? 0 : std::min(source.size(), static_cast<size_t>(n));
  return CopyOut(source.substr(0, count), dest);
}

char* RightString(std::string_view source, int n, char* dest) {
  const size_t count = n <= 0 ? 0 : std::min(source.size(), static_cast<size_t>(n));
  return CopyOut(source.substr(source.size() - count), dest);
}

char* RepeatString(std::string_view source, int n, char* dest) {
  const size_t total = static_cast<size_t>(n < 2 ? 1 : n) * source.size();
  // One copy of the source, then the text so far copied after itself: a long repetition of a
  // short text takes a few dozen copies rather than one per repetition.
  size_t done = std::min(source.size(), total);
  if (done > 0) std::memcpy(dest, source.data(), done);
  while (done < total) {
    // The minimum keeps the last copy within the total: "ab" five times is written in pieces of 2,
    // 2, 4 and 2 bytes.
    const size_t step = std::min(done, total - done);
    std::memcpy(dest + done, dest, step);
    done += step;
  }
  dest[total] = 0;
  return dest;
}

int PosString(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const TCodePage& page = ProcessCodePage();
  if (!page.IsMultiByte()) {
    const size_t at = s.find(sub);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
  }
  // A match must start on a character: the trail byte of a double-byte character is none.
  for (size_t i = 0; i + sub.size() <= s.size();) {
    if (s.compare(i, sub.size(), sub) == 0) return static_cast<int>(i) + 1;
    // A lead byte that ends the text counts as one byte.
    i += (page.IsLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return 0;
}

int OccursString(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  int count = 0;
  // Resuming behind the whole match keeps occurrences apart: "aa" is counted once in "aaa" and
  // twice in "aaaa".
  for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size())) {
    ++count;
  }
  return count;
}

size_t CalculateReplaceSize(std::string_view oldText, std::string_view newText,
                            std::string_view s) {
  const size_t count = static_cast<size_t>(OccursString(oldText, s));
  // Adding before subtracting keeps the unsigned sum from wrapping: "-" replaced by "::" in
  // "a-b-c" gives 5 + 4 - 2 = 7.
  return s.size() + count * newText.size() - count * oldText.size();
}

char* ReplaceString(std::string_view oldText, std::string_view newText, std::string_view s,
                    char* dest) {
  // An empty Old would be found again at the same place forever.
  if (oldText.empty() || oldText == newText) return CopyOut(s, dest);
  char* out = dest;
  size_t from = 0;
  for (size_t at = s.find(oldText); at != std::string_view::npos; at = s.find(oldText, from)) {
    CopyBytes(out, s.substr(from, at - from));
    out += at - from;
    CopyBytes(out, newText);
    out += newText.size();
    // The search goes on in S, never in the inserted text, so replacing "a" by "aa" ends.
    from = at + oldText.size();
  }
  CopyBytes(out, s.substr(from));
  out[s.size() - from] = 0;
  return dest;
}

}  // namespace norvik
