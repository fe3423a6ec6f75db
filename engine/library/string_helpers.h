// String routines on 8-bit strings (bytes in the process code page). Positions are 1-based,
// 0 meaning "absent", as the engine's callers count them.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

// A set of byte characters.
using TCharSet = std::bitset<256>;

// Returns the text before the first Delimiter and removes that text and the delimiter from S;
// without a delimiter (or with an empty one) returns all of S and empties it.
std::string Extract(std::string& s, std::string_view delimiter);

// The pieces of Text between delimiters; a trailing delimiter adds no empty last piece and an
// empty text gives no piece.
void StringToList(std::string_view text, std::string_view delimiter,
                  std::vector<std::string>& list);

// The members from code 1 to 255 in ascending order (code 0 is never emitted).
std::string CharSetToString(const TCharSet& set);
TCharSet StringToCharSet(std::string_view s);

// S with Fill added on the left or the right up to Length characters.
std::string PadLeft(std::string_view s, int length, char fill);
std::string PadRight(std::string_view s, int length, char fill);

// S repeated N times (empty for N <= 0).
std::string Replicate(std::string_view s, int n);

// The first N, the last N, or N characters from position From (1-based); ranges are clipped.
std::string GetLeft(std::string_view s, int n);
std::string GetRight(std::string_view s, int n);
std::string Substr(std::string_view s, int from, int n);

// Position of the first / last occurrence of Sub in S; 0 when absent or Sub is empty.
int At(std::string_view sub, std::string_view s);
int Rat(std::string_view sub, std::string_view s);

// S without any carriage return or line feed.
std::string StripCRLFs(std::string_view s);

// Each doubled quote collapsed into one, scanning from the end. Quote '"' treats only double
// quotes, '\'' only single quotes, any other value both kinds.
std::string ConvertQuotes(char quote, std::string_view s);

// True when both lists hold as many items and the items at each index compare equal under
// the locale, ignoring case (OSCompareStrings); false when exactly one list is missing.
bool CompareTStrings(int32_t localeID, const std::vector<std::string>* list1,
                     const std::vector<std::string>* list2);

// The SQL string literal of S: quoted, quotes doubled, each control character (below 32)
// spliced in as '+#<code>+'.
std::string ConvertToLiteral(std::string_view s);

}  // namespace norvik
