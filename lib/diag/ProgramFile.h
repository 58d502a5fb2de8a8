// The full file name of the running program, as the diagnostics need it for
// the catalogue's default place and the debug session's start packet.
// Windows: GetModuleFileNameA of the process's own module (backslashes).
// Elsewhere: the resolved /proc/self/exe (slashes). Empty when the system
// cannot tell.
#pragma once

#include <string>

namespace zv {

std::string ZvProgramFileName();

// The folder part of a program file name, including its final separator
// ("\" or "/"); empty when there is none.
std::string ZvProgramFolder(const std::string& fileName);

} // namespace zv
