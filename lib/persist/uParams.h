// Typed parameters: named values of one fixed kind that convert to and from
// the other kinds, copy themselves, nest into trees (every parameter is a
// hierarchical persistent object whose members are its child parameters)
// and travel in object streams.
//
// Classes, data type codes (GetDataType) and persistent class ids:
//   TZvParameter 0/61469, TZvParameters 22/1, TZvStringParameter 1/2,
//   TZvMemoParameter 16/30, TZvFmtMemoParameter 18/31, TZvIntegerParameter
//   3/4, TZvWordParameter 4/66, TZvSmallIntParameter 2/67, TZvFloatParameter
//   6/5, TZvDateTimeParameter 11/7, TZvDateParameter 9/68, TZvTimeParameter
//   10/69, TZvCurrencyParameter 7/6, TZvBooleanParameter 5/3,
//   TZvGuidParameter 21/26, TZvRawParameter 22/27, TZvBytesParameter 12/28,
//   TZvTypedBinaryParameter 19/33, TZvVarBytesParameter 13/29,
//   TZvGraphicParameter 17/32, TZvCursorParameter 20/34.
//
// Stored form (after the class id that TZvWriter::WriteObject writes; value
// encodings of rtl/Filer.h, numbers little-endian):
//   1. Name: a string value;
//   2. ParamType: one raw byte, no tag;
//   3. the member count as an integer value, then each member as an object;
//   4. the value: string kinds a string value; integer kinds an integer
//      value; float tag 5 and its exact 10 extended bytes; date-time kinds 8
//      raw bytes of the double; currency 8 raw bytes of the 64-bit integer;
//      Boolean the false/true tag; GUID 16 raw bytes in memory order; byte
//      kinds the length as an integer value, then the raw bytes (a length
//      below 0 or above what the stream has left is a read error before
//      anything is reserved); TZvParameter and TZvParameters nothing.
//
// Errors (ZvError, level 2): 9 a conversion the kind does not offer; 1300 a
// data type code outside the table (nothing is created or added); 1301
// Assign from an object that is not a parameter (target unchanged); 1302
// hexadecimal text whose next pair is not hexadecimal (the bytes converted
// before stay). Texts that do not convert: 0, the empty value or the
// platform's EConvertError, per kind (see uParams.cpp).
//
// Ownership: members are owned by their parent; New, NewFromDataType and
// GetOrCreateParam return parameters their parent owns; CreateFromDataType,
// CreateParam and Clone return parameters the caller owns. A parameter tree
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persist/uBaseObjects.h"
#include "rtl/Guid.h"
#include "rtl/Variant.h"

namespace zv {

class TZvParameter;
using TZvParameterClass = TZvPersistentClass;

// Data type codes.
enum : std::uint8_t {
  dtUnknown = 0, dtString = 1, dtSmallInt = 2, dtInteger = 3, dtWord = 4, dtBoolean = 5,
  dtFloat = 6, dtCurrency = 7, dtBCD = 8, dtDate = 9, dtTime = 10, dtDateTime = 11, dtBytes = 12,
  dtVarBytes = 13, dtAutoInc = 14, dtBlob = 15, dtMemo = 16, dtGraphic = 17, dtFmtMemo = 18,
  dtTypedBinary = 19, dtCursor = 20, dtGuid = 21, dtParameters = 22,
};

// Directions (ParamType) and their display names.
enum : std::uint8_t { ptUnknown = 0, ptInput = 1, ptOutput = 2, ptInputOutput = 3, ptResult = 4 };
inline constexpr std::string_view ParamTypeNames[5] = {"Unknown", "Input", "Output",
                                                       "Input/Output", "Result"};

// What GetAsString returns when a numeric or date kind cannot make its text.
inline constexpr std::string_view SNotValidParameter = "NotValidParameter";

// Enters the 21 parameter classes into the persistent class registry, in
// the order of their class ids: 1-7, 26-34, 66-69, then 61469 (start-up of
// the persistent data model).
void ZvRegisterParameterClasses();

class TZvParameter : public TZvHierarchicalPersistent {
public:
  using ZvExactClass = TZvParameter; // see ZV_PARAMETER_CLASS
  TZvParameter() = default;
  ~TZvParameter() override = default;

  // ---- identity
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  std::uint8_t ParamType() const { return FParamType; }
  void SetParamType(std::uint8_t paramType) { FParamType = paramType; }
  // The exact class of this object, for Clone and New.
  virtual const TZvParameterClass& ClassType() const;

  // ---- creation and copying
  // A new parameter of class cls (a TZvParameter descendant, else
  // EInvalidCast) with Name and ParamType set; the caller owns it.
  static std::unique_ptr<TZvParameter> CreateParam(const TZvParameterClass& cls,
                                                   std::string_view name, std::uint8_t paramType);
  // A new parameter for a data type code; 1300 for codes outside the table.
  static std::unique_ptr<TZvParameter> CreateFromDataType(std::uint8_t dataType,
                                                          std::string_view name,
                                                          std::uint8_t paramType);
  std::unique_ptr<TZvParameter> Clone() const;
  // Raw-byte copy of the value, clones of the members, ParamType and Name.
  // Null source: ClearData. A source that is not a parameter: 1301.
  void Assign(const TZvPersistent& source) override;
  void Assign(const TZvPersistent* source);

  // ---- stored form
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;

  // ---- raw value
  virtual std::int32_t GetDataSize() const { return 0; }
  virtual std::uint8_t GetDataType() const { return dtUnknown; }
  // Copies at most size bytes of the value into buffer (string kinds: the
  // characters and a terminating zero).
  virtual void GetData(void* buffer, std::int32_t size) const;
  // Takes the value from size bytes at buffer (rules per kind).
  virtual void SetData(const void* buffer, std::int32_t size);

  // ---- conversions (ZvError 9 where the kind offers none)
  virtual bool GetAsBoolean() const;
  virtual Currency GetAsCurrency() const;
  virtual double GetAsDateTime() const;
  virtual double GetAsFloat() const;
  virtual TGUID GetAsGuid() const;
  virtual std::int32_t GetAsInteger() const;
  virtual std::string GetAsString() const;
  virtual Variant GetAsVariant() const;
  virtual std::string GetAsHex() const;
  virtual void SetAsBoolean(bool value);
  virtual void SetAsCurrency(Currency value);
  virtual void SetAsDateTime(double value);
  virtual void SetAsFloat(double value);
  virtual void SetAsGuid(const TGUID& value);
  virtual void SetAsInteger(std::int32_t value);
  virtual void SetAsString(std::string_view value);
  virtual void SetAsVariant(const Variant& value);
  virtual void SetAsHex(std::string_view value);
  virtual std::string GetAsNormalizedString() const;
  virtual void SetAsNormalizedString(std::string_view value);

  // ---- members (direct children only)
  TZvParameter* GetParam(int index) const;
  int GetLocalMemberCount() const { return GetMemberCount(); }
  TZvParameter* New(const TZvParameterClass& cls, std::string_view name, std::uint8_t paramType);
  TZvParameter* NewFromDataType(std::uint8_t dataType, std::string_view name,
                                std::uint8_t paramType);
  TZvParameter* GetOrCreateParam(std::uint8_t dataType, std::string_view name,
                                 std::uint8_t paramType);
  TZvParameter* ParamByName(std::string_view name) const;
  // Matches on the key of a "key=text" name.
  TZvParameter* ParamByNameCap(std::string_view name) const;
  int IndexOf(const TZvParameter* param) const;
  int IndexOfName(std::string_view name) const { return IndexOf(ParamByName(name)); }
  bool ParamExist(std::string_view name) const { return ParamByName(name) != nullptr; }

  bool ParamAsBoolean(std::string_view name, bool def) const;
  // The currency value itself as a float (not scaled by 10000).
  double ParamAsCurrency(std::string_view name, Currency def) const;
  double ParamAsDateTime(std::string_view name, double def) const;
  double ParamAsFloat(std::string_view name, double def) const;
  TGUID ParamAsGUID(std::string_view name, const TGUID& def) const;
  std::int32_t ParamAsInteger(std::string_view name, std::int32_t def) const;
  std::string ParamAsString(std::string_view name, std::string_view def) const;
  Variant ParamAsVariant(std::string_view name, const Variant& def) const;

  // The kind's empty value.
  void ClearData() override {}

protected:
  [[noreturn]] void NotSupported() const;

private:
  std::string FName;
  std::uint8_t FParamType = 0;
};

// Declares the class identity of one parameter class. Every descendant of
// TZvParameter begins with it; without it ZvPersistentClass<T>() does not
// compile (uBaseObjects.h, ZvDeclaresItsClass).
#define ZV_PARAMETER_CLASS(Name)                                                                   \
public:                                                                                            \
  using ZvExactClass = Name;                                                                       \
  const TZvParameterClass& ClassType() const override { return ZvPersistentClass<Name>(); }

class TZvParameters : public TZvParameter {
  ZV_PARAMETER_CLASS(TZvParameters)
public:
  std::uint8_t GetDataType() const override { return dtParameters; }
  // A field kept for the list's users; nothing in the framework reads it.
  std::int32_t Tag = 0;
};

class TZvStringParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvStringParameter)
public:
  std::int32_t GetDataSize() const override { return static_cast<std::int32_t>(FValue.size()); }
  std::uint8_t GetDataType() const override { return dtString; }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void* buffer, std::int32_t size) override;
  bool GetAsBoolean() const override;
  Currency GetAsCurrency() const override;
  double GetAsDateTime() const override;
  double GetAsFloat() const override;
  std::int32_t GetAsInteger() const override;
  std::string GetAsString() const override { return FValue; }
  Variant GetAsVariant() const override { return Variant(FValue); }
  std::string GetAsNormalizedString() const override { return FValue; }
  void SetAsBoolean(bool value) override;
  void SetAsCurrency(Currency value) override;
  void SetAsDateTime(double value) override;
  void SetAsFloat(double value) override;
  void SetAsInteger(std::int32_t value) override;
  void SetAsString(std::string_view value) override { FValue = value; }
  void SetAsVariant(const Variant& value) override { FValue = value.AsString(); }
  void SetAsNormalizedString(std::string_view value) override { FValue = value; }
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override { FValue.clear(); }

private:
  std::string FValue;
};

class TZvMemoParameter : public TZvStringParameter {
  ZV_PARAMETER_CLASS(TZvMemoParameter)
public:
  std::uint8_t GetDataType() const override { return dtMemo; }
};

class TZvFmtMemoParameter : public TZvStringParameter {
  ZV_PARAMETER_CLASS(TZvFmtMemoParameter)
public:
  std::uint8_t GetDataType() const override { return dtFmtMemo; }
};

class TZvIntegerParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvIntegerParameter)
public:
  std::int32_t GetDataSize() const override { return 4; }
  std::uint8_t GetDataType() const override { return dtInteger; }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void* buffer, std::int32_t size) override;
  Currency GetAsCurrency() const override { return Currency::FromInteger(FValue); }
  double GetAsFloat() const override { return FValue; }
  std::int32_t GetAsInteger() const override { return FValue; }
  std::string GetAsString() const override { return std::to_string(FValue); }
  Variant GetAsVariant() const override { return Variant(FValue); }
  std::string GetAsNormalizedString() const override { return std::to_string(FValue); }
  void SetAsCurrency(Currency value) override;
  void SetAsFloat(double value) override;
  void SetAsInteger(std::int32_t value) override { FValue = value; }
  void SetAsString(std::string_view value) override;
  void SetAsVariant(const Variant& value) override { FValue = value.AsInteger(); }
  void SetAsNormalizedString(std::string_view value) override { SetAsString(value); }
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override { FValue = 0; }

private:
  std::int32_t FValue = 0;
};

class TZvWordParameter : public TZvIntegerParameter {
  ZV_PARAMETER_CLASS(TZvWordParameter)
public:
  std::uint8_t GetDataType() const override { return dtWord; }
};

class TZvSmallIntParameter : public TZvIntegerParameter {
  ZV_PARAMETER_CLASS(TZvSmallIntParameter)
public:
  std::uint8_t GetDataType() const override { return dtSmallInt; }
};

// Holds the exact 10 bytes of an 80-bit extended float; arithmetic goes
// through double.
class TZvFloatParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvFloatParameter)
public:
  std::int32_t GetDataSize() const override { return 10; }
  std::uint8_t GetDataType() const override { return dtFloat; }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void* buffer, std::int32_t size) override;
  Currency GetAsCurrency() const override;
  double GetAsDateTime() const override { return GetAsFloat(); }
  double GetAsFloat() const override;
  std::int32_t GetAsInteger() const override;
  std::string GetAsString() const override;
  Variant GetAsVariant() const override { return Variant(GetAsFloat()); }
  std::string GetAsNormalizedString() const override;
  void SetAsCurrency(Currency value) override { SetAsFloat(value.ToDouble()); }
  void SetAsDateTime(double value) override { SetAsFloat(value); }
  void SetAsFloat(double value) override;
  void SetAsInteger(std::int32_t value) override { SetAsFloat(value); }
  void SetAsString(std::string_view value) override;
  void SetAsVariant(const Variant& value) override { SetAsFloat(value.AsDouble()); }
  void SetAsNormalizedString(std::string_view value) override;
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  const std::uint8_t* ExtendedBytes() const { return FValue; }
  void ClearData() override;

private:
  std::uint8_t FValue[10] = {};
};

class TZvDateTimeParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvDateTimeParameter)
public:
  std::int32_t GetDataSize() const override { return 8; }
  std::uint8_t GetDataType() const override { return dtDateTime; }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void* buffer, std::int32_t size) override;
  double GetAsDateTime() const override { return FValue; }
  double GetAsFloat() const override { return FValue; }
  std::string GetAsString() const override;
  Variant GetAsVariant() const override { return Variant::FromDate(FValue); }
  std::string GetAsNormalizedString() const override;
  void SetAsDateTime(double value) override { FValue = value; }
  void SetAsFloat(double value) override { FValue = value; }
  void SetAsString(std::string_view value) override;
  void SetAsVariant(const Variant& value) override { FValue = value.AsDate(); }
  void SetAsNormalizedString(std::string_view value) override;
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override { FValue = 0; }

private:
  double FValue = 0;
};

class TZvDateParameter : public TZvDateTimeParameter {
  ZV_PARAMETER_CLASS(TZvDateParameter)
public:
  std::uint8_t GetDataType() const override { return dtDate; }
};

class TZvTimeParameter : public TZvDateTimeParameter {
  ZV_PARAMETER_CLASS(TZvTimeParameter)
public:
  std::uint8_t GetDataType() const override { return dtTime; }
};

class TZvCurrencyParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvCurrencyParameter)
public:
  std::int32_t GetDataSize() const override { return 8; }
  std::uint8_t GetDataType() const override { return dtCurrency; }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void* buffer, std::int32_t size) override;
  Currency GetAsCurrency() const override { return FValue; }
  double GetAsFloat() const override { return FValue.ToDouble(); }
  std::int32_t GetAsInteger() const override;
  std::string GetAsString() const override { return CurrToStr(FValue); }
  Variant GetAsVariant() const override { return Variant(FValue); }
  std::string GetAsNormalizedString() const override;
  void SetAsCurrency(Currency value) override { FValue = value; }
  void SetAsFloat(double value) override { FValue = DoubleToCurrency(value); }
  void SetAsInteger(std::int32_t value) override { FValue = Currency::FromInteger(value); }
  void SetAsString(std::string_view value) override;
  void SetAsVariant(const Variant& value) override { FValue = value.AsCurrency(); }
  void SetAsNormalizedString(std::string_view value) override;
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override { FValue = Currency(); }

private:
  Currency FValue;
};

class TZvBooleanParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvBooleanParameter)
public:
  std::int32_t GetDataSize() const override { return 1; }
  std::uint8_t GetDataType() const override { return dtBoolean; }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void* buffer, std::int32_t size) override;
  bool GetAsBoolean() const override { return FValue != 0; }
  std::string GetAsString() const override;
  Variant GetAsVariant() const override { return Variant(FValue != 0); }
  std::string GetAsNormalizedString() const override { return GetAsString(); }
  void SetAsBoolean(bool value) override { FValue = value ? 1 : 0; }
  void SetAsString(std::string_view value) override;
  void SetAsVariant(const Variant& value) override { SetAsBoolean(value.AsBoolean()); }
  void SetAsNormalizedString(std::string_view value) override { SetAsString(value); }
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override { FValue = 0; }

private:
  std::uint8_t FValue = 0;
};

class TZvGuidParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvGuidParameter)
public:
  std::int32_t GetDataSize() const override { return 16; }
  std::uint8_t GetDataType() const override { return dtGuid; }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void* buffer, std::int32_t size) override;
  TGUID GetAsGuid() const override { return FValue; }
  std::string GetAsString() const override;
  Variant GetAsVariant() const override { return Variant(GetAsString()); }
  std::string GetAsNormalizedString() const override { return GetAsString(); }
  void SetAsGuid(const TGUID& value) override { FValue = value; }
  void SetAsString(std::string_view value) override;
  void SetAsVariant(const Variant& value) override { SetAsString(value.AsString()); }
  void SetAsNormalizedString(std::string_view value) override { SetAsString(value); }
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  void ClearData() override { FValue = GUID_NULL; }

private:
  TGUID FValue = GUID_NULL;
};

// A byte block. The plain class takes no bytes through SetData; its
// descendants say how they do.
class TZvRawParameter : public TZvParameters {
  ZV_PARAMETER_CLASS(TZvRawParameter)
public:
  std::int32_t GetDataSize() const override { return static_cast<std::int32_t>(FValue.size()); }
  void GetData(void* buffer, std::int32_t size) const override;
  void SetData(const void*, std::int32_t) override {}
  // Resizes the block, keeping the bytes that fit; new bytes are zero.
  // A negative size is taken as 0.
  virtual void SetDataSize(std::int32_t size);
  std::string GetAsString() const override;
  std::string GetAsHex() const override;
  Variant GetAsVariant() const override;
  std::string GetAsNormalizedString() const override { return GetAsHex(); }
  void SetAsString(std::string_view value) override;
  void SetAsHex(std::string_view value) override;
  void SetAsVariant(const Variant& value) override;
  void SetAsNormalizedString(std::string_view value) override { SetAsHex(value); }
  void ReadData(TReader& reader) override;
  void WriteData(TWriter& writer) const override;
  const std::vector<std::uint8_t>& Bytes() const { return FValue; }
  void ClearData() override { SetDataSize(0); }

protected:
  std::vector<std::uint8_t> FValue;
};

class TZvBytesParameter : public TZvRawParameter {
  ZV_PARAMETER_CLASS(TZvBytesParameter)
public:
  std::uint8_t GetDataType() const override { return dtBytes; }
  // Copies min(length, size) bytes; the length stays.
  void SetData(const void* buffer, std::int32_t size) override;
};

class TZvTypedBinaryParameter : public TZvBytesParameter {
  ZV_PARAMETER_CLASS(TZvTypedBinaryParameter)
public:
  std::uint8_t GetDataType() const override { return dtTypedBinary; }
};

class TZvVarBytesParameter : public TZvRawParameter {
  ZV_PARAMETER_CLASS(TZvVarBytesParameter)
public:
  std::uint8_t GetDataType() const override { return dtVarBytes; }
  // Length := size, then the bytes.
  void SetData(const void* buffer, std::int32_t size) override;
};

class TZvGraphicParameter : public TZvVarBytesParameter {
  ZV_PARAMETER_CLASS(TZvGraphicParameter)
public:
  std::uint8_t GetDataType() const override { return dtGraphic; }
};

class TZvCursorParameter : public TZvVarBytesParameter {
  ZV_PARAMETER_CLASS(TZvCursorParameter)
public:
  std::uint8_t GetDataType() const override { return dtCursor; }
};

} // namespace zv
