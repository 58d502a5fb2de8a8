// Fuzz target for the message catalogue, a text file that anyone may edit:
// each input is written as the catalogue (in the scratch folder,
// ZV_FUZZ_SCRATCH) and errors are created from it. Its first byte picks
// developer mode and the error number looked up (42 to 45, the numbers of the
// seeds). Creating an error, plain and with a format argument (the catalogue
// text is then the template), must not crash or loop, and every message must
// start with "(<number>) ".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "diag/uError.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

class TFuzzSource : public TZvErrorSource {
public:
  TFuzzSource() {
    const char* env = std::getenv("ZV_FUZZ_SCRATCH");
    const fs::path root = env && *env ? fs::path(env) : fs::temp_directory_path() / "zv-fuzz-errors";
    fs::create_directories(root);
    FFile = (root / "Error.TXT").string();
  }
  std::optional<std::string> MessageFileSetting() override { return FFile; }
  std::optional<std::string> DevelopmentSetting() override { return FDeveloper ? "1" : "0"; }
  std::string ProgramFileName() override { return FFile; }

  std::string FFile;
  bool FDeveloper = false;
};

void CheckPrefix(const ZvError& e, std::int32_t number) {
  const std::string prefix = "(" + std::to_string(number) + ") ";
  if (e.Message().compare(0, prefix.size(), prefix) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzSource source;
  ZvSetErrorSource(&source);
  const std::uint8_t pick = size > 0 ? data[0] : 0;
  source.FDeveloper = (pick & 1) != 0;
  const std::int32_t number = 42 + (pick >> 1) % 4;
  {
    std::ofstream out(source.FFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CheckPrefix(ZvError::Create(number, 1), number);
  CheckPrefix(ZvError::CreateFmt(number, 1, {"C:\\DATA\\A.TXT"}), number);
  return 0;
}
