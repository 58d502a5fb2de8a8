// The format settings from the user's locale (Windows builds).
#include <windows.h>

#include "rtl/FormatSettings.h"

namespace zv {
namespace {

// Reads one string of the user's locale. GetLocaleInfoA counts the closing zero in n, so n - 1
// characters are kept; a failure (0) or an empty string (1) gives empty text, and the caller then
// keeps the value fs already had.
std::string LocaleText(LCTYPE what) {
  char buf[96];
  const int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, what, buf, sizeof buf);
  return n > 1 ? std::string(buf, static_cast<std::size_t>(n - 1)) : std::string();
}

// The locale writes its separators into its patterns; the settings' patterns
// say "/" and ":" for them.
std::string WithPlaceholder(std::string pattern, char separator, char placeholder) {
  // Text between single quotes is literal in a locale pattern, so a separator character inside
  // quotes is left as written.
  bool quoted = false;
  for (char& c : pattern) {
    if (c == '\'') quoted = !quoted;
    else if (!quoted && c == separator) c = placeholder;
  }
  return pattern;
}

} // namespace

void InitFormatSettings() {
  TFormatSettings& fs = FormatSettings();
  std::string t = LocaleText(LOCALE_SDECIMAL);
  if (!t.empty()) fs.DecimalSeparator = t[0];
  t = LocaleText(LOCALE_STHOUSAND);
  if (!t.empty()) fs.ThousandSeparator = t[0];
  // The separators must be read before the patterns below, because WithPlaceholder replaces
  // whatever separator fs holds at that moment.
  t = LocaleText(LOCALE_SDATE);
  if (!t.empty()) fs.DateSeparator = t[0];
  t = LocaleText(LOCALE_STIME);
  if (!t.empty()) fs.TimeSeparator = t[0];
  t = LocaleText(LOCALE_SSHORTDATE);
  if (!t.empty()) fs.ShortDateFormat = WithPlaceholder(t, fs.DateSeparator, '/');
  t = LocaleText(LOCALE_STIMEFORMAT);
  if (!t.empty()) fs.LongTimeFormat = WithPlaceholder(t, fs.TimeSeparator, ':');
  t = LocaleText(LOCALE_S1159);
  if (!t.empty()) fs.TimeAMString = t;
  t = LocaleText(LOCALE_S2359);
  if (!t.empty()) fs.TimePMString = t;
}

} // namespace zv
