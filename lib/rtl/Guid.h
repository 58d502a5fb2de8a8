// TGUID: the 16-byte identifier of classes and interfaces, in its in-memory
// layout: a 32-bit and two 16-bit numbers in the machine's byte order
// (little-endian on every build of the system), then 8 bytes.
//
// GUIDToString gives the registry form "{D3CDE403-4967-11D1-BB67-0020AFF92537}"
// (upper-case hex); StringToGUID reads it back, with either letter case, and
// raises EConvertError "'<text>' is not a valid GUID value" for anything else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

struct TGUID {
  std::uint32_t D1;
  std::uint16_t D2;
  std::uint16_t D3;
  std::uint8_t D4[8];

  friend bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
};
static_assert(sizeof(TGUID) == 16, "a GUID is 16 bytes in memory");

inline constexpr TGUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline constexpr std::string_view SInvalidGUID = "'%s' is not a valid GUID value";

std::string GUIDToString(const TGUID& g);
TGUID StringToGUID(std::string_view s);
bool TryStringToGUID(std::string_view s, TGUID& g);

} // namespace zv
