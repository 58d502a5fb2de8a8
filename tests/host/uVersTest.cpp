// Test of the framework version text.
#include <gtest/gtest.h>

#include "host/uVers.h"

namespace zv {
namespace {

TEST(ZvGetVersionString, IsTheFixedTextOnEveryCall) {
  EXPECT_EQ(ZvGetVersionString(), "2.01.22");
  EXPECT_EQ(ZvGetVersionString(), ZvGetVersionString());
}

} // namespace
} // namespace zv
