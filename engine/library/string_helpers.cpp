/*
 * Splits, pads, slices, searches and quotes byte strings. Extract is the one routine that consumes
 * its input, and StringToList drives it over a private copy until nothing is left. Comparing lists
 * depends on a locale; the other routines work byte by byte.
 */
#include "engine/library/string_helpers.h"

#include <algorithm>

#include "engine/library/locale_collation.h"
#include "engine/library/number_text.h"

namespace norvik {

std::string Extract(std::string& s, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string::npos : s.find(delimiter);
  std::string head;
  if (at == std::string::npos) {
    // The swap leaves s empty, which is what ends the loop in StringToList.
    head.swap(s);
  } else {
    head = s.substr(0, at);
    s.erase(0, at + delimiter.size());
  }
  return head;
}

void StringToList(std::string_view text, std::string_view delimiter,
                  std::vector<std::string>& list) {
  list.clear();
  std::string rest(text);
  while (!rest.empty()) list.push_back(Extract(rest, delimiter));
}

std::string CharSetToString(const TCharSet& set) {
  std::string out;
  for (int c = 1; c < 256; ++c) {
    if (set.test(c)) out += static_cast<char>(c);
  }
  return out;
}

TCharSet StringToCharSet(std::string_view s) {
  TCharSet set;
  // Where char is signed, a byte above 127 would be negative without the cast and turn into an
  // index far outside the set, making set() throw.
  for (char c : s) set.set(static_cast<unsigned char>(c));
  return set;
}

std::string PadLeft(std::string_view s, int length, char fill) {
  std::string out;
  // The size is compared as an int so that a negative length adds nothing; compared as unsigned it
  // would become a huge fill count.
  if (length > static_cast<int>(s.size())) out.assign(length - s.size(), fill);
  out += s;
  return out;
}

std::string PadRight(std::string_view s, int length, char fill) {
  std::string out(s);
  if (length > static_cast<int>(s.size())) out.append(length - s.size(), fill);
  return out;
}

std::string Replicate(std::string_view s, int n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string GetLeft(std::string_view s, int n) {
  return Substr(s, 1, n);
}

std::string GetRight(std::string_view s, int n) {
  if (n <= 0) return {};
  const size_t count = std::min(static_cast<size_t>(n), s.size());
  return std::string(s.substr(s.size() - count));
}

std::string Substr(std::string_view s, int from, int n) {
  // Moving the start to 1 does not shorten n: from 0 with n = 2 on "abcdef" still gives "ab".
  if (from < 1) from = 1;
  if (n <= 0 || static_cast<size_t>(from) > s.size()) return {};
  return std::string(s.substr(from - 1, static_cast<size_t>(n)));
}

int At(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int Rat(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const size_t at = s.rfind(sub);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string StripCRLFs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string ConvertQuotes(char quote, std::string_view s) {
  auto treated = [quote](char c) {
    if (quote == '"' || quote == '\'') return c == quote;
    return c == '"' || c == '\'';
  };
  // The text is collected backwards and turned round at the end. For three quotes, i = 3 keeps one
  // and skips its partner, then i = 1 keeps the first, giving two.
  std::string reversed;
  reversed.reserve(s.size());
  for (size_t i = s.size(); i > 0; --i) {
    const char c = s[i - 1];
    reversed += c;
    if (treated(c) && i >= 2 && s[i - 2] == c) --i;  // the pair's other half is dropped
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

bool CompareTStrings(int32_t localeID, const std::vector<std::string>* list1,
                     const std::vector<std::string>* list2) {
  // With at least one pointer null, this comparison is true only when both are.
  if (list1 == nullptr || list2 == nullptr) return list1 == list2;
  if (list1->size() != list2->size()) return false;
  for (size_t i = 0; i < list1->size(); ++i) {
    if (OSCompareStrings(localeID, (*list1)[i], (*list2)[i], 0, true) != 0) return false;
  }
  return true;
}

std::string ConvertToLiteral(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Unsigned, so that bytes from 128 up are not taken for control characters where char is
    // signed.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\'') {
      out += "''";
    } else if (u < 32) {
      // Closes the quoted part and opens a new one after the code, so neighbouring control
      // characters leave an empty pair of quotes between them.
      out += "'+#";
      out += IntToString(static_cast<int32_t>(u));
      out += "+'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace norvik
