// Command-line splitting and switch look-up; the source of the process's own
// command line is in CmdLine_win.cpp / CmdLine_posix.cpp.
#include "host/CmdLine.h"

#include "rtl/AnsiStrings.h"

namespace zv {

namespace {

bool iIsSeparator(char c) {
  return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

} // namespace

// Runs of separators and empty quote pairs are skipped before each parameter; reaching the end or
// a NUL there returns what has been collected, so an empty text gives no parameters.
std::vector<std::string> ZvSplitCommandLine(std::string_view s) {
  std::vector<std::string> params;
  std::size_t p = 0;
  for (;;) {
    for (;;) {
      while (p < s.size() && iIsSeparator(s[p]))
        ++p;
      // An empty pair `""` is dropped like a blank, so `"" x` gives just "x"; the inner loop
      // repeats because more blanks may follow the pair.
      if (p + 1 < s.size() && s[p] == '"' && s[p + 1] == '"')
        p += 2;
      else
        break;
    }
    // A NUL ends the whole text, which is why iIsSeparator does not count it as a blank.
    if (p >= s.size() || s[p] == '\0')
      return params;
    std::string param;
    // Quoted and unquoted pieces join into one parameter until a blank outside quotes: `a"b c"d`
    // gives "ab cd"; an unclosed quote runs to the end.
    while (p < s.size() && static_cast<unsigned char>(s[p]) > ' ') {
      if (s[p] == '"') {
        ++p;
        while (p < s.size() && s[p] != '\0' && s[p] != '"')
          param += s[p++];
        if (p < s.size() && s[p] == '"')
          ++p;
      } else {
        param += s[p++];
      }
    }
    params.push_back(std::move(param));
  }
}

bool ZvFindCmdLineSwitch(std::string_view aSwitch, const std::vector<std::string>& params) {
  // Parameter 0, the program name, is never taken as a switch.
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string& p = params[i];
    if (!p.empty() && (p[0] == '-' || p[0] == '/') &&
        AnsiSameText(std::string_view(p).substr(1), aSwitch))
      return true;
  }
  return false;
}

bool ZvFindCmdLineSwitch(std::string_view aSwitch) {
  return ZvFindCmdLineSwitch(aSwitch, ZvCommandLineParams());
}

} // namespace zv
