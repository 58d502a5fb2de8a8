// Variant: storage, copying, arrays and the automation conversions.
#include "rtl/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "rtl/AnsiStrings.h"
#include "rtl/FloatText.h"
#include "rtl/Format.h"

namespace zv {

// ArrayData holds one array's elements. Items is used for variant arrays and Bytes for byte
// arrays. The other vector stays empty, so operator== can compare both vectors of two arrays of
// the same kind.
struct Variant::ArrayData {
  // Any int32 is kept as the lower bound, including negative values.
  std::int32_t LowBound = 0;
  std::vector<Variant> Items;       // varArray | varVariant
  std::vector<std::uint8_t> Bytes;  // varArray | varByte
  // Only inside Release: the next array waiting to be released (owned
  // there). Null everywhere else, also in copies.
  ArrayData* NextToRelease = nullptr;
};

// Arrays nested in arrays are released one by one through a list threaded
// through the arrays themselves, instead of through the destructors'
// recursion: nesting of any depth cannot run the stack out, and releasing
// needs no memory.
void Variant::ReleaseArray(std::unique_ptr<ArrayData> array) noexcept {
  // Ownership moves into the raw pending list. Each node is wrapped in a unique_ptr again before
  // anything else, so it is deleted at the end of its own pass.
  ArrayData* pending = array.release();
  while (pending) {
    std::unique_ptr<ArrayData> current(pending);
    pending = current->NextToRelease;
    current->NextToRelease = nullptr;
    // Each nested array is detached before current is destroyed, because release() leaves the
    // item's FArray null. The items' destructors then find no array, and nothing recurses.
    // Example: outer holds A, and A holds B. The first pass frees outer and queues A, the second
    // frees A and queues B, and the third frees B.
    for (Variant& item : current->Items) {
      if (!item.FArray) continue;
      ArrayData* inner = item.FArray.release();
      inner->NextToRelease = pending;
      pending = inner;
    }
  } // current goes here, with no array left in its items
}

namespace {

// Only space and tab count as blanks. A line break or other whitespace stays in the text, so
// TryParseInt64 rejects it.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into s, so the result must not outlive the text it views.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Decimal (optionally signed) or "$" hexadecimal integer text, blanks around.
bool TryParseInt64(std::string_view s, std::int64_t& out) {
  // The sign is read before "$", so "-$FF" gives -255. "$-FF" fails, because from_chars into an
  // unsigned type refuses '-'.
  s = Trimmed(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  // A bare sign or "$" with no digits fails here. from_chars also refuses a second sign.
  if (s.empty()) return false;
  std::uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Any trailing character fails the whole parse, as does a value too large for uint64
  // (errc::result_out_of_range).
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  // The magnitude may reach 2^63 only when negative. "-9223372036854775808" passes;
  // "9223372036854775808" fails.
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0))
    return false;
  // The value is negated as unsigned, so no signed value is ever negated. For v = 2^63 this yields
  // the int64 minimum.
  out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

// The single's value as a user reads it: 7 significant digits.
double SingleAsDouble(float f) {
  // NaN and the infinities are returned as they are, without the text round trip.
  if (!std::isfinite(f)) return f;
  char buf[32];
  // Example: 0.1f is exactly 0.100000001490116... "%.7g" prints "0.1", and reading that back gives
  // the double 0.1, not the float's exact value.
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(f));
  double d = 0;
  std::from_chars(buf, buf + std::char_traits<char>::length(buf), d);
  return d;
}

} // namespace

// value - floor(value) is exact, so diff is compared with 0.5 without error. Examples: 2.5 gives 2
// and 3.5 gives 4. For -2.5, fl is -3 and diff is 0.5; fmod(-3, 2) is -1, not 0, so the result is
// -2.
double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double fl = std::floor(value);
  const double diff = value - fl;
  if (diff > 0.5) return fl + 1;
  if (diff < 0.5) return fl;
  return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

bool TryDoubleToCurrency(double value, Currency& out) {
  // p is the product rounded to a double; fma gives the rounding error, so
  // that value * 10000 == p + err exactly (neither is rounded again).
  const double p = value * 10000.0;
  // 2^63 is exactly representable; a product that rounds to it or beyond
  // does not fit (nor does a NaN or an infinity).
  if (!(p >= -9223372036854775808.0 && p < 9223372036854775808.0)) return false;
  // fma rounds value * 10000 - p only once. The error of a product is itself representable, so err
  // is exact.
  const double err = std::fma(value, 10000.0, -p);
  std::int64_t result = 0;
  // Below 2^52 a double's spacing is at most 0.5, so p can end in .5. Example: 0.00025 gives p =
  // 2.5 and err slightly above 0. RoundHalfEven gives r = 2 and d = 0.5; err > 0 raises the result
  // to 3, that is 0.0003.
  if (std::fabs(p) < 4503599627370496.0) { // 2^52: p may have a fraction
    const double r = RoundHalfEven(p);
    const double d = p - r; // exact; |d| <= 0.5
    result = static_cast<std::int64_t>(r);
    // |err| is at most half a unit of p's last place, which cannot carry p
    // across a half unless p lies exactly on it: then err's sign decides,
    // and only an exact half (err == 0) goes to the even neighbour.
    if (d == 0.5 && err > 0) ++result;
    else if (d == -0.5 && err < 0) --result;
  } else {
    // p is a whole number; err (at most 1024 here) can be more than a half.
    const double whole = std::floor(err);
    // Example: p = 2^53 and err = -1.5 give whole = -2 and frac = 0.5. base + step is 2^53 - 2,
    // which is even, so step stays. (base ^ step) & 1 is the parity of base + step.
    const double frac = err - whole; // exact, in [0, 1)
    // |err| is at most 1024 here, so whole fits step exactly.
    std::int64_t step = static_cast<std::int64_t>(whole);
    const auto base = static_cast<std::int64_t>(p);
    if (frac > 0.5 || (frac == 0.5 && ((base ^ step) & 1) != 0)) ++step;
    // p is below 2^63, but p plus the rounded error can still pass it. The builtin reports that
    // overflow instead of wrapping.
    if (__builtin_add_overflow(base, step, &result)) return false;
  }
  out = Currency::FromScaled(result);
  return true;
}

Currency DoubleToCurrency(double value) {
  Currency c;
  // The message always names Double as the source. Variant::AsCurrency catches this and raises
  // again with the real kind.
  if (!TryDoubleToCurrency(value, c))
    throw EVariantOverflowError(
        Format(SVarTypeConvertOverflow, {VarTypeAsText(varDouble), VarTypeAsText(varCurrency)}));
  return c;
}

std::string VarTypeAsText(TVarType type) {
  std::string name;
  // Only the low twelve bits pick the name, and varArray only adds the prefix. Example: varArray |
  // varByte gives "Array Byte". Any other high bit is ignored.
  switch (type & varTypeMask) {
  case varEmpty: name = "Empty"; break;
  case varNull: name = "Null"; break;
  case varSmallint: name = "Smallint"; break;
  case varInteger: name = "Integer"; break;
  case varSingle: name = "Single"; break;
  case varDouble: name = "Double"; break;
  case varCurrency: name = "Currency"; break;
  case varDate: name = "Date"; break;
  case varOleStr: name = "OleStr"; break;
  case varError: name = "Error"; break;
  case varBoolean: name = "Boolean"; break;
  case varVariant: name = "Variant"; break;
  case varByte: name = "Byte"; break;
  case varString: name = "String"; break;
  default: name = "Unknown"; break;
  }
  return (type & varArray) ? "Array " + name : name;
}

// ---- life cycle --------------------------------------------------------------

Variant::Variant(const Variant& other)
    : FType(other.FType), FString(other.FString), FWide(other.FWide) {
  // FCurrency is the union's 64-bit member; copying it carries the value of whichever member is
  // active.
  FCurrency = other.FCurrency;
  // A deep copy. ArrayData's copy copies Items, which recurses once per nesting level.
  if (other.FArray) FArray = std::make_unique<ArrayData>(*other.FArray);
}

Variant::Variant(Variant&& other) noexcept
    : FType(other.FType), FString(std::move(other.FString)), FWide(std::move(other.FWide)),
      FArray(std::move(other.FArray)) {
  FCurrency = other.FCurrency;
  // other is left as a valid Empty value. Its FArray has already moved, so Clear releases nothing.
  other.Clear();
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made first, so if the deep copy throws, *this keeps its old value.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    FType = other.FType;
    // As in the copy constructor, FCurrency carries the whole union.
    FCurrency = other.FCurrency;
    FString = std::move(other.FString);
    FWide = std::move(other.FWide);
    ReleaseArray(std::move(FArray));
    FArray = std::move(other.FArray);
    other.Clear();
  }
  return *this;
}

Variant::Variant() noexcept = default;
// The array goes through ReleaseArray, so destroying deeply nested arrays never recurses.
Variant::~Variant() { ReleaseArray(std::move(FArray)); }

void Variant::Clear() noexcept {
  FType = varEmpty;
  // The union is zeroed as well, so a cleared value reads as 0 through any member.
  FCurrency = 0;
  FString.clear();
  FWide.clear();
  ReleaseArray(std::move(FArray));
}

Variant::Variant(std::int16_t v) noexcept : FType(varSmallint) { FSmall = v; }
Variant::Variant(std::int32_t v) noexcept : FType(varInteger) { FInt = v; }
Variant::Variant(std::uint8_t v) noexcept : FType(varByte) { FByte = v; }
Variant::Variant(float v) noexcept : FType(varSingle) { FSingle = v; }
Variant::Variant(double v) noexcept : FType(varDouble) { FDouble = v; }
Variant::Variant(Currency v) noexcept : FType(varCurrency) { FCurrency = v.Scaled; }
Variant::Variant(bool v) noexcept : FType(varBoolean) { FBool = v; }
Variant::Variant(std::string v) : FType(varString), FString(std::move(v)) {}
Variant::Variant(std::string_view v) : FType(varString), FString(v) {}
// A null pointer gives an empty varString, not Empty.
Variant::Variant(const char* v) : FType(varString), FString(v ? v : "") {}
Variant::Variant(std::wstring v) : FType(varOleStr), FWide(std::move(v)) {}

Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::FromDate(double dayCount) {
  Variant v(dayCount);
  // The day count stays in FDouble unchanged; only the kind is relabelled.
  v.FType = varDate;
  return v;
}

Variant Variant::FromError(std::int32_t code) {
  Variant v(code);
  // The code stays in FInt, which is where operator== and AsError read it.
  v.FType = varError;
  return v;
}

Variant Variant::VariantArray(std::int32_t lowBound, std::int32_t count) {
  // count is checked before the size_t conversion, which would turn a negative count into a huge
  // size.
  if (count < 0) throw EVariantBoundsError(std::string(SVarArrayBounds));
  return VariantArray(std::vector<Variant>(static_cast<std::size_t>(count)), lowBound);
}

Variant Variant::VariantArray(std::vector<Variant> items, std::int32_t lowBound) {
  Variant v;
  v.FType = varArray | varVariant;
  v.FArray = std::make_unique<ArrayData>();
  v.FArray->LowBound = lowBound;
  v.FArray->Items = std::move(items);
  return v;
}

Variant Variant::ByteArray(std::vector<std::uint8_t> bytes, std::int32_t lowBound) {
  Variant v;
  v.FType = varArray | varByte;
  v.FArray = std::make_unique<ArrayData>();
  v.FArray->LowBound = lowBound;
  v.FArray->Bytes = std::move(bytes);
  return v;
}

Variant Variant::ByteArray(const void* data, std::size_t size, std::int32_t lowBound) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return ByteArray(std::vector<std::uint8_t>(p, p + size), lowBound);
}

// ---- arrays ------------------------------------------------------------------

void Variant::RequireArray() const {
  // Both checks are needed: the kind must carry varArray and the array data must be present.
  if (!IsArray() || !FArray) throw EVariantError(std::string(SVarNotArray));
}

std::int32_t Variant::LowBound() const {
  RequireArray();
  return FArray->LowBound;
}

std::int32_t Variant::ElementCount() const {
  RequireArray();
  // The kind decides which vector is counted.
  return static_cast<std::int32_t>(IsByteArray() ? FArray->Bytes.size() : FArray->Items.size());
}

std::int32_t Variant::HighBound() const {
  // The sum is taken in 64 bits. Example: LowBound 5 with 3 elements gives 7; LowBound 0 with none
  // gives -1.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(LowBound()) + ElementCount() - 1);
}

const std::vector<std::uint8_t>& Variant::Bytes() const {
  // Any other kind, a variant array included, raises a cast error naming "Array Byte".
  if (!IsByteArray()) RaiseCast(varArray | varByte);
  return FArray->Bytes;
}

std::vector<std::uint8_t>& Variant::Bytes() {
  if (!IsByteArray()) RaiseCast(varArray | varByte);
  return FArray->Bytes;
}

const std::vector<Variant>& Variant::Items() const {
  // Only the exact kind varArray | varVariant passes.
  if (FType != (varArray | varVariant)) RaiseCast(varArray | varVariant);
  return FArray->Items;
}

std::vector<Variant>& Variant::Items() {
  if (FType != (varArray | varVariant)) RaiseCast(varArray | varVariant);
  return FArray->Items;
}

Variant Variant::GetElement(std::int32_t index) const {
  RequireArray();
  // The offset is computed in 64 bits, so extreme bounds cannot overflow. Example: LowBound 1 and
  // index 0 give -1, which raises a bounds error.
  const std::int64_t at = static_cast<std::int64_t>(index) - FArray->LowBound;
  if (at < 0 || at >= ElementCount()) throw EVariantBoundsError(std::string(SVarArrayBounds));
  // A byte element comes back as a new varByte value.
  if (IsByteArray()) return Variant(FArray->Bytes[static_cast<std::size_t>(at)]);
  return FArray->Items[static_cast<std::size_t>(at)];
}

void Variant::SetElement(std::int32_t index, const Variant& value) {
  RequireArray();
  const std::int64_t at = static_cast<std::int64_t>(index) - FArray->LowBound;
  if (at < 0 || at >= ElementCount()) throw EVariantBoundsError(std::string(SVarArrayBounds));
  // For a byte array the value is converted with AsByte. 3.5 is stored as 4; 256, Null or
  // non-numeric text raises.
  if (IsByteArray())
    FArray->Bytes[static_cast<std::size_t>(at)] = value.AsByte();
  else
    FArray->Items[static_cast<std::size_t>(at)] = value;
}

void Variant::Redim(std::int32_t count) {
  RequireArray();
  if (count < 0) throw EVariantBoundsError(std::string(SVarArrayBounds));
  // resize keeps the leading elements. New Items are Empty and new Bytes are 0. Dropped Variants
  // go through their destructors, which use ReleaseArray.
  if (IsByteArray())
    FArray->Bytes.resize(static_cast<std::size_t>(count));
  else
    FArray->Items.resize(static_cast<std::size_t>(count));
}

bool operator==(const Variant& a, const Variant& b) {
  // Kinds must match exactly, so Integer 1 differs from Smallint 1 and from Double 1.0.
  if (a.FType != b.FType) return false;
  switch (a.FType & varTypeMask) {
  case varEmpty:
  case varNull: break;
  // An array kind masks to its element kind, so byte and smallint arrays use the IsArray guard to
  // fall through to the element comparison.
  case varSmallint: if (!a.IsArray()) return a.FSmall == b.FSmall; break;
  case varInteger:
  case varError: return a.FInt == b.FInt;
  case varByte: if (!a.IsArray()) return a.FByte == b.FByte; break;
  // The floats are compared with ==, so NaN never equals itself and 0.0 equals -0.0.
  case varSingle: return a.FSingle == b.FSingle;
  case varDouble:
  case varDate: return a.FDouble == b.FDouble;
  case varCurrency: return a.FCurrency == b.FCurrency;
  case varBoolean: return a.FBool == b.FBool;
  case varString: return a.FString == b.FString;
  case varOleStr: return a.FWide == b.FWide;
  default: break;
  }
  if (a.IsArray()) {
    if (!a.FArray || !b.FArray) return !a.FArray && !b.FArray;
    // Comparing both vectors covers both array kinds; the Items comparison recurses through
    // operator==.
    return a.FArray->LowBound == b.FArray->LowBound && a.FArray->Bytes == b.FArray->Bytes &&
           a.FArray->Items == b.FArray->Items;
  }
  return true;
}

// ---- conversions -------------------------------------------------------------

void Variant::RaiseCast(TVarType to) const {
  throw EVariantTypeCastError(
      Format(SVarTypeCouldNotConvert, {VarTypeAsText(FType), VarTypeAsText(to)}));
}

void Variant::RaiseOverflow(TVarType to) const {
  throw EVariantOverflowError(
      Format(SVarTypeConvertOverflow, {VarTypeAsText(FType), VarTypeAsText(to)}));
}

double Variant::NumberOrRaise(TVarType to) const {
  // The switch uses the exact FType, so Null, Error and every array kind reach the default and
  // raise.
  switch (FType) {
  case varEmpty: return 0;
  case varSmallint: return FSmall;
  case varInteger: return FInt;
  case varByte: return FByte;
  // A Single widens through its 7-digit text (see SingleAsDouble).
  case varSingle: return SingleAsDouble(FSingle);
  case varDouble:
  case varDate: return FDouble;
  // Scaled values beyond 2^53 are rounded to the nearest double.
  case varCurrency: return static_cast<double>(FCurrency) / 10000.0;
  // True is -1, as in automation.
  case varBoolean: return FBool ? -1 : 0;
  case varString:
  case varOleStr: {
    const std::string text = FType == varString ? FString : AnsiFromWide(FWide);
    std::int64_t i = 0;
    // Integer text is tried first, so "$10" gives 16. Integers beyond 2^53 are rounded when
    // widened.
    if (TryParseInt64(text, i)) return static_cast<double>(i);
    double d = 0;
    if (TryStrToFloat(text, d)) return d;
    // RaiseCast never returns, so control cannot fall into the default.
    RaiseCast(to);
  }
  default: RaiseCast(to);
  }
}

std::int32_t Variant::AsInteger() const {
  switch (FType) {
  case varSmallint: return FSmall;
  case varInteger: return FInt;
  case varByte: return FByte;
  case varBoolean: return FBool ? -1 : 0;
  case varCurrency: {
    // Whole units, an exact half to the even neighbour, without a detour
    // through double (which cannot hold every 64-bit amount).
    std::int64_t q = FCurrency / 10000, r = FCurrency % 10000;
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    else if (r < -5000 || (r == -5000 && (q & 1))) --q;
    if (q < std::numeric_limits<std::int32_t>::min() || q > std::numeric_limits<std::int32_t>::max())
      RaiseOverflow(varInteger);
    return static_cast<std::int32_t>(q);
  }
  default: break;
  }
  // The negated range test also catches NaN. Example: 2147483647.5 rounds to 2147483648 and raises
  // an overflow.
  const double d = RoundHalfEven(NumberOrRaise(varInteger));
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) RaiseOverflow(varInteger);
  return static_cast<std::int32_t>(d);
}

std::int16_t Variant::AsSmallint() const {
  // Currency goes through AsInteger's exact rounding; the int32 result is then range-checked here.
  const double d = FType == varCurrency ? AsInteger() : RoundHalfEven(NumberOrRaise(varSmallint));
  if (!(d >= -32768.0 && d <= 32767.0)) RaiseOverflow(varSmallint);
  return static_cast<std::int16_t>(d);
}

std::uint8_t Variant::AsByte() const {
  const double d = FType == varCurrency ? AsInteger() : RoundHalfEven(NumberOrRaise(varByte));
  // -0.4 rounds to -0, which passes the test and gives 0.
  if (!(d >= 0.0 && d <= 255.0)) RaiseOverflow(varByte);
  return static_cast<std::uint8_t>(d);
}

double Variant::AsDouble() const { return NumberOrRaise(varDouble); }

float Variant::AsSingle() const {
  // A Single is returned as stored, without the 7-digit round trip.
  if (FType == varSingle) return FSingle;
  const double d = NumberOrRaise(varSingle);
  // Infinities and NaN pass through. Only a finite value beyond float's range raises; for example,
  // 1e39 raises.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) RaiseOverflow(varSingle);
  return static_cast<float>(d);
}

Currency Variant::AsCurrency() const {
  switch (FType) {
  case varCurrency: return Currency::FromScaled(FCurrency);
  case varSmallint:
  case varInteger:
  case varByte:
  // These kinds convert exactly. True gives -1, stored as -10000.
  case varBoolean: return Currency::FromInteger(AsInteger());
  case varString:
  case varOleStr: {
    Currency c;
    // Text is read by the currency text rules, not through a double.
    if (TryStrToCurr(FType == varString ? FString : AnsiFromWide(FWide), c)) return c;
    RaiseCast(varCurrency);
  }
  default: break;
  }
  const double d = NumberOrRaise(varCurrency);
  // The overflow is raised again naming the real source kind instead of Double.
  try {
    return DoubleToCurrency(d);
  } catch (const EVariantOverflowError&) {
    RaiseOverflow(varCurrency);
  }
}

double Variant::AsDate() const {
  // Text is read as a date and time, not as a number. Other kinds give their numeric value as the
  // day count.
  if (FType == varString || FType == varOleStr) {
    double d = 0;
    if (TryStrToDateTime(FType == varString ? FString : AnsiFromWide(FWide), d)) return d;
    RaiseCast(varDate);
  }
  return NumberOrRaise(varDate);
}

bool Variant::AsBoolean() const {
  switch (FType) {
  case varEmpty: return false;
  case varBoolean: return FBool;
  case varString:
  case varOleStr: {
    // The words True and False are tried first. Otherwise the untrimmed text is read as a number:
    // "0" is false, "-1" or "2" is true, and any other text raises.
    const std::string text(Trimmed(FType == varString ? FString : AnsiFromWide(FWide)));
    if (AnsiSameText(text, "True")) return true;
    if (AnsiSameText(text, "False")) return false;
    return NumberOrRaise(varBoolean) != 0;
  }
  default: return NumberOrRaise(varBoolean) != 0;
  }
}

std::string Variant::AsString() const {
  switch (FType) {
  case varEmpty: return std::string();
  case varSmallint: return std::to_string(FSmall);
  case varInteger: return std::to_string(FInt);
  case varByte: return std::to_string(FByte);
  // The Single goes through its 7-digit value, so 0.1f prints as 0.1.
  case varSingle: return FloatToStr(SingleAsDouble(FSingle));
  case varDouble: return FloatToStr(FDouble);
  case varCurrency: return CurrToStr(Currency::FromScaled(FCurrency));
  case varDate: return DateTimeToStr(FDouble);
  // This is the text that AsBoolean reads back.
  case varBoolean: return FBool ? "True" : "False";
  case varString: return FString;
  case varOleStr: return AnsiFromWide(FWide);
  // Null, Error and the array kinds raise.
  default: RaiseCast(varString);
  }
}

std::wstring Variant::AsWideString() const {
  if (FType == varOleStr) return FWide;
  // Every kind except OleStr goes through 8-bit text and is then widened.
  return WideFromAnsi(AsString());
}

std::int32_t Variant::AsError() const {
  if (FType != varError) RaiseCast(varError);
  return FInt;
}

Variant Variant::AsType(TVarType type) const {
  // The same kind gives a copy, arrays, Empty and Null included.
  if (type == FType) return *this;
  switch (type) {
  case varEmpty:
  // Empty or Null as a target is reached only from another kind, and it raises.
  case varNull: break;
  case varSmallint: return Variant(AsSmallint());
  case varInteger: return Variant(AsInteger());
  case varByte: return Variant(AsByte());
  case varSingle: return Variant(AsSingle());
  case varDouble: return Variant(AsDouble());
  case varCurrency: return Variant(AsCurrency());
  case varDate: return FromDate(AsDate());
  case varBoolean: return Variant(AsBoolean());
  case varString: return Variant(AsString());
  case varOleStr: return Variant(AsWideString());
  case varError: return FromError(AsError());
  // A varVariant target returns the value unchanged.
  case varVariant: return *this;
  default: break;
  }
  RaiseCast(type);
}

} // namespace zv
