// Test support: process-wide format settings for the lifetime of an object.
#pragma once

#include "engine/library/format_settings.h"

namespace norvik {

// Puts Settings in force; the destructor puts back the settings that were in force before.
class TScopedFormatSettings {
 public:
  explicit TScopedFormatSettings(const TFormatSettings& settings)
      : FSaved(CurrentFormatSettings()) {
    SetFormatSettings(settings);
  }
  ~TScopedFormatSettings() { SetFormatSettings(*FSaved); }
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

 private:
  TFormatSettingsRef FSaved;
};

}  // namespace norvik
