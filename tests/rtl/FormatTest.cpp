#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace zv {
namespace {

TEST(Format, FillsTypedArguments) {
  EXPECT_EQ(Format("Cannot create file %s", {"C:\\A.TXT"}), "Cannot create file C:\\A.TXT");
  EXPECT_EQ(Format("(%d) %s", {7700, "x"}), "(7700) x");
  EXPECT_EQ(Format("%.8x", {1}), "00000001");
  EXPECT_EQ(Format("%x", {-2147467259}), "80004005");
  EXPECT_EQ(Format("%5d|%-5d|", {42, 42}), "   42|42   |");
  // Index prefixes pick arguments by position, so argument 1 prints first.
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
  EXPECT_EQ(Format("%.3s", {"abcdef"}), "abc");
  EXPECT_EQ(Format("100%%", {}), "100%");
  // The * width is taken from the first argument, 4, and 7 is padded to that width.
  EXPECT_EQ(Format("%*d", {4, 7}), "   7");
  EXPECT_EQ(Format("%S", {"up"}), "up");
}

TEST(Format, MismatchedTemplateRaisesAndNeverReadsFurther) {
  for (const char* tmpl : {"%s%s%n%x", "%d", "%s %", "%q", "%9999999999d", "%2:s"}) {
    EXPECT_THROW(Format(tmpl, {"only"}), EConvertError) << tmpl;
    EXPECT_FALSE(TryFormat(tmpl, {"only"}).has_value()) << tmpl;
  }
}

} // namespace
} // namespace zv
