// The platform's float-to-text and text-to-float conversions. Both use the
// process-wide decimal separator of rtl/FormatSettings.h, never the C
// library's locale.
//
// FloatToStr: general format with 15 significant digits and no trailing
// zeros. Fixed notation when the value has at most 15 digits before the
// separator and is at least 0.00001 in magnitude ("123.45", "0.00001",
// "-7"); otherwise one digit, the separator and the rest of the digits, "E"
// and the exponent with a minus sign only when negative ("1E15", "1.5E-7").
// Zero is "0"; infinities "INF" and "-INF"; not-a-number "NAN".
//
// StrToFloat reads blanks, an optional sign, digits with at most one
// separator (at least one digit in all), an optional exponent ("E" or "e",
// optional sign, digits), blanks; also the words INF, -INF and NAN in either
// letter case, so that every text of FloatToStr reads back (the largest
// double, written rounded up as 1.79769313486232E308, reads back as the
// largest double). A value too small for a double gives 0. Anything else, or a value too large, raises
// EConvertError "'<text>' is not a valid floating point value";
// TryStrToFloat reports the same by returning false and leaves its out
// argument untouched.
#pragma once

#include <string>
#include <string_view>

namespace zv {

inline constexpr std::string_view SInvalidFloat = "'%s' is not a valid floating point value";

std::string FloatToStr(double value);
double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, double& value);

} // namespace zv
