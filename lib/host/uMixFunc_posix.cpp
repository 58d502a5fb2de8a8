// Linux side of host/uMixFunc.h: GUIDs from the system's random source and
// message boxes that report on standard error.
#include "host/uMixFunc.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace zv {

HResult ZvCreateGuid(TGUID& g) {
  unsigned char bytes[16];
  try {
    std::random_device source;
    for (int i = 0; i < 16; i += 4) {
      const std::uint32_t v = source();
      std::memcpy(bytes + i, &v, 4);
    }
  } catch (const std::exception&) {
    return ZvE_FAIL;
  }
  TGUID r;
  std::memcpy(&r, bytes, 16);
  r.D3 = static_cast<std::uint16_t>((r.D3 & 0x0FFF) | 0x4000); // version 4
  r.D4[0] = static_cast<std::uint8_t>((r.D4[0] & 0x3F) | 0x80); // RFC 4122 variant
  g = r;
  return ZvS_OK;
}

int ZvMessageBox(std::string_view caption, std::string_view text, int /*icon*/, int buttons,
                 int defaultButton, int /*options*/, bool beep) {
  const std::string line = (beep ? "\a" : "") + std::string(caption) + ": " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return ZvMessageBoxDefaultResult(buttons, defaultButton);
}

} // namespace zv
