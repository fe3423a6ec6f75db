// The application's own settings, kept in the data folder's "norvik-qa.ini":
//
//   [Database]
//   TablePassword=...   the password the tables are encrypted with; DEFAULT_TABLE_PASSWORD
//                       when the file or the key is missing
//
// The table password is part of the tables' file format (it keys their encryption), not a
// login: every user of the database shares it.
#pragma once

#include <QString>
#include <string>

namespace norvik {

inline constexpr const char* DEFAULT_TABLE_PASSWORD = "wqtn;";

struct TAppSettings {
  std::string TablePassword = DEFAULT_TABLE_PASSWORD;
};

TAppSettings ReadAppSettings(const QString& fileName);

}  // namespace norvik
