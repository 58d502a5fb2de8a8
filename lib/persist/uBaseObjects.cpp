// Class registry, persistent objects, the object reader and writer and the
// guarded string list.
#include "persist/uBaseObjects.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <typeinfo>
#include <utility>

#include "diag/uError.h"
#include "rtl/Format.h"
#include "rtl/Variant.h"

namespace zv {

namespace {

constexpr std::int32_t kErrUnknownClass = 1750;
constexpr std::int32_t kErrClassMismatch = 1751;
constexpr std::int32_t kErrAssign = 1752;

struct TRegistryEntry {
  std::int32_t ClassId;
  const TZvPersistentClass* Class;
};

// Function-local, so that registration works before any start-up code.
std::vector<TRegistryEntry>& Registry() {
  static std::vector<TRegistryEntry> registry;
  return registry;
}

std::int32_t IdOfType(const std::type_info& type) {
  for (const TRegistryEntry& e : Registry())
    if (e.Class->Type() == type) return e.ClassId;
  throw ZvError(kErrUnknownClass, 2);
}

} // namespace

void ZvRegisterPersistentClass(std::int32_t classId, const TZvPersistentClass& cls) {
  Registry().push_back({classId, &cls});
}

void ZvUnRegisterAllPersistentClass() {
  std::vector<TRegistryEntry>().swap(Registry());
}

std::vector<std::int32_t> ZvPersistentClassIds() {
  std::vector<std::int32_t> ids;
  for (const TRegistryEntry& e : Registry()) ids.push_back(e.ClassId);
  return ids;
}

const TZvPersistentClass& GetPersistentClass(std::int32_t classId) {
  for (const TRegistryEntry& e : Registry())
    if (e.ClassId == classId) return *e.Class;
  throw ZvError(kErrUnknownClass, 2);
}

std::int32_t GetPersistentID(const TZvPersistentClass& cls) { return IdOfType(cls.Type()); }

std::int32_t GetPersistentIDOf(const TZvPersistent& obj) { return IdOfType(typeid(obj)); }

// ---- TZvPersistent --------------------------------------------------------

void TZvPersistent::Assign(const TZvPersistent&) { throw ZvError(kErrAssign, 2); }
void TZvPersistent::ReadData(TReader&) {}
void TZvPersistent::WriteData(TWriter&) const {}
void TZvPersistent::Loaded() { FState &= static_cast<std::uint8_t>(~psLoading); }

void TZvPersistent::LoadFromVariant(const Variant& v) {
  TZvVariantStream stream;
  if (stream.ReadFromVariant(v) > 0) stream.ReadObject(this);
}

void TZvPersistent::SaveToVariant(Variant& v) const {
  TZvVariantStream stream;
  stream.WriteObject(*this);
  stream.WriteToVariant(v);
}

// ---- TZvHierarchicalPersistent --------------------------------------------

TZvHierarchicalPersistent::~TZvHierarchicalPersistent() {
  if (FParent) FParent->Remove(this);
  // Virtual calls reach this class's own versions here; a descendant's data
  // has already gone with its destructor.
  TZvHierarchicalPersistent::ClearMembers();
}

TZvHierarchicalPersistent* TZvHierarchicalPersistent::GetMember(int index) const {
  if (index < 0 || index >= GetMemberCount()) return nullptr;
  return FMembers[static_cast<std::size_t>(index)];
}

void TZvHierarchicalPersistent::Add(TZvHierarchicalPersistent* member) {
  if (!member) throw EInvalidOperation("A member cannot be empty");
  for (const TZvHierarchicalPersistent* p = this; p; p = p->FParent)
    if (p == member) throw EInvalidOperation("An object cannot be a member of itself");
  if (member->FParent) member->FParent->Remove(member);
  FMembers.push_back(member);
  member->FParent = this;
}

void TZvHierarchicalPersistent::Remove(TZvHierarchicalPersistent* member) {
  // From the back: members go mostly from the end (ClearMembers, a member
  // destroyed right after it was added), which keeps those removals O(1).
  const auto it = std::find(FMembers.rbegin(), FMembers.rend(), member);
  if (it == FMembers.rend()) return;
  FMembers.erase(std::next(it).base());
  member->FParent = nullptr;
}

void TZvHierarchicalPersistent::Delete(int index) {
  // The member's destructor takes it out of the list.
  if (TZvHierarchicalPersistent* m = GetMember(index)) delete m;
}

void TZvHierarchicalPersistent::Clear() {
  ClearData();
  ClearMembers();
}

void TZvHierarchicalPersistent::ClearData() {}

void TZvHierarchicalPersistent::ClearMembers() {
  // Each member leaves the list before it is destroyed, so its destructor
  // has nothing to search for: clearing n members takes O(n).
  while (!FMembers.empty()) {
    TZvHierarchicalPersistent* last = FMembers.back();
    FMembers.pop_back();
    last->FParent = nullptr;
    delete last;
  }
}

void TZvHierarchicalPersistent::ReadMembers(TReader& reader) {
  auto* zr = dynamic_cast<TZvReader*>(&reader);
  if (!zr) throw EInvalidCast(std::string(SInvalidCast));
  ClearMembers();
  const std::int32_t n = reader.ReadInteger();
  for (std::int32_t i = 0; i < n; ++i) {
    std::unique_ptr<TZvPersistent> obj(zr->ReadObject(nullptr));
    auto* member = dynamic_cast<TZvHierarchicalPersistent*>(obj.get());
    // A member must itself be able to live in a member list.
    if (!member) throw EInvalidCast(std::string(SInvalidCast));
    obj.release();
    Add(member);
  }
}

void TZvHierarchicalPersistent::WriteMembers(TWriter& writer) const {
  auto* zw = dynamic_cast<TZvWriter*>(&writer);
  if (!zw) throw EInvalidCast(std::string(SInvalidCast));
  zw->WriteInteger(GetMemberCount());
  for (const TZvHierarchicalPersistent* m : FMembers) zw->WriteObject(*m);
}

// ---- TZvReader / TZvWriter ------------------------------------------------

TZvPersistent* TZvReader::ReadRootObject(TZvPersistent* obj) {
  std::vector<TZvPersistent*> loaded;
  std::unique_ptr<TZvPersistent> created;
  FLoadedList = &loaded;
  try {
    TZvPersistent* result = ReadObject(obj);
    if (!obj) created.reset(result);
    for (TZvPersistent* p : loaded) p->Loaded();
  } catch (const std::bad_alloc&) {
    // A reader fails only with the framework's errors.
    FLoadedList = nullptr;
    throw EReadError(std::string(SObjectOutOfMemory));
  } catch (...) {
    FLoadedList = nullptr;
    throw; // created (and with it every member read into it) is released
  }
  FLoadedList = nullptr;
  return created ? created.release() : obj;
}

TZvPersistent* TZvReader::ReadObject(TZvPersistent* obj) {
  if (!FLoadedList) throw EInvalidOperation("ReadObject outside ReadRootObject");
  if (FDepth >= kMaxObjectDepth) throw EReadError(std::string(SObjectTooDeep));
  ++FDepth;
  struct TDepthGuard {
    int& Depth;
    ~TDepthGuard() { --Depth; }
  } depthGuard{FDepth};
  const std::int32_t id = ReadInteger();
  const TZvPersistentClass& cls = GetPersistentClass(id);
  std::unique_ptr<TZvPersistent> created;
  if (!obj) {
    created = cls.Create();
    obj = created.get();
  } else if (!cls.IsClassOf(*obj)) {
    throw ZvError(kErrClassMismatch, 2);
  }
  const std::size_t mark = FLoadedList->size();
  FLoadedList->push_back(obj);
  obj->SetState(obj->State() | psLoading);
  try {
    obj->ReadData(*this);
  } catch (...) {
    // Everything behind the mark was read inside obj and goes with it; the
    // list must not keep pointers to released objects.
    if (created) FLoadedList->resize(mark);
    throw;
  }
  created.release();
  return obj;
}

void TZvWriter::WriteObject(const TZvPersistent& obj) {
  WriteInteger(GetPersistentIDOf(obj));
  obj.WriteData(*this);
}

// ---- TZvVariantStream -----------------------------------------------------

namespace {
constexpr std::int32_t kObjectBufSize = 4096;
}

std::int32_t TZvVariantStream::ReadFromVariant(const Variant& v) {
  std::int32_t n = 0;
  if (v.IsArray()) {
    // Only the form the system writes is read; anything else is refused
    // before a byte of it is touched.
    if (!v.IsByteArray())
      throw EVariantTypeCastError(Format(SVarTypeCouldNotConvert,
                                         {VarTypeAsText(v.VarType()), VarTypeAsText(varArray | varByte)}));
    if (v.LowBound() != 0) throw EVariantBoundsError(std::string(SVarArrayBounds));
    n = v.ElementCount();
  }
  SetSize(n);
  SetPosition(0);
  if (n > 0) {
    WriteBuffer(v.Bytes().data(), n);
    SetPosition(0);
  }
  return n;
}

void TZvVariantStream::WriteToVariant(Variant& v) {
  const std::int64_t size = GetSize();
  SetPosition(0);
  if (size <= 0) {
    v.Clear();
    return;
  }
  const auto n = static_cast<std::int32_t>(size);
  if (v.IsByteArray() && v.LowBound() == 0) v.Redim(n);
  else v = Variant::ByteArray(std::vector<std::uint8_t>(static_cast<std::size_t>(n)));
  ReadBuffer(v.Bytes().data(), n);
  SetPosition(0);
}

void TZvVariantStream::ReadFromBytes(std::string_view bytes) {
  SetSize(0);
  if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  SetPosition(0);
}

TZvPersistent* TZvVariantStream::ReadObject(TZvPersistent* obj) {
  TZvReader reader(*this, kObjectBufSize);
  return reader.ReadRootObject(obj);
}

void TZvVariantStream::WriteObject(const TZvPersistent& obj) {
  TZvWriter writer(*this, kObjectBufSize);
  writer.WriteObject(obj);
  writer.FlushBuffer(); // a failed write is seen here, not lost in the destructor
}

// ---- TThreadStringList ----------------------------------------------------

TThreadStringList::~TThreadStringList() {
  LockList();
  FList.reset();
  UnlockList();
}

int TThreadStringList::Add(std::string_view s) {
  std::lock_guard<std::recursive_mutex> lock(FSection);
  return FList->Add(s);
}

int TThreadStringList::AddObject(std::string_view s, void* obj) {
  std::lock_guard<std::recursive_mutex> lock(FSection);
  return FList->AddObject(s, obj);
}

TStringList& TThreadStringList::LockList() {
  FSection.lock();
  return *FList;
}

void TThreadStringList::UnlockList() { FSection.unlock(); }

} // namespace zv
