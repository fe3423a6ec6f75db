#include "engine/library/wildcard_match.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

#include "engine/library/code_page.h"
#include "engine/library/locale_collation.h"

namespace norvik {
namespace {

// Segments up to this many characters keep their working arrays on the stack.
constexpr size_t kInlineSegment = 64;

const uint8_t* IdentityClasses() {
  static const auto identity = [] {
    std::array<uint8_t, 256> bytes{};
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
  }();
  return identity.data();
}

struct TSyntax {
  char Many;
  char One;  // 0: no single-character wildcard
  bool HasEscape;
  char Escape;
  // An escape as the last pattern character: true, it matches nothing (LIKE); false, it is an
  // ordinary character.
  bool TrailingEscapeFails;
};

// Characters of single bytes, compared exactly or through a case-folding table.
class TBytePolicy {
 public:
  explicit TBytePolicy(const TCodePage* fold) : FFold(fold) {}
  void Step(const char*& p, const char* end) const {
    if (p < end) ++p;
  }
  bool Equal(const char* a, const char* b) const {
    const uint8_t x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
    return FFold ? FFold->Upper(x) == FFold->Upper(y) : x == y;
  }
  // Classes of the bytes when they compare as they are (see TCollationPolicy::Classes).
  const uint8_t* Classes() const { return FFold ? nullptr : IdentityClasses(); }

 private:
  const TCodePage* FFold;
};

// Characters of one or two bytes of a locale's code page, compared by its collation.
class TCollationPolicy {
 public:
  explicit TCollationPolicy(const TLocaleCollation& collation) : FCollation(collation) {}
  void Step(const char*& p, const char* end) const {
    if (p < end) FCollation.MBCSInc(p);
  }
  bool Equal(const char* a, const char* b) const { return FCollation.CompareMBCSChar(a, b) == 0; }
  // Where every character is one byte: a class per byte, two characters being equal exactly
  // when their classes are; nullptr otherwise.
  const uint8_t* Classes() const { return FCollation.CharClasses(); }

 private:
  const TLocaleCollation& FCollation;
};

enum class TKind : uint8_t { Literal, One, Many, Never };

struct TToken {
  TKind Kind;
  const char* Char;  // a literal's character in the pattern
};

// A run of pattern tokens between "many" wildcards.
struct TSegment {
  const char* Start;
  const char* End;
  size_t Length = 0;  // in characters
  bool HasOne = false;
  bool Last = false;  // no "many" wildcard after it
};

template <typename TPolicy>
class TMatcher {
 public:
  TMatcher(const TPolicy& policy, const TSyntax& syntax, const char* value, const char* valueEnd,
           const char* pattern, const char* patternEnd)
      : FPolicy(policy),
        FSyntax(syntax),
        FValue(value),
        FValueEnd(valueEnd),
        FPattern(pattern),
        FPatternEnd(patternEnd) {}

  bool Run() {
    const char* v = FValue;
    const char* p = FPattern;
    // The part before the first "many" wildcard matches at the start of the value.
    while (true) {
      if (p == FPatternEnd) return v == FValueEnd;
      const char* before = p;
      const TToken token = Next(p);
      if (token.Kind == TKind::Many) {
        p = before;
        break;
      }
      if (v == FValueEnd || !Matches(token, v)) return false;
      FPolicy.Step(v, FValueEnd);
    }
    while (true) {
      SkipMany(p);
      if (p == FPatternEnd) return true;
      const TSegment segment = ReadSegment(p);
      p = segment.End;
      if (segment.Last) return MatchAtEnd(segment, v);
      if (!FindLeftmost(segment, v)) return false;
    }
  }

 private:
  TToken Next(const char*& p) const {
    const char c = *p;
    if (FSyntax.HasEscape && c == FSyntax.Escape) {
      const char* next = p + 1;
      if (next < FPatternEnd) {
        p = next;
        const TToken token{TKind::Literal, p};
        FPolicy.Step(p, FPatternEnd);
        return token;
      }
      if (FSyntax.TrailingEscapeFails) {
        p = next;
        return {TKind::Never, nullptr};
      }
    }
    if (c == FSyntax.Many) {
      ++p;
      return {TKind::Many, nullptr};
    }
    if (FSyntax.One != 0 && c == FSyntax.One) {
      ++p;
      return {TKind::One, nullptr};
    }
    const TToken token{TKind::Literal, p};
    FPolicy.Step(p, FPatternEnd);
    return token;
  }

  bool Matches(const TToken& token, const char* v) const {
    return token.Kind == TKind::One ||
           (token.Kind == TKind::Literal && FPolicy.Equal(v, token.Char));
  }

  void SkipMany(const char*& p) const {
    while (p < FPatternEnd) {
      const char* before = p;
      if (Next(p).Kind != TKind::Many) {
        p = before;
        return;
      }
    }
  }

  TSegment ReadSegment(const char* p) const {
    TSegment segment;
    segment.Start = p;
    while (p < FPatternEnd) {
      const char* before = p;
      const TToken token = Next(p);
      if (token.Kind == TKind::Many) {
        segment.End = before;
        return segment;
      }
      ++segment.Length;
      segment.HasOne |= token.Kind != TKind::Literal;
    }
    segment.End = p;
    segment.Last = true;
    return segment;
  }

  // Whether the segment's tokens match the value from V on; V moves past the match.
  bool MatchHere(const TSegment& segment, const char*& v) const {
    const char* p = segment.Start;
    while (p < segment.End) {
      const TToken token = Next(p);
      if (v == FValueEnd || !Matches(token, v)) return false;
      FPolicy.Step(v, FValueEnd);
    }
    return true;
  }

  // The last segment must end exactly at the end of the value.
  bool MatchAtEnd(const TSegment& segment, const char* v) const {
    size_t remaining = 0;
    for (const char* q = v; q < FValueEnd; FPolicy.Step(q, FValueEnd)) ++remaining;
    if (remaining < segment.Length) return false;
    for (size_t skip = remaining - segment.Length; skip > 0; --skip) FPolicy.Step(v, FValueEnd);
    return MatchHere(segment, v) && v == FValueEnd;
  }

  // Finds the segment's leftmost occurrence from V on and moves V just past it.
  bool FindLeftmost(const TSegment& segment, const char*& v) const {
    if (segment.HasOne) return FindNaive(segment, v);
    const uint8_t* classes = FPolicy.Classes();
    if (classes && segment.Length <= kInlineSegment) return FindHorspool(segment, v, classes);
    return FindKnuthMorrisPratt(segment, v);
  }

  // Literal single-byte characters, compared through their classes: the window of the
  // segment's length moves on by how far the class of its last byte lies from the end of the
  // segment, so most value bytes are never looked at. Its worst case, a comparison of the
  // whole segment at every byte, is bounded by the segment's short length.
  bool FindHorspool(const TSegment& segment, const char*& v, const uint8_t* classes) const {
    const size_t length = segment.Length;
    uint8_t wanted[kInlineSegment];
    const char* p = segment.Start;
    for (size_t i = 0; i < length; ++i) wanted[i] = classes[static_cast<uint8_t>(*Next(p).Char)];
    size_t shift[256];
    std::fill(std::begin(shift), std::end(shift), length);
    for (size_t i = 0; i + 1 < length; ++i) shift[wanted[i]] = length - 1 - i;
    const auto* s = reinterpret_cast<const uint8_t*>(v);
    const auto* end = reinterpret_cast<const uint8_t*>(FValueEnd);
    const uint8_t last = wanted[length - 1];
    while (static_cast<size_t>(end - s) >= length) {
      const uint8_t c = classes[s[length - 1]];
      if (c == last) {
        size_t k = 0;
        while (k + 1 < length && classes[s[k]] == wanted[k]) ++k;
        if (k + 1 == length) {
          v = reinterpret_cast<const char*>(s + length);
          return true;
        }
      }
      s += shift[c];
    }
    return false;
  }

  bool FindNaive(const TSegment& segment, const char*& v) const {
    for (const char* start = v; start < FValueEnd; FPolicy.Step(start, FValueEnd)) {
      const char* q = start;
      if (MatchHere(segment, q)) {
        v = q;
        return true;
      }
    }
    return false;
  }

  // Literal characters only: with an equivalence for Equal, the failure function of the
  // segment lets every value character be read once.
  bool FindKnuthMorrisPratt(const TSegment& segment, const char*& v) const {
    const size_t length = segment.Length;
    const char* inlineChars[kInlineSegment];
    size_t inlineFail[kInlineSegment];
    std::vector<const char*> heapChars;
    std::vector<size_t> heapFail;
    const char** chars = inlineChars;
    size_t* fail = inlineFail;
    if (length > kInlineSegment) {
      heapChars.resize(length);
      heapFail.resize(length);
      chars = heapChars.data();
      fail = heapFail.data();
    }
    const char* p = segment.Start;
    for (size_t i = 0; i < length; ++i) chars[i] = Next(p).Char;
    fail[0] = 0;
    for (size_t i = 1, k = 0; i < length; ++i) {
      while (k > 0 && !FPolicy.Equal(chars[i], chars[k])) k = fail[k - 1];
      if (FPolicy.Equal(chars[i], chars[k])) ++k;
      fail[i] = k;
    }
    size_t matched = 0;
    for (const char* q = v; q < FValueEnd;) {
      while (matched > 0 && !FPolicy.Equal(q, chars[matched])) matched = fail[matched - 1];
      if (FPolicy.Equal(q, chars[matched])) ++matched;
      FPolicy.Step(q, FValueEnd);
      if (matched == length) {
        v = q;
        return true;
      }
    }
    return false;
  }

  const TPolicy& FPolicy;
  const TSyntax& FSyntax;
  const char* FValue;
  const char* FValueEnd;
  const char* FPattern;
  const char* FPatternEnd;
};

}  // namespace

bool MatchString(std::string_view value, std::string_view pattern, bool sqlMode,
                 std::string_view escape, bool caseSensitive) {
  const TSyntax syntax{sqlMode ? '%' : '*', sqlMode ? '_' : '\0', !escape.empty(),
                       escape.empty() ? '\0' : escape.front(), false};
  const TBytePolicy policy(caseSensitive ? nullptr : &ProcessCodePage());
  return TMatcher<TBytePolicy>(policy, syntax, value.data(), value.data() + value.size(),
                               pattern.data(), pattern.data() + pattern.size())
      .Run();
}

bool LikeString(int32_t localeID, std::string_view value, std::string_view pattern, char escape) {
  const TSyntax syntax{'%', '_', escape != 0, escape, true};
  const TCollationPolicy policy(LocaleCollation(localeID));
  return TMatcher<TCollationPolicy>(policy, syntax, value.data(), value.data() + value.size(),
                                    pattern.data(), pattern.data() + pattern.size())
      .Run();
}

bool LikeString(int32_t localeID, const char* value, const char* pattern, char escape) {
  return LikeString(localeID, std::string_view(value), std::string_view(pattern), escape);
}

}  // namespace norvik
