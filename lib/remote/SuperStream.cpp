// The object stream: the stream adapter, items, arrays, blocks, object
// records and the stream class registrations. Variant records are in
// SuperStreamVariant.cpp.
#include "remote/SuperStream.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "rtl/Filer.h"
#include "rtl/Format.h"

namespace zv {

// ---- the adapter ------------------------------------------------------------

TStreamAdapter::TStreamAdapter(TStream* stream, bool ownsStream)
    : FWrappedStream(stream), FOwnsStream(ownsStream) {}

TStreamAdapter::~TStreamAdapter() {
  // Deletes the wrapped stream only when it was handed over with ownsStream.
  if (FOwnsStream) delete FWrappedStream;
}

void TStreamAdapter::SetSize(std::int64_t newSize) { FWrappedStream->SetSize(newSize); }
// Every call forwards unchanged, so position and size are the wrapped stream's own.
std::int32_t TStreamAdapter::Read(void* buffer, std::int32_t count) {
  return FWrappedStream->Read(buffer, count);
}
std::int32_t TStreamAdapter::Write(const void* buffer, std::int32_t count) {
  return FWrappedStream->Write(buffer, count);
}
std::int64_t TStreamAdapter::Seek(std::int64_t offset, TSeekOrigin origin) {
  return FWrappedStream->Seek(offset, origin);
}
std::int64_t TStreamAdapter::GetSize() { return FWrappedStream->GetSize(); }

TShortString::TShortString(std::string_view s) {
  // Longer text is cut: a 300-character text stores length 255 and its first 255 characters; no
  // terminator is written, the length byte alone bounds it.
  const std::size_t n = s.size() < 255 ? s.size() : 255;
  Data[0] = static_cast<std::uint8_t>(n);
  std::memcpy(Data + 1, s.data(), n);
}

// ---- class references and registrations -------------------------------------

namespace {

// Class references keyed by C++ type, each held by unique_ptr and never erased in this code, so
// the pointers handed out stay valid while the process runs.
struct TClassTables {
  std::mutex Lock; // class references may be made from several threads
  std::map<std::type_index, std::unique_ptr<TStreamClass>> Classes;
};

TClassTables& Tables() {
  // Built on first use, so classes may be made from other static initialisers.
  static TClassTables tables; // usable before any start-up code runs
  return tables;
}

// One registered class level: the pointer identifies the class, and the version is written before
// that level's data.
struct TRegistration {
  const TStreamClass* Class;
  TTransferCallback Callback;
  std::int32_t Version;
};

// Unlike the class tables this list has no lock; it is meant to be filled before any stream uses
// it.
std::vector<TRegistration>& Registrations() {
  static std::vector<TRegistration> list;
  return list;
}

// Linear search by pointer identity; there is at most one entry per class, since
// RegisterStreamClass replaces duplicates.
const TRegistration* FindRegistration(const TStreamClass* cls) {
  for (const TRegistration& r : Registrations())
    if (r.Class == cls) return &r;
  return nullptr;
}

// Used when reading, with the class name taken from the stream; classes not yet named are skipped.
const TRegistration* FindRegistration(std::string_view name) {
  for (const TRegistration& r : Registrations())
    if (!r.Class->Name.empty() && r.Class->Name == name) return &r;
  return nullptr;
}

// The name of Obj's exact class: its class reference's, else the compiler's.
std::string ClassNameOf(TObject* obj) {
  // typeid on the dereferenced pointer gives the dynamic, most derived type, so obj must not be
  // null.
  const std::type_info& type = typeid(*obj);
  if (const TStreamClass* cls = StreamClassFor(type)) return cls->Name;
#if defined(__GNUC__)
  // On GCC and Clang the mangled name is demangled; __cxa_demangle returns a malloc'ed buffer,
  // which the deleter frees, and sets status 0 on success. Otherwise the raw implementation name
  // is used.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
#endif
  return type.name();
}

[[noreturn]] void RaiseObjStream(std::string_view text) {
  throw TObjStreamException(std::string(text));
}

} // namespace

TObjStream::TDepthGuard::TDepthGuard(int& depth) : FDepth(depth) {
  // Checks before counting: with kMaxStreamDepth 1000, a guard made at depth 999 raises it to 1000
  // and the next one raises SStreamTooDeep. A constructor that throws never increments, and its
  // destructor does not run, so the count stays balanced.
  if (FDepth >= kMaxStreamDepth) RaiseObjStream(SStreamTooDeep);
  ++FDepth;
}

const TStreamClass* StreamClassFor(std::type_index type) {
  TClassTables& t = Tables();
  // Locked because references may be looked up from several threads.
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Classes.find(type);
  return it == t.Classes.end() ? nullptr : it->second.get();
}

const TStreamClass* MakeStreamClass(std::type_index type, std::string_view name,
                                    const TStreamClass* parent, TObject* (*factory)()) {
  TClassTables& t = Tables();
  std::lock_guard<std::mutex> guard(t.Lock);
  // operator[] inserts an empty slot for a type met for the first time.
  auto& slot = t.Classes[type];
  // A class met first as someone's parent (no name) knows neither its name
  // nor its own parent until the call that names it.
  if (!slot) {
    // Without a name the parent is not recorded, so a reference made only as a parent has Parent
    // nullptr until it is named.
    slot.reset(new TStreamClass{type, std::string(name), name.empty() ? nullptr : parent, factory});
  } else if (!name.empty()) {
    if (slot->Name.empty()) {
      slot->Name = std::string(name);
      slot->Parent = parent;
    } else if (slot->Name != name || slot->Parent != parent) {
      // A type may be named again only with the same name and parent: B named "B" under A and then
      // made as "C" raises EStreamClassName. A later call with an empty name leaves the entry as
      // it is.
      throw EStreamClassName(Format(SStreamClassRenamed, {slot->Name, std::string(name)}));
    }
  }
  return slot.get();
}

void RegisterStreamClass(const TStreamClass* cls, std::int32_t version,
                         TTransferCallback callback) {
  // Replacing in place keeps the class's position in the list; a new class is appended.
  for (TRegistration& r : Registrations()) {
    if (r.Class == cls) {
      r.Callback = std::move(callback);
      r.Version = version;
      return;
    }
  }
  Registrations().push_back({cls, std::move(callback), version});
}

// Only registrations are dropped and class references stay, so afterwards writing raises
// SWriteUnregistered and reading raises SReadUnregistered.
void UnregisterAllStreamClasses() { Registrations().clear(); }

// ---- the object stream ------------------------------------------------------

TObjStream::TObjStream(TStream* stream, bool ownsStream, TObjStreamOptions options)
    : TStreamAdapter(stream, ownsStream), FOptions(options) {
  // The numbered list exists only with ooObjectList; each check of FObjectList below chooses
  // between the two object record forms.
  if (options & ooObjectList) FObjectList = std::make_unique<std::vector<TObject*>>();
}

TObjStream::~TObjStream() = default;

// Only sets the flag that HeaderDone reports; no bytes are written or read.
void TObjStream::DoHeaderTransfer() { FHeaderDone = true; }

void TObjStream::FlushObjectList() {
  // List positions are indices, so clearing restarts numbering at 0; writer and reader must clear
  // at the same point in the data.
  if (FObjectList) FObjectList->clear();
}

void TObjStream::ReadFixed(void* buffer, std::int32_t count) {
  // A count of zero or less moves nothing; a short read raises SFixedReadFailed.
  if (count <= 0) return;
  if (Read(buffer, count) != count) RaiseObjStream(SFixedReadFailed);
}

std::int32_t TObjStream::ReadInt() {
  std::uint8_t b[4];
  ReadFixed(b, 4);
  // Little-endian assembly: bytes 01 00 00 80 give 0x80000001, which is -2147483647. The top byte
  // is shifted as unsigned so it cannot overflow a signed int.
  return static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

void TObjStream::WriteInt(std::int32_t v) {
  // Converted to unsigned so the shifts are defined for negative values: -2 goes out as FE FF FF
  // FF.
  const auto u = static_cast<std::uint32_t>(v);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  WriteBuffer(b, 4);
}

void TObjStream::CheckLeft(std::int64_t bytes) {
  // Bytes left are size minus position: with size 100 at position 96, asking for 8 raises.
  if (bytes > GetSize() - GetPosition()) RaiseObjStream(SFixedReadFailed);
}

std::int32_t TObjStream::ReadLength(std::int64_t unit) {
  const std::int32_t n = ReadInt();
  // Zero and negative lengths skip the check and are left to the caller. The product is 64-bit, so
  // 10 times 2147483647 does not wrap.
  if (n > 0) CheckLeft(unit * n);
  return n;
}

// ---- items ------------------------------------------------------------------

void TObjStream::InternalTransferItems(const TItemList& items, const TAddressList& addresses,
                                       TTransferDirection direction) {
  // Checked before any byte moves, so a mismatch leaves the stream untouched.
  if (items.size() != addresses.size())
    throw EAssertionFailed("The number of addresses must match the number of items");
  for (std::size_t i = 0; i < items.size(); ++i) TransferItem(items[i], addresses[i], direction);
}

void TObjStream::TransferItems(const TItemList& items, const TAddressList& addresses,
                               TTransferDirection direction, std::int32_t& /*version*/) {
  // The version argument is ignored, and nothing is written for it.
  DoHeaderTransfer();
  InternalTransferItems(items, addresses, direction);
}

void TObjStream::TransferItemsEx(const TItemList& items, const TAddressList& addresses,
                                 const TCodeList& overrides, TTransferDirection direction,
                                 std::int32_t& /*version*/) {
  DoHeaderTransfer();
  if (items.size() != addresses.size())
    throw EAssertionFailed("Number of addresses must match number of items");
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An override list shorter than the items, or an entry of ocOwnCode, keeps the item's own
    // code. Items integer, string, integer with overrides {ocOwnCode, ocRaw4} move an integer,
    // four raw bytes at the string's address, then an integer.
    const std::int32_t code =
        i < overrides.size() && overrides[i] != ocOwnCode ? overrides[i] : items[i].Kind;
    TransferItemEx(items[i], addresses[i], code, direction);
  }
}

void TObjStream::TransferItem(const TTypedValue& item, void* address, TTransferDirection direction) {
  TransferItemEx(item, address, item.Kind, direction);
}

void TObjStream::TransferItemEx(const TTypedValue& item, void* address, std::int32_t code,
                                TTransferDirection direction) {
  const bool writing = direction == tdWrite;
  // The code picks both the wire form and what address points to. Writing takes the value from the
  // item and ignores the address, except for the raw codes and variants. Unknown codes move
  // nothing.
  switch (code) {
  case vtInteger:
    // Only the low 32 bits of item.Int are written.
    if (writing) WriteInt(static_cast<std::int32_t>(item.Int));
    else *static_cast<std::int32_t*>(address) = ReadInt();
    break;
  case vtBoolean:
    if (writing) {
      // Any non-zero value goes out as 1; on reading, any non-zero byte becomes true.
      const std::uint8_t b = item.Int != 0 ? 1 : 0;
      WriteBuffer(&b, 1);
    } else {
      std::uint8_t b;
      ReadFixed(&b, 1);
      *static_cast<bool*>(address) = b != 0;
    }
    break;
  case vtChar:
    if (writing) {
      // Only the low byte of item.Int is written.
      const auto ch = static_cast<std::uint8_t>(item.Int);
      WriteBuffer(&ch, 1);
    } else {
      ReadFixed(address, 1);
    }
    break;
  case vtExtended:
    // The ten bytes are copied as they are, with no conversion to or from double.
    if (writing) WriteBuffer(item.Extended, 10);
    else ReadFixed(static_cast<TExtended*>(address)->Bytes, 10);
    break;
  case vtString:
    if (writing) {
      const TShortString s(item.Text);
      // A length byte plus the characters, so "abc" takes 4 bytes.
      WriteBuffer(s.Data, 1 + s.Data[0]);
    } else {
      auto* s = static_cast<TShortString*>(address);
      ReadFixed(s->Data, 1);
      // The length byte is at most 255, so the characters always fit in Data.
      ReadFixed(s->Data + 1, s->Data[0]);
    }
    break;
  case vtPointer:
    // RaiseObjStream never returns, so the cases that only raise need no break.
    RaiseObjStream(writing ? "Can't stream raw pointers." : "Can't read in pointers.");
  case vtPChar:
    if (writing) {
      // A null PChar is written as length 0 with no bytes.
      const auto n = static_cast<std::int32_t>(item.PChar ? std::strlen(item.PChar) : 0);
      WriteInt(n);
      WriteBuffer(item.PChar, n);
    } else {
      const std::int32_t n = ReadLength(1);
      // ReadLength checks only positive lengths, so a negative one is rejected here before n + 1
      // is used as a size.
      if (n < 0) RaiseObjStream(SFixedReadFailed); // no buffer has a negative size
      // One extra byte holds the terminator. The unique_ptr frees the buffer if ReadFixed throws,
      // and the slot takes ownership only after a full read.
      std::unique_ptr<char[]> buf(new char[static_cast<std::size_t>(n) + 1]);
      ReadFixed(buf.get(), n);
      buf[n] = 0;
      *static_cast<char**>(address) = buf.release();
    }
    break;
  case vtObject:
    if (writing) WriteObject(item.Object);
    else *static_cast<TObject**>(address) = ReadObject();
    break;
  case vtClass:
    RaiseObjStream(writing ? "Can't write class objects." : "Can't read in class objects.");
  case vtWideChar:
    if (writing) {
      // Low byte first, matching the little-endian order of every other value.
      const std::uint8_t b[2] = {static_cast<std::uint8_t>(item.Int),
                                 static_cast<std::uint8_t>(item.Int >> 8)};
      WriteBuffer(b, 2);
    } else {
      std::uint8_t b[2];
      ReadFixed(b, 2);
      *static_cast<char16_t*>(address) = static_cast<char16_t>(b[0] | b[1] << 8);
    }
    break;
  case vtPWideChar:
    RaiseObjStream(writing ? "Pointers to wide char not supported yet."
                           : "Can't read in pointers to wide char.");
  case vtAnsiString:
    if (writing) {
      // The length, then the bytes, with no terminator.
      WriteInt(static_cast<std::int32_t>(item.Text.size()));
      WriteBuffer(item.Text.data(), static_cast<std::int32_t>(item.Text.size()));
    } else {
      auto* s = static_cast<std::string*>(address);
      const std::int32_t n = ReadLength(1);
      // Zero and negative lengths both give an empty string.
      if (n < 1) {
        s->clear();
      } else {
        // Sized first so ReadFixed fills the string's own buffer; ReadLength has already checked
        // that n bytes are left.
        s->assign(static_cast<std::size_t>(n), '\0');
        ReadFixed(s->data(), n);
      }
    }
    break;
  case vtCurrency:
    if (writing) {
      std::uint8_t b[8];
      // The 64-bit value in item.Int goes out as eight bytes, least significant first.
      for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(item.Int) >> (8 * k));
      WriteBuffer(b, 8);
    } else {
      std::uint8_t b[8];
      ReadFixed(b, 8);
      std::uint64_t u = 0;
      // Rebuilt from the last byte down, so b[7] ends up in the top eight bits.
      for (int k = 7; k >= 0; --k) u = u << 8 | b[k];
      *static_cast<std::int64_t*>(address) = static_cast<std::int64_t>(u);
    }
    break;
  case vtVariant: {
    // The item's own variant, else (TypedOf(vtVariant) when reading) the
    // variant at the address.
    Variant* const target = item.Var ? const_cast<Variant*>(item.Var) : static_cast<Variant*>(address);
    if (!target) RaiseObjStream(SNoVariant);
    if (writing) WriteVariant(*target);
    else ReadVariant(*target);
    break;
  }
  case vtInterface:
    RaiseObjStream(writing ? "Interface not supported yet." : "Can't read in interfaces.");
  case vtWideString:
    // Wide strings can only be written; the block below runs only when writing.
    if (!writing) RaiseObjStream("Can't read in wide strings.");
    {
      // UTF-16LE on the wire; where wchar_t is 32 bits wide, characters
      // beyond the basic plane become surrogate pairs.
      std::string bytes;
      bytes.reserve(item.WideText.size() * 2);
      const auto put = [&bytes](std::uint32_t u) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8 & 0xFF));
      };
      for (const wchar_t c : item.WideText) {
        const auto u = static_cast<std::uint32_t>(c);
        // Above the basic plane a value becomes two units. For U+1F600, subtracting 0x10000 gives
        // 0xF600, so 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. Where wchar_t is 16 bits
        // this branch is never taken.
        if (u > 0xFFFF) {
          put(0xD800 + ((u - 0x10000) >> 10));
          put(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
          put(u);
        }
      }
      // The length counts bytes, two per unit, not characters.
      WriteInt(static_cast<std::int32_t>(bytes.size()));
      WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    break;
  case ocRaw4:
    // Raw codes copy memory bytes as they are, without byte-order conversion.
    if (writing) WriteBuffer(address, 4);
    else ReadFixed(address, 4);
    break;
  case ocRaw8:
    if (writing) WriteBuffer(address, 8);
    else ReadFixed(address, 8);
    break;
  default:
    break;
  }
}

// ---- arrays and blocks ------------------------------------------------------

void TObjStream::TransferArrays(const TItemList& items, const TAddressList& addresses,
                                const TCodeList& counts, TTransferDirection direction) {
  // A one-element override list holding ocOwnCode makes every array use its item's own code.
  TransferArraysEx(items, addresses, TCodeList{ocOwnCode}, counts, direction);
}

void TObjStream::TransferArraysEx(const TItemList& items, const TAddressList& addresses,
                                  const TCodeList& overrides, const TCodeList& counts,
                                  TTransferDirection direction) {
  DoHeaderTransfer();
  const bool writing = direction == tdWrite;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::int32_t code =
        i < overrides.size() && overrides[i] != ocOwnCode ? overrides[i] : items[i].Kind;
    // .at raises std::out_of_range when counts or addresses are shorter than items.
    const std::int32_t count = counts.at(i);
    void* const address = addresses.at(i);
    if (writing) {
      WriteInt(count);
    } else if (ReadInt() != count) {
      RaiseObjStream(SObjectCountDiffers);
    }
    // A negative count is still written and compared as it is, but moves no elements.
    const std::int32_t n = count > 0 ? count : 0;
    // Fixed-size elements move as one block; their bytes must be there
    // before anything is touched.
    auto block = [&](std::int32_t size) {
      // Three integers move as one 12-byte block; on reading, the bytes left are checked in 64
      // bits before any element is overwritten.
      if (writing) {
        WriteBuffer(address, n * size);
      } else {
        CheckLeft(static_cast<std::int64_t>(n) * size);
        ReadFixed(address, n * size);
      }
    };
    switch (code) {
    case vtInteger:
    case ocRaw4: block(4); break;
    case vtBoolean:
    case vtChar: block(1); break;
    case vtWideChar: block(2); break;
    // Currency elements move here as raw memory bytes in one block, not through the byte-by-byte
    // form used for a single item.
    case vtCurrency:
    case ocRaw8: block(8); break;
    case vtExtended: block(10); break;
    case vtString: {
      // Each element is a full 256-byte TShortString, but only its length byte and characters go
      // on the wire.
      auto* s = static_cast<TShortString*>(address);
      for (std::int32_t k = 0; k < n; ++k) {
        if (writing) {
          WriteBuffer(s[k].Data, 1 + s[k].Data[0]);
        } else {
          ReadFixed(s[k].Data, 1);
          ReadFixed(s[k].Data + 1, s[k].Data[0]);
        }
      }
      break;
    }
    case vtPChar: {
      // The elements are zero-terminated strings: char* slots, each given a
      // new[] buffer on reading that the caller deletes with delete[].
      auto* p = static_cast<char**>(address);
      for (std::int32_t k = 0; k < n; ++k) {
        if (writing) {
          const auto len = static_cast<std::int32_t>(p[k] ? std::strlen(p[k]) : 0);
          WriteInt(len);
          WriteBuffer(p[k], len);
        } else {
          // Reading goes through the single-item path, which checks the length and allocates each
          // buffer. The item's value is unused, so TypedOf is enough.
          const TTypedValue slot = TypedOf(vtPChar);
          TransferItemEx(slot, &p[k], vtPChar, tdRead);
        }
      }
      break;
    }
    case vtObject: {
      // Each element is a full object record, with list positions when ooObjectList is on.
      auto* o = static_cast<TObject**>(address);
      for (std::int32_t k = 0; k < n; ++k) {
        if (writing) WriteObject(o[k]);
        else o[k] = ReadObject();
      }
      break;
    }
    case vtAnsiString: {
      auto* s = static_cast<std::string*>(address);
      for (std::int32_t k = 0; k < n; ++k) {
        // The element itself is wrapped so that writing takes its text; on reading only its
        // address is used.
        const TTypedValue item = TTypedValue::AnsiString(s[k]);
        TransferItemEx(item, &s[k], vtAnsiString, direction);
      }
      break;
    }
    // These codes raise in both directions, with the write-side text.
    case vtPointer: RaiseObjStream("Can't stream raw pointers.");
    case vtClass: RaiseObjStream("Can't write class objects.");
    case vtPWideChar: RaiseObjStream("Pointers to wide char not supported yet.");
    case vtVariant: RaiseObjStream("Variant not supported yet.");
    case vtInterface: RaiseObjStream("Interface not supported yet.");
    case vtWideString: RaiseObjStream("Wide string not supported yet.");
    // Unknown codes move no elements, though the count has already been transferred.
    default: break;
    }
  }
}

void TObjStream::TransferBlocks(const TAddressList& addresses, const TCodeList& sizes,
                                TTransferDirection direction) {
  DoHeaderTransfer();
  // No lengths go on the wire, so the reader must pass the same sizes; .at raises
  // std::out_of_range if sizes is shorter than addresses.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (direction == tdWrite) WriteBuffer(addresses[i], sizes.at(i));
    else ReadFixed(addresses[i], sizes.at(i));
  }
}

// ---- object records ---------------------------------------------------------

void TObjStream::WriteLevels(TObject* obj, const TStreamClass* cls) {
  bool Continue = true;
  // Walks from cls up through its parents, and an unregistered level writes nothing, not even a
  // version. With C under B under A and B unregistered, this writes C's version and data, then A's
  // version and data. A callback that clears Continue ends the walk after its own level.
  for (; cls && Continue; cls = cls->Parent) {
    const TRegistration* reg = FindRegistration(cls);
    if (!reg) continue; // an unregistered ancestor adds nothing
    WriteInt(reg->Version);
    if (reg->Callback) reg->Callback(obj, *this, tdWrite, reg->Version, Continue);
  }
}

void TObjStream::WriteObject(TObject* obj) {
  if (FObjectList) {
    if (!obj) {
      // 0x7FFFFFFF marks a null object in the list form.
      WriteInt(0x7FFFFFFF);
      return;
    }
    std::int32_t pos = -1;
    for (std::size_t k = 0; k < FObjectList->size(); ++k)
      if ((*FObjectList)[k] == obj) pos = static_cast<std::int32_t>(k);
    // A known object writes only its index; a new one writes -1, gets numbered, and its full
    // record follows. Writing A, B, A gives -1 and A's record, -1 and B's record, then 0.
    WriteInt(pos);
    if (pos >= 0) return;
    FObjectList->push_back(obj);
  } else if (!obj) {
    // Without the list, a null is a zero length byte where a class name would start.
    const std::uint8_t empty = 0;
    WriteBuffer(&empty, 1);
    return;
  }
  const TStreamClass* cls = StreamClassFor(typeid(*obj));
  // The exact class needs both a reference and a registration; a registered ancestor does not
  // stand in for it.
  if (!cls || !FindRegistration(cls))
    throw TObjStreamException(Format(SWriteUnregistered, {ClassNameOf(obj)}));
  if (cls->Name.empty()) throw EStreamClassName(Format(SStreamClassUnnamed, {ClassNameOf(obj)}));
  // The name goes out as a short string, so names longer than 255 characters are cut.
  const TShortString name(cls->Name);
  WriteBuffer(name.Data, 1 + name.Data[0]);
  WriteLevels(obj, cls);
}

void TObjStream::ReadLevels(TObject* obj, const TStreamClass* cls, std::int32_t* version,
                            bool Continue) {
  // Mirrors WriteLevels. Continue arrives by value from the caller, and version, when given, takes
  // each level's version in turn and ends with the last one read.
  for (; cls && Continue; cls = cls->Parent) {
    const TRegistration* reg = FindRegistration(cls);
    if (!reg) continue;
    std::int32_t v = ReadInt();
    if (version) *version = v;
    if (reg->Callback) reg->Callback(obj, *this, tdRead, v, Continue);
  }
}

TObject* TObjStream::ReadObject() {
  DoHeaderTransfer();
  // A bad_alloc from anywhere in the record, callbacks included, becomes SStreamOutOfMemory; other
  // exceptions pass through.
  try {
    return ReadObjectRecord();
  } catch (const std::bad_alloc&) {
    RaiseObjStream(SStreamOutOfMemory);
  }
}

TObject* TObjStream::ReadObjectRecord() {
  if (FObjectList) {
    // The list form starts with a position: the null marker, the index of an object already read,
    // or any other value (the writer puts -1), which means a full record follows.
    const std::int32_t n = ReadInt();
    if (n == 0x7FFFFFFF) return nullptr;
    if (n >= 0 && static_cast<std::size_t>(n) < FObjectList->size()) return (*FObjectList)[n];
  }
  TShortString name;
  ReadFixed(name.Data, 1);
  // A zero length byte is the null that is written without the list.
  if (name.Data[0] == 0) return nullptr;
  ReadFixed(name.Data + 1, name.Data[0]);
  const TRegistration* reg = FindRegistration(name.Str());
  // An unknown name raises Exception, not TObjStreamException.
  if (!reg) throw Exception(Format(SReadUnregistered, {name.Str()}));
  const TDepthGuard depth(FDepth); // a full record: one more level

  // With the object list the new object is numbered before its content, so
  // that its own content can refer back to it; the list then holds it for
  // the caller also when the content fails. Without the list a failure
  // releases it.
  std::unique_ptr<TObject> obj(reg->Class->NewInstance());
  if (FObjectList) FObjectList->push_back(obj.get());
  TObject* const raw = FObjectList ? obj.release() : obj.get();
  // The exact class's version is read before the event fires, so OnObjectCreated sees it before
  // any field is read.
  const std::int32_t version = ReadInt();
  if (OnObjectCreated) OnObjectCreated(raw, *this, version);
  bool Continue = true;
  // The exact level is read here, then ReadLevels goes on from the parent unless the callback
  // cleared Continue.
  if (reg->Callback) reg->Callback(raw, *this, tdRead, version, Continue);
  ReadLevels(raw, reg->Class->Parent, nullptr, Continue);
  // Without the list this hands ownership to the caller; with the list the pointer was already
  // released and this does nothing.
  obj.release();
  return raw;
}

// WriteObjectWith writes the class name, then the object's own level through
// the given callback without a version, then the registered ancestors as
// WriteObject does. ReadObjectWith fills an existing object and reads no
// class name; the two pair when the reader consumes the class name first (a
// short-string item) and passes the same callback and version.
void TObjStream::WriteObjectWith(TObject* obj, const TTransferCallback& callback,
                                 std::int32_t version) {
  const TStreamClass* cls = StreamClassFor(typeid(*obj));
  // An object whose class has no reference still gets a name from ClassNameOf, and no ancestor
  // levels are written.
  const TShortString name(cls ? cls->Name : ClassNameOf(obj));
  WriteBuffer(name.Data, 1 + name.Data[0]);
  bool Continue = true;
  if (callback) callback(obj, *this, tdWrite, version, Continue);
  // Ancestors are written with their versions as WriteObject does; they are skipped when the
  // callback clears Continue or the class has no reference.
  if (Continue && cls) WriteLevels(obj, cls->Parent);
}

void TObjStream::ReadObjectWith(TObject* obj, const TTransferCallback& callback,
                                std::int32_t& version) {
  bool Continue = true;
  // The callback sees the version the caller passed in; version is overwritten afterwards only if
  // an ancestor level is read.
  if (callback) callback(obj, *this, tdRead, version, Continue);
  const TStreamClass* cls = StreamClassFor(typeid(*obj));
  if (cls) ReadLevels(obj, cls->Parent, &version, Continue);
}

} // namespace zv
