// The framework's CP1250 letter case, byte by byte, against the table that
// the platform's own conversion gives (Cp1250Case.inc, generated under Wine
// by Cp1250Case_win.cpp).
#include <gtest/gtest.h>

#include "rtl/AnsiStrings.h"
#include "rtl/Cp1250CaseTable.h"

namespace zv {
namespace {

TEST(Cp1250Case, EveryByteFoldsAsThePlatformFoldsIt) {
  for (const test::TCaseRow& row : test::kCp1250Case) {
    const char c = static_cast<char>(row.Byte);
    EXPECT_EQ(static_cast<unsigned char>(AnsiUpperChar(c)), row.Upper) << int(row.Byte);
    EXPECT_EQ(static_cast<unsigned char>(AnsiLowerChar(c)), row.Lower) << int(row.Byte);
  }
  // The pair that was missing once, through the text functions.
  EXPECT_EQ(AnsiUpperCase("\xBA"), "\xAA");
  EXPECT_EQ(AnsiCompareText("\xBA", "\xAA"), 0);
}

} // namespace
} // namespace zv
