// fuzz-libs: norvik_library
// The delimited-text parser on arbitrary text: every token either moves the scan position or
// is the end of the text, and the only failures are the parser's engine errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/library/engine_errors.h"
#include "engine/library/import_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  norvik::TImportParser parser;
  parser.FFieldDelimiter = static_cast<char>(data[0]);
  parser.FErrorCode = norvik::NORVIK_IMPORTERROR;
  parser.FErrorContext = "import data";
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  parser.SetExpression(text.c_str());  // the text ends at its first zero byte
  try {
    for (size_t steps = 0;; ++steps) {
      if (steps > text.size() + 1) std::abort();  // a token that does not move
      const char* before = parser.Ptr();
      const uint8_t token = parser.NextToken();
      if (token == norvik::TOKEN_END) break;
      if (parser.Ptr() <= before) std::abort();
      parser.TokenAsString();
      parser.TokenLiteralString();
      if (token == norvik::TOKEN_LINEFEED) parser.IncLine();
    }
  } catch (const norvik::ENORVIKEngineError&) {
  }
  return 0;
}
