// Fuzz target for the host functions that take outside texts: command lines
// (the installers' and the process's own), file names resolved against a
// base folder, folder-name normalisation. The input is split at its first
// NUL byte into two texts (name and base). Nothing here touches the disk but
// the current folder's name. The checks below hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/CmdLine.h"
#include "host/Paths.h"
#include "host/Processes.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = all.find('\0');
  const std::string_view a = all.substr(0, nul);
  const std::string_view b = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);

  const auto params = ZvSplitCommandLine(a);
  for (const auto& p : params)
    if (p.find('"') != std::string::npos) std::abort(); // quotes are removed
  ZvFindCmdLineSwitch(b, params);
  const std::string folder = ZvExecLocalFolder(a);
  if (!folder.empty() && folder.back() != '\\' && folder.back() != ':') std::abort();

  const std::string full = ZvGetFullPath(a, b);
  // The expansion is a fixed point: expanding again changes nothing.
  if (!full.empty() && ZvGetFullPath(full, "") != full) std::abort();

  const std::string corrected = ZvCorrectPath(a);
  if (!corrected.empty() && corrected.back() != '\\') std::abort();
  if ((a.empty() || a.back() != '\\') && ZvDelPathDelimiter(ZvAddPathDelimiter(a)) != a)
    std::abort();
  return 0;
}
