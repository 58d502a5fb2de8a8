// TTypedValue: one element of a typed-value argument list, the framework's
// way of passing values of mixed kinds (a bucket's value, the arguments of
// an object-stream call).
//
// The kind codes are part of the framework's contracts:
//   0 vtInteger     32-bit signed integer        (Int)
//   1 vtBoolean     Boolean                      (Int: 0 or 1)
//   2 vtChar        8-bit character              (Int: 0-255)
//   3 vtExtended    80-bit extended float        (Extended: its 10 bytes)
//   4 vtString      short string, 0-255 bytes    (Text)
//   5 vtPointer     untyped pointer              (Ptr)
//   6 vtPChar       zero-terminated 8-bit text   (PChar)
//   7 vtObject      object reference             (Object)
//   8 vtClass       class reference              (Class)
//   9 vtWideChar    16-bit character             (Int: 0-65535)
//  10 vtPWideChar   zero-terminated 16-bit text  (PWideChar)
//  11 vtAnsiString  8-bit string                 (Text)
//  12 vtCurrency    64-bit integer, value x 10000 (Int)
//  13 vtVariant     variant                      (Var)
//  14 vtInterface   interface reference          (Intf)
//  15 vtWideString  wide string                  (WideText)
//  16 vtInt64       pointer to a 64-bit integer  (PInt64)
//
// A TTypedValue does not own what it points to: Text and WideText view the
// caller's characters, and every pointer kind refers to the caller's data,
// which must outlive the argument list. Whoever keeps a value beyond the call
// (a bucket) copies what its rules say it copies. Pointers have the build's
// width.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

namespace zv {

class TObject;
class Variant;
struct IInterface;

enum TTypedKind : std::uint8_t {
  vtInteger = 0, vtBoolean = 1, vtChar = 2, vtExtended = 3, vtString = 4,
  vtPointer = 5, vtPChar = 6, vtObject = 7, vtClass = 8, vtWideChar = 9,
  vtPWideChar = 10, vtAnsiString = 11, vtCurrency = 12, vtVariant = 13,
  vtInterface = 14, vtWideString = 15, vtInt64 = 16,
};

struct TTypedValue {
  TTypedKind Kind = vtInteger;
  std::int64_t Int = 0;
  std::uint8_t Extended[10] = {};
  std::string_view Text;
  std::wstring_view WideText;
  union {
    void* Ptr;
    const char* PChar;
    TObject* Object;
    const std::type_info* Class;
    const wchar_t* PWideChar;
    const Variant* Var;
    IInterface* Intf;
    std::int64_t* PInt64;
  };

  TTypedValue() : Ptr(nullptr) {}

  static TTypedValue Integer(std::int32_t v);
  static TTypedValue Boolean(bool v);
  static TTypedValue Char(char v);
  // The float as its 10-byte extended form (exact for every double).
  static TTypedValue Float(double v);
  static TTypedValue ExtendedBytes(const std::uint8_t bytes[10]);
  // A short string holds at most 255 bytes: longer texts keep their first 255.
  static TTypedValue ShortString(std::string_view s);
  static TTypedValue Pointer(void* p);
  static TTypedValue PCharText(const char* p);
  static TTypedValue ObjectRef(TObject* obj);
  static TTypedValue ClassRef(const std::type_info& cls);
  static TTypedValue WideChar(wchar_t c);
  static TTypedValue PWideCharText(const wchar_t* p);
  static TTypedValue AnsiString(std::string_view s);
  // The currency value times 10000 (7 is 70000).
  static TTypedValue Currency(std::int64_t scaled);
  static TTypedValue VariantRef(const Variant& v);
  static TTypedValue InterfaceRef(IInterface* intf);
  static TTypedValue WideString(std::wstring_view s);
  static TTypedValue Int64Ref(std::int64_t* p);
};

// A typed-value argument list.
using TTypedValues = std::span<const TTypedValue>;

} // namespace zv
