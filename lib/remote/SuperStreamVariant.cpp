// The object stream's variant records: the 4-byte full type code, then for a
// one-dimensional array its bounds and elements, else the scalar payload.
//   empty, null                  nothing
//   small int, int, error, byte  4-byte integer
//   single, double               10-byte extended float
//   currency                     8 bytes, the value times 10000
//   date, OLE string, string     4-byte length and the value's text (a date
//                                as its text in the process's format settings)
//   Boolean                      1 byte
// Byte arrays carry their elements as one block; variant arrays a complete
// record per element.
#include <string>

#include "remote/SuperStream.h"
#include "rtl/Filer.h"
#include "rtl/Variant.h"

namespace zv {

namespace {

[[noreturn]] void RaiseKind(std::int32_t fullType, bool reading) {
  if (!reading) throw TObjStreamException("This kind of variant not supported yet.");
  throw TObjStreamException("This kind of variant not supported yet. " + std::to_string(fullType));
}

bool IsScalarKind(int type) {
  switch (type) {
  case varEmpty: case varNull: case varSmallint: case varInteger: case varError: case varByte:
  case varSingle: case varDouble: case varCurrency: case varDate: case varOleStr:
  case varString: case varBoolean:
    return true;
  default:
    return false;
  }
}

} // namespace

void TObjStream::WriteVariantPayload(const Variant& v, int type) {
  switch (type) {
  case varEmpty:
  case varNull:
    break;
  case varSmallint:
  case varInteger:
  case varByte:
    TransferItem(TTypedValue::Integer(v.AsInteger()), nullptr, tdWrite);
    break;
  case varError:
    TransferItem(TTypedValue::Integer(v.AsError()), nullptr, tdWrite);
    break;
  case varSingle:
  case varDouble: {
    const double d = v.AsDouble();
    TransferItem(TTypedValue::Float(d), nullptr, tdWrite);
    break;
  }
  case varCurrency: {
    const std::int64_t c = v.AsCurrency().Scaled;
    TransferItem(TTypedValue::Currency(c), nullptr, tdWrite);
    break;
  }
  case varDate:
  case varOleStr:
  case varString: {
    const std::string text = v.AsString();
    TransferItem(TTypedValue::AnsiString(text), nullptr, tdWrite);
    break;
  }
  case varBoolean:
    TransferItem(TTypedValue::Boolean(v.AsBoolean()), nullptr, tdWrite);
    break;
  default:
    RaiseKind(type, /*reading=*/false);
  }
}

Variant TObjStream::ReadVariantPayload(int type, std::int32_t fullType) {
  switch (type) {
  case varEmpty:
    return Variant();
  case varNull:
    return Variant::Null();
  case varSmallint:
  case varInteger:
  case varByte:
  case varError: {
    std::int32_t i = 0;
    TransferItem(TypedOf(vtInteger), &i, tdRead);
    if (type == varError) return Variant::FromError(i);
    return Variant(i).AsType(static_cast<TVarType>(type));
  }
  case varSingle:
  case varDouble: {
    double d = 0;
    TransferItem(TypedOf(vtExtended), &d, tdRead);
    return Variant(d).AsType(static_cast<TVarType>(type));
  }
  case varCurrency: {
    std::int64_t c = 0;
    TransferItem(TypedOf(vtCurrency), &c, tdRead);
    return Variant(Currency::FromScaled(c));
  }
  case varDate:
  case varOleStr:
  case varString: {
    std::string text;
    TransferItem(TypedOf(vtAnsiString), &text, tdRead);
    if (type == varString) return Variant(std::move(text));
    return Variant(std::move(text)).AsType(static_cast<TVarType>(type));
  }
  case varBoolean: {
    bool b = false;
    TransferItem(TypedOf(vtBoolean), &b, tdRead);
    return Variant(b);
  }
  default:
    RaiseKind(fullType, /*reading=*/true);
  }
}

void TObjStream::WriteVariant(const Variant& v) {
  const std::int32_t fullType = v.VarType();
  const int type = fullType & varTypeMask;
  // Refuse before anything is written, so that a failed record leaves no
  // stray type code behind.
  if (!(fullType & varArray) && !IsScalarKind(type)) RaiseKind(fullType, false);
  std::int32_t version = 1;
  TransferItems({TTypedValue::Integer(fullType)}, {nullptr}, tdWrite, version);
  if (!(fullType & varArray)) {
    WriteVariantPayload(v, type);
    return;
  }
  const std::int32_t low = v.LowBound(), high = v.HighBound();
  TransferItems({TTypedValue::Integer(low), TTypedValue::Integer(high)}, {nullptr, nullptr}, tdWrite, version);
  if (type == varByte) {
    const auto& bytes = v.Bytes();
    TransferBlocks({const_cast<std::uint8_t*>(bytes.data())},
                   {static_cast<std::int32_t>(bytes.size())}, tdWrite);
    return;
  }
  for (const Variant& item : v.Items()) {
    if (type == varVariant) WriteVariant(item);
    else WriteVariantPayload(item, type);
  }
}

void TObjStream::ReadVariant(Variant& v) {
  std::int32_t fullType = 0, version = 1;
  TransferItems({TypedOf(vtInteger)}, {&fullType}, tdRead, version);
  const int type = fullType & varTypeMask;
  if (!(fullType & varArray)) {
    v = ReadVariantPayload(type, fullType);
    return;
  }
  // Only arrays of bytes and of variants exist in this system.
  if (type != varByte && type != varVariant) RaiseKind(fullType, /*reading=*/true);
  std::int32_t low = 0, high = 0;
  TransferItems({TypedOf(vtInteger), TypedOf(vtInteger)}, {&low, &high}, tdRead,
                version);
  // Every element takes at least one byte (a variant element four): a count
  // that the bytes left cannot hold is refused before the array is made.
  const std::int64_t count = static_cast<std::int64_t>(high) - low + 1;
  const std::int64_t left = GetSize() - GetPosition();
  if (count < 0 || count * (type == varByte ? 1 : 4) > left)
    throw TObjStreamException(std::string(SFixedReadFailed));
  Variant result;
  if (type == varByte) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    ReadFixed(bytes.data(), static_cast<std::int32_t>(count));
    result = Variant::ByteArray(std::move(bytes), low);
  } else {
    std::vector<Variant> items(static_cast<std::size_t>(count));
    for (Variant& item : items) ReadVariant(item);
    result = Variant::VariantArray(std::move(items), low);
  }
  v = std::move(result);
}

} // namespace zv
