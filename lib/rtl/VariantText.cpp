// The text forms Variant converts through: currency and date-time texts of
// the process-wide format settings, and wide text.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "rtl/AnsiStrings.h"
#include "rtl/Cp1250.h"
#include "rtl/FloatText.h"
#include "rtl/Format.h"
#include "rtl/FormatSettings.h"
#include "rtl/Variant.h"

namespace zv {
namespace {

// ---- calendar ------------------------------------------------------------------

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so January and February belong to the previous year and the leap
  // day falls last.
  y -= m <= 2;
  // Floor division for negative years as well, so era is the 400-year cycle that holds y.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, 0 to 365; (153 * month + 2) / 5 gives the days before that month.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1 January 1970 counted from 1 March of year 0; for 1970-01-01, era
  // is 4 and doe is 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, turning days from 1970 back into a civil date; z = 0 gives 1970-01-01.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Year within the era, 0 to 399, taking off the leap days of every 4, 100 and 400 years from a
  // 365-day guess.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Turns the March-based month back into 1 to 12; January and February fall into the next year,
  // hence the year step below.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// 30 December 1899, day 0 of the day count, in days from 1970.
constexpr std::int64_t kEpochOffset = -25569;

// By this rule 1900 is not a leap year, but 2000 is.
bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, since kDays is indexed from 0.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

struct DateParts {
  std::int64_t Year = 1899;
  // The defaults are day 0 of the count at midnight.
  unsigned Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Milli = 0;
};

// A day count's calendar parts. Before day 0 the fraction still counts
// forward from midnight (-1.25 is 29 December 1899, 6:00).
DateParts Decode(double dayCount) {
  DateParts p;
  double whole = std::trunc(dayCount);
  // The fraction is taken as a distance from midnight, whatever the sign of the day count.
  std::int64_t ms = std::llround(std::fabs(dayCount - whole) * 86400000.0);
  // Rounding can reach a whole day: 0.9999999999 gives 86400000 ms, which becomes midnight of the
  // next day away from zero.
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += dayCount < 0 ? -1 : 1;
  }
  CivilFromDays(static_cast<std::int64_t>(whole) + kEpochOffset, p.Year, p.Month, p.Day);
  p.Hour = static_cast<unsigned>(ms / 3600000);
  p.Minute = static_cast<unsigned>(ms / 60000 % 60);
  p.Second = static_cast<unsigned>(ms / 1000 % 60);
  p.Milli = static_cast<unsigned>(ms % 1000);
  return p;
}

double EncodeDate(std::int64_t y, unsigned m, unsigned d) {
  // Inverse of the day count: 1 January 1900 is -25568 days from 1970, and -25568 + 25569 = 1.
  return static_cast<double>(DaysFromCivil(y, m, d) - kEpochOffset);
}

double EncodeTime(unsigned h, unsigned n, unsigned s, unsigned ms) {
  // A fraction of a day; 6:00 gives 21600000 / 86400000 = 0.25.
  return (h * 3600000.0 + n * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

// Combines a date and a time as the day count does: before day 0 the time
// counts away from zero.
double Combine(double date, double time) { return date < 0 ? date - time : date + time; }

// ---- formatting ----------------------------------------------------------------

std::string Padded(std::int64_t v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  // Pads the magnitude with zeros, then puts the sign in front: Padded(7, 2) is "07" and
  // Padded(-5, 3) is "-005". Longer values are never cut.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

// Count of characters equal to c (either letter case) from position i.
std::size_t RunLength(std::string_view f, std::size_t i) {
  // Comparing folded letters makes "Dd" a run of two.
  const char c = AnsiUpperChar(f[i]);
  std::size_t n = 0;
  while (i + n < f.size() && AnsiUpperChar(f[i + n]) == c) ++n;
  return n;
}

bool HasTwelveHourClock(std::string_view f) {
  const std::string u = UpperCase(f);
  // Either marker, in any letter case, switches every H field to the 1 to 12 clock.
  return u.find("AM/PM") != std::string::npos || u.find("TT") != std::string::npos;
}

// Walks the format in runs of one letter, and each run becomes one field whose length picks its
// padding. Quoted text is copied without its quotes, and an unclosed quote runs to the end of the
// format.
std::string FormatWith(std::string_view f, const DateParts& p) {
  const TFormatSettings& fs = FormatSettings();
  const bool twelve = HasTwelveHourClock(f);
  std::string r;
  // Set by an hour run, it makes M mean minutes: "hh:mm" gives minutes, while "dd/mm" gives the
  // month.
  bool afterHour = false;
  for (std::size_t i = 0; i < f.size();) {
    const char c = AnsiUpperChar(f[i]);
    const std::size_t n = RunLength(f, i);
    if (f[i] == '"' || f[i] == '\'') {
      const std::size_t end = f.find(f[i], i + 1);
      r.append(f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1));
      i = end == std::string_view::npos ? f.size() : end + 1;
      continue;
    }
    // Tested before the switch so that the A, M and P of the marker are not read as fields.
    if (c == 'A' && UpperCase(f.substr(i, 5)) == "AM/PM") {
      r += p.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 5;
      continue;
    }
    switch (c) {
    // One or two Ys give the last two digits; three or more give the year padded to four, so 2024
    // becomes "24" or "2024".
    case 'Y': r += n <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4); break;
    case 'M':
      if (afterHour) r += Padded(p.Minute, n >= 2 ? 2 : 1);
      else r += Padded(p.Month, n >= 2 ? 2 : 1);
      break;
    case 'D': r += Padded(p.Day, n >= 2 ? 2 : 1); break;
    case 'H': {
      unsigned h = p.Hour;
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      if (twelve) h = h % 12 == 0 ? 12 : h % 12;
      r += Padded(h, n >= 2 ? 2 : 1);
      break;
    }
    case 'N': r += Padded(p.Minute, n >= 2 ? 2 : 1); break;
    case 'S': r += Padded(p.Second, n >= 2 ? 2 : 1); break;
    // Milliseconds are padded to three digits only for a run of three or more Zs.
    case 'Z': r += Padded(p.Milli, n >= 3 ? 3 : 1); break;
    // A run of Ts yields the marker once, so "tt" gives a single AM or PM string.
    case 'T': r += p.Hour < 12 ? fs.TimeAMString : fs.TimePMString; break;
    // Each '/' or ':' in the run becomes the separator from the settings.
    case '/': r.append(n, fs.DateSeparator); break;
    case ':': r.append(n, fs.TimeSeparator); break;
    default: r.append(f.substr(i, n)); break;
    }
    // An hour run sets the minute meaning of M; a run of M, D or Y clears it again.
    if (c == 'H') afterHour = true;
    else if (c == 'M' || c == 'D' || c == 'Y') afterHour = false;
    i += n;
  }
  return r;
}

// ---- reading -------------------------------------------------------------------

struct Scanner {
  // S is a view, so the scanned text must outlive the scanner; Pos is the next unread character.
  std::string_view S;
  std::size_t Pos = 0;

  void SkipBlanks() {
    while (Pos < S.size() && (S[Pos] == ' ' || S[Pos] == '\t')) ++Pos;
  }
  // Reads an unsigned decimal after blanks. A sign, no digit or an overflowing value fails,
  // leaving Pos just after the blanks. digits receives the count of digits read, which tells "24"
  // from "2024".
  bool Number(unsigned& v, std::size_t& digits) {
    SkipBlanks();
    const auto r = std::from_chars(S.data() + Pos, S.data() + S.size(), v);
    if (r.ec != std::errc()) return false;
    digits = static_cast<std::size_t>(r.ptr - (S.data() + Pos));
    Pos += digits;
    return true;
  }
  bool Char(char c) {
    SkipBlanks();
    if (Pos < S.size() && S[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool Text(std::string_view t) {
    SkipBlanks();
    // An empty t never matches, so empty AM or PM strings in the settings are passed over.
    if (!t.empty() && AnsiSameText(S.substr(Pos, t.size()), t)) {
      Pos += t.size();
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipBlanks();
    return Pos == S.size();
  }
};

// The order of day, month and year in the short date format: "DMY", "MDY", "YMD".
std::string DateOrder(std::string_view f) {
  // Example: "dd.mm.yyyy" gives "DMY". Letters inside quotes are skipped, and a format lacking any
  // one of the three letters gives "MDY".
  std::string order;
  bool quoted = false;
  for (char ch : f) {
    if (ch == '"' || ch == '\'') quoted = !quoted;
    const char c = AnsiUpperChar(ch);
    if (!quoted && (c == 'D' || c == 'M' || c == 'Y') && order.find(c) == std::string::npos)
      order += c;
  }
  return order.size() == 3 ? order : std::string("MDY");
}

std::int64_t CurrentYear() {
  // The year of the local calendar, used for dates given without a year and for two-digit years.
  const std::time_t now = std::time(nullptr);
  std::tm tmNow{};
#ifdef _WIN32
  localtime_s(&tmNow, &now);
#else
  localtime_r(&now, &tmNow);
#endif
  return tmNow.tm_year + 1900;
}

// Reads two or three numbers joined by the date separator. Pos is put back only when fewer than
// two numbers were read; other failures leave it moved.
bool ScanDate(Scanner& sc, double& date) {
  const TFormatSettings& fs = FormatSettings();
  const std::size_t start = sc.Pos;
  unsigned n[3] = {0, 0, 0};
  std::size_t digits[3] = {0, 0, 0};
  int count = 0;
  if (!sc.Number(n[0], digits[0])) return false;
  count = 1;
  while (count < 3 && sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n[count], digits[count])) return false;
    ++count;
  }
  if (count < 2) {
    // A lone number is not a date, so the caller can read it as the hour of a time.
    sc.Pos = start;
    return false;
  }
  const std::string order = DateOrder(fs.ShortDateFormat);
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  std::size_t yearDigits = 0;
  if (count == 2) {
    // Day and month in the format's order; the current year.
    year = CurrentYear();
    // Four digits here keep the current year out of the century step below.
    yearDigits = 4;
    const bool monthFirst = order.find('M') < order.find('D');
    month = monthFirst ? n[0] : n[1];
    day = monthFirst ? n[1] : n[0];
  } else {
    for (int i = 0; i < 3; ++i) {
      switch (order[static_cast<std::size_t>(i)]) {
      case 'Y': year = n[i]; yearDigits = digits[i]; break;
      case 'M': month = n[i]; break;
      default: day = n[i]; break;
      }
    }
  }
  // For 2024, "30" becomes 2030, while "80" would be 2080, beyond 2074, and so becomes 1980. A
  // one-digit year is treated the same way.
  if (yearDigits <= 2) {
    // Two-digit years fall within 50 years either side of now.
    const std::int64_t thisYear = CurrentYear();
    year += thisYear / 100 * 100;
    if (year > thisYear + 50) year -= 100;
    else if (year < thisYear - 50) year += 100;
  }
  // Rejects impossible dates, such as month 13 or 29 February in a year that is not a leap year.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  date = EncodeDate(year, month, day);
  return true;
}

// Hour and minute are required; seconds, and after them milliseconds following the decimal
// separator, are optional. An AM or PM marker may follow, either the settings' text or the literal
// letters in any case.
bool ScanTime(Scanner& sc, double& time) {
  const TFormatSettings& fs = FormatSettings();
  unsigned h = 0, n = 0, s = 0, ms = 0;
  std::size_t digits = 0;
  if (!sc.Number(h, digits)) return false;
  if (!sc.Char(fs.TimeSeparator) || !sc.Number(n, digits)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(s, digits)) return false;
    if (sc.Char(fs.DecimalSeparator) && !sc.Number(ms, digits)) return false;
  }
  const bool am = sc.Text(fs.TimeAMString) || sc.Text("AM");
  const bool pm = !am && (sc.Text(fs.TimePMString) || sc.Text("PM"));
  if (am || pm) {
    // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    if (h == 0 || h > 12) return false;
    h = h % 12 + (pm ? 12 : 0);
  }
  if (h > 23 || n > 59 || s > 59 || ms > 999) return false;
  time = EncodeTime(h, n, s, ms);
  return true;
}

} // namespace

std::string CurrToStr(Currency value) {
  // Whole part and up to four decimals, exactly, without trailing zeros.
  const bool negative = value.Scaled < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value.Scaled) : static_cast<std::uint64_t>(value.Scaled);
  std::string r = negative ? "-" : "";
  // Scaled holds the value times 10000: -125000 gives "-12" and the fraction "5000", trimmed to
  // "5", so the result is "-12.5" with the settings' separator. Zero gives "0".
  r += std::to_string(magnitude / 10000);
  std::string frac = Padded(static_cast<std::int64_t>(magnitude % 10000), 4);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) {
    r += FormatSettings().DecimalSeparator;
    r += frac;
  }
  return r;
}

bool TryStrToCurr(std::string_view text, Currency& value) {
  double d = 0;
  // Parses as floating point first; only EVariantOverflowError is turned into a false result, and
  // any other exception passes on.
  if (!TryStrToFloat(text, d)) return false;
  try {
    value = DoubleToCurrency(d);
  } catch (const EVariantOverflowError&) {
    return false;
  }
  return true;
}

std::string DateTimeToStr(double dayCount) {
  // 1 January 100 to 31 December 9999, as the platform's calendar goes.
  if (!(dayCount > -657435.0 && dayCount < 2958466.0))
    throw EConvertError(std::string(SInvalidDateArgument));
  const DateParts p = Decode(dayCount);
  std::string r = FormatWith(FormatSettings().ShortDateFormat, p);
  // The date is always written; the time, in the long time format, is added only when it is not
  // exactly midnight.
  if (p.Hour || p.Minute || p.Second || p.Milli) {
    r += ' ';
    r += FormatWith(FormatSettings().LongTimeFormat, p);
  }
  return r;
}

// Accepts a date, a time or both, date first, with only blanks after them. "10:30" stops as a date
// after one number and is read as a time alone.
bool TryStrToDateTime(std::string_view text, double& dayCount) {
  Scanner sc{text};
  double date = 0, time = 0;
  const bool hasDate = ScanDate(sc, date);
  // A failed date can leave Pos moved, so the time is read from the start again.
  if (!hasDate) sc.Pos = 0;
  const std::size_t beforeTime = sc.Pos;
  bool hasTime = ScanTime(sc, time);
  if (!hasTime) sc.Pos = beforeTime;
  // On failure dayCount is left unchanged.
  if ((!hasDate && !hasTime) || !sc.AtEnd()) return false;
  // A missing part counts as 0, so a lone time becomes a fraction of day 0.
  dayCount = Combine(date, time);
  return true;
}

double StrToDateTime(std::string_view text) {
  double d = 0;
  // The error text includes the input.
  if (!TryStrToDateTime(text, d)) throw EConvertError(Format(SInvalidDateTime, {text}));
  return d;
}

std::wstring WideFromAnsi(std::string_view text) {
  std::wstring r;
  r.reserve(text.size());
  // Each byte maps to exactly one wide character, so the length is kept.
  for (char c : text) r += static_cast<wchar_t>(Utf16FromCp1250Char(c));
  return r;
}

std::string AnsiFromWide(std::wstring_view text) {
  std::string r;
  r.reserve(text.size());
  for (wchar_t w : text) {
    // A 32-bit wide character (Linux) beyond 16 bits has no place in the code page.
    const bool wide = (static_cast<std::uint32_t>(w) >> 16) != 0;
    r += wide ? '?' : Cp1250FromUtf16Char(static_cast<char16_t>(w));
  }
  return r;
}

} // namespace zv
