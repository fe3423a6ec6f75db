// What the application tells its user about a failure: a Persian sentence that says what went
// wrong and what to do, followed by the engine's own message for whoever has to look further.
#pragma once

#include <QString>
#include <exception>

namespace norvik {

// SettingsFile is named when the table password may be the cause.
QString ErrorTextFor(const std::exception& error, const QString& settingsFile = {});

}  // namespace norvik
