/*
 * Render walks the template once. It copies literal text, turns "%%" into a percent sign and, for
 * each specifier, reads the index, alignment, width and precision through Number. It then takes
 * the next typed argument, formats it with Integer, Float or as text, and widens it with Pad.
 * Render and Number share one argument cursor, so "*" values use up arguments in template order
 * and an index moves the cursor for every later specifier. Render returns a Fault instead of
 * throwing; Format turns it into EConvertError and TryFormat into nullopt.
 */
#include "rtl/Format.h"

#include <cstdio>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/FormatSettings.h"

namespace zv {
namespace {

// NoArgument means the arguments ran out; Invalid covers every other bad specifier or argument
// kind.
enum class Fault { None, Invalid, NoArgument };

// Settings of one specifier; -1 in width or precision means the template did not give it.
struct TItem {
  bool leftAlign = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

// Width only pads with spaces and never cuts: width 5 turns "42" into "   42", or into "42   "
// when left-aligned.
std::string Pad(std::string body, const TItem& item) {
  if (item.width > 0 && static_cast<int>(body.size()) < item.width) {
    std::string fill(item.width - body.size(), ' ');
    body = item.leftAlign ? body + fill : fill + body;
  }
  return body;
}

std::string Digits(std::uint64_t v, int base) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  // A do-while, so that zero still gives the single digit "0".
  do {
    s.insert(s.begin(), kDigits[v % base]);
    v /= base;
  } while (v != 0);
  return s;
}

std::string Integer(std::int64_t v, const TItem& item) {
  bool negative = false;
  std::uint64_t magnitude;
  if (item.type == 'd' && v < 0) {
    negative = true;
    // Negates in unsigned arithmetic, so INT64_MIN does not overflow.
    magnitude = 0 - static_cast<std::uint64_t>(v);
  } else if (item.type == 'd') {
    magnitude = static_cast<std::uint64_t>(v);
  } else {
    // u and x show the value's 32-bit pattern when it fits, as the platform
    // does for its 32-bit integers.
    magnitude = (v < 0 && v >= INT32_MIN) ? static_cast<std::uint32_t>(v)
                                          : static_cast<std::uint64_t>(v);
  }
  std::string s = Digits(magnitude, item.type == 'x' ? 16 : 10);
  // The zeros go in before the sign is added, so %.4d of -7 gives "-0007".
  if (item.precision > static_cast<int>(s.size()))
    s.insert(0, item.precision - s.size(), '0');
  if (negative) s.insert(s.begin(), '-');
  return s;
}

std::string Float(double v, const TItem& item) {
  char fmt[16];
  int precision = item.precision;
  char conv = item.type;
  if (conv == 'n') conv = 'f';
  // The default precision is 15 for g and 2 for f and n; the next line sets e to 15 as well.
  if (precision < 0) precision = (conv == 'g') ? 15 : 2;
  if (conv == 'e') precision = item.precision < 0 ? 15 : precision;
  // Precision is capped at 300, and e becomes E so that the exponent is written in upper case.
  std::snprintf(fmt, sizeof fmt, "%%.%d%c", precision > 300 ? 300 : precision,
                conv == 'e' ? 'E' : conv);
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, v);
  std::string s(buf);
  const char sep = FormatSettings().DecimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  if (item.type == 'n') {
    std::size_t start = (s[0] == '-') ? 1 : 0;
    std::size_t end = s.find(sep);
    if (end == std::string::npos) end = s.size();
    const char thousands = FormatSettings().ThousandSeparator;
    // Groups leftwards from the separator and never before the first digit. For "-1234567.00", end
    // is 8: commas go in at 5 and then at 2, giving "-1,234,567.00".
    for (std::size_t i = end; i > start + 3; i -= 3) s.insert(i - 3, 1, thousands);
  }
  return s;
}

// Reads a number or "*" at tmpl[pos]; returns -1 when neither is there.
Fault Number(std::string_view tmpl, std::size_t& pos, const std::vector<FormatArg>& args,
             std::size_t& next, int& out) {
  // On return, out is the number, or -1 when none was given or when a "*" argument was negative or
  // above 100000.
  out = -1;
  if (pos < tmpl.size() && tmpl[pos] == '*') {
    ++pos;
    if (next >= args.size()) return Fault::NoArgument;
    if (args[next].kind() != FormatArg::Kind::Int) return Fault::Invalid;
    std::int64_t v = args[next++].asInt();
    out = (v < 0 || v > 100000) ? -1 : static_cast<int>(v);
    return Fault::None;
  }
  if (pos < tmpl.size() && tmpl[pos] >= '0' && tmpl[pos] <= '9') {
    long v = 0;
    while (pos < tmpl.size() && tmpl[pos] >= '0' && tmpl[pos] <= '9') {
      v = v * 10 + (tmpl[pos++] - '0');
      // A literal above 100000 makes the specifier invalid, which also keeps v from overflowing.
      if (v > 100000) return Fault::Invalid;
    }
    out = static_cast<int>(v);
  }
  return Fault::None;
}

Fault Render(std::string_view tmpl, const std::vector<FormatArg>& args, std::string& out) {
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    char c = tmpl[pos++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (pos < tmpl.size() && tmpl[pos] == '%') {
      out += '%';
      ++pos;
      continue;
    }
    TItem item;
    int number;
    Fault f = Number(tmpl, pos, args, next, number);
    if (f != Fault::None) return f;
    // A number followed by ':' was an index and moves the argument cursor, so "%1:s %s" with a, b,
    // c gives "b c". The width is then read again.
    if (pos < tmpl.size() && tmpl[pos] == ':') {
      ++pos;
      if (number < 0) return Fault::Invalid;
      next = static_cast<std::size_t>(number);
      f = Number(tmpl, pos, args, next, number);
      if (f != Fault::None) return f;
    }
    // The '-' is only accepted before a width, so the number read before it must have been absent.
    if (number < 0 && pos < tmpl.size() && tmpl[pos] == '-') {
      item.leftAlign = true;
      ++pos;
      f = Number(tmpl, pos, args, next, number);
      if (f != Fault::None) return f;
    }
    item.width = number;
    if (pos < tmpl.size() && tmpl[pos] == '.') {
      ++pos;
      f = Number(tmpl, pos, args, next, item.precision);
      if (f != Fault::None) return f;
    }
    if (pos >= tmpl.size()) return Fault::Invalid;
    char type = tmpl[pos++];
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    item.type = type;
    // Checked after any "*" arguments were used, so "%*d" needs two arguments.
    if (next >= args.size()) return Fault::NoArgument;
    const FormatArg& arg = args[next++];
    switch (type) {
    case 'd': case 'u': case 'x':
      if (arg.kind() != FormatArg::Kind::Int) return Fault::Invalid;
      out += Pad(Integer(arg.asInt(), item), item);
      break;
    case 'e': case 'f': case 'g': case 'n':
      if (arg.kind() == FormatArg::Kind::Text) return Fault::Invalid;
      // Float types also accept integers and convert them to double; only text is refused.
      out += Pad(Float(arg.kind() == FormatArg::Kind::Int ? static_cast<double>(arg.asInt())
                                                          : arg.asFloat(),
                       item),
                 item);
      break;
    case 's': {
      if (arg.kind() != FormatArg::Kind::Text) return Fault::Invalid;
      std::string_view text = arg.asText();
      // The precision cuts the text to at most that many characters before padding.
      if (item.precision >= 0 && static_cast<std::size_t>(item.precision) < text.size())
        text = text.substr(0, item.precision);
      out += Pad(std::string(text), item);
      break;
    }
    default:
      return Fault::Invalid;
    }
  }
  return Fault::None;
}

} // namespace

std::optional<std::string> TryFormat(std::string_view tmpl,
                                     std::initializer_list<FormatArg> args) {
  std::string out;
  // The list is copied into a vector for Render; any Fault gives nullopt.
  if (Render(tmpl, std::vector<FormatArg>(args), out) != Fault::None) return std::nullopt;
  return out;
}

std::string Format(std::string_view tmpl, std::initializer_list<FormatArg> args) {
  std::string out;
  switch (Render(tmpl, std::vector<FormatArg>(args), out)) {
  case Fault::None:
    return out;
  case Fault::NoArgument:
    throw EConvertError("No argument for format '" + std::string(tmpl) + "'");
  case Fault::Invalid:
    break;
  }
  throw EConvertError("Format '" + std::string(tmpl) + "' invalid or incompatible with argument");
}

} // namespace zv
