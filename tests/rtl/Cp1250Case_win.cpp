// The committed CP1250 letter-case table (Cp1250Case.inc) is the platform's
// own: every byte converted to UTF-16, upper- and lower-cased by Windows and
// converted back without best fit. With ZV_CP1250_CASE_OUT set to a file
// name, the test also writes the table it derived there, for regenerating
// the data file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "rtl/Cp1250CaseTable.h"

namespace zv {
namespace {

// The case partner of byte b as Windows gives it; b itself when the partner
// is not a single byte of the code page.
unsigned char PlatformCase(unsigned char b, bool upper) {
  const char in = static_cast<char>(b);
  wchar_t w[2] = {};
  if (MultiByteToWideChar(1250, 0, &in, 1, w, 1) != 1) return b;
  if (upper)
    CharUpperBuffW(w, 1);
  else
    CharLowerBuffW(w, 1);
  char out[4];
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(1250, WC_NO_BEST_FIT_CHARS, w, 1, out, sizeof out, nullptr,
                                    &usedDefault);
  return n == 1 && !usedDefault ? static_cast<unsigned char>(out[0]) : b;
}

void WriteTable(const char* fileName, const std::array<test::TCaseRow, 256>& table) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fileName, "wb"), &std::fclose);
  ASSERT_TRUE(f) << fileName;
  std::fputs("// Generated test data: the letter case of every byte of code page 1250 as\n"
             "// Windows itself converts it (MultiByteToWideChar, CharUpperBuffW /\n"
             "// CharLowerBuffW, WideCharToMultiByte without best fit; a byte whose partner\n"
             "// is not in the code page keeps its case). One row per byte:\n"
             "//     {byte, upper-case partner, lower-case partner},\n"
             "// Regenerate under Wine with\n"
             "//     ZV_CP1250_CASE_OUT=<this file> unit_tests.exe --gtest_filter=Cp1250Case.*\n"
             "// and review the difference before committing it.\n",
             f.get());
  for (const test::TCaseRow& row : table)
    std::fprintf(f.get(), "{0x%02X, 0x%02X, 0x%02X},\n", row.Byte, row.Upper, row.Lower);
}

TEST(Cp1250Case, CommittedTableIsThePlatformsOwn) {
  std::array<test::TCaseRow, 256> platform{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    platform[b] = {byte, PlatformCase(byte, true), PlatformCase(byte, false)};
    EXPECT_EQ(platform[b].Upper, test::kCp1250Case[b].Upper) << b;
    EXPECT_EQ(platform[b].Lower, test::kCp1250Case[b].Lower) << b;
  }
  if (const char* out = std::getenv("ZV_CP1250_CASE_OUT")) WriteTable(out, platform);
}

} // namespace
} // namespace zv
