// CP1250 to UTF-8 for the console texts; see ConsoleText.h.
#include "host/ConsoleText.h"

#include "rtl/Cp1250.h"

namespace zv {

std::string ZvUtf8FromCp1250(std::string_view text) {
  std::string out;
  // Plain ASCII text fills exactly this; other letters take two or three bytes each.
  out.reserve(text.size());
  for (char c : text) {
    const char16_t u = Utf16FromCp1250Char(c);
    // A char16_t is at most 0xFFFF, so three bytes suffice; for example, U+010C becomes 0xC4 0x8C.
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

} // namespace zv
