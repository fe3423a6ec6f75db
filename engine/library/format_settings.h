// The process-wide format settings: the decimal and thousand separators, date and time
// separators and formats, AM and PM texts, month and day names and the two-digit-year window
// that the engine's "user's locale" conversions use (FloatToString, the non-ANSI date tests,
// the decimal separator behind the ANSI number forms, date-time formatting).
//
// The engine never reads the C library's locale; a program that calls setlocale gets the same
// texts. The defaults are those of the engine's own locale 0 ("ANSI Standard"). The engine
// object fills the settings from the system's locale and table upgrade swaps them for a
// table's old locale while it converts.
//
// Readers take a snapshot (CurrentFormatSettings) that stays valid and unchanged while they
// use it; SetFormatSettings publishes a new one atomically.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace norvik {

struct TFormatSettings {
  std::string CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
  // Two-digit years fall within the TwoDigitYearCenturyWindow years before the current year
  // and the 100 - window years after it; 0 puts them in the current century.
  int32_t TwoDigitYearCenturyWindow = 50;
};

using TFormatSettingsRef = std::shared_ptr<const TFormatSettings>;

// The settings in force now (never null).
TFormatSettingsRef CurrentFormatSettings();
// Their decimal separator, read without taking a snapshot: the per-value number conversions
// need nothing else.
char CurrentDecimalSeparator();

// Replaces the process-wide settings.
void SetFormatSettings(const TFormatSettings& settings);

}  // namespace norvik
