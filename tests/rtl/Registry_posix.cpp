// TRegistry where there is no registry: everything is missing, writes raise.
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/Registry.h"

namespace zv {
namespace {

TEST(RegistryPosix, EverythingMissingAndWritesRaise) {
  TRegistry reg;
  reg.SetRootKey(TRootKey::LocalMachine);
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Borland\\InterBase\\CurrentVersion"));
  // Even with canCreate, opening fails and no key becomes current.
  EXPECT_FALSE(reg.OpenKey("Software\\X", /*canCreate=*/true));
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_FALSE(reg.ValueExists("Version"));
  // Reading text gives an empty string rather than raising, and the value list is empty.
  EXPECT_EQ(reg.ReadString("Version"), "");
  EXPECT_TRUE(reg.GetValueNames().empty());
  try {
    reg.WriteString("KELMT7Setup", "x");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'KELMT7Setup'");
  }
  EXPECT_THROW(reg.WriteInteger("N", 1), ERegistryException);
  // ReadInteger raises even though ReadString only returned empty text for a missing value.
  EXPECT_THROW(reg.ReadInteger("N"), ERegistryException);
}

} // namespace
} // namespace zv
