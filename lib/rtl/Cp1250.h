// The system's 8-bit texts (Central European code page 1250) to and from
// UTF-16, by one fixed table on every build. The five unassigned bytes (81,
// 83, 88, 90, 98 hex) map to the control characters of the same number, as
// the Windows table does, so every byte survives a round trip. A 16-bit
// character outside the code page becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace zv {

std::u16string Utf16FromCp1250(std::string_view text);
std::string Cp1250FromUtf16(std::u16string_view text);
char16_t Utf16FromCp1250Char(char c);
char Cp1250FromUtf16Char(char16_t c);

} // namespace zv
