// The process's parameters from GetCommandLineA.
#include <windows.h>

#include "host/CmdLine.h"

namespace zv {

std::vector<std::string> ZvCommandLineParams() {
  return ZvSplitCommandLine(GetCommandLineA());
}

} // namespace zv
