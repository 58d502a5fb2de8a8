// The portable part of Processes.h: the folder ZvExecLocalFile makes current.
#include "host/Processes.h"

#include "host/CmdLine.h"
#include "host/Paths.h"

namespace zv {

std::string ZvExecLocalFolder(std::string_view commandLine) {
  const std::vector<std::string> params = ZvSplitCommandLine(commandLine);
  return params.empty() ? std::string() : ZvExtractFilePath(params.front());
}

} // namespace zv
