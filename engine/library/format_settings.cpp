#include "engine/library/format_settings.h"

#include <atomic>

namespace norvik {
namespace {

std::atomic<TFormatSettingsRef>& Settings() {
  static std::atomic<TFormatSettingsRef> settings{std::make_shared<const TFormatSettings>()};
  return settings;
}

}  // namespace

TFormatSettingsRef CurrentFormatSettings() {
  return Settings().load();
}

void SetFormatSettings(const TFormatSettings& settings) {
  Settings().store(std::make_shared<const TFormatSettings>(settings));
}

}  // namespace norvik
