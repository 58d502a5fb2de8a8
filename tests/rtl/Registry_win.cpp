// TRegistry against the real registry: each test works below its own key
// under HKEY_CURRENT_USER, which the fixture removes before and after.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Registry.h"

namespace zv {
namespace {

constexpr const char* kTestKey = "Software\\ZarvikTests\\Registry";

class RegistryTest : public ::testing::Test {
protected:
  // The result is not checked, because the key is usually absent; RegDeleteTreeA removes it with
  // all its sub-keys and leaves its parent in place.
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }

  // Stores raw bytes of any type, bypassing TRegistry.
  static void PutRaw(const char* name, DWORD type, const void* data, DWORD size) {
    // ASSERT_EQ in a void helper returns only from the helper; the calling test goes on.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is passed as given, so a value can be stored without a terminating zero.
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Message of the ERegistryException that f raises, or "" if none.
  template <class F> static std::string RegistryError(F f) {
    try {
      f();
    } catch (const ERegistryException& e) {
      return e.Message();
    }
    // An empty result means nothing was raised; other exception types reach the test.
    return {};
  }
};

TEST_F(RegistryTest, OpenWithoutCreateLeavesMissingKeyMissing) {
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(kTestKey));
  // Without canCreate, a missing key fails to open and is not created.
  EXPECT_FALSE(reg.OpenKey(kTestKey, /*canCreate=*/false));
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_FALSE(reg.KeyExists(kTestKey));

  // A leading backslash is accepted, and CurrentPath reports the path without it.
  ASSERT_TRUE(reg.OpenKey(std::string("\\") + kTestKey, /*canCreate=*/true));
  EXPECT_TRUE(reg.HasOpenKey());
  EXPECT_EQ(reg.CurrentPath(), kTestKey);
  EXPECT_TRUE(reg.KeyExists(kTestKey));

  // Changing the root closes the open key, and later lookups go under LocalMachine.
  reg.SetRootKey(TRootKey::LocalMachine);
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_FALSE(reg.KeyExists(kTestKey));
}

TEST_F(RegistryTest, TextValuesRoundTrip) {
  // Empty text, long text and bytes above 127 must each read back unchanged.
  const std::string cases[] = {"", "x", "WI-V6.0.1.6", std::string(3000, 'a'),
                               "P\xF8\xEDprava"};
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kTestKey, true));
  for (const auto& text : cases) {
    reg.WriteString("Version", text);
    EXPECT_TRUE(reg.ValueExists("Version"));
    EXPECT_EQ(reg.ReadString("Version"), text) << text.size();
  }
  EXPECT_FALSE(reg.ValueExists("Missing"));
  EXPECT_EQ(reg.ReadString("Missing"), "");
}

TEST_F(RegistryTest, ReadStringAcceptsOnlyTextTypes) {
  const DWORD dword = 6;
  // With the implicit zero, the literal ends in two zeros, the REG_MULTI_SZ terminator.
  const char multi[] = "a\0b\0";
  // Written as a braced list, so it has no terminating zero.
  const char unterminated[] = {'W', 'I', '-', 'V', '6'};
  PutRaw("Dword", REG_DWORD, &dword, sizeof dword);
  PutRaw("Binary", REG_BINARY, "WI-V6", 5);
  PutRaw("EmptyBinary", REG_BINARY, nullptr, 0);
  PutRaw("Multi", REG_MULTI_SZ, multi, sizeof multi);
  // Nine bytes: eight characters and their zero.
  PutRaw("Expand", REG_EXPAND_SZ, "%TEMP%\\x", 9);
  PutRaw("Unterminated", REG_SZ, unterminated, sizeof unterminated);

  TRegistry reg(TRegAccess::Read);
  ASSERT_TRUE(reg.OpenKey(kTestKey, false));
  // Even zero-length binary data is refused, so the type decides and not the content.
  for (const char* name : {"Dword", "Binary", "EmptyBinary", "Multi"}) {
    EXPECT_EQ(RegistryError([&] { reg.ReadString(name); }),
              std::string("Invalid data type for '") + name + "'");
  }
  EXPECT_EQ(reg.ReadString("Expand"), "%TEMP%\\x"); // not expanded
  EXPECT_EQ(reg.ReadString("Unterminated"), "WI-V6");
}

TEST_F(RegistryTest, IntegersRoundTripAndCheckType) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kTestKey, true));
  // Both ends of the signed 32-bit range.
  for (std::int32_t v : {-1, 0, 1, INT_MIN, INT_MAX}) {
    reg.WriteInteger("N", v);
    EXPECT_EQ(reg.ReadInteger("N"), v);
  }
  reg.WriteString("Text", "1");
  // A REG_SZ holding a number is refused, and a missing name gives a different message.
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Text"); }), "Invalid data type for 'Text'");
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
}

TEST_F(RegistryTest, WritesFailWithTheValueName) {
  { // create the key
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kTestKey, true));
  }
  TRegistry reg;
  EXPECT_EQ(RegistryError([&] { reg.WriteString("KELMT7Setup", "x"); }),
            "Failed to set data for 'KELMT7Setup'"); // no key open
  // Read-only access fails with the same message as having no open key, and nothing is stored.
  ASSERT_TRUE(reg.OpenKeyReadOnly(kTestKey));
  EXPECT_EQ(RegistryError([&] { reg.WriteString("KELMT7Setup", "x"); }),
            "Failed to set data for 'KELMT7Setup'");
  EXPECT_EQ(RegistryError([&] { reg.WriteInteger("N", 1); }), "Failed to set data for 'N'");
  EXPECT_FALSE(reg.ValueExists("KELMT7Setup"));
}

TEST_F(RegistryTest, NamesAndDeletion) {
  TRegistry reg;
  const std::string sub = std::string(kTestKey) + "\\Sub\\Deeper";
  // Opening the deeper path with canCreate creates Sub too; the second OpenKey then switches to
  // the test key.
  ASSERT_TRUE(reg.OpenKey(sub, true));
  ASSERT_TRUE(reg.OpenKey(kTestKey, false));
  reg.WriteString("A", "1");
  reg.WriteInteger("B", 2);
  // Only direct sub-keys are listed, so Deeper is absent; the values are sorted so that their
  // order does not matter.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Sub"});
  auto values = reg.GetValueNames();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"A", "B"}));

  EXPECT_TRUE(reg.DeleteValue("A"));
  // Deleting an absent value or key returns false instead of raising.
  EXPECT_FALSE(reg.DeleteValue("A"));
  EXPECT_FALSE(reg.ValueExists("A"));

  EXPECT_TRUE(reg.DeleteKey(kTestKey)); // with its sub-keys
  EXPECT_FALSE(reg.KeyExists(sub));
  EXPECT_FALSE(reg.KeyExists(kTestKey));
  EXPECT_FALSE(reg.DeleteKey(kTestKey));
}

} // namespace
} // namespace zv
