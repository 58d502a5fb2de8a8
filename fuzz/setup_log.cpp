// Fuzz target for the reader of the log files that the installers leave
// ("IBSetup.LOG", "T7Setup.LOG"): each input is written as a log file in the
// scratch folder (ZV_FUZZ_SCRATCH) and read back. Whatever the bytes, the
// reader must return exactly the lines asked for, none holding a carriage
// return or a Ctrl-Z, and no more text than the file has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup/uSetupLog.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = [] {
    const char* env = std::getenv("ZV_FUZZ_SCRATCH");
    const fs::path root = env && *env ? fs::path(env) : fs::temp_directory_path() / "zv-fuzz-log";
    fs::create_directories(root);
    return (root / "T7Setup.LOG").string();
  }();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (std::size_t wanted : {1u, 2u, 5u}) {
    const std::vector<std::string> lines = zv::ReadLogLines(file, wanted);
    if (lines.size() != wanted) std::abort();
    std::size_t text = 0;
    for (const std::string& line : lines) {
      if (line.find_first_of("\r\x1a") != std::string::npos) std::abort();
      text += line.size();
      zv::LogLineIs(line, zv::SLogOK);
      zv::LogLineIs(line, zv::SLogReboot);
    }
    if (text > size) std::abort();
  }
  return 0;
}
