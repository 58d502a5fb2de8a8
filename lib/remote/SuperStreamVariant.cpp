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
// record per element; arrays of the other scalar kinds the element's payload
// per element, read into an array of variants of that kind (the Variant has
// no other typed arrays).
#include <new>
#include <string>
#include <vector>

#include "remote/SuperStream.h"
#include "rtl/Filer.h"
#include "rtl/Variant.h"

namespace zv {

namespace {

[[noreturn]] void RaiseKind(std::int32_t fullType, bool reading) {
  if (!reading) throw TObjStreamException("This kind of variant not supported yet.");
  throw TObjStreamException("This kind of variant not supported yet. " + std::to_string(fullType));
}

// The fewest bytes one array element of this kind takes in the stream; 0
// for kinds that cannot be array elements here (empty and null elements take
// no bytes at all, so their count could not be checked against the input).
std::int64_t MinElementBytes(int type) {
  switch (type) {
  case varByte: case varBoolean: return 1;
  case varSmallint: case varInteger: case varError: case varVariant:
  case varDate: case varOleStr: case varString: return 4;
  case varCurrency: return 8;
  case varSingle: case varDouble: return 10;
  default: return 0;
  }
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
    TExtended ext;
    TransferItem(TypedOf(vtExtended), &ext, tdRead);
    return Variant(ExtendedToDouble(ext.Bytes)).AsType(static_cast<TVarType>(type));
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
  try {
    if (fullType & varArray) ReadVariantArray(v, fullType);
    else v = ReadVariantPayload(fullType & varTypeMask, fullType);
  } catch (const std::bad_alloc&) {
    throw TObjStreamException(std::string(SStreamOutOfMemory));
  }
}

void TObjStream::ReadVariantArray(Variant& v, std::int32_t fullType) {
  const TDepthGuard depth(FDepth);
  const int type = fullType & varTypeMask;
  const std::int64_t minBytes = MinElementBytes(type);
  if (minBytes == 0) RaiseKind(fullType, /*reading=*/true);
  std::int32_t low = 0, high = 0, version = 1;
  TransferItems({TypedOf(vtInteger), TypedOf(vtInteger)}, {&low, &high}, tdRead, version);
  // A count that the bytes left cannot hold is refused before anything is
  // made; the elements are then added as they arrive, so that what is held
  // stays in proportion to what was read also when the data lies.
  const std::int64_t count = static_cast<std::int64_t>(high) - low + 1;
  const std::int64_t left = GetSize() - GetPosition();
  if (count < 0 || count * minBytes > left)
    throw TObjStreamException(std::string(SFixedReadFailed));
  if (type == varByte) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    ReadFixed(bytes.data(), static_cast<std::int32_t>(count));
    v = Variant::ByteArray(std::move(bytes), low);
    return;
  }
  std::vector<Variant> items;
  for (std::int64_t k = 0; k < count; ++k) {
    if (type == varVariant) ReadVariant(items.emplace_back());
    else items.push_back(ReadVariantPayload(type, fullType));
  }
  v = Variant::VariantArray(std::move(items), low);
}

} // namespace zv
