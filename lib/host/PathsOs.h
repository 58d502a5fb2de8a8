// The system calls under Paths.h, one implementation per system
// (PathsOs_win.cpp, PathsOs_posix.cpp). Private to lib/host.
//
// Names come in the backslash form of Paths.h. Nothing here raises.
#pragma once

#include <string>
#include <string_view>

namespace zv::os {

// The system's expansion of Name to a full, normalised name; "" on failure.
std::string ExpandFullPath(std::string_view name);
// Creates the one folder Name (its parent must exist).
bool CreateSingleDir(std::string_view name);

} // namespace zv::os
