// GUID text form of rtl/Guid.h.
#include "rtl/Guid.h"

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace zv {
namespace {

// The value 0..15 of one hex digit in either letter case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at s[pos]; false when one is not a hex digit.
bool ReadHex(std::string_view s, std::size_t pos, int digits, std::uint32_t& out) {
  // Digits are taken most significant first: "1A" gives (1 << 4) | 10 = 26. No bounds check is
  // made, so pos + digits must lie within s; TryStringToGUID ensures this by checking the length
  // first.
  out = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(s[pos + i]);
    if (v < 0) return false;
    out = (out << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

} // namespace

std::string GUIDToString(const TGUID& g) {
  // The 16- and 8-bit fields are widened to unsigned so that each matches a %x directive; the
  // precision pads with leading zeros to the full field width.
  return Format("{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}",
                {g.D1, unsigned{g.D2}, unsigned{g.D3}, unsigned{g.D4[0]}, unsigned{g.D4[1]},
                 unsigned{g.D4[2]}, unsigned{g.D4[3]}, unsigned{g.D4[4]}, unsigned{g.D4[5]},
                 unsigned{g.D4[6]}, unsigned{g.D4[7]}});
}

bool TryStringToGUID(std::string_view s, TGUID& g) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
      s[19] != '-' || s[24] != '-')
    return false;
  // The result is built in a local, so g is left unchanged when any field fails.
  TGUID r{};
  std::uint32_t v;
  if (!ReadHex(s, 1, 8, v)) return false;
  r.D1 = v;
  if (!ReadHex(s, 10, 4, v)) return false;
  r.D2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(s, 15, 4, v)) return false;
  r.D3 = static_cast<std::uint16_t>(v);
  // Where each of the eight bytes' two digits starts: two bytes before the dash at 24, six after
  // it.
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kBytePos[i], 2, v)) return false;
    r.D4[i] = static_cast<std::uint8_t>(v);
  }
  g = r;
  return true;
}

TGUID StringToGUID(std::string_view s) {
  TGUID g;
  // The rejected text is put into the message.
  if (!TryStringToGUID(s, g)) throw EConvertError(Format(SInvalidGUID, {s}));
  return g;
}

} // namespace zv
