// Routines on zero-terminated 8-bit buffers that work in place or into a caller's buffer,
// without allocating: the trims, substrings, search, count and replace of the expression
// functions and the parameter buffers. Read-only arguments are views of the text up to its
// terminator; destinations must have room for the result and its terminator.
#pragma once

#include <cstddef>
#include <string_view>

namespace norvik {

// LeftTrimString, then RightTrimString.
char* TrimString(char* buffer, char ch);
// Cuts every trailing Ch (a text made only of Ch becomes empty); returns the buffer.
char* RightTrimString(char* buffer, char ch);
// Moves the text after the leading run of Ch to the front; returns the buffer.
char* LeftTrimString(char* buffer, char ch);

// The first / last N characters of Source into Dest (all of Source when it is shorter);
// Dest holds N + 1 bytes. Returns Dest.
char* LeftString(std::string_view source, int n, char* dest);
char* RightString(std::string_view source, int n, char* dest);
// Source N times into Dest (once when N is below 2); Dest holds that length + 1. Returns Dest.
char* RepeatString(std::string_view source, int n, char* dest);

// 1-based position of Sub in S, 0 when absent or when Sub is empty. Under a double-byte
// process code page a match starts only on a character, never on a trail byte.
int PosString(std::string_view sub, std::string_view s);
// Non-overlapping occurrences of Sub in S, searched from the left; 0 for an empty Sub.
int OccursString(std::string_view sub, std::string_view s);
// The length of S after every occurrence of Old is replaced by New.
size_t CalculateReplaceSize(std::string_view oldText, std::string_view newText, std::string_view s);
// S into Dest with every non-overlapping occurrence of Old replaced by New (S unchanged when
// Old is empty or equals New). Dest holds CalculateReplaceSize + 1 bytes. Returns Dest.
char* ReplaceString(std::string_view oldText, std::string_view newText, std::string_view s,
                    char* dest);

}  // namespace norvik
