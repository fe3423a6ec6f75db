// The files of the data folder's "Files": the settings file Font.ini, the three content pages
// the main window's menu shows, and a sample file for the text import.
#pragma once

#include <QString>

namespace norvik {

inline constexpr const char* FONT_INI = "Font.ini";
inline constexpr const char* INTRODUCTION_PAGE = "Tolvan.rtf";
inline constexpr const char* SITES_PAGE = "Site.rtf";
inline constexpr const char* FIELDS_PAGE = "Veldin.rtf";
inline constexpr const char* SAMPLE_IMPORT_FILE = "SampleImport.txt";

// The text of Font.ini with the default fonts, colours and sizes.
QString DefaultFontIniText();

// Writes each of the files above that Folder lacks (making Folder when needed); raises
// std::runtime_error when one cannot be written.
void WriteMissingQAFiles(const QString& folder);

}  // namespace norvik
