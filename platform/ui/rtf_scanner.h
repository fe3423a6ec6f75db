// The lexical level of RTF: splits a file into group braces, control words with their
// parameters, control symbols, \'hh bytes and runs of plain text. Line ends between tokens
// mean nothing in RTF and are skipped. The scanner never copies: tokens point into the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvik {

// Raised for input that is not RTF or breaks its syntax; what() names the byte offset.
class ERTFError : public std::runtime_error {
 public:
  ERTFError(size_t offset, const std::string& message);
  size_t Offset() const { return FOffset; }

 private:
  size_t FOffset;
};

enum class TRTFTokenKind { End, GroupStart, GroupEnd, ControlWord, ControlSymbol, HexByte, Text };

struct TRTFToken {
  TRTFTokenKind Kind = TRTFTokenKind::End;
  std::string_view Text;  // the word of a control word, the bytes of a text run
  bool HasParam = false;
  int32_t Param = 0;  // clamped to 32 bits
  char Symbol = 0;    // the character of a control symbol, the byte of \'hh
  size_t Offset = 0;  // where the token starts
};

class TRTFScanner {
 public:
  explicit TRTFScanner(std::string_view input) : FInput(input) {}

  TRTFToken Next();
  // The Count bytes after the current position, as they are (the data of \binN).
  std::string_view TakeBytes(int64_t count, size_t wordOffset);

 private:
  TRTFToken ReadControl(size_t start);

  std::string_view FInput;
  size_t FPos = 0;
};

}  // namespace norvik
