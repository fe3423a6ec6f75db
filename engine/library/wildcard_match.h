// Wildcard matching: MatchString for names and addresses (server rights, address lists, file
// masks of in-memory files) and LikeString for SQL LIKE.
//
// Both match the whole value against the whole pattern. A "many" wildcard matches any run of
// characters (none included), a "one" wildcard exactly one character, an escaped pattern
// character only itself, every other pattern character one character that compares equal. A
// pattern made only of "many" wildcards matches every value, the empty one included.
//
// Values and patterns come from remote clients, so matching never backtracks beyond the last
// "many" wildcard and never recurses: the pattern is taken as segments between "many"
// wildcards, the first anchored at the start of the value, the last at its end, and each one
// between them matched at its leftmost place (which is always right for such patterns).
// Segments without a "one" wildcard are found with the Knuth-Morris-Pratt search, so matching
// takes time linear in value plus pattern; where every character is one byte and compares
// through a class of its byte, a segment of up to 64 such characters is found with the
// Boyer-Moore-Horspool search instead, which skips most of the value and costs at most the
// segment's length per byte of it. A segment holding "one" wildcards costs at most its length
// per character of the value.
#pragma once

#include <cstdint>
#include <string_view>

namespace norvik {

// "*" (or, with SqlMode, "%") matches any run; with SqlMode "_" matches one character. Escape
// is one character or empty; an escape followed by a character makes that character literal.
// Characters compare byte by byte, or ignoring case through the process code page.
bool MatchString(std::string_view value, std::string_view pattern, bool sqlMode,
                 std::string_view escape, bool caseSensitive);

// SQL LIKE over zero-terminated strings under a locale: "%" any run, "_" one character,
// Escape (0 for none) makes the next pattern character literal; an escape at the end of the
// pattern matches nothing. Characters are one or, at a lead byte of the locale's code page,
// two bytes and compare with CompareMBCSChar: accents ignored and case counted under a locale,
// byte for byte under locale 0. Raises NORVIK_CANNOTLOADLDDRV for a locale that is not
// supported.
bool LikeString(int32_t localeID, const char* value, const char* pattern, char escape);
// The same over the whole of two views (which need no terminator).
bool LikeString(int32_t localeID, std::string_view value, std::string_view pattern, char escape);

}  // namespace norvik
