/*
 * Reads the INI file into a struct that starts with its defaults, so a setting changes only when
 * its key is present.
 */
#include "app/app_settings.h"

#include <QFileInfo>
#include <QSettings>

#include "app/app_text.h"

namespace norvik {

TAppSettings ReadAppSettings(const QString& fileName) {
  TAppSettings settings;
  if (!QFileInfo::exists(fileName)) return settings;
  const QSettings file(fileName, QSettings::IniFormat);
  const QVariant password = file.value(QStringLiteral("Database/TablePassword"));
  // A key present with an empty value is valid too and replaces the default.
  if (password.isValid()) settings.TablePassword = ToEngineText(password.toString());
  return settings;
}

}  // namespace norvik
