/*
 * Puts the process into a locale with a decimal comma and takes it out again. The constructor
 * tries installed German and French locales, and failing those compiles one with localedef and
 * points LOCPATH at it. The locale and the environment are process-wide, so the end of one object
 * also ends the effect of another.
 */
#include "engine/library/comma_locale_testutil.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace norvik {
namespace {

bool CommaLocaleActive() {
  const std::lconv* conv = std::localeconv();
  return conv != nullptr && conv->decimal_point != nullptr &&
         std::string(conv->decimal_point) == ",";
}

bool TrySet(const char* name) {
  // A successful setlocale is not enough; the separator itself is checked.
  return std::setlocale(LC_ALL, name) && CommaLocaleActive();
}

}  // namespace

TScopedCommaLocale::TScopedCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR"}) {
    if (TrySet(name)) {
      FActive = true;
      return;
    }
  }
  // A private directory per process, so that parallel test runs do not share a half-built one.
  FDirectory =
      (std::filesystem::temp_directory_path() / ("norvik-locale-" + std::to_string(getpid())))
          .string();
  std::error_code ec;
  std::filesystem::create_directories(FDirectory, ec);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + FDirectory + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
  // Must precede setlocale, which looks for the new locale there.
  setenv("LOCPATH", FDirectory.c_str(), 1);
  FActive = TrySet("de_DE.UTF-8");
}

TScopedCommaLocale::~TScopedCommaLocale() {
  std::setlocale(LC_ALL, "C");
  if (!FDirectory.empty()) {
    unsetenv("LOCPATH");
    std::error_code ec;
    std::filesystem::remove_all(FDirectory, ec);
  }
}

}  // namespace norvik
