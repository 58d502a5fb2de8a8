// libFuzzer target: the INI reader of the framework configuration
// ("ZARVIK.CFG"). Each input is parsed as a file's text; every section
// it reports must be found again, a missing key must give the default, and
// integer reads must never raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zv::TIniFile ini = zv::TIniFile::FromText(text);
  for (const std::string& section : ini.ReadSections()) {
    if (!ini.SectionExists(section)) std::abort();
    for (const char* key : {"Local", "ServerName", "Port", "StorageFile", "ProviderType"}) {
      const std::string value = ini.ReadString(section, key, "\x01");
      // A key that is not there gives the default.
      if (!ini.ValueExists(section, key) && value != "\x01") std::abort();
      ini.ReadInteger(section, key, 7);
      ini.ReadBool(section, key, true);
    }
  }
  zv::ZvTryStrToInt(text);
  return 0;
}
