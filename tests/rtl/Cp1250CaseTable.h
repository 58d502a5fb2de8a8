// The committed letter-case table of code page 1250 (Cp1250Case.inc), which
// the Windows test derives from the platform and every build's tests hold the
// framework's tables against.
#pragma once

#include <array>

namespace zv::test {

struct TCaseRow {
  unsigned char Byte, Upper, Lower;
};

inline constexpr std::array<TCaseRow, 256> kCp1250Case = {{
#include "rtl/Cp1250Case.inc"
}};

static_assert([] {
  for (int i = 0; i < 256; ++i)
    if (kCp1250Case[i].Byte != i) return false;
  return true;
}(), "one row per byte, in byte order");

} // namespace zv::test
