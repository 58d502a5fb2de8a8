// The catalogue's settings from the real per-user registry: "MessageFile"
// under ...\Zarvik\Errors and "Development" under ...\Zarvik. The fixture
// saves both values, removes them for the test and puts them back.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "diag/uError.h"
#include "rtl/Registry.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

constexpr const char* kZarvik = "Software\\ORTEL a.s.\\Zarvik";
constexpr const char* kErrors = "Software\\ORTEL a.s.\\Zarvik\\Errors";

class SavedValue {
public:
  SavedValue(const char* key, const char* name) : FKey(key), FName(name) {
    TRegistry reg;
    if (reg.OpenKey(FKey, false) && reg.ValueExists(FName)) FOld = reg.ReadString(FName);
    Set(std::nullopt);
  }
  ~SavedValue() { Set(FOld); }
  void Set(const std::optional<std::string>& value) {
    TRegistry reg;
    if (!reg.OpenKey(FKey, true)) return;
    if (value)
      reg.WriteString(FName, *value);
    else
      reg.DeleteValue(FName);
  }

private:
  const char* FKey;
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(ErrorRegistrySettings, MessageFileAndDeveloperModeComeFromTheRegistry) {
  ASSERT_EQ(ZvSetErrorSource(nullptr), nullptr); // the registry source is in use
  test::ScratchFolder folder("errreg");
  const std::string catalogue = folder.File("cat.txt", "42:Alpha[ beta] gamma\r\n");
  SavedValue file(kErrors, "MessageFile"), dev(kZarvik, "Development");

  file.Set(catalogue);
  EXPECT_EQ(ZvError(42, 2).Message(), "(42) Alpha gamma");
  dev.Set("1");
  EXPECT_TRUE(iIsDeveloper());
  EXPECT_EQ(ZvError(42, 2).Message(), "(42) Alpha[ beta] gamma");
  for (const char* off : {"1 ", "01", "", "yes"}) {
    dev.Set(off);
    EXPECT_FALSE(iIsDeveloper()) << off;
  }

  // Without the value the catalogue is Error.TXT beside this program.
  file.Set(std::nullopt);
  char exe[MAX_PATH];
  const std::string program(exe, GetModuleFileNameA(nullptr, exe, MAX_PATH));
  const std::string beside = program.substr(0, program.rfind('\\') + 1) + "Error.TXT";
  if (GetFileAttributesA(beside.c_str()) == INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(ZvError(42, 2).Message(), "(42) BEZ POPISU (Nenalezen soubor \"" + beside + "\")");
  }
}

} // namespace
} // namespace zv
