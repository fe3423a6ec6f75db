#include "engine/library/format_settings.h"

#include <atomic>
#include <mutex>

namespace norvik {
namespace {

std::atomic<TFormatSettingsRef>& Settings() {
  static std::atomic<TFormatSettingsRef> settings{std::make_shared<const TFormatSettings>()};
  return settings;
}

// The decimal separator of the settings in force, published after them.
std::atomic<char>& DecimalSeparator() {
  static std::atomic<char> separator{Settings().load()->DecimalSeparator};
  return separator;
}

std::mutex gSettingsWriter;  // keeps the settings and their separator published together

}  // namespace

TFormatSettingsRef CurrentFormatSettings() {
  return Settings().load();
}

char CurrentDecimalSeparator() {
  return DecimalSeparator().load(std::memory_order_acquire);
}

void SetFormatSettings(const TFormatSettings& settings) {
  std::lock_guard<std::mutex> guard(gSettingsWriter);
  Settings().store(std::make_shared<const TFormatSettings>(settings));
  DecimalSeparator().store(settings.DecimalSeparator, std::memory_order_release);
}

}  // namespace norvik
