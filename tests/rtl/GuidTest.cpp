// Tests of the GUID text form and the process random generator.
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/Guid.h"
#include "rtl/Random.h"

namespace zv {
namespace {

TEST(GuidText, RegistryFormBothWays) {
  const TGUID g = {0xD3CDE403, 0x4967, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}};
  EXPECT_EQ(GUIDToString(g), "{D3CDE403-4967-11D1-BB67-0020AFF92537}");
  EXPECT_EQ(StringToGUID("{d3cde403-4967-11d1-bb67-0020aff92537}"), g);
  // Viewed as bytes, D1's low byte comes first and D2's low byte sits at offset 4, while D4 is a
  // byte array kept in written order, so offset 8 holds its first element.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&g);
  EXPECT_EQ(bytes[0], 0x03); // little-endian in memory
  EXPECT_EQ(bytes[4], 0x67);
  EXPECT_EQ(bytes[8], 0xBB);
  EXPECT_EQ(GUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidText, MalformedTextsRaise) {
  // Each text is malformed in one way: empty, no braces, one digit short or long, a wrong
  // separator, a non-hex digit, or a space in place of a digit.
  for (const char* text :
       {"", "D3CDE403-4967-11D1-BB67-0020AFF92537", "{D3CDE403-4967-11D1-BB67-0020AFF9253}",
        "{D3CDE403-4967-11D1-BB67-0020AFF925377}", "{D3CDE403+4967-11D1-BB67-0020AFF92537}",
        "{D3CDE4G3-4967-11D1-BB67-0020AFF92537}", "{D3CDE403-4967-11D1-BB67-0020AFF9253 }"}) {
    // D1 is set to 42 beforehand so the test can see that a failed parse leaves the output GUID
    // untouched.
    TGUID g = GUID_NULL;
    g.D1 = 42;
    EXPECT_FALSE(TryStringToGUID(text, g)) << text;
    EXPECT_EQ(g.D1, 42u) << text;
    try {
      StringToGUID(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid GUID value");
    }
  }
}

TEST(RandomGenerator, SameSeedSameSequenceAndValuesInRange) {
  const std::uint32_t saved = RandSeed();
  SetRandSeed(12345);
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(Random(1000));
  SetRandSeed(12345);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Random(1000), first[i]);
  for (int i = 0; i < 1000; ++i) {
    const int v = Random(7);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 7);
  }
  // Zero and negative ranges give 0 rather than raising.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
  SetRandSeed(0);
  EXPECT_EQ(Random(0x7FFFFFFF), 0); // first step from 0 is seed 1: its high bits are 0
  Randomize();
  const std::uint32_t a = RandSeed();
  // Restoring the saved seed leaves the process generator as it was before the test.
  SetRandSeed(saved);
  EXPECT_NE(a, 12345u);
}

} // namespace
} // namespace zv
