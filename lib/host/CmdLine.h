// The process's command-line parameters and switch look-up.
//
// Parameters are split by the classic rules: blanks and control characters
// separate them, double quotes group blanks into one parameter and are
// removed ("C:\Program Files\x.exe" /Q gives two), empty quote pairs before a
// parameter are skipped. Parameter 0 is the program as written on the command
// line. On Linux the parameters are the process's argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

// The parameters of a command-line text, parameter 0 first.
std::vector<std::string> ZvSplitCommandLine(std::string_view commandLine);

// The running process's parameters, parameter 0 first.
std::vector<std::string> ZvCommandLineParams();

// True when a parameter from 1 to the last begins with "-" or "/" and the rest
// equals Switch, ignoring letter case. Empty parameters never match. The
// second form looks at Params (parameter 0 first) in place of the process's.
bool ZvFindCmdLineSwitch(std::string_view aSwitch);
bool ZvFindCmdLineSwitch(std::string_view aSwitch, const std::vector<std::string>& params);

} // namespace zv
