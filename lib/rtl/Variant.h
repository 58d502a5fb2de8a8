// Variant: the automation value carrier between typed parameters, buckets,
// descriptors, the object stream and the storage.
//
// A Variant holds one of these kinds (the automation type codes):
//   varEmpty, varNull, varSmallint (16-bit), varInteger (32-bit), varByte,
//   varError (a 32-bit error code), varSingle, varDouble, varCurrency (64-bit
//   integer in units of 1/10000), varDate (day count since 30 December 1899,
//   the fraction being the time of day), varString (8-bit text in the system
//   code page), varOleStr (wide text), varBoolean,
//   and one-dimensional arrays (varArray | varVariant, varArray | varByte)
//   with an explicit lower bound. Other lower bounds are kept as they are, so
//   that readers that need 0 can see and refuse them.
//
// Conversions follow the automation rules: a number goes to an integer kind
// by rounding to the nearest, an exact half to the even neighbour; Empty
// converts to 0, false or the empty text; Null and arrays convert to nothing
// and raise. Text conversions go through the process-wide format settings
// (rtl/FormatSettings.h): decimal separator, short date and long time
// formats; floats as general text with 15 significant digits. A conversion
// that cannot be made raises EVariantError:
//   "Could not convert variant of type (%s) into type (%s)"   (EVariantTypeCastError)
//   "Overflow while converting variant of type (%s) into type (%s)"  (EVariantOverflowError)
//   "Variant or safe array index out of bounds"   (EVariantBoundsError)
//   "Variant is not an array"                     (EVariantError)
//
// Values are copied deeply (arrays included); a Variant is used by one
// thread at a time. Releasing an array of nested arrays is iterative, so a
// value of any nesting depth can be freed (copying and comparing recurse).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exceptions.h"

namespace zv {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

ZV_DECLARE_EXCEPTION(EVariantError, Exception)
ZV_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
ZV_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)
ZV_DECLARE_EXCEPTION(EVariantBoundsError, EVariantError)

inline constexpr std::string_view SVarTypeCouldNotConvert =
    "Could not convert variant of type (%s) into type (%s)";
inline constexpr std::string_view SVarTypeConvertOverflow =
    "Overflow while converting variant of type (%s) into type (%s)";
inline constexpr std::string_view SVarArrayBounds = "Variant or safe array index out of bounds";
inline constexpr std::string_view SVarNotArray = "Variant is not an array";

// A currency amount: the 64-bit integer Scaled is the amount times 10000.
struct Currency {
  std::int64_t Scaled = 0;

  static constexpr Currency FromScaled(std::int64_t scaled) { return Currency{scaled}; }
  static constexpr Currency FromInteger(std::int64_t whole) { return Currency{whole * 10000}; }
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  friend constexpr bool operator==(Currency a, Currency b) { return a.Scaled == b.Scaled; }
};

// The currency amount nearest to the float's exact value (the nearest
// 1/10000); only an exact half goes to the even neighbour. 0.00025 is really
// 0.000250000000000000005... and gives 0.0003. Every float-to-currency
// conversion of the framework goes through here. Raises
// EVariantOverflowError (from Double into Currency) when out of range or not
// a number; TryDoubleToCurrency returns false instead.
Currency DoubleToCurrency(double value);
bool TryDoubleToCurrency(double value, Currency& out);

// Rounds to the nearest integer, an exact half to the even neighbour.
double RoundHalfEven(double value);

class Variant {
public:
  Variant() noexcept;
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  Variant(std::int16_t v) noexcept;
  Variant(std::int32_t v) noexcept;
  Variant(std::uint8_t v) noexcept;
  Variant(float v) noexcept;
  Variant(double v) noexcept;
  Variant(Currency v) noexcept;
  Variant(bool v) noexcept;
  Variant(std::string v);
  Variant(std::string_view v);
  Variant(const char* v);
  Variant(std::wstring v);

  static Variant Null();
  static Variant FromDate(double dayCount);
  static Variant FromError(std::int32_t code);
  // An array of `count` Empty variants, indices lowBound .. lowBound+count-1.
  static Variant VariantArray(std::int32_t lowBound, std::int32_t count);
  static Variant VariantArray(std::vector<Variant> items, std::int32_t lowBound = 0);
  static Variant ByteArray(std::vector<std::uint8_t> bytes, std::int32_t lowBound = 0);
  static Variant ByteArray(const void* data, std::size_t size, std::int32_t lowBound = 0);

  TVarType VarType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }
  bool IsArray() const noexcept { return (FType & varArray) != 0; }
  bool IsByteArray() const noexcept { return FType == (varArray | varByte); }
  void Clear() noexcept;

  // Conversions (VarAsType and the casts). Raise EVariantError as above.
  std::int16_t AsSmallint() const;
  std::int32_t AsInteger() const;
  std::uint8_t AsByte() const;
  float AsSingle() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  double AsDate() const;
  bool AsBoolean() const;
  std::string AsString() const;
  std::wstring AsWideString() const;
  std::int32_t AsError() const;
  // The value converted to the simple kind `type` (not an array kind);
  // Empty and Null stay as they are only when `type` asks for them.
  Variant AsType(TVarType type) const;

  // Arrays (one dimension). Raise "Variant is not an array" for other kinds.
  std::int32_t LowBound() const;
  std::int32_t HighBound() const;              // LowBound() + count - 1
  std::int32_t ElementCount() const;
  // Byte arrays: the bytes; variant arrays: EVariantError.
  const std::vector<std::uint8_t>& Bytes() const;
  std::vector<std::uint8_t>& Bytes();
  // Variant arrays: the items; byte arrays: EVariantError.
  const std::vector<Variant>& Items() const;
  std::vector<Variant>& Items();
  // Element at `index` (between the bounds) of either array kind; a byte
  // element comes back as a varByte variant. EVariantBoundsError outside.
  Variant GetElement(std::int32_t index) const;
  void SetElement(std::int32_t index, const Variant& value);
  // Changes the count, keeping the elements that fit; new ones are Empty or 0.
  void Redim(std::int32_t count);

  // Strict comparison of kind and value (arrays element by element).
  friend bool operator==(const Variant& a, const Variant& b);

private:
  struct ArrayData;

  TVarType FType = varEmpty;
  union {
    std::int32_t FInt;
    std::int16_t FSmall;
    std::uint8_t FByte;
    float FSingle;
    double FDouble;
    std::int64_t FCurrency = 0;
    bool FBool;
  };
  std::string FString;              // varString
  std::wstring FWide;               // varOleStr
  std::unique_ptr<ArrayData> FArray; // array kinds

  static void ReleaseArray(std::unique_ptr<ArrayData> array) noexcept;
  [[noreturn]] void RaiseCast(TVarType to) const;
  [[noreturn]] void RaiseOverflow(TVarType to) const;
  void RequireArray() const;
  double NumberOrRaise(TVarType to) const; // numeric value of a simple kind
};

// The type name the conversion errors use: "Integer", "String", "Array Byte", ...
std::string VarTypeAsText(TVarType type);

// Text conversions of the process-wide format settings that Variant uses.
// CurrToStr: general text of the amount, at most 4 decimals ("7", "1.5").
std::string CurrToStr(Currency value);
bool TryStrToCurr(std::string_view text, Currency& value);
// DateTimeToStr: short date, then (when the time is not midnight) a blank and
// the long time. StrToDateTime reads a date, a time, or a date and a time in
// the settings' order and separators; EConvertError
// "'<text>' is not a valid date and time" otherwise.
inline constexpr std::string_view SInvalidDateTime = "'%s' is not a valid date and time";
// Day counts outside the years 100 to 9999 raise EConvertError.
inline constexpr std::string_view SInvalidDateArgument = "Invalid argument to date encode";
std::string DateTimeToStr(double dayCount);
double StrToDateTime(std::string_view text);
bool TryStrToDateTime(std::string_view text, double& dayCount);

// The system code page (1250) against wide text, the same on every build.
std::wstring WideFromAnsi(std::string_view text);
std::string AnsiFromWide(std::wstring_view text); // unmappable: '?'

} // namespace zv
