// Tests of Variant: kinds, the automation conversions and their errors,
// arrays, and the currency and date-time texts of the format settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "rtl/FormatSettings.h"
#include "support/FixedFormatSettings.h"
#include "rtl/Variant.h"

namespace zv {
namespace {

// Fixed settings for the duration of a test, restored afterwards.
class VariantText : public ::testing::Test {
private:
  // Held as a member, so the fixed settings are in force from before the test body runs until the
  // fixture is destroyed.
  FixedFormatSettings settings_;
};

TEST(VariantConversion, NumbersRoundHalfToEvenAndRangeCheck) {
  struct Case {
    Variant value;
    std::int32_t integer;
  };
  const Case cases[] = {
      {Variant(2.5), 2},           {Variant(3.5), 4},
      {Variant(-2.5), -2},         {Variant(-3.5), -4},
      {Variant(2.4999), 2},        {Variant(Currency::FromScaled(25000)), 2},
      {Variant(Currency::FromScaled(35000)), 4}, {Variant(Currency::FromScaled(-15000)), -2},
      {Variant(true), -1},         {Variant(false), 0},
      {Variant(), 0},              {Variant("  42 "), 42},
      {Variant("$FF"), 255},       {Variant(std::int16_t(-7)), -7},
      {Variant(std::uint8_t(200)), 200}, {Variant::FromDate(1.5), 2},
      {Variant(std::wstring(L"12")), 12},
  };
  // The message adds the kind name and the text form, so a failing row can be told apart from the
  // others.
  for (const Case& c : cases)
    EXPECT_EQ(c.value.AsInteger(), c.integer) << VarTypeAsText(c.value.VarType()) << " "
                                              << c.value.AsString();
  // 2147483647.5 rounds to the even 2147483648, one past the largest int32, so it overflows.
  // -2147483648.0 is exactly the smallest value and is accepted.
  EXPECT_THROW(Variant(2147483647.5).AsInteger(), EVariantOverflowError);
  EXPECT_EQ(Variant(-2147483648.0).AsInteger(), std::numeric_limits<std::int32_t>::min());
  // NaN has no integer value and counts as overflow, not as an impossible cast.
  EXPECT_THROW(Variant(std::nan("")).AsInteger(), EVariantOverflowError);
  // The narrower targets check range too: Byte takes 0 to 255, Smallint rejects 40000 and Single
  // rejects 1e300.
  EXPECT_THROW(Variant(256).AsByte(), EVariantOverflowError);
  EXPECT_THROW(Variant(-1).AsByte(), EVariantOverflowError);
  EXPECT_THROW(Variant(40000).AsSmallint(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsSingle(), EVariantOverflowError);
}

// Null, non-numeric text, a variant array and a byte array must each refuse all six conversions
// with the type cast error.
TEST(VariantConversion, ImpossibleConversionsRaiseWithTheKindNames) {
  const std::function<void(const Variant&)> conversions[] = {
      [](const Variant& v) { v.AsInteger(); }, [](const Variant& v) { v.AsDouble(); },
      [](const Variant& v) { v.AsCurrency(); }, [](const Variant& v) { v.AsDate(); },
      [](const Variant& v) { v.AsBoolean(); }, [](const Variant& v) { v.AsByte(); }};
  for (const Variant& v : {Variant::Null(), Variant("abc"), Variant::VariantArray(0, 2),
                           Variant::ByteArray({1, 2})}) {
    for (const auto& convert : conversions)
      EXPECT_THROW(convert(v), EVariantTypeCastError) << VarTypeAsText(v.VarType());
  }
  // The message names the source kind and the target kind in parentheses. FAIL catches a call that
  // returns normally.
  try {
    Variant::Null().AsInteger();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Integer)");
  }
  try {
    // 1e20 is a valid number that does not fit, so the text says Overflow rather than Could not
    // convert.
    Variant(1e20).AsInteger();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Overflow while converting variant of type (Double) into type (Integer)");
  }
  try {
    Variant::ByteArray({1}).AsString();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Array Byte) into type (String)");
  }
  // AsError accepts only the error kind, so an ordinary integer is refused even though it could
  // hold the code.
  EXPECT_THROW(Variant(5).AsError(), EVariantTypeCastError);
  EXPECT_EQ(Variant::FromError(-2147352572).AsError(), -2147352572);
}

TEST(VariantConversion, CurrencyGoesToTheNearestTenThousandthHalfToEven) {
  // Currency keeps ten-thousandths in Scaled, so 1.5 becomes 15000.
  EXPECT_EQ(Variant(1.5).AsCurrency(), Currency::FromScaled(15000));
  // Halves that a double holds exactly: 312.5 and 937.5 ten-thousandths.
  EXPECT_EQ(Variant(0.03125).AsCurrency(), Currency::FromScaled(312));
  EXPECT_EQ(Variant(0.09375).AsCurrency(), Currency::FromScaled(938));
  EXPECT_EQ(Variant(-0.03125).AsCurrency(), Currency::FromScaled(-312));
  // 0.00012 is 1.2 ten-thousandths, which rounds to 1.
  EXPECT_EQ(Variant(0.00012).AsCurrency(), Currency::FromScaled(1));
  EXPECT_EQ(Variant(7).AsCurrency(), Currency::FromInteger(7));
  EXPECT_DOUBLE_EQ(Variant(Currency::FromScaled(12345)).AsDouble(), 1.2345);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantOverflowError);
  // Scaled is an int64, so the limit is about 9.22e14 units: 9.3e14 overflows, while 9.2e14 gives
  // 9.2e18 ten-thousandths and fits.
  EXPECT_THROW(DoubleToCurrency(9.3e14), EVariantOverflowError);
  EXPECT_EQ(DoubleToCurrency(9.2e14), Currency::FromScaled(9200000000000000000LL));
}

// The nearest ten-thousandth of the float's exact value: decimal halves are
// not binary halves, so 0.00025 (really 0.000250000000000000005...) is
// nearer to 3 than to 2, and 0.00035 (really 0.000349999...) nearer to 3
// than to 4. Rounding value * 10000 as a double first and then to the even
// neighbour gets these wrong.
TEST(VariantConversion, CurrencyIsTheNearestToTheExactFloat) {
  // Each row pairs a double with the Scaled value nearest to its exact binary value.
  const struct {
    double value;
    std::int64_t scaled;
  } cases[] = {
      {0.00025, 3},        {0.00035, 3},         {0.00125, 13},      {-0.00025, -3},
      {-0.00125, -13},     {0.00045, 4},         {1.00005, 10001},   {2.00015, 20002},
      {0.03125, 312},      {0.09375, 938},       {-0.09375, -938},   // exact halves: even
      // Past 2^52 ten-thousandths the product's error exceeds a unit:
      // 2^49 + 0.25 and 2^49 + 0.75 are exact, their products are not doubles.
      {562949953421312.25, 5629499534213122500LL},
      {562949953421312.75, 5629499534213127500LL},
      {-562949953421312.75, -5629499534213127500LL},
      {922337203685477.5, 9223372036854775000LL},
      {-922337203685477.5, -9223372036854775000LL},
  };
  // The free function and the Variant path must agree on every row.
  for (const auto& c : cases) {
    EXPECT_EQ(DoubleToCurrency(c.value).Scaled, c.scaled) << c.value;
    EXPECT_EQ(Variant(c.value).AsCurrency().Scaled, c.scaled) << c.value;
  }
  // 922337203685477.625 gives 9223372036854776250 ten-thousandths, past the int64 maximum. NaN and
  // infinity fail as well. The Try form returns false, and the throwing form raises overflow.
  for (const double out : {922337203685477.625, -922337203685477.625, double(NAN), double(INFINITY)}) {
    Currency c;
    EXPECT_FALSE(TryDoubleToCurrency(out, c)) << out;
    EXPECT_THROW(DoubleToCurrency(out), EVariantOverflowError) << out;
  }
}

#if defined(__SIZEOF_INT128__)
// Every (2k+1)/20000 for k < 200,000 against exact integer arithmetic (a
// double is m * 2^e; its product with 10000 is rounded by hand).
TEST(VariantConversion, CurrencyOfEveryDecimalHalfIsExact) {
  // Mismatches are counted, so a failure reports one number instead of up to 200000 lines.
  int wrong = 0;
  for (int k = 0; k < 200000; ++k) {
    // An odd number of half ten-thousandths, for example 0.00005 when k is 0. The double is only
    // near that decimal half, so the exact check decides which way it goes.
    const double v = (2.0 * k + 1) / 20000.0;
    int e = 0;
    const double m = std::frexp(v, &e); // v = m * 2^e, 0.5 <= m < 1
    // Scaling the mantissa by 2^53 makes it an exact integer, so v equals mant / 2^(53 - e) with
    // nothing lost.
    const auto mant = static_cast<unsigned __int128>(std::ldexp(m, 53));
    const unsigned __int128 num = mant * 10000;
    // v stays below 20, so e is at most 5 and shift at least 48. For the smallest v, shift is near
    // 67, and num fits easily in 128 bits.
    const int shift = 53 - e; // v * 10000 = num / 2^shift, shift > 0 here
    const unsigned __int128 whole = num >> shift;
    const unsigned __int128 rest = num - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    // Round to nearest: up when the remainder passes half of 2^shift, and on an exact tie only
    // when whole is odd.
    const bool up = rest > half || (rest == half && (whole & 1) != 0);
    const auto expected = static_cast<std::int64_t>(whole + (up ? 1 : 0));
    if (DoubleToCurrency(v).Scaled != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}
#endif

// Text is trimmed and matched without regard to case. "-1" and "0" are read as numbers, and any
// nonzero double is true. Other words such as "yes" are refused, and true prints as "True".
TEST(VariantConversion, BooleanRules) {
  EXPECT_TRUE(Variant(" true ").AsBoolean());
  EXPECT_FALSE(Variant("FALSE").AsBoolean());
  EXPECT_TRUE(Variant("-1").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_TRUE(Variant(0.1).AsBoolean());
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_THROW(Variant("yes").AsBoolean(), EVariantTypeCastError);
}

// Under the fixed settings the decimal separator is a comma, so "2.25" is refused. CurrToStr drops
// trailing zeros and prints the int64 minimum in full. "12,34565" is 123456.5 ten-thousandths, and
// the tie goes to the even 123456.
TEST_F(VariantText, NumbersAndCurrencyUseTheDecimalSeparator) {
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
  EXPECT_EQ(Variant(0.1f).AsString(), "0,1");
  // 1/3 prints with 15 significant digits.
  EXPECT_EQ(Variant(1.0 / 3).AsString(), "0,333333333333333");
  EXPECT_DOUBLE_EQ(Variant("2,25").AsDouble(), 2.25);
  EXPECT_THROW(Variant("2.25").AsDouble(), EVariantTypeCastError);
  EXPECT_EQ(CurrToStr(Currency::FromScaled(15000)), "1,5");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(70000)), "7");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-1)), "-0,0001");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(std::numeric_limits<std::int64_t>::min())),
            "-922337203685477,5808");
  EXPECT_EQ(Variant("12,34565").AsCurrency(), Currency::FromScaled(123456));
}

// Day and month print without padding. A whole value prints no time part. -1.25 shows the day
// before day 0 at 6:00, so the time part is not negative.
TEST_F(VariantText, DatesFollowTheShortDateAndLongTimeFormats) {
  EXPECT_EQ(DateTimeToStr(0), "30.12.1899");
  EXPECT_EQ(DateTimeToStr(36526.75), "1.1.2000 18:00:00");
  EXPECT_EQ(DateTimeToStr(-1.25), "29.12.1899 6:00:00");
  EXPECT_DOUBLE_EQ(StrToDateTime("1.1.2000 18:00:00"), 36526.75);
  EXPECT_DOUBLE_EQ(StrToDateTime(" 29.2.2000 "), 36585);
  // A time alone gives a value below 1: 12:30 is half a day plus 1/48.
  EXPECT_DOUBLE_EQ(StrToDateTime("12:30"), 0.5 + 1.0 / 48);
  EXPECT_DOUBLE_EQ(Variant("1.1.2000").AsDate(), 36526);
  // A bad text must leave the output at 42. "30.2.2000" fails on the day, "1.13.2000" on the
  // month, and "12:61" on the minutes.
  for (const char* bad : {"", "xyz", "30.2.2000", "1.13.2000", "25:00", "1.1.2000 x", "1.1.2000 12:61"}) {
    double d = 42;
    EXPECT_FALSE(TryStrToDateTime(bad, d)) << bad;
    EXPECT_EQ(d, 42) << bad;
    EXPECT_THROW(StrToDateTime(bad), EConvertError) << bad;
  }
  // The settings are changed in place and the fixture puts them back. The '/' in the format prints
  // as DateSeparator, and "hh ... tt" is a 12-hour clock, so 18:00 shows as 06:00:00 PM.
  FormatSettings().ShortDateFormat = "yyyy/MM/dd";
  FormatSettings().LongTimeFormat = "hh:mm:ss tt";
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ(DateTimeToStr(36526.75), "2000-01-01 06:00:00 PM");
  EXPECT_DOUBLE_EQ(StrToDateTime("2000-01-01 06:00:00 PM"), 36526.75);
}

TEST(VariantArrays, BoundsElementsAndDeepCopies) {
  // Three bytes with lower bound 5 span indexes 5 to 7, so 4 and 8 are out of bounds.
  Variant bytes = Variant::ByteArray({1, 2, 3}, 5);
  EXPECT_TRUE(bytes.IsArray());
  EXPECT_EQ(bytes.LowBound(), 5);
  EXPECT_EQ(bytes.HighBound(), 7);
  EXPECT_EQ(bytes.GetElement(6).AsInteger(), 2);
  EXPECT_THROW(bytes.GetElement(4), EVariantBoundsError);
  EXPECT_THROW(bytes.GetElement(8), EVariantBoundsError);
  // The copy is deep: writing element 5 of copy leaves bytes at 1.
  Variant copy = bytes;
  copy.SetElement(5, Variant(9));
  EXPECT_EQ(bytes.Bytes()[0], 1);
  EXPECT_EQ(copy.Bytes()[0], 9);
  // 300 does not fit a byte element.
  EXPECT_THROW(copy.SetElement(6, Variant(300)), EVariantOverflowError);
  // Redim sets the count to one element, so the high bound becomes 5 + 1 - 1 = 5.
  copy.Redim(1);
  EXPECT_EQ(copy.HighBound(), 5);
  EXPECT_FALSE(copy == bytes);

  Variant items = Variant::VariantArray({Variant("a"), Variant(1)});
  EXPECT_EQ(items.VarType(), varArray | varVariant);
  EXPECT_EQ(items.HighBound(), 1);
  EXPECT_EQ(items.GetElement(0), Variant("a"));
  EXPECT_THROW(items.Bytes(), EVariantTypeCastError);
  EXPECT_THROW(Variant(1).LowBound(), EVariantError);
  // An empty byte array with the default lower bound 0 has high bound -1.
  Variant empty = Variant::ByteArray({});
  EXPECT_EQ(empty.HighBound(), -1);
  Variant moved = std::move(items);
  EXPECT_TRUE(items.IsEmpty());
  EXPECT_EQ(moved.ElementCount(), 2);
}

// A value nested far deeper than any reader allows (readers stop at 1000
// levels) is still released, copied into a moved-from slot and cleared
// without running the stack out: releasing is iterative.
TEST(VariantArrays, DeepNestingIsReleasedWithoutRecursion) {
  // Each round wraps the previous value as the only element of a new variant array, giving 200000
  // levels.
  constexpr int kDepth = 200000;
  Variant v = Variant(1);
  for (int i = 0; i < kDepth; ++i) {
    std::vector<Variant> one;
    one.push_back(std::move(v));
    v = Variant::VariantArray(std::move(one));
  }
  // v is left empty by the move, so the second loop starts again from an empty value. Each of its
  // levels holds the chain so far plus one empty element.
  Variant other = std::move(v);
  other = Variant(2); // the move assignment releases the old value
  EXPECT_EQ(other.AsInteger(), 2);
  for (int i = 0; i < kDepth; ++i) {
    std::vector<Variant> one(2);
    one[0] = std::move(v);
    v = Variant::VariantArray(std::move(one));
  }
  // Clear must release the second chain just as the move assignment released the first.
  v.Clear();
  EXPECT_TRUE(v.IsEmpty());
}

TEST(VariantWideText, CodePage1250BothWays) {
  // A character with no code page form becomes "?". AsString and AsWideString convert through the
  // same page.
  const std::string czech = "P\xF8\xEDprava \x8A\x9E";  // Příprava Šž
  const std::wstring wide = WideFromAnsi(czech);
  EXPECT_EQ(wide, std::wstring(L"P\u0159\u00EDprava \u0160\u017E"));
  EXPECT_EQ(AnsiFromWide(wide), czech);
  EXPECT_EQ(AnsiFromWide(L"\u4E2D"), "?");
  EXPECT_EQ(Variant(wide).AsString(), czech);
  EXPECT_EQ(Variant(czech).AsWideString(), wide);
}

} // namespace
} // namespace zv
