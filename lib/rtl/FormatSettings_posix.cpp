// The format settings from the C library's current locale (Linux builds).
#include <clocale>
#include <langinfo.h>

#include <string_view>

#include "rtl/FormatSettings.h"

namespace zv {
namespace {

// A strftime pattern ("%m/%d/%y", "%H:%M:%S") in the settings' pattern
// letters; nullopt-like empty result for directives that have no equivalent.
std::string FromStrftime(std::string_view f, bool& ok) {
  std::string r;
  ok = true;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      r += f[i];
      continue;
    }
    if (++i >= f.size()) break;
    switch (f[i]) {
    case 'd': r += "dd"; break;
    case 'e': r += "d"; break;
    case 'm': r += "mm"; break;
    case 'y': r += "yy"; break;
    case 'Y': r += "yyyy"; break;
    case 'H': r += "hh"; break;
    case 'I': r += "hh"; break;
    case 'M': r += "nn"; break;
    case 'S': r += "ss"; break;
    case 'p': r += "AM/PM"; break;
    case 'D': r += "mm/dd/yy"; break;
    case 'T': r += "hh:nn:ss"; break;
    case '%': r += '%'; break;
    default: ok = false; break;
    }
  }
  return r;
}

// The first character of `pattern` that is not a pattern letter: the
// separator the locale writes between the fields.
char SeparatorOf(const std::string& pattern, const char* letters, char fallback) {
  for (char c : pattern)
    if (std::string_view(letters).find(c) == std::string_view::npos && c != ' ' && c != '/') return c;
  return fallback;
}

} // namespace

void InitFormatSettings() {
  TFormatSettings& fs = FormatSettings();
  const std::lconv* lc = std::localeconv();
  if (lc && lc->decimal_point && lc->decimal_point[0])
    fs.DecimalSeparator = lc->decimal_point[0];
  if (lc && lc->thousands_sep && lc->thousands_sep[0])
    fs.ThousandSeparator = lc->thousands_sep[0];
  bool ok = false;
  std::string date = FromStrftime(nl_langinfo(D_FMT), ok);
  if (ok && !date.empty()) {
    fs.DateSeparator = SeparatorOf(date, "dmyDMY", '/');
    if (fs.DateSeparator != '/')
      for (char& c : date)
        if (c == fs.DateSeparator) c = '/';
    fs.ShortDateFormat = date;
  }
  std::string time = FromStrftime(nl_langinfo(T_FMT), ok);
  if (ok && !time.empty()) {
    fs.TimeSeparator = SeparatorOf(time, "hnsHNS", ':');
    if (fs.TimeSeparator != ':')
      for (char& c : time)
        if (c == fs.TimeSeparator) c = ':';
    fs.LongTimeFormat = time;
  }
  if (const char* am = nl_langinfo(AM_STR); am && *am) fs.TimeAMString = am;
  if (const char* pm = nl_langinfo(PM_STR); pm && *pm) fs.TimePMString = pm;
}

} // namespace zv
