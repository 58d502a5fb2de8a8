// The object stream: typed values, counted arrays, raw blocks, variants and
// whole objects of registered classes moved between program variables and a
// byte stream, in either direction through the same call.
//
// Byte format: little-endian, no header, no alignment or padding. Every
// transfer appends exactly its own bytes and the reader must make the same
// calls in the same order; nothing in the stream says what comes next except
// the type code of a variant record and the class name of an object record.
//   integer, length, count, version   4 bytes, signed
//   Boolean, 8-bit character          1 byte
//   wide character                    2 bytes
//   extended float                    10 bytes (80-bit form, moved as they
//                                     are: TExtended on both sides)
//   currency                          8 bytes, the value times 10000
//   short string                      length byte, then the characters
//   long string, zero-terminated      4-byte length, then the characters
//   object record                     [4-byte list position with
//                                     ooObjectList] class name as short
//                                     string, then per registered class level
//                                     from the exact class up: 4-byte version
//                                     and the level's own data
//
// Every length read from the stream is checked against the bytes left before
// anything is allocated; a reader holds no more memory than a small constant
// times the bytes it has consumed (arrays grow as their elements arrive).
// Variant records and object records nest at most kMaxStreamDepth deep.
// Reading fails only with the framework's exceptions: running out of memory
// is reported as TObjStreamException SStreamOutOfMemory. After any error the
// stream position is undefined.
// Not thread-safe: one thread at a time per stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Object.h"
#include "rtl/Streams.h"
#include "rtl/TypedValue.h"

namespace zv {

class Variant;
class TObjStream;

ZV_DECLARE_EXCEPTION(TObjStreamException, Exception)
// A broken precondition of a caller (lists of different lengths).
ZV_DECLARE_EXCEPTION(EAssertionFailed, Exception)

// A stream that forwards everything to the stream it wraps, and releases it
// on destruction when it owns it.
class TStreamAdapter : public TStream {
public:
  // REQUIRES: stream != nullptr. With ownsStream the adapter deletes it.
  TStreamAdapter(TStream* stream, bool ownsStream);
  ~TStreamAdapter() override;
  TStreamAdapter(const TStreamAdapter&) = delete;
  TStreamAdapter& operator=(const TStreamAdapter&) = delete;

  void SetSize(std::int64_t newSize) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override;

  TStream* WrappedStream() const { return FWrappedStream; }
  bool OwnsStream() const { return FOwnsStream; }

private:
  TStream* FWrappedStream;
  bool FOwnsStream;
};

// ---- typed value items ------------------------------------------------------

// Override codes (TransferItemsEx, TransferArraysEx).
enum : std::int32_t {
  ocOwnCode = -1,   // use the item's own code
  ocRaw4 = -2,      // four raw bytes at the address
  ocRaw8 = -3,      // eight raw bytes at the address
};

// An extended float in its 10-byte form (64-bit significand, then sign and
// exponent), the form items of code 3 are read into and written from.
// DoubleToExtended / ExtendedToDouble (rtl/Filer.h) convert it.
struct TExtended {
  std::uint8_t Bytes[10] = {};
};
static_assert(sizeof(TExtended) == 10);

// A short string: Data[0] is the length, Data[1..length] the characters.
struct TShortString {
  std::uint8_t Data[256] = {};

  TShortString() = default;
  // Longer texts are cut to 255 characters.
  explicit TShortString(std::string_view s);
  std::string Str() const { return std::string(reinterpret_cast<const char*>(Data + 1), Data[0]); }
};
static_assert(sizeof(TShortString) == 256);

// The items are the framework's typed values (rtl/TypedValue.h); for
// writing, the value comes from the item. TypedOf(code) makes an item whose
// value is not used (reading, raw overrides, codes outside the table).
inline TTypedValue TypedOf(std::int32_t code) {
  TTypedValue v;
  v.Kind = static_cast<TTypedKind>(code);
  return v;
}

// What the address of an item or array element points to (arrays: the
// first of count such slots; written from when an array is written):
//   0 std::int32_t   1 bool   2 char   3 TExtended   4 TShortString
//   6 char* (receives a new[] buffer the caller deletes with delete[])
//   7 TObject* (receives a new object the caller owns; without ooObjectList)
//   9 char16_t   11 std::string   12 std::int64_t   -2 4 bytes   -3 8 bytes
// Code 13 reads into the Variant the item refers to (VariantRef); an item
// without one (TypedOf(vtVariant)) reads into the Variant at the address,
// and with neither the transfer raises SNoVariant. An item of code 3 writes
// its own exact 10 bytes.
using TItemList = std::vector<TTypedValue>;
using TAddressList = std::vector<void*>;
using TCodeList = std::vector<std::int32_t>;

// Direction byte: 1 writes, any other value reads.
using TTransferDirection = std::uint8_t;
inline constexpr TTransferDirection tdRead = 0;
inline constexpr TTransferDirection tdWrite = 1;

// ---- stream class registrations ---------------------------------------------

// Reads or writes the fields that one class level adds. Clearing Continue
// stops the walk to the ancestors.
using TTransferCallback = std::function<void(TObject* obj, TObjStream& stream,
                                             TTransferDirection direction,
                                             std::int32_t version, bool& Continue)>;

// A class reference: the identity of a class (its C++ type), its exact name,
// its parent and a factory that makes an instance with all fields zero.
// Made once per class by StreamClassOf<T, Parent>(name) and never released.
struct TStreamClass {
  std::type_index Type;
  std::string Name;
  const TStreamClass* Parent; // nullptr for the root
  TObject* (*NewInstance)();
};

// The class reference of T, whose parent is Parent (TObject for a root class;
// TObject's own reference has no parent). A class first met as a parent has
// no name yet; the call that names it gives it its name, in whatever order
// the classes are made. Naming a class again with another name raises
// EStreamClassName, and so does writing or reading an object of a class
// that has no name.
const TStreamClass* StreamClassFor(std::type_index type);
const TStreamClass* MakeStreamClass(std::type_index type, std::string_view name,
                                    const TStreamClass* parent, TObject* (*factory)());

template <class T, class Parent = TObject>
const TStreamClass* StreamClassOf(std::string_view name) {
  static_assert(std::is_base_of_v<Parent, T> && std::is_base_of_v<TObject, T>);
  if constexpr (std::is_same_v<T, TObject>) {
    return MakeStreamClass(typeid(TObject), "TObject", nullptr, [] { return new TObject(); });
  } else {
    return MakeStreamClass(typeid(T), name, StreamClassOf<Parent>(""),
                           []() -> TObject* { return new T{}; });
  }
}

// Registers one class level: the version written before that level's data and
// the callback that transfers it (may be empty). A second registration of the
// same class replaces the first. The list is process-wide; it is filled before
// streams are used and emptied by UnregisterAllStreamClasses at shut-down.
void RegisterStreamClass(const TStreamClass* cls, std::int32_t version,
                         TTransferCallback callback);
void UnregisterAllStreamClasses();

// Nesting of variant records and object records beyond this depth is damaged
// or hostile data: the reader raises TObjStreamException SStreamTooDeep
// instead of running the stack out.
inline constexpr int kMaxStreamDepth = 1000;

ZV_DECLARE_EXCEPTION(EStreamClassName, Exception)

// ---- the object stream ------------------------------------------------------

using TObjStreamOptions = std::uint8_t;
inline constexpr TObjStreamOptions ooObjectList = 0x01;

using TObjectCreatedEvent =
    std::function<void(TObject* obj, TObjStream& stream, std::int32_t version)>;

class TObjStream : public TStreamAdapter {
public:
  TObjStream(TStream* stream, bool ownsStream, TObjStreamOptions options);
  ~TObjStream() override;

  bool HeaderDone() const { return FHeaderDone; }
  TObjStreamOptions Options() const { return FOptions; }
  // The numbered objects (not owned); nullptr without ooObjectList.
  const std::vector<TObject*>* ObjectList() const { return FObjectList.get(); }
  TObjectCreatedEvent OnObjectCreated;

  virtual void InternalTransferItems(const TItemList& items, const TAddressList& addresses,
                                     TTransferDirection direction);
  // Version is accepted and not used.
  virtual void TransferItems(const TItemList& items, const TAddressList& addresses,
                             TTransferDirection direction, std::int32_t& version);
  // Overrides may be shorter than items; -1 keeps the item's own code.
  virtual void TransferItemsEx(const TItemList& items, const TAddressList& addresses,
                               const TCodeList& overrides, TTransferDirection direction,
                               std::int32_t& version);
  // REQUIRES: addresses and counts at least as long as items.
  virtual void TransferArrays(const TItemList& items, const TAddressList& addresses,
                              const TCodeList& counts, TTransferDirection direction);
  virtual void TransferArraysEx(const TItemList& items, const TAddressList& addresses,
                                const TCodeList& overrides, const TCodeList& counts,
                                TTransferDirection direction);
  // REQUIRES: sizes at least as long as addresses.
  virtual void TransferBlocks(const TAddressList& addresses, const TCodeList& sizes,
                              TTransferDirection direction);
  virtual void WriteObject(TObject* obj);
  // The object belongs to the caller; with ooObjectList a back-reference
  // returns an object returned before.
  virtual TObject* ReadObject();
  virtual void WriteObjectWith(TObject* obj, const TTransferCallback& callback,
                               std::int32_t version);
  virtual void ReadObjectWith(TObject* obj, const TTransferCallback& callback,
                              std::int32_t& version);
  virtual void FlushObjectList();
  virtual void DoHeaderTransfer();

  void TransferItem(const TTypedValue& item, void* address, TTransferDirection direction);
  void TransferItemEx(const TTypedValue& item, void* address, std::int32_t code,
                      TTransferDirection direction);
  void WriteVariant(const Variant& v);
  void ReadVariant(Variant& v);
  // Reads exactly Count bytes or raises the fixed-read error.
  void ReadFixed(void* buffer, std::int32_t count);

private:
  std::int32_t ReadInt();
  void WriteInt(std::int32_t v);
  // Reads a 4-byte length and checks that Unit * length bytes are left.
  std::int32_t ReadLength(std::int64_t unit);
  void CheckLeft(std::int64_t bytes);
  void WriteLevels(TObject* obj, const TStreamClass* from);
  void ReadLevels(TObject* obj, const TStreamClass* from, std::int32_t* version, bool Continue);
  void WriteVariantPayload(const Variant& v, int type);
  Variant ReadVariantPayload(int type, std::int32_t fullType);
  void ReadVariantArray(Variant& v, std::int32_t fullType);
  TObject* ReadObjectRecord();
  // One more level of nesting for the life of the guard; past
  // kMaxStreamDepth the constructor raises SStreamTooDeep.
  class TDepthGuard {
  public:
    explicit TDepthGuard(int& depth);
    ~TDepthGuard() { --FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

  private:
    int& FDepth;
  };

  bool FHeaderDone = false;
  int FDepth = 0;
  TObjStreamOptions FOptions;
  std::unique_ptr<std::vector<TObject*>> FObjectList;
};

// The texts of the errors above.
inline constexpr std::string_view SFixedReadFailed =
    "Fixed read failed -- incorrect number of bytes read.";
inline constexpr std::string_view SObjectCountDiffers = "object count differs from expected.";
inline constexpr std::string_view SWriteUnregistered = "Trying to write unregistered class (%s).";
inline constexpr std::string_view SReadUnregistered = "Cannot read - unregistered class (%s).";
inline constexpr std::string_view SStreamTooDeep = "Object stream nested too deeply";
inline constexpr std::string_view SStreamOutOfMemory = "Out of memory while reading the object stream";
inline constexpr std::string_view SNoVariant = "No variant given for a variant item";
inline constexpr std::string_view SStreamClassRenamed = "Stream class %s registered again as %s";
inline constexpr std::string_view SStreamClassUnnamed = "Stream class without a name (%s)";

} // namespace zv
