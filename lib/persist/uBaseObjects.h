// Persistent objects: the class registry, TZvPersistent and its hierarchical
// form, the object reader and writer, the variant stream, TThreadStringList.
//
// Stored form of one object (tagged values, rtl/Filer.h):
//   1. the class id, as an integer value (shortest of tags 2/3/4 written,
//      any of them read): id 1 is 02 01, id 61469 is 04 1D F0 00 00;
//   2. whatever the object's WriteData writes.
// A member list (WriteMembers/ReadMembers) is the member count as an integer
// value, then each member as one object. There is no frame, length or end
// marker: an object ends where its ReadData stops reading.
// Variant form: a one-dimensional byte array with lower bound 0 holding
// exactly those bytes; no bytes is the empty (unassigned) variant.
//
// Class registry: one process-wide table of (class id, class) pairs in
// registration order, filled by start-up code and emptied at shut-down.
// Look-ups scan from the first pair; the first match wins; a class matches by
// its exact class only. It is usable at any time, also before start-up code
// has run. It takes no lock: registration belongs to start-up and shut-down,
// look-ups run afterwards and only read.
//
// Errors: ZvError 1750 (unknown id, unregistered class), 1751 (the stream
// holds another class than the object read into), 1752 (Assign not
// supported), all level 2; malformed data passes the filer's read errors on.
//
// Failed reads: every object the reader created during a failed
// ReadRootObject is released (no partial tree is returned, nothing leaks);
// an object passed in by the caller stays the caller's, with whatever its
// ReadData had replaced so far and Loading still set.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rtl/ClassRef.h"
#include "rtl/Exceptions.h"
#include "rtl/Filer.h"
#include "rtl/Object.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"

namespace zv {

class Variant;
class TZvPersistent;
class TZvReader;
class TZvWriter;

// ReadMembers and WriteMembers given a plain filer instead of TZvReader /
// TZvWriter.
ZV_DECLARE_EXCEPTION(EInvalidCast, Exception) // "Invalid class typecast"
inline constexpr std::string_view SInvalidCast = "Invalid class typecast";

// Stored trees are shallow (a few levels); a deeper nesting than this is
// damaged or hostile data and raises EReadError SObjectTooDeep instead of
// running the stack out.
inline constexpr int kMaxObjectDepth = 1000;
inline constexpr std::string_view SObjectTooDeep = "Object tree nested too deeply";
// Running out of memory while a tree is read raises EReadError with this.
inline constexpr std::string_view SObjectOutOfMemory = "Out of memory while reading an object tree";

// ---- class registry -------------------------------------------------------

using TZvPersistentClass = TZvClassRef<TZvPersistent>;

// A class family whose objects name their own exact class (the parameters:
// Clone makes a new object of the class the object names) declares a member
// type ZvExactClass in every class of the family. A descendant that forgets
// it inherits its parent's and would be cloned as its parent; such a class
// cannot get a class reference (below), so the omission fails to compile.
template <class T>
inline constexpr bool ZvDeclaresItsClass = [] {
  if constexpr (requires { typename T::ZvExactClass; })
    return std::is_same_v<typename T::ZvExactClass, T>;
  else
    return true;
}();

// The class reference of T: ZvPersistentClass<TZvParameters>().
template <class T>
const TZvPersistentClass& ZvPersistentClass() {
  static_assert(ZvDeclaresItsClass<T>,
                "a class of this family must declare itself (ZV_PARAMETER_CLASS)");
  return TZvPersistentClass::Of<T>();
}

// Appends the pair; no checks (duplicates are kept, the first one wins).
void ZvRegisterPersistentClass(std::int32_t classId, const TZvPersistentClass& cls);
// Empties the table.
void ZvUnRegisterAllPersistentClass();
// The registered pairs' class ids, in registration order.
std::vector<std::int32_t> ZvPersistentClassIds();
// The class of the first pair with classId; ZvError 1750 when there is none.
const TZvPersistentClass& GetPersistentClass(std::int32_t classId);
// The id of the first pair with exactly this class; ZvError 1750 when none.
std::int32_t GetPersistentID(const TZvPersistentClass& cls);
// The id of obj's exact class; ZvError 1750 when it is not registered.
std::int32_t GetPersistentIDOf(const TZvPersistent& obj);

// ---- TZvPersistent --------------------------------------------------------

enum TZvPersistentStateFlag : std::uint8_t { psLoading = 0x01 };

class TZvPersistent : public TObject {
public:
  TZvPersistent() = default;
  ~TZvPersistent() override = default;
  TZvPersistent(const TZvPersistent&) = delete;
  TZvPersistent& operator=(const TZvPersistent&) = delete;

  // Copies source's content. The base raises ZvError 1752 (level 2).
  virtual void Assign(const TZvPersistent& source);
  // This object's own data; the base reads and writes nothing.
  virtual void ReadData(TReader& reader);
  virtual void WriteData(TWriter& writer) const;
  // Called once per object after its whole tree was read; the base clears
  // Loading. Overrides call the base.
  virtual void Loaded();

  // Replaces the content with the object held in v, which must be of this
  // object's exact class (else 1751). An empty variant, or one that is not
  // an array, leaves the object unchanged. An array other than bytes with
  // lower bound 0 is refused with EVariantError without reading it.
  void LoadFromVariant(const Variant& v);
  // Stores the object into v as a byte array (an existing byte array is
  // resized in place).
  void SaveToVariant(Variant& v) const;

  std::uint8_t State() const { return FState; }
  bool Loading() const { return (FState & psLoading) != 0; }
  void SetState(std::uint8_t state) { FState = state; }

  // An object owned by this one, released with it; empty by default.
  TObject* OwnedObject() const { return FOwnedObject.get(); }
  void SetOwnedObject(std::unique_ptr<TObject> obj) { FOwnedObject = std::move(obj); }

private:
  std::unique_ptr<TObject> FOwnedObject;
  std::uint8_t FState = 0;
};

// ---- TZvHierarchicalPersistent --------------------------------------------

// A persistent object with an ordered list of owned members and a parent.
// Invariants: an object is in at most one member list, once; its Parent is
// the object whose list holds it; the list never holds an empty reference.
// Descendants with members call ReadMembers/WriteMembers from their own
// ReadData/WriteData where the member list belongs in their data.
class TZvHierarchicalPersistent : public TZvPersistent {
public:
  TZvHierarchicalPersistent() = default;
  // Takes itself out of its parent's list, then destroys its members from
  // the last to the first (depth-first). A descendant's own data is released
  // by its own destructor, before the members.
  ~TZvHierarchicalPersistent() override;

  TZvHierarchicalPersistent* Parent() const { return FParent; }
  int GetMemberCount() const { return static_cast<int>(FMembers.size()); }
  // The member at index, or nullptr for an index outside 0..count-1.
  TZvHierarchicalPersistent* GetMember(int index) const;

  // Takes ownership of member and appends it, first taking it out of its
  // current parent's list (also when that is this object: it moves to the
  // end). REQUIRES: member is not null. Adding this object or one of its
  // ancestors raises EInvalidOperation (the tree would own itself).
  void Add(TZvHierarchicalPersistent* member);
  void Add(std::unique_ptr<TZvHierarchicalPersistent> member) { Add(member.release()); }
  // Takes member out of the list and hands ownership back to the caller;
  // nothing happens when it is not in the list.
  void Remove(TZvHierarchicalPersistent* member);
  // Destroys the member at index; an index out of range does nothing.
  void Delete(int index);
  // ClearData, then ClearMembers.
  void Clear();
  virtual void ClearData();
  // Destroys every member, from the last to the first.
  virtual void ClearMembers();

  // REQUIRES: reader is a TZvReader inside ReadRootObject (else
  // EInvalidCast). Destroys the current members first, then reads the count
  // and that many objects of any registered class.
  void ReadMembers(TReader& reader);
  // REQUIRES: writer is a TZvWriter (else EInvalidCast).
  void WriteMembers(TWriter& writer) const;

private:
  TZvHierarchicalPersistent* FParent = nullptr;
  std::vector<TZvHierarchicalPersistent*> FMembers; // owned
};

// ---- reader and writer ----------------------------------------------------

class TZvReader : public TReader {
public:
  using TReader::TReader;

  // Reads one object tree and calls Loaded on every object read, in the
  // order they began to be read (root first, depth-first, each before its
  // members). With obj given, the stream must hold obj's exact class and obj
  // is returned; with obj null, a new object of the stream's class is
  // returned and the caller owns it. On failure nothing the reader created
  // survives (see the top of this file) and the error passes on.
  virtual TZvPersistent* ReadRootObject(TZvPersistent* obj);
  // Reads one object (class id, then its ReadData) into obj, or into a new
  // object when obj is null (then the caller owns the result). Only valid
  // inside ReadRootObject of this reader (else EInvalidOperation); more than
  // kMaxObjectDepth objects nested in one another raise EReadError. When the
  // object's ReadData fails, a new object is released before the error
  // passes on.
  virtual TZvPersistent* ReadObject(TZvPersistent* obj);

  template <class T>
  std::unique_ptr<T> ReadRoot() {
    std::unique_ptr<TZvPersistent> p(ReadRootObject(nullptr));
    if (!dynamic_cast<T*>(p.get())) throw EInvalidCast(std::string(SInvalidCast));
    return std::unique_ptr<T>(static_cast<T*>(p.release()));
  }

  // The objects read so far by the running ReadRootObject; null outside it.
  const std::vector<TZvPersistent*>* LoadedList() const { return FLoadedList; }

private:
  std::vector<TZvPersistent*>* FLoadedList = nullptr;
  int FDepth = 0;
};

class TZvWriter : public TWriter {
public:
  using TWriter::TWriter;
  // Writes obj's class id and data. An unregistered class raises 1750 before
  // anything is written.
  virtual void WriteObject(const TZvPersistent& obj);
};

// ---- TZvVariantStream -----------------------------------------------------

// An in-memory stream that moves one object to and from its byte form and
// the variant form. Readers and writers over it use 4096-byte buffers.
class TZvVariantStream : public TMemoryStream {
public:
  TZvVariantStream() = default;

  // Replaces the bytes with those of v and returns their number: the upper
  // bound + 1 of a byte array with lower bound 0, 0 for anything that is not
  // an array. Other arrays raise before anything is read: another element
  // type EVariantTypeCastError, another lower bound EVariantBoundsError.
  std::int32_t ReadFromVariant(const Variant& v);
  // Copies the bytes into v: no bytes gives the empty variant; a byte array
  // with lower bound 0 already in v is resized in place; anything else is
  // replaced by a new byte array with bounds 0..n-1.
  void WriteToVariant(Variant& v);
  // Replaces the bytes with bytes; the position is 0 afterwards.
  void ReadFromBytes(std::string_view bytes);

  virtual TZvPersistent* ReadObject(TZvPersistent* obj);
  virtual void WriteObject(const TZvPersistent& obj);
};

// ---- TThreadStringList ----------------------------------------------------

// A string list behind a re-entrant lock. Add and AddObject take the lock for
// the one operation; LockList ... UnlockList bracket longer work on the list
// (a pass over all entries) and may be nested by the thread holding it. The
// destructor takes the lock first, so it waits for a thread inside the
// bracket. The attached object pointers are not owned.
class TThreadStringList : public TObject {
public:
  TThreadStringList() : FList(std::make_unique<TStringList>()) {}
  ~TThreadStringList() override;
  TThreadStringList(const TThreadStringList&) = delete;
  TThreadStringList& operator=(const TThreadStringList&) = delete;

  virtual int Add(std::string_view s);
  virtual int AddObject(std::string_view s, void* obj);
  TStringList& LockList();
  void UnlockList();

  // LockList for a scope.
  class TLocked {
  public:
    explicit TLocked(TThreadStringList& l) : FOwner(l), FList(l.LockList()) {}
    ~TLocked() { FOwner.UnlockList(); }
    TLocked(const TLocked&) = delete;
    TLocked& operator=(const TLocked&) = delete;
    TStringList& operator*() const { return FList; }
    TStringList* operator->() const { return &FList; }

  private:
    TThreadStringList& FOwner;
    TStringList& FList;
  };

private:
  std::unique_ptr<TStringList> FList;
  std::recursive_mutex FSection;
};

} // namespace zv
