// Conversion of the system's 8-bit texts for the wide Windows calls.
//
// Every text of the system is held in the Central European code page (1250),
// whatever the machine's own code page; texts shown on screen or passed to
// the wide calls are converted to UTF-16 here, so that the Czech letters show
// right everywhere. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace zv {

std::wstring WideFromCP1250(std::string_view text);
std::string CP1250FromWide(std::wstring_view text); // unmappable: '?'

} // namespace zv
