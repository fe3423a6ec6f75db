// Test support: switches the C library's locale to one whose decimal separator is a comma
// (de_DE), so that tests can show that the engine's conversions ignore it.
#pragma once

#include <string>

namespace norvik {

// Sets LC_ALL to a comma-decimal locale for the lifetime of the object; when the system has
// none installed it compiles one into a temporary directory with localedef. Active() tells
// whether the switch succeeded. The destructor restores the "C" locale.
class TScopedCommaLocale {
 public:
  TScopedCommaLocale();
  ~TScopedCommaLocale();
  TScopedCommaLocale(const TScopedCommaLocale&) = delete;
  TScopedCommaLocale& operator=(const TScopedCommaLocale&) = delete;

  bool Active() const { return FActive; }

 private:
  bool FActive = false;
  std::string FDirectory;  // the compiled locale, when one had to be built
};

}  // namespace norvik
