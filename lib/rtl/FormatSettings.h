// Process-wide number, date and time format settings, as the platform keeps
// them.
//
// Initialised from the user's locale at start-up (InitFormatSettings); some
// framework functions switch DecimalSeparator for the length of one call and
// restore it, so this state is not to be relied on from other threads while
// they run.
#pragma once

#include <string>

namespace zv {

// Date and time formats use the platform's pattern letters, case-insensitive:
// d/dd day, m/mm month (minutes right after an hour), yy/yyyy year, h/hh
// hour, n/nn minutes, s/ss seconds, z/zzz milliseconds, tt or AM/PM a
// 12-hour clock with the AM/PM texts; "/" and ":" stand for DateSeparator and
// TimeSeparator; text in quotes and any other character stand for themselves.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongTimeFormat = "h:mm:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
};

TFormatSettings& FormatSettings();

// Reads the separators and the short date and long time formats of the
// user's locale (Windows) or of the C library's current locale (elsewhere).
void InitFormatSettings();

} // namespace zv
