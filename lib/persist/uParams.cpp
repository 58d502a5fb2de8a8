// Typed parameters: creation, copying, the stored form, the conversions of
// each kind and the member-list operations.
#include "persist/uParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "diag/uError.h"
#include "host/uFunc.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/FloatText.h"
#include "rtl/FormatSettings.h"

namespace zv {
namespace {

constexpr std::uint8_t kLevel = 2;

// Names compare without regard to the case of the ASCII letters A to Z only.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Copies min(width, size) bytes of value into buffer.
void CopyOut(const void* value, std::int32_t width, void* buffer, std::int32_t size) {
  // Nothing is written for a null buffer or a size of zero or less, and bytes past the copied part
  // are left as they were: for width 4 and size 2 only the first two bytes of buffer change.
  if (size > 0 && buffer) std::memcpy(buffer, value, static_cast<std::size_t>(std::min(width, size)));
}

// Zeroes value, then copies min(width, size) bytes of buffer over its start.
void CopyIn(void* value, std::int32_t width, const void* buffer, std::int32_t size) {
  // The whole value is zeroed first, so a short or null buffer leaves the tail at zero: for width
  // 8 and size 3, bytes 0 to 2 come from buffer and bytes 3 to 7 are 0.
  std::memset(value, 0, static_cast<std::size_t>(width));
  if (size > 0 && buffer) std::memcpy(value, buffer, static_cast<std::size_t>(std::min(width, size)));
}

// Platform integer text: decimal or "$" hexadecimal, blanks around.
bool TryStrToInt(std::string_view text, std::int32_t& value) {
  // The text is parsed as a Variant double, so a parse failure shows up as EVariantError and gives
  // false instead of escaping.
  double d = 0;
  Variant v{text};
  try {
    d = v.AsDouble();
  } catch (const EVariantError&) {
    return false;
  }
  // A fraction, or a value outside the 32-bit signed range, is not an integer: "2.5" and
  // "3000000000" both give false.
  if (d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0) return false;
  // Only plain integer texts count; "1,5" or "1E3" are not integers.
  for (char c : text)
    if (c == FormatSettings().DecimalSeparator || c == 'e' || c == 'E') return false;
  // The checks above keep d whole and in range, so this cast cannot overflow.
  value = static_cast<std::int32_t>(d);
  return true;
}

std::int32_t TruncToInt(double value) {
  // Truncation goes toward zero: 2147483647.9 becomes 2147483647 and is kept, -2.7 becomes -2.
  const double t = std::trunc(value);
  // Written as a negated range test so that NaN, which fails every comparison, also throws instead
  // of being cast.
  if (!(t >= -2147483648.0 && t <= 2147483647.0))
    throw EVariantOverflowError(Format(SVarTypeConvertOverflow, {"Double", "Integer"}));
  return static_cast<std::int32_t>(t);
}

int HexDigit(char c) {
  // Gives the value 0 to 15 of one hexadecimal digit in either case, or -1 for any other
  // character; SetAsHex stops at the first -1.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// ---- registration ----------------------------------------------------------

void ZvRegisterParameterClasses() {
  // Each parameter class is registered under its own fixed number; the number is what ties a
  // stored object to its class, so changing one would break reading existing data.
  ZvRegisterPersistentClass(1, ZvPersistentClass<TZvParameters>());
  ZvRegisterPersistentClass(2, ZvPersistentClass<TZvStringParameter>());
  ZvRegisterPersistentClass(3, ZvPersistentClass<TZvBooleanParameter>());
  ZvRegisterPersistentClass(4, ZvPersistentClass<TZvIntegerParameter>());
  ZvRegisterPersistentClass(5, ZvPersistentClass<TZvFloatParameter>());
  ZvRegisterPersistentClass(6, ZvPersistentClass<TZvCurrencyParameter>());
  ZvRegisterPersistentClass(7, ZvPersistentClass<TZvDateTimeParameter>());
  ZvRegisterPersistentClass(26, ZvPersistentClass<TZvGuidParameter>());
  ZvRegisterPersistentClass(27, ZvPersistentClass<TZvRawParameter>());
  ZvRegisterPersistentClass(28, ZvPersistentClass<TZvBytesParameter>());
  ZvRegisterPersistentClass(29, ZvPersistentClass<TZvVarBytesParameter>());
  ZvRegisterPersistentClass(30, ZvPersistentClass<TZvMemoParameter>());
  ZvRegisterPersistentClass(31, ZvPersistentClass<TZvFmtMemoParameter>());
  ZvRegisterPersistentClass(32, ZvPersistentClass<TZvGraphicParameter>());
  ZvRegisterPersistentClass(33, ZvPersistentClass<TZvTypedBinaryParameter>());
  ZvRegisterPersistentClass(34, ZvPersistentClass<TZvCursorParameter>());
  ZvRegisterPersistentClass(66, ZvPersistentClass<TZvWordParameter>());
  ZvRegisterPersistentClass(67, ZvPersistentClass<TZvSmallIntParameter>());
  ZvRegisterPersistentClass(68, ZvPersistentClass<TZvDateParameter>());
  ZvRegisterPersistentClass(69, ZvPersistentClass<TZvTimeParameter>());
  ZvRegisterPersistentClass(61469, ZvPersistentClass<TZvParameter>());
}

// ---- TZvParameter: identity, creation, copying -------------------------------

const TZvParameterClass& TZvParameter::ClassType() const {
  // The base parameter's own class; Clone builds its copy from whatever ClassType() returns.
  return ZvPersistentClass<TZvParameter>();
}

// Every conversion a kind does not override ends here as ZvError 9; kLevel is the second argument
// of every ZvError raised in this file.
void TZvParameter::NotSupported() const { throw ZvError(9, kLevel); }

std::unique_ptr<TZvParameter> TZvParameter::CreateParam(const TZvParameterClass& cls,
                                                        std::string_view name,
                                                        std::uint8_t paramType) {
  // The registered class builds the object; ownership stays with obj until the cast is known to
  // succeed, so a non-parameter result is freed when EInvalidCast is thrown.
  std::unique_ptr<TZvPersistent> obj = cls.Create();
  auto* param = dynamic_cast<TZvParameter*>(obj.get());
  if (!param) throw EInvalidCast(std::string(SInvalidCast));
  obj.release();
  std::unique_ptr<TZvParameter> result(param);
  // Name and parameter type are set only after the object exists, so a failed creation never
  // leaves a half-named object.
  result->SetName(std::string(name));
  result->SetParamType(paramType);
  return result;
}

std::unique_ptr<TZvParameter> TZvParameter::CreateFromDataType(std::uint8_t dataType,
                                                               std::string_view name,
                                                               std::uint8_t paramType) {
  const TZvParameterClass* cls = nullptr;
  // Maps a data type to its class; dtVarBytes and dtBlob share the variable-length byte class, and
  // any data type not listed throws ZvError 1300.
  switch (dataType) {
  case dtString: cls = &ZvPersistentClass<TZvStringParameter>(); break;
  case dtSmallInt: cls = &ZvPersistentClass<TZvSmallIntParameter>(); break;
  case dtInteger: cls = &ZvPersistentClass<TZvIntegerParameter>(); break;
  case dtWord: cls = &ZvPersistentClass<TZvWordParameter>(); break;
  case dtBoolean: cls = &ZvPersistentClass<TZvBooleanParameter>(); break;
  case dtFloat: cls = &ZvPersistentClass<TZvFloatParameter>(); break;
  case dtCurrency: cls = &ZvPersistentClass<TZvCurrencyParameter>(); break;
  case dtDate: cls = &ZvPersistentClass<TZvDateParameter>(); break;
  case dtTime: cls = &ZvPersistentClass<TZvTimeParameter>(); break;
  case dtDateTime: cls = &ZvPersistentClass<TZvDateTimeParameter>(); break;
  case dtBytes: cls = &ZvPersistentClass<TZvBytesParameter>(); break;
  case dtVarBytes:
  case dtBlob: cls = &ZvPersistentClass<TZvVarBytesParameter>(); break;
  case dtMemo: cls = &ZvPersistentClass<TZvMemoParameter>(); break;
  case dtGraphic: cls = &ZvPersistentClass<TZvGraphicParameter>(); break;
  case dtFmtMemo: cls = &ZvPersistentClass<TZvFmtMemoParameter>(); break;
  case dtTypedBinary: cls = &ZvPersistentClass<TZvTypedBinaryParameter>(); break;
  case dtCursor: cls = &ZvPersistentClass<TZvCursorParameter>(); break;
  case dtGuid: cls = &ZvPersistentClass<TZvGuidParameter>(); break;
  case dtParameters: cls = &ZvPersistentClass<TZvParameters>(); break;
  default: throw ZvError(1300, kLevel);
  }
  return CreateParam(*cls, name, paramType);
}

std::unique_ptr<TZvParameter> TZvParameter::Clone() const {
  // A new object of the ClassType() class with the same name and parameter type; Assign then
  // copies the value and members into it.
  std::unique_ptr<TZvParameter> copy = CreateParam(ClassType(), FName, FParamType);
  copy->Assign(*this);
  return copy;
}

void TZvParameter::Assign(const TZvPersistent* source) {
  // A null source only clears the value through ClearData; the name, the parameter type and the
  // members stay.
  if (!source) {
    ClearData();
    return;
  }
  Assign(*source);
}

void TZvParameter::Assign(const TZvPersistent& source) {
  const auto* src = dynamic_cast<const TZvParameter*>(&source);
  // Assigning from a persistent that is not a parameter throws ZvError 1301; assigning an object
  // to itself changes nothing.
  if (!src) throw ZvError(1301, kLevel);
  if (src == this) return;
  // Everything that can fail is prepared first: the value bytes and the
  // member clones; then the target changes.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(0, src->GetDataSize())));
  src->GetData(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  std::vector<std::unique_ptr<TZvParameter>> clones;
  for (int i = 0; i < src->GetLocalMemberCount(); ++i)
    if (TZvParameter* child = src->GetParam(i)) clones.push_back(child->Clone());
  // A fixed-size byte target copies only as many bytes as it already holds, so it is resized to
  // the source's length first; without this a shorter target would keep a truncated value.
  if (auto* bytes = dynamic_cast<TZvBytesParameter*>(this))
    bytes->SetDataSize(static_cast<std::int32_t>(buffer.size()));
  SetData(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  // Old members are dropped only after every clone exists, so a failed clone leaves the target
  // unchanged.
  ClearMembers();
  // The member list takes ownership of each released clone.
  for (auto& clone : clones) TZvHierarchicalPersistent::Add(clone.release());
  FParamType = src->FParamType;
  FName = src->FName;
}

// ---- stored form -------------------------------------------------------------

void TZvParameter::ReadData(TReader& reader) {
  // Stored order is name, one byte of parameter type, then the members; each kind's ReadData calls
  // this first and reads its value after, so the value follows the members in the stream.
  FName = reader.ReadString();
  reader.Read(&FParamType, 1);
  ReadMembers(reader);
}

void TZvParameter::WriteData(TWriter& writer) const {
  // Must mirror ReadData field for field; any change to one needs the same change to the other.
  writer.WriteString(FName);
  writer.Write(&FParamType, 1);
  WriteMembers(writer);
}

// ---- raw value and refused conversions ----------------------------------------

void TZvParameter::GetData(void*, std::int32_t) const {}
// The base parameter holds no value, so its raw copy does nothing in either direction and Assign
// copies only the name, type and members.
void TZvParameter::SetData(const void*, std::int32_t) {}

// Each conversion below throws through NotSupported unless a kind overrides it.
bool TZvParameter::GetAsBoolean() const { NotSupported(); }
Currency TZvParameter::GetAsCurrency() const { NotSupported(); }
double TZvParameter::GetAsDateTime() const { NotSupported(); }
double TZvParameter::GetAsFloat() const { NotSupported(); }
TGUID TZvParameter::GetAsGuid() const { NotSupported(); }
std::int32_t TZvParameter::GetAsInteger() const { NotSupported(); }
std::string TZvParameter::GetAsString() const { NotSupported(); }
Variant TZvParameter::GetAsVariant() const { NotSupported(); }
std::string TZvParameter::GetAsHex() const { NotSupported(); }
void TZvParameter::SetAsBoolean(bool) { NotSupported(); }
void TZvParameter::SetAsCurrency(Currency) { NotSupported(); }
void TZvParameter::SetAsDateTime(double) { NotSupported(); }
void TZvParameter::SetAsFloat(double) { NotSupported(); }
void TZvParameter::SetAsGuid(const TGUID&) { NotSupported(); }
void TZvParameter::SetAsInteger(std::int32_t) { NotSupported(); }
void TZvParameter::SetAsString(std::string_view) { NotSupported(); }
void TZvParameter::SetAsVariant(const Variant&) { NotSupported(); }
void TZvParameter::SetAsHex(std::string_view) { NotSupported(); }
std::string TZvParameter::GetAsNormalizedString() const { NotSupported(); }
void TZvParameter::SetAsNormalizedString(std::string_view) { NotSupported(); }

// ---- members -------------------------------------------------------------------

TZvParameter* TZvParameter::GetParam(int index) const {
  // Null when the member at index is not a parameter.
  return dynamic_cast<TZvParameter*>(GetMember(index));
}

TZvParameter* TZvParameter::New(const TZvParameterClass& cls, std::string_view name,
                                std::uint8_t paramType) {
  // The new parameter is handed to the member list, which owns it; the raw pointer returned stays
  // valid only while it is a member.
  std::unique_ptr<TZvParameter> p = CreateParam(cls, name, paramType);
  TZvParameter* raw = p.get();
  TZvHierarchicalPersistent::Add(p.release());
  return raw;
}

TZvParameter* TZvParameter::NewFromDataType(std::uint8_t dataType, std::string_view name,
                                            std::uint8_t paramType) {
  // Same as New, but the class comes from the data type, so an unknown data type throws before
  // anything is added.
  std::unique_ptr<TZvParameter> p = CreateFromDataType(dataType, name, paramType);
  TZvParameter* raw = p.get();
  TZvHierarchicalPersistent::Add(p.release());
  return raw;
}

TZvParameter* TZvParameter::GetOrCreateParam(std::uint8_t dataType, std::string_view name,
                                             std::uint8_t paramType) {
  // A member is reused only if its name matches without regard to case and its data type and
  // parameter type both match too.
  for (int i = 0; i < GetLocalMemberCount(); ++i) {
    TZvParameter* p = GetParam(i);
    if (p && SameName(p->FName, name) && p->GetDataType() == dataType &&
        p->FParamType == paramType)
      return p;
  }
  // A same-named member of another type does not stop a new one being added, so names can repeat;
  // ParamByName then finds the first of them.
  return NewFromDataType(dataType, name, paramType);
}

TZvParameter* TZvParameter::ParamByName(std::string_view name) const {
  // Returns the first member whose whole name matches without regard to case, or null if none
  // does.
  for (int i = 0; i < GetLocalMemberCount(); ++i) {
    TZvParameter* p = GetParam(i);
    if (p && SameName(p->FName, name)) return p;
  }
  return nullptr;
}

TZvParameter* TZvParameter::ParamByNameCap(std::string_view name) const {
  for (int i = 0; i < GetLocalMemberCount(); ++i) {
    TZvParameter* p = GetParam(i);
    if (!p) continue;
    // Only the part of the name before the first '=' is compared; a name with no '=' is compared
    // whole, since find gives npos and substr then keeps everything. "Mode=Fast" matches "mode".
    const std::string_view full = p->FName;
    if (SameName(full.substr(0, full.find('=')), name)) return p;
  }
  return nullptr;
}

int TZvParameter::IndexOf(const TZvParameter* param) const {
  // Matches by identity of the pointer, not by name or value; -1 for null or a parameter that is
  // not a member.
  if (!param) return -1;
  for (int i = 0; i < GetLocalMemberCount(); ++i)
    if (GetMember(i) == param) return i;
  return -1;
}

bool TZvParameter::ParamAsBoolean(std::string_view name, bool def) const {
  // The default is used only when no member has the name; a member whose kind refuses the
  // conversion throws instead.
  const TZvParameter* p = ParamByName(name);
  return p ? p->GetAsBoolean() : def;
}

double TZvParameter::ParamAsCurrency(std::string_view name, Currency def) const {
  const TZvParameter* p = ParamByName(name);
  return (p ? p->GetAsCurrency() : def).ToDouble();
}

double TZvParameter::ParamAsDateTime(std::string_view name, double def) const {
  const TZvParameter* p = ParamByName(name);
  return p ? p->GetAsDateTime() : def;
}

double TZvParameter::ParamAsFloat(std::string_view name, double def) const {
  const TZvParameter* p = ParamByName(name);
  return p ? p->GetAsFloat() : def;
}

TGUID TZvParameter::ParamAsGUID(std::string_view name, const TGUID& def) const {
  const TZvParameter* p = ParamByName(name);
  return p ? p->GetAsGuid() : def;
}

std::int32_t TZvParameter::ParamAsInteger(std::string_view name, std::int32_t def) const {
  const TZvParameter* p = ParamByName(name);
  return p ? p->GetAsInteger() : def;
}

std::string TZvParameter::ParamAsString(std::string_view name, std::string_view def) const {
  const TZvParameter* p = ParamByName(name);
  return p ? p->GetAsString() : std::string(def);
}

Variant TZvParameter::ParamAsVariant(std::string_view name, const Variant& def) const {
  const TZvParameter* p = ParamByName(name);
  return p ? p->GetAsVariant() : def;
}

// ---- string kinds --------------------------------------------------------------

void TZvStringParameter::GetData(void* buffer, std::int32_t size) const {
  // The characters and the terminating zero.
  CopyOut(FValue.c_str(), static_cast<std::int32_t>(FValue.size()) + 1, buffer, size);
}

// Exactly size bytes are stored, zero bytes included, so a buffer that carries the terminator from
// GetData keeps it as a character.
void TZvStringParameter::SetData(const void* buffer, std::int32_t size) {
  if (size <= 0 || !buffer) FValue.clear();
  else FValue.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(size));
}

// Conversion is left to ZvStrToBool.
bool TZvStringParameter::GetAsBoolean() const { return ZvStrToBool(FValue); }

Currency TZvStringParameter::GetAsCurrency() const {
  Currency c;
  // Text that does not parse as currency gives zero instead of an error.
  return TryStrToCurr(FValue, c) ? c : Currency();
}

double TZvStringParameter::GetAsDateTime() const { return StrToDateTime(FValue); }

double TZvStringParameter::GetAsFloat() const {
  double d = 0;
  // Unparseable text gives 0.0 rather than throwing.
  return TryStrToFloat(FValue, d) ? d : 0;
}

std::int32_t TZvStringParameter::GetAsInteger() const {
  std::int32_t i = 0;
  // Unparseable or out-of-range text gives 0; TZvIntegerParameter::SetAsString throws on the same
  // input instead.
  return TryStrToInt(FValue, i) ? i : 0;
}

void TZvStringParameter::SetAsBoolean(bool value) { FValue = ZvBoolToStr(value); }
void TZvStringParameter::SetAsCurrency(Currency value) { FValue = CurrToStr(value); }
void TZvStringParameter::SetAsDateTime(double value) {
  // A date-time of 0 is stored as the empty string, the same way TZvDateTimeParameter::GetAsString
  // shows 0.
  FValue = value == 0 ? std::string() : DateTimeToStr(value);
}
void TZvStringParameter::SetAsFloat(double value) { FValue = FloatToStr(value); }
void TZvStringParameter::SetAsInteger(std::int32_t value) { FValue = std::to_string(value); }

void TZvStringParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  FValue = reader.ReadString();
}

void TZvStringParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  writer.WriteString(FValue);
}

// ---- integer kinds -------------------------------------------------------------

void TZvIntegerParameter::GetData(void* buffer, std::int32_t size) const {
  // The value is split into bytes lowest first, so the raw form is the same on any host:
  // 0x12345678 gives 78 56 34 12.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(FValue), static_cast<std::uint8_t>(FValue >> 8),
                             static_cast<std::uint8_t>(FValue >> 16),
                             static_cast<std::uint8_t>(FValue >> 24)};
  CopyOut(b, 4, buffer, size);
}

void TZvIntegerParameter::SetData(const void* buffer, std::int32_t size) {
  std::uint8_t b[4];
  // A short buffer leaves the high bytes at zero: the two bytes 34 12 give 0x1234.
  CopyIn(b, 4, buffer, size);
  // The top byte is widened to unsigned before the shift so that values of 0x80 and above do not
  // shift into the sign bit of int.
  FValue = static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

void TZvIntegerParameter::SetAsCurrency(Currency value) {
  // Scaled / 10000 gives whole units, truncated toward zero: a Scaled of 25000 gives 2 and -25000
  // gives -2.
  const std::int64_t whole = value.Scaled / 10000;
  if (whole < -2147483648LL || whole > 2147483647LL)
    throw EVariantOverflowError(Format(SVarTypeConvertOverflow, {"Currency", "Integer"}));
  FValue = static_cast<std::int32_t>(whole);
}

void TZvIntegerParameter::SetAsFloat(double value) { FValue = TruncToInt(value); }

void TZvIntegerParameter::SetAsString(std::string_view value) {
  // Empty text means 0; any other text that is not a plain 32-bit integer throws EConvertError.
  if (value.empty()) {
    FValue = 0;
    return;
  }
  std::int32_t i = 0;
  if (!TryStrToInt(value, i))
    throw EConvertError(Format("'%s' is not a valid integer value", {value}));
  FValue = i;
}

void TZvIntegerParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  FValue = reader.ReadInteger();
}

void TZvIntegerParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  writer.WriteInteger(FValue);
}

// ---- float ---------------------------------------------------------------------

void TZvFloatParameter::GetData(void* buffer, std::int32_t size) const {
  // FValue is a 10-byte array, copied as is in either direction.
  CopyOut(FValue, 10, buffer, size);
}

void TZvFloatParameter::SetData(const void* buffer, std::int32_t size) {
  CopyIn(FValue, 10, buffer, size);
}

void TZvFloatParameter::ClearData() { std::memset(FValue, 0, sizeof FValue); }

// The 10-byte value is turned into a double for every conversion, so GetAsCurrency, GetAsInteger
// and the strings all work on the double.
double TZvFloatParameter::GetAsFloat() const { return ExtendedToDouble(FValue); }
void TZvFloatParameter::SetAsFloat(double value) { DoubleToExtended(value, FValue); }
Currency TZvFloatParameter::GetAsCurrency() const { return DoubleToCurrency(GetAsFloat()); }
// Truncates toward zero, and throws for NaN or a value outside the 32-bit range.
std::int32_t TZvFloatParameter::GetAsInteger() const { return TruncToInt(GetAsFloat()); }
std::string TZvFloatParameter::GetAsString() const {
  // A value that FloatToStr cannot format gives the SNotValidParameter text instead of an
  // exception.
  try {
    return FloatToStr(GetAsFloat());
  } catch (const Exception&) {
    return std::string(SNotValidParameter);
  }
}
// The normalized form goes through ZvFloatToIBStr, while GetAsString uses FloatToStr.
std::string TZvFloatParameter::GetAsNormalizedString() const { return ZvFloatToIBStr(GetAsFloat()); }

void TZvFloatParameter::SetAsString(std::string_view value) {
  // Empty text stores 0.0; any other text goes to StrToFloat.
  SetAsFloat(value.empty() ? 0.0 : StrToFloat(value));
}

void TZvFloatParameter::SetAsNormalizedString(std::string_view value) {
  SetAsFloat(ZvIBStrToFloat(value));
}

void TZvFloatParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  // The stored form is a vaExtended tag and then 10 raw bytes; any other tag throws EReadError
  // before the bytes are read.
  if (reader.ReadValue() != vaExtended) throw EReadError(std::string(SInvalidPropertyValue));
  reader.Read(FValue, 10);
}

void TZvFloatParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  // The tag is written before the bytes to match the check in ReadData.
  writer.WriteValue(vaExtended);
  writer.Write(FValue, 10);
}

// ---- date-time kinds -------------------------------------------------------------

namespace {

void DoubleToBytes(double v, std::uint8_t out[8]) {
  // The double's bit pattern is written lowest byte first, so the stored form does not depend on
  // the host's byte order.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

double BytesToDouble(const std::uint8_t in[8]) {
  std::uint64_t bits = 0;
  // Reverses DoubleToBytes: byte 0 is the lowest byte of the bit pattern.
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  double v = 0;
  std::memcpy(&v, &bits, 8);
  return v;
}

void Int64ToBytes(std::int64_t v, std::uint8_t out[8]) {
  // The value is taken as unsigned before each shift, so negative values give their two's
  // complement bytes, lowest first.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

std::int64_t BytesToInt64(const std::uint8_t in[8]) {
  std::uint64_t bits = 0;
  // Reverses Int64ToBytes; the final cast gives back negative values.
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return static_cast<std::int64_t>(bits);
}

} // namespace

void TZvDateTimeParameter::GetData(void* buffer, std::int32_t size) const {
  // Raw form is the 8 little-endian bytes of the double.
  std::uint8_t b[8];
  DoubleToBytes(FValue, b);
  CopyOut(b, 8, buffer, size);
}

void TZvDateTimeParameter::SetData(const void* buffer, std::int32_t size) {
  std::uint8_t b[8];
  // A short buffer zero-fills the high bytes before the double is rebuilt.
  CopyIn(b, 8, buffer, size);
  FValue = BytesToDouble(b);
}

std::string TZvDateTimeParameter::GetAsString() const {
  // 0 means no date and shows as the empty string; a value DateTimeToStr cannot format shows as
  // SNotValidParameter.
  if (FValue == 0) return std::string();
  try {
    return DateTimeToStr(FValue);
  } catch (const Exception&) {
    return std::string(SNotValidParameter);
  }
}

std::string TZvDateTimeParameter::GetAsNormalizedString() const { return ZvFloatToIBStr(FValue); }

void TZvDateTimeParameter::SetAsString(std::string_view value) { FValue = StrToDateTime(value); }

void TZvDateTimeParameter::SetAsNormalizedString(std::string_view value) {
  FValue = ZvIBStrToFloat(value);
}

void TZvDateTimeParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  std::uint8_t b[8];
  // The stored form is the same 8 little-endian bytes as the raw form, with no tag.
  reader.Read(b, 8);
  FValue = BytesToDouble(b);
}

void TZvDateTimeParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  std::uint8_t b[8];
  DoubleToBytes(FValue, b);
  writer.Write(b, 8);
}

// ---- currency --------------------------------------------------------------------

void TZvCurrencyParameter::GetData(void* buffer, std::int32_t size) const {
  std::uint8_t b[8];
  // Raw form is the 8 little-endian bytes of Scaled, not of a double.
  Int64ToBytes(FValue.Scaled, b);
  CopyOut(b, 8, buffer, size);
}

void TZvCurrencyParameter::SetData(const void* buffer, std::int32_t size) {
  std::uint8_t b[8];
  CopyIn(b, 8, buffer, size);
  FValue = Currency::FromScaled(BytesToInt64(b));
}

std::int32_t TZvCurrencyParameter::GetAsInteger() const {
  // Truncates toward zero; a whole part outside the 32-bit range throws EVariantOverflowError.
  const std::int64_t whole = FValue.Scaled / 10000; // toward zero
  if (whole < -2147483648LL || whole > 2147483647LL)
    throw EVariantOverflowError(Format(SVarTypeConvertOverflow, {"Currency", "Integer"}));
  return static_cast<std::int32_t>(whole);
}

std::string TZvCurrencyParameter::GetAsNormalizedString() const {
  // Goes through a double, so the normalized text carries the double's rounding.
  return ZvFloatToIBStr(FValue.ToDouble());
}

void TZvCurrencyParameter::SetAsString(std::string_view value) {
  // Empty text means zero; text that is not a valid currency throws EConvertError.
  if (value.empty()) {
    FValue = Currency();
    return;
  }
  Currency c;
  if (!TryStrToCurr(value, c)) throw EConvertError(Format(SInvalidFloat, {value}));
  FValue = c;
}

void TZvCurrencyParameter::SetAsNormalizedString(std::string_view value) {
  // The text is parsed as a double and then turned into currency.
  FValue = DoubleToCurrency(ZvIBStrToFloat(value));
}

void TZvCurrencyParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  std::uint8_t b[8];
  // Read as 8 little-endian bytes of Scaled, matching WriteData.
  reader.Read(b, 8);
  FValue = Currency::FromScaled(BytesToInt64(b));
}

void TZvCurrencyParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  std::uint8_t b[8];
  Int64ToBytes(FValue.Scaled, b);
  writer.Write(b, 8);
}

// ---- Boolean ---------------------------------------------------------------------

void TZvBooleanParameter::GetData(void* buffer, std::int32_t size) const {
  // FValue is a single byte; any nonzero byte counts as true.
  CopyOut(&FValue, 1, buffer, size);
}

void TZvBooleanParameter::SetData(const void* buffer, std::int32_t size) {
  // The byte is copied as is, so a value other than 0 or 1 is kept until the next read or string
  // set.
  CopyIn(&FValue, 1, buffer, size);
}

std::string TZvBooleanParameter::GetAsString() const { return ZvBoolToStr(FValue != 0); }

void TZvBooleanParameter::SetAsString(std::string_view value) { FValue = ZvStrToBool(value) ? 1 : 0; }

void TZvBooleanParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  // The stored Boolean is always turned into 0 or 1.
  FValue = reader.ReadBoolean() ? 1 : 0;
}

void TZvBooleanParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  writer.WriteBoolean(FValue != 0);
}

// ---- GUID ------------------------------------------------------------------------

void TZvGuidParameter::GetData(void* buffer, std::int32_t size) const {
  std::uint8_t b[16];
  // The GUID is copied in its in-memory layout, so unlike the integer kinds its multi-byte fields
  // keep the host's byte order.
  std::memcpy(b, &FValue, 16);
  CopyOut(b, 16, buffer, size);
}

void TZvGuidParameter::SetData(const void* buffer, std::int32_t size) {
  std::uint8_t b[16];
  CopyIn(b, 16, buffer, size);
  std::memcpy(&FValue, b, 16);
}

// Text form comes from ZvPackGUID and is read back with ZvUnPackGUID.
std::string TZvGuidParameter::GetAsString() const { return ZvPackGUID(FValue); }

void TZvGuidParameter::SetAsString(std::string_view value) { ZvUnPackGUID(value, FValue); }

void TZvGuidParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  std::uint8_t b[16];
  // Stored as the same 16 bytes as the raw form, with no tag or length.
  reader.Read(b, 16);
  std::memcpy(&FValue, b, 16);
}

void TZvGuidParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  std::uint8_t b[16];
  std::memcpy(b, &FValue, 16);
  writer.Write(b, 16);
}

// ---- byte kinds ------------------------------------------------------------------

void TZvRawParameter::GetData(void* buffer, std::int32_t size) const {
  // Copies the bytes held, or fewer if size is smaller.
  CopyOut(FValue.data(), static_cast<std::int32_t>(FValue.size()), buffer, size);
}

void TZvRawParameter::SetDataSize(std::int32_t size) {
  // A negative size counts as 0; emptying also releases the storage.
  FValue.resize(static_cast<std::size_t>(std::max(0, size)));
  if (size <= 0) FValue.shrink_to_fit();
}

std::string TZvRawParameter::GetAsString() const {
  // Each byte becomes one character, unchanged.
  return std::string(FValue.begin(), FValue.end());
}

std::string TZvRawParameter::GetAsHex() const {
  // Two uppercase digits per byte, high half first: the bytes 0A FF give "0AFF".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(FValue.size() * 2);
  for (std::uint8_t b : FValue) {
    r += kDigits[b >> 4];
    r += kDigits[b & 15];
  }
  return r;
}

Variant TZvRawParameter::GetAsVariant() const { return Variant::ByteArray(FValue); }

void TZvRawParameter::SetAsString(std::string_view value) {
  FValue.assign(value.begin(), value.end());
}

void TZvRawParameter::SetAsHex(std::string_view value) {
  // The old value is dropped before parsing, so if the text fails partway the bytes parsed before
  // the failure remain.
  SetDataSize(0);
  // An odd last character is ignored: "0A1" gives the single byte 0A.
  const std::size_t wanted = value.size() / 2;
  std::size_t pos = 0;
  while (FValue.size() < wanted) {
    // Up to 256 bytes a step, stopping before the first pair that is not
    // two hexadecimal digits.
    std::size_t converted = 0;
    std::uint8_t step[256];
    // Stops at the first pair that is not two hexadecimal digits, or after 256 bytes.
    while (converted < 256 && FValue.size() + converted < wanted) {
      const int hi = HexDigit(value[pos + 2 * converted]);
      const int lo = HexDigit(value[pos + 2 * converted + 1]);
      if (hi < 0 || lo < 0) break;
      step[converted++] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    // A step that converts nothing throws ZvError 1302; "0AZZ" keeps 0A from the first step, then
    // the next step finds "ZZ" and throws.
    if (converted == 0) throw ZvError(1302, kLevel);
    FValue.insert(FValue.end(), step, step + converted);
    pos += 2 * converted;
  }
}

void TZvRawParameter::SetAsVariant(const Variant& value) {
  std::int32_t count = 0;
  // Only an array gives a count; any other variant leaves the value empty.
  if (value.IsArray()) count = value.HighBound() + 1; // the lower bound is taken as 0
  if (count < 0) count = 0;
  if (count != 0) {
    // The bytes of the array; a variant array gives its elements as bytes.
    std::vector<std::uint8_t> bytes;
    if (value.IsByteArray()) {
      bytes = value.Bytes();
    } else {
      // Elements of a non-byte array are read from the lower to the upper bound and each converted
      // with AsByte.
      for (std::int32_t i = value.LowBound(); i <= value.HighBound(); ++i)
        bytes.push_back(value.GetElement(i).AsByte());
    }
    // Never read outside the array: a lower bound above 0 leaves fewer
    // elements than the count, and the rest stays zero.
    bytes.resize(static_cast<std::size_t>(count), 0);
    // The size is set before SetData so that the fixed-size byte kind, which copies no more than
    // it already holds, has room for all count bytes.
    SetDataSize(count);
    SetData(bytes.data(), count);
  } else {
    SetDataSize(0);
  }
}

void TZvRawParameter::ReadData(TReader& reader) {
  TZvParameter::ReadData(reader);
  const std::int32_t length = reader.ReadInteger();
  // The length read is checked against the bytes left in the stream before anything is allocated;
  // a negative length or one beyond the end raises a read error.
  const std::int64_t left = reader.Stream().GetSize() - reader.GetPosition();
  if (length < 0 || length > left) RaiseReadError();
  // The old contents are released before the new length is allocated.
  SetDataSize(0);
  FValue.resize(static_cast<std::size_t>(length));
  if (length > 0) reader.Read(FValue.data(), length);
}

void TZvRawParameter::WriteData(TWriter& writer) const {
  TZvParameter::WriteData(writer);
  // Length first, then the bytes, matching ReadData; an empty value writes only the length.
  writer.WriteInteger(static_cast<std::int32_t>(FValue.size()));
  if (!FValue.empty()) writer.Write(FValue.data(), static_cast<std::int32_t>(FValue.size()));
}

void TZvBytesParameter::SetData(const void* buffer, std::int32_t size) {
  // The size never changes here: at most the bytes already held are replaced and the rest keep
  // their old values, so with 4 bytes held and a size of 2, bytes 2 and 3 stay as they were.
  const std::int32_t n = std::min(static_cast<std::int32_t>(FValue.size()), size);
  if (n > 0 && buffer) std::memcpy(FValue.data(), buffer, static_cast<std::size_t>(n));
}

void TZvVarBytesParameter::SetData(const void* buffer, std::int32_t size) {
  // The length follows size, a negative size giving an empty value, and then the bytes are copied;
  // a null buffer leaves only the resize.
  SetDataSize(size);
  if (size > 0 && buffer) std::memcpy(FValue.data(), buffer, static_cast<std::size_t>(size));
}

} // namespace zv
