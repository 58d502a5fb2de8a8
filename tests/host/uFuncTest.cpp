// Tests of the text, GUID, float-text and scrambler helpers (host/uFunc.h).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "host/uFunc.h"
#include "rtl/Exceptions.h"
#include "rtl/FloatText.h"
#include "rtl/FormatSettings.h"
#include "rtl/Random.h"

namespace zv {
namespace {

// ZvStrToBool accepts only the one-letter text "A" in either case; "Ano", padded, empty and
// accented texts all read as false, while ZvBoolToStr writes only the capitals "A" and "N".
TEST(TextHelpers, BoolTextsAndSubstrings) {
  EXPECT_EQ(ZvBoolToStr(true), "A");
  EXPECT_EQ(ZvBoolToStr(false), "N");
  struct {
    const char* s;
    bool b;
  } bools[] = {{"A", true}, {"a", true}, {"Ano", false}, {" A", false}, {"A ", false},
               {"", false},  {"N", false}, {"á", false}};
  for (const auto& c : bools) EXPECT_EQ(ZvStrToBool(c.s), c.b) << c.s;

  EXPECT_EQ(ZvIMin(3, -2), -2);
  EXPECT_EQ(ZvIMin(-2, 3), -2);

  // ZvLeft and ZvRight clamp the count to 0..length, so -1 and 0 give "" and 4 or 5 give all of
  // "abc"; ZvRest takes n as a 1-based start, so n=2 keeps "bc", n=3 keeps "c", n=4 keeps "", and
  // any n below 1 keeps the whole text.
  struct {
    int n;
    const char* left;
    const char* right;
    const char* rest;
  } cuts[] = {{-1, "", "", "abc"}, {0, "", "", "abc"},  {1, "a", "c", "abc"},
              {2, "ab", "bc", "bc"}, {3, "abc", "abc", "c"}, {4, "abc", "abc", ""},
              {5, "abc", "abc", ""}};
  for (const auto& c : cuts) {
    EXPECT_EQ(ZvLeft("abc", c.n), c.left) << c.n;
    EXPECT_EQ(ZvRight("abc", c.n), c.right) << c.n;
    EXPECT_EQ(ZvRest("abc", c.n), c.rest) << c.n;
  }
  // A start past the end of an empty text gives "" rather than failing.
  EXPECT_EQ(ZvRest("", 1), "");
}

// Bytes up to the space, NUL included, count as blank, while bytes above 0x7F count as characters.
TEST(TextHelpers, IsBlankCountsControlCharactersButNotHighBytes) {
  EXPECT_TRUE(ZvIsBlank(""));
  EXPECT_TRUE(ZvIsBlank(" \t\r\n"));
  // The explicit length keeps the leading NUL, which a plain literal would end at.
  EXPECT_TRUE(ZvIsBlank(std::string("\0\x1F ", 3)));
  EXPECT_FALSE(ZvIsBlank(" x "));
  EXPECT_FALSE(ZvIsBlank("\xA0")); // a non-breaking space is a character here
  EXPECT_FALSE(ZvIsBlank("\xFF"));
}

TEST(TextHelpers, UniqueIDDrawsFromTheAlphabet) {
  // Zero or negative lengths give an empty id instead of failing.
  EXPECT_EQ(ZvUniqueID(0), "");
  EXPECT_EQ(ZvUniqueID(-5), "");
  const std::string id = ZvUniqueID(3000);
  ASSERT_EQ(id.size(), 3000u);
  std::set<char> seen(id.begin(), id.end());
  EXPECT_EQ(seen.size(), 36u); // every symbol shows up in 3000 draws
  for (char c : seen) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << c;
  // Two calls in a row must differ, so the generator moves on between calls; only a chance
  // collision of two 20-symbol ids would fail this.
  EXPECT_NE(ZvUniqueID(20), ZvUniqueID(20));
}

// The table shows the flag bits: 0 replaces the first match found case-blind, 2 makes the search
// case-sensitive, 4 replaces every match and 1 requires whole words, so 5 means every whole-word
// match found case-blind.
TEST(SearchReplace, FlagCombinations) {
  struct Case {
    const char* s;
    const char* search;
    const char* replace;
    int flags;
    const char* result;
  } cases[] = {
      {"Alfa alfa ALFA", "alfa", "beta", 4, "beta beta beta"},
      {"Alfa alfa ALFA", "alfa", "beta", 6, "Alfa beta ALFA"},
      {"Alfa alfa ALFA", "alfa", "beta", 0, "beta alfa ALFA"},
      {"Alfa alfa ALFA", "alfa", "beta", 2, "Alfa beta ALFA"},
      {"alfa,alfabet alfa", "alfa", "beta", 5, "beta,alfabet beta"},
      {"alfabet alfa", "alfa", "beta", 1, "alfabet alfa"},
      {"alfa alfabet", "alfa", "beta", 1, "beta alfabet"},
      // An occurrence right behind the previous one counts as a fresh start,
      // whatever ended the result before it.
      {"alfaalfa", "alfa", "X", 5, "alfaX"},
      {"xalfa", "alfa", "X", 5, "xalfa"},
      // Czech letters compare after upper-casing too.
      {"Čáp čáp ČÁP", "čáp", "sýkora", 4, "sýkora sýkora sýkora"},
      // Every delimiter kind: section sign, quotes, brackets, tab.
      {"§a\"a'a(a)[a]{a}\ta", "a", "b", 5, "§b\"b'b(b)[b]{b}\tb"},
      {"", "a", "b", 4, ""},
      {"abc", "", "X", 4, "abc"},
      {"aaa", "aa", "b", 4, "ba"},
      {"abc", "abcd", "X", 4, "abc"},
      {"ab", "b", "", 4, "a"},
  };
  // "aaa" with "aa" giving "ba" shows that matches never overlap; an empty search leaves the text
  // alone and an empty replacement deletes the match.
  for (const Case& c : cases)
    EXPECT_EQ(ZvSearchReplace(c.s, c.search, c.replace, c.flags), c.result)
        << c.s << " / " << c.search << " / flags " << c.flags;
}

// The expected set has 31 bytes: 27 punctuation marks and the section sign, plus space, tab, CR
// and LF.
TEST(SearchReplace, DelimiterSetIsExactlyThe31Characters) {
  const std::string expected = ".,:;!?-+*/=%$\xA7~|\\'\"<>(){}[] \t\r\n";
  // Each of the 256 byte values is checked, so any delimiter added to or dropped from the set
  // fails here.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(ZvIsWordDelimiter(static_cast<char>(c)),
              c != 0 && expected.find(static_cast<char>(c)) != std::string::npos)
        << c;
}

// Builds a GUID from its braced text form, so the tables stay readable.
TGUID Guid(const char* text) { return StringToGUID(text); }

TEST(PackedGUID, WorkedExamples) {
  struct {
    TGUID g;
    const char* packed;
  } cases[] = {
      {Guid("{D3CDE403-4967-11D1-BB67-0020AFF92537}"), "0JMGVOVBDBCL3IVB00KEZYD5AW"},
      {GUID_NULL, "00000000000000000000000000"},
      {Guid("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"), "ZZZZZZZZZZZZZZZZZZZZZZZZZW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZvPackGUID(c.g), c.packed);
    // back starts as an unrelated non-null GUID, so an unpack that left its output untouched would
    // fail even the GUID_NULL row.
    TGUID back = Guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    ZvUnPackGUID(c.packed, back);
    EXPECT_TRUE(ZvCompareGUIDs(back, c.g)) << c.packed;
  }
}

TEST(PackedGUID, PackAndUnpackAreInverses) {
  std::vector<TGUID> guids;
  for (int bit = 0; bit < 128; ++bit) { // each bit alone lands in its own place
    TGUID g = GUID_NULL;
    // Sets only the bit bit % 8, counted from the top, of byte bit / 8 in memory order.
    reinterpret_cast<unsigned char*>(&g)[bit / 8] = static_cast<unsigned char>(0x80 >> (bit % 8));
    guids.push_back(g);
  }
  // A fixed seed gives the same random GUIDs on every run, so a failure repeats.
  std::mt19937 gen(7);
  for (int i = 0; i < 500; ++i) {
    TGUID g;
    for (int k = 0; k < 16; ++k) reinterpret_cast<unsigned char*>(&g)[k] = gen() & 0xFF;
    guids.push_back(g);
  }
  std::set<std::string> packedTexts;
  for (const TGUID& g : guids) {
    const std::string packed = ZvPackGUID(g);
    ASSERT_EQ(packed.size(), 26u);
    // The alphabet has 32 symbols (0-5 and A-Z), five bits each, so 26 symbols carry 130 bits,
    // enough for the 128 of a GUID.
    EXPECT_EQ(packed.find_first_not_of("012345ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    TGUID back;
    ZvUnPackGUID(packed, back);
    EXPECT_TRUE(ZvCompareGUIDs(back, g)) << packed;
    packedTexts.insert(packed);
  }
  // Equal sizes mean that no two of the 628 GUIDs packed to the same text.
  EXPECT_EQ(packedTexts.size(), guids.size());
}

TEST(PackedGUID, BadTextsGiveNullOrDefinedValues) {
  const TGUID some = Guid("{D3CDE403-4967-11D1-BB67-0020AFF92537}");
  // Empty, 25-symbol and 27-symbol texts all give GUID_NULL, overwriting the earlier value; only
  // 26 symbols are decoded.
  for (const char* text : {"", "0JMGVOVBDBCL3IVB00KEZYD5A", "0JMGVOVBDBCL3IVB00KEZYD5AW0"}) {
    TGUID g = some;
    ZvUnPackGUID(text, g);
    EXPECT_TRUE(ZvIsNullGUID(g)) << text;
  }
  // Lower-case letters read as their capitals.
  TGUID lower;
  // lower starts uninitialised, so the match also shows that the unpack writes all 16 bytes.
  ZvUnPackGUID("0jmgvovbdbcl3ivb00kezyd5aw", lower);
  EXPECT_TRUE(ZvCompareGUIDs(lower, some));
  // Any other byte is used unchecked: its code minus 48 (below "A") or minus
  // 59, of which the low five bits count.
  const struct {
    std::string text;
    const char* bytes; // the GUID in memory order
  } odd[] = {
      {std::string(26, '\xFF'), "21 08 42 10 84 21 08 42 10 84 21 08 42 10 84 21"}, // 4
      {std::string(26, '\0'), "84 21 08 42 10 84 21 08 42 10 84 21 08 42 10 84"},  // 16
      {std::string(26, '!'), "8C 63 18 C6 31 8C 63 18 C6 31 8C 63 18 C6 31 8C"},    // 17
  };
  for (const auto& c : odd) {
    TGUID g = some;
    ZvUnPackGUID(c.text, g);
    const auto* p = reinterpret_cast<const unsigned char*>(&g);
    std::string hex;
    for (int i = 0; i < 16; ++i) {
      char b[4];
      // The first byte gets no leading space; b holds " XX" plus the terminating NUL.
      std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
      hex += b;
    }
    // The fill byte is printed as a number because NUL and 0xFF would not show.
    EXPECT_EQ(hex, c.bytes) << static_cast<int>(static_cast<unsigned char>(c.text[0]));
  }
}

TEST(PackedGUID, CompareLooksAtAllSixteenBytes) {
  const TGUID a = Guid("{D3CDE403-4967-11D1-BB67-0020AFF92537}");
  EXPECT_TRUE(ZvCompareGUIDs(a, a));
  EXPECT_FALSE(ZvIsNullGUID(a));
  EXPECT_TRUE(ZvIsNullGUID(GUID_NULL));
  // Flipping the low bit of each byte in turn proves that all 16 bytes take part in the
  // comparison, and the top bit set alone in each byte does the same for ZvIsNullGUID.
  for (int i = 0; i < 16; ++i) {
    TGUID b = a;
    reinterpret_cast<unsigned char*>(&b)[i] ^= 1;
    EXPECT_FALSE(ZvCompareGUIDs(a, b)) << i;
    TGUID n = GUID_NULL;
    reinterpret_cast<unsigned char*>(&n)[i] = 0x80;
    EXPECT_FALSE(ZvIsNullGUID(n)) << i;
  }
}

// Fixture: the user's decimal separator is a comma, as on a Czech machine.
class FloatTexts : public ::testing::Test {
protected:
  void SetUp() override {
    // The separator is process-wide, so TearDown puts the saved one back for other tests.
    FSaved = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = ',';
  }
  void TearDown() override { FormatSettings().DecimalSeparator = FSaved; }
  char FSaved = '.';
};

// Output keeps 15 significant digits (1/3 gives fifteen threes, 2/3 rounds up to ...667) and
// switches to E form at exponents of 15 and above or below -5, so 999999999999999 stays plain
// while 1e15 becomes "1E15", and 0.00001 stays plain while 1e-6 becomes "1E-6"; exponents carry no
// plus sign or leading zeros.
TEST_F(FloatTexts, WriteGeneralFormatWithAFullStop) {
  struct {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-7, "-7"},
      {123.45, "123.45"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {-2.5e-300, "-2.5E-300"},
      {1e100, "1E100"},
      {DBL_MAX, "1.79769313486232E308"},
      {INFINITY, "INF"},
      {-INFINITY, "-INF"},
      {NAN, "NAN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZvFloatToIBStr(c.x), c.text) << c.text;
    // Each call must leave the comma in force, whatever separator the conversion uses inside.
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
  }
  // The platform conversion itself follows the process-wide separator.
  EXPECT_EQ(FloatToStr(1.5), "1,5");
}

// Surrounding spaces, a sign, "+.5" and "5." are accepted; a comma, a trailing character, hex, a
// doubled sign, an embedded space, or a value that overflows or underflows ("1e400", "1e-400") all
// give 0 instead of an error.
TEST_F(FloatTexts, ReadWithAFullStopAndZeroForAnythingElse) {
  struct {
    const char* text;
    double x;
  } cases[] = {
      {"1.5", 1.5},     {" -2.5E3 ", -2500}, {"+.5", 0.5},   {"5.", 5},      {"1e-400", 0},
      {"1e400", 0},     {"1,5", 0},          {"abc", 0},     {"", 0},        {".", 0},
      {"1.2.3", 0},     {"1e", 0},           {"1e+", 0},     {"--1", 0},     {"1 2", 0},
      {"0x10", 0},      {"1.5x", 0},         {"  ", 0},      {"-0", 0},      {"1E-5", 0.00001},
      {"-inf", -INFINITY}, {"INF", INFINITY},
  };
  for (const auto& c : cases) {
    // The doubles are compared exactly, so "1E-5" must read as exactly the same double as the
    // literal 0.00001.
    EXPECT_EQ(ZvIBStrToFloat(c.text), c.x) << c.text;
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',') << c.text;
  }
  EXPECT_TRUE(std::isnan(ZvIBStrToFloat("nan")));
  // The platform parser uses the comma, so the full stop fails there.
  EXPECT_THROW(StrToFloat("1.5"), EConvertError); // with the user's comma
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
}

TEST_F(FloatTexts, EveryWrittenTextReadsBack) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-320, 308);
  std::vector<double> values = {DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, 1e15, 1e-5, 0.1};
  // Exponents from -320 to 308 reach subnormals and, times a mantissa near 10, overflow.
  for (int i = 0; i < 2000; ++i) values.push_back(mantissa(gen) * std::pow(10.0, exponent(gen)));
  for (double x : values) {
    // Products that overflowed to infinity are skipped.
    if (!std::isfinite(x)) continue;
    const std::string text = ZvFloatToIBStr(x);
    const double y = ZvIBStrToFloat(text);
    // Writing again must give the same text, since a 15-digit text passes through a double
    // unchanged.
    EXPECT_EQ(ZvFloatToIBStr(y), text);
    // 15 significant digits round by at most 5e-15 of |x|, so 1e-14 leaves twice that margin.
    EXPECT_LE(std::fabs(y - x), std::fabs(x) * 1e-14) << text;
  }
}

// Fixture: a fixed random seed, whose first symbol is "K", and the built-in
// scrambler key.
class Scrambler : public ::testing::Test {
protected:
  static constexpr std::uint32_t kSeedForK = 18;
  // RandSeed and the scrambler key are process-wide; saving them here and restoring them in
  // TearDown keeps other tests unaffected.
  void SetUp() override {
    FSavedSeed = RandSeed();
    FSavedKey = ZvScramblerKey();
    SetRandSeed(kSeedForK);
    ZvSetScramblerKey(ZvDefaultScramblerKey);
  }
  void TearDown() override {
    SetRandSeed(FSavedSeed);
    ZvSetScramblerKey(FSavedKey);
  }
  std::uint32_t FSavedSeed = 0;
  TZvScramblerKey FSavedKey{};
};

TEST_F(Scrambler, RoundTripsEveryLengthUpTo300) {
  for (int len = 0; len <= 300; ++len) {
    std::string text;
    // The byte formula (i * 37 + len) & 0xFF runs through every byte value, NUL included, across
    // the lengths.
    for (int i = 0; i < len; ++i) text += static_cast<char>((i * 37 + len) & 0xFF);
    const std::string scrambled = ZvEncrypt(text);
    // Every output is exactly one byte longer than its input.
    ASSERT_EQ(scrambled.size(), text.size() + 1) << len;
    EXPECT_EQ(ZvDecrypt(scrambled), text) << len;
    if (len >= 8) {
      // The tail is scrambled too, also past 255 characters.
      EXPECT_NE(scrambled.substr(scrambled.size() - 4), text.substr(text.size() - 4)) << len;
    }
  }
}

TEST_F(Scrambler, StoredBytesKeepTheirMeaning) {
  // Scrambled with the built-in key and the random symbol "K", both ways.
  const std::string stored = "\x48\x67\x4F\xF2\x9A\x46\x41\xB3\xC0\x9E";
  EXPECT_EQ(ZvEncrypt("Heslo 123"), stored);
  EXPECT_EQ(ZvDecrypt(stored), "Heslo 123");
  // Texts too short to hold that extra byte, such as "" and "x", decode to an empty text.
  EXPECT_EQ(ZvDecrypt(""), "");
  EXPECT_EQ(ZvDecrypt("x"), "");
  const std::string empty = ZvEncrypt("");
  EXPECT_EQ(empty.size(), 1u);
  EXPECT_EQ(ZvDecrypt(empty), "");
}

TEST_F(Scrambler, ResultsVaryAndDependOnTheKey) {
  std::set<std::string> results;
  // Each call draws a fresh random value from the seeded generator, so the same input scrambles in
  // more than one way.
  for (int i = 0; i < 20; ++i) results.insert(ZvEncrypt("tajne"));
  EXPECT_GT(results.size(), 1u);

  const std::string scrambled = ZvEncrypt("tajne");
  // A new key takes effect at once: text scrambled under the built-in key no longer decodes, while
  // a round trip under the new key still works.
  ZvSetScramblerKey({1, 2, 3});
  EXPECT_NE(ZvDecrypt(scrambled), "tajne");
  EXPECT_EQ(ZvDecrypt(ZvEncrypt("tajne")), "tajne");
  ZvSetScramblerKey({0xFFFF, 0xFFFF, 0xFFFF}); // the key arithmetic wraps at 16 bits
  EXPECT_EQ(ZvDecrypt(ZvEncrypt(std::string(50, '\xFF'))), std::string(50, '\xFF'));
}

} // namespace
} // namespace zv
