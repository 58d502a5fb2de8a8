// Float texts of rtl/FloatText.h, independent of the C library's locale.
#include "rtl/FloatText.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/FormatSettings.h"

namespace zv {
namespace {

// The number of significant digits FloatToStr keeps, and also the exponent at which it switches to
// E notation.
constexpr int kPrecision = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the over-large number `text` (from_chars form, exponent not
// negative) is the largest double rounded up to the precision, as FloatToStr
// writes it: that text must read back as the largest double.
bool IsRoundedMax(const std::string& text) {
  const std::size_t e = text.find('e');
  double mantissa = 0;
  const char* first = text.data() + (text[0] == '-' ? 1 : 0);
  const char* last = text.data() + (e == std::string::npos ? text.size() : e);
  // A text with no 'e' that overflowed fails here too, because its mantissa alone is out of range.
  if (std::from_chars(first, last, mantissa).ec != std::errc()) return false;
  int exponent = 0;
  if (e != std::string::npos &&
      std::from_chars(text.data() + e + 1, text.data() + text.size(), exponent).ec != std::errc())
    return false;
  // Scales the mantissa to exponent 308 and compares it with the 15-digit rounding of the largest
  // double. "1.79769313486232e308" passes, while "1.8e308" is refused.
  return mantissa * std::pow(10.0, exponent - 308) <= 1.79769313486232;
}

} // namespace

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";

  // d.dddddddddddddde±x: the digits rounded to the precision, and the exponent.
  char buf[64];
  // Uses scientific form with 14 digits after the point, which is 15 significant digits: 123.45
  // gives "1.23450000000000e+02".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                 kPrecision - 1);
  const std::string_view sci(buf, res.ptr - buf);
  const bool negative = sci[0] == '-';
  const std::size_t ePos = sci.find('e');
  std::string digits;
  // Keeps only the digits, dropping the sign and the point; the sign was already taken from
  // sci[0].
  for (char c : sci.substr(0, ePos))
    if (IsDigit(c)) digits += c;
  int exponent = 0;
  // Skips a '+' in the exponent, which from_chars does not accept.
  std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const char sep = FormatSettings().DecimalSeparator;
  std::string r = negative ? "-" : "";
  // Fixed notation covers exponents -5 to 14. 1e-5 gives "0.00001", while 1e-6 and 1e15 take the E
  // form.
  if (exponent < kPrecision && exponent >= -5) {
    if (exponent < 0) {
      r += '0';
      r += sep;
      // An exponent of -3 with digits 125 gives "0.00125": -exponent-1 zeros follow the separator.
      r.append(static_cast<std::size_t>(-exponent - 1), '0');
      r += digits;
    } else {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      // All the digits lie before the separator and are filled out with zeros: digits 12 with
      // exponent 3 give "1200".
      if (digits.size() <= whole) {
        r += digits;
        r.append(whole - digits.size(), '0');
      } else {
        r += digits.substr(0, whole);
        r += sep;
        r += digits.substr(whole);
      }
    }
  } else {
    r += digits[0];
    if (digits.size() > 1) {
      r += sep;
      r += digits.substr(1);
    }
    r += 'E';
    // to_string writes a minus only for a negative exponent, so 1.5e-7 gives "1.5E-7" and 1e20
    // gives "1E20".
    r += std::to_string(exponent);
  }
  return r;
}

bool TryStrToFloat(std::string_view s, double& value) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);

  // Only spaces are trimmed; the words are compared in upper case, so "inf" and "NaN" are
  // accepted.
  const std::string word = AnsiUpperCase(s);
  if (word == "INF" || word == "+INF") {
    value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (word == "-INF") {
    value = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (word == "NAN") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }

  // Rewrite into the form from_chars reads: '.' as separator, no '+'.
  const char sep = FormatSettings().DecimalSeparator;
  std::string text;
  std::size_t i = 0;
  // A '+' is dropped because from_chars rejects it; a '-' is kept.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') text += '-';
    ++i;
  }
  int mantissaDigits = 0;
  bool seenSep = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      text += s[i];
      ++mantissaDigits;
    } else if (s[i] == sep && !seenSep) {
      text += '.';
      seenSep = true;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  bool negativeExponent = false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    text += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      negativeExponent = s[i] == '-';
      if (negativeExponent) text += '-';
      ++i;
    }
    int exponentDigits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++exponentDigits) text += s[i];
    if (exponentDigits == 0) return false;
  }
  // Any character left over, such as a trailing letter, rejects the whole text.
  if (i != s.size()) return false;

  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Out of range with a negative exponent is taken as underflow and gives 0. With a non-negative
  // exponent, only the rounded maximum that FloatToStr writes is let through.
  if (res.ec == std::errc::result_out_of_range) {
    if (negativeExponent) {
      v = 0; // smaller than the smallest double
    } else if (IsRoundedMax(text)) {
      v = text[0] == '-' ? -std::numeric_limits<double>::max()
                         : std::numeric_limits<double>::max();
    } else {
      return false;
    }
  } else if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return false;
  }
  value = v;
  return true;
}

double StrToFloat(std::string_view s) {
  double v = 0;
  // The message quotes the text as given, before trimming.
  if (!TryStrToFloat(s, v)) throw EConvertError(Format(SInvalidFloat, {s}));
  return v;
}

} // namespace zv
