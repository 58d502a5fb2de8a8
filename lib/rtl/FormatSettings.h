// Process-wide number format settings, as the platform keeps them.
//
// Initialised from the user's locale at start-up (InitFormatSettings); some
// framework functions switch DecimalSeparator for the length of one call and
// restore it, so this state is not to be relied on from other threads while
// they run.
#pragma once

namespace zv {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

TFormatSettings& FormatSettings();

// Reads the separators of the user's locale (Windows) or the C library's
// current locale (elsewhere).
void InitFormatSettings();

} // namespace zv
