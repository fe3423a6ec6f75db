// fuzz-libs: norvik_library
// Compares arbitrary byte strings under several locales: every comparison must be
// antisymmetric and reflexive, and case mapping and character stepping must stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/library/locale_collation.h"

namespace {

constexpr int32_t kLocales[] = {0, 0x0409, 0x0429, 0x0411, 0x041F, 0x10407};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t locale = kLocales[data[0] % std::size(kLocales)];
  const int32_t partial = data[1] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t half = text.size() / 2;
  const std::string a = text.substr(0, half), b = text.substr(half);
  const norvik::TLocaleCollation& collation = norvik::LocaleCollation(locale);
  for (bool caseInsensitive : {false, true}) {
    const int ab = collation.Compare(a, b, partial, caseInsensitive);
    const int ba = collation.Compare(b, a, partial, caseInsensitive);
    if (ab != -ba || ab < -1 || ab > 1) std::abort();
    if (collation.Compare(a, a, partial, caseInsensitive) != 0) std::abort();
  }
  std::string mapped = a;
  collation.UpperString(mapped.data(), mapped.size());
  collation.LowerString(mapped.data(), mapped.size());
  const char* p = a.c_str();
  while (*p) collation.MBCSInc(p);
  return 0;
}
