// The framework's own version number and its text form.
//
// The version is fixed at build time and independent of the program file's
// version resource. Its text ("2.01.22") is shown in the launcher's window and
// handed to the application server when the object manager connects.
#pragma once

#include <string>

namespace zv {

inline constexpr int ZvVersionMajor = 2;
inline constexpr int ZvVersionMinor = 1;
inline constexpr int ZvVersionRelease = 22;
inline constexpr const char* ZvVersionSuffix = "";

// "major.mm.rr" followed by the suffix: minor and release have at least two
// digits, zero-padded.
std::string ZvGetVersionString();

} // namespace zv
