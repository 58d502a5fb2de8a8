// The application server's objects and their handlers; see SrvDispatch.h.
//
// The storage object behaves as the storage library's (StgObjects_win.cpp):
// a root code and a current key of its own, paths relative to the current
// key unless they start with "\", the current key moved to the root when
// DeleteKey removes the tree it lies in, and the store's failures as its
// result codes. The server ignores the file name of Open: every storage
// object of a connection works on the server's store through the
// connection's own store object.
//
// A lock object takes locks in the server-wide table under an owner number
// of its own; a second Lock of a name it holds is refused, as a second take
// is by the library. Releasing the object, or ending the connection, gives
// its locks back.
#include "SrvDispatch.h"

#include <algorithm>
#include <limits>
#include <new>

#include "SrvClasses.h"

namespace zvsrv {

using zv::TDOReader;
using zv::TDOWriter;
using zvstg::EStgError;

// The mutex serialises connections that create lock objects at the same time. Because the counter
// is incremented before it is returned, the first owner is 1, so the default Owner of 0 in TObject
// is never handed out.
std::uint64_t TSrvShared::NewOwner() {
  std::lock_guard<std::mutex> guard(FOwnerLock);
  return ++FNextOwner;
}

namespace {

// This is the source of error records for the server's own faults. Faults that stand for the
// storage library's failures carry kStorageSource instead.
constexpr const char* kSource = "zvappserver";
constexpr const char* kStorageSource = "ZvStg10"; // the storage library's own source

// A failure that becomes an error record.
struct TFault {
  // Handle default-constructs a TFault and overwrites it in each catch. A fault built as {code,
  // text} keeps kSource as its source.
  std::int32_t Code = kE_FAIL;
  std::string Text;
  const char* Source = kSource;
};

// Formats the GUID as eight, four, four, four and twelve uppercase hex digits in braces, for error
// texts. For example, CLSID_SrvTest gives {7C2E41B6-93D0-4F5A-B1E8-2D6A0C9F3E57}.
std::string BracedGuid(const zv::TGUID& g) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "{";
  // Writes the lowest nibbles of v, most significant first. For example, v = 0x93D0 with nibbles =
  // 4 writes 9, 3, D, 0.
  const auto hex = [&](std::uint64_t v, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) out.push_back(digits[(v >> (4 * i)) & 15]);
  };
  hex(g.D1, 8);
  out.push_back('-');
  hex(g.D2, 4);
  out.push_back('-');
  hex(g.D3, 4);
  out.push_back('-');
  for (int i = 0; i < 8; ++i) {
    // The dash after the first two bytes of D4 splits the eight bytes into the 4-digit and
    // 12-digit groups.
    if (i == 2) out.push_back('-');
    hex(g.D4[i], 2);
  }
  return out + "}";
}

// Any error code not listed, including ones added to EStgError later, is reported as kSTG_E_IO.
std::int32_t CodeOf(const EStgError& e) {
  switch (e.Code) {
  case EStgError::NotStore: return kSTG_E_NOTSTORE;
  case EStgError::CantOpen: return kSTG_E_CANTOPEN;
  case EStgError::Invalid: return kE_INVALIDARG;
  case EStgError::NotOpen: return kSTG_E_NOTOPEN;
  default: return kSTG_E_IO;
  }
}

// An empty slot stays empty. The kind crosses as its number, so a kind keeps its meaning only
// while both enumerations number their kinds alike.
zvstg::TStgSlot ToStg(const zv::TDOSlot& v) {
  if (!v) return std::nullopt;
  zvstg::TStgValue s;
  s.Kind = static_cast<zvstg::TStgKind>(v->Kind);
  s.Int = v->Int;
  s.Float = v->Float;
  s.Text = v->Text;
  return s;
}

// This is the reverse of ToStg. An empty slot stays empty, and the kind is carried across by its
// number.
zv::TDOSlot FromStg(const zvstg::TStgSlot& s) {
  if (!s) return std::nullopt;
  zv::TDOValue v;
  v.Kind = static_cast<std::int32_t>(s->Kind);
  v.Int = s->Int;
  v.Float = s->Float;
  v.Text = s->Text;
  return v;
}

// Each entry pairs a served class with the one interface it offers besides IUnknown. Create and
// QueryInterface both check requests against it.
struct TClass {
  const zv::TGUID* ClassId;
  const zv::TGUID* Iid; // besides IUnknown
  TSrvKind Kind;
};
const TClass kClasses[] = {
    {&zv::CLSID_ZvAppServer, &zv::IID_IZvAppServer, TSrvKind::AppServer},
    {&zv::CLSID_ZvComStorage, &IID_Storage, TSrvKind::Storage},
    {&zv::CLSID_ZvComLocks, &IID_Locks, TSrvKind::Locks},
    {&CLSID_SrvTest, &IID_SrvTest, TSrvKind::Test},
};

const TClass& ClassOfKind(TSrvKind kind) {
  for (const TClass& c : kClasses)
    if (c.Kind == kind) return c;
  // Every TSrvKind has an entry above, so this line is reached only for a value outside the
  // enumeration.
  return kClasses[0];
}

} // namespace

// The handlers: each reads its arguments from R and appends its results to
// W; failures are raised (TFault, EStgError, EDOProtocolError).
struct TSrvHandlers {
  using TObject = TSrvConnection::TObject;
  using THandler = void (*)(TSrvConnection&, std::int32_t, TObject&, TDOReader&, TDOWriter&);

  // n semicolons mean at most n+1 names, so refusing n >= 65536 caps a list at 65536 names. For
  // example, 65535 semicolons are accepted and 65536 are refused. The count is checked before
  // StgSplitNames builds any vector.
  static std::vector<std::string> SplitNames(const std::string& names) {
    if (static_cast<std::size_t>(std::count(names.begin(), names.end(), ';')) >= kMaxNamesPerCall)
      throw TFault{kE_INVALIDARG, "More than " + std::to_string(kMaxNamesPerCall) + " names in one call"};
    return zvstg::StgSplitNames(names);
  }
  // The arguments of ReadValuesEx and WriteValuesEx, the list lengths checked.
  static zv::TDOValuesArgs ValuesArgs(TDOReader& r, bool withValues, std::vector<std::string>& names) {
    zv::TDOValuesArgs a;
    zv::Get(r, a, false);
    names = SplitNames(a.Names);
    if (withValues) {
      // Reading the count from a copy leaves r untouched, so r.Slots() still reads that count. The
      // cast to uint32 makes a negative count look huge, so it is refused too.
      TDOReader peek = r;
      if (static_cast<std::uint32_t>(peek.Int()) > kMaxNamesPerCall)
        throw TFault{kE_INVALIDARG, "More than " + std::to_string(kMaxNamesPerCall) + " values in one call"};
      a.Values = r.Slots();
    }
    r.ExpectEnd();
    return a;
  }

  static void RequireOpen(const TObject& o) {
    if (!o.Opened) throw EStgError(EStgError::NotOpen, "The storage has not been opened");
  }

  // ---- every object ----
  static void QueryInterface(TSrvConnection&, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    // The answer is a result value in a normal reply, not an error record: 0 for IUnknown and the
    // class's own interface, E_NOINTERFACE otherwise.
    const zv::TGUID iid = r.Guid();
    r.ExpectEnd();
    w.Int(iid == zv::IID_IUnknown || iid == *ClassOfKind(o.Kind).Iid ? 0 : kE_NOINTERFACE);
  }
  static void Ping(TSrvConnection&, std::int32_t, TObject&, TDOReader& r, TDOWriter& w) {
    r.ExpectEnd();
    w.Int(0);
  }
  // After Drop, the object reference no longer refers to anything, so nothing may use it. The
  // reply stays empty.
  static void Release(TSrvConnection& c, std::int32_t id, TObject&, TDOReader& r, TDOWriter&) {
    r.ExpectEnd();
    c.Drop(id);
  }

  // ---- the application server object ----
  static void Connect(TSrvConnection& c, std::int32_t, TObject&, TDOReader& r, TDOWriter& w) {
    zv::TDOConnectArgs a;
    zv::Get(r, a);
    r.ExpectEnd();
    if (c.FShared.Log)
      c.FShared.Log("connect " + c.FPeer + ": user \"" + a.User + "\", computer \"" + a.Computer +
                    "\", framework " + a.Version);
    w.Int(0);
  }

  // ---- storage ----
  static void GetFileName(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    r.ExpectEnd();
    // Before Open, an empty name is sent and the store is not touched.
    w.Text(o.Opened ? c.Store().FileName() : std::string());
  }
  static void SetRootKey(TSrvConnection&, std::int32_t, TObject& o, TDOReader& r, TDOWriter&) {
    const std::int32_t root = r.Int();
    r.ExpectEnd();
    // The range check keeps the narrowing to uint8 below exact. A new root also resets the current
    // key to that root's top.
    if (root < 0 || root > 255) throw TFault{kE_INVALIDARG, "A root code lies in 0..255", kStorageSource};
    o.Root = static_cast<std::uint8_t>(root);
    o.Current = "\\";
  }
  static void Close(TSrvConnection&, std::int32_t, TObject& o, TDOReader& r, TDOWriter&) {
    r.ExpectEnd();
    o.Root = 0;
    o.Current = "\\";
  }
  static void Open(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter&) {
    zv::TDOOpenArgs a;
    zv::Get(r, a);
    r.ExpectEnd();
    // Called for its effect of creating and opening the connection's store before this object
    // counts as opened.
    c.Store();
    o.Opened = true;
    o.Root = 0;
    o.Current = "\\";
  }
  static void OpenKey(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    zv::TDOKeyArgs a;
    zv::Get(r, a);
    r.ExpectEnd();
    RequireOpen(o);
    const std::string path = zvstg::StgJoinPath(o.Current, a.Key);
    const bool ok = c.Store().OpenKey(o.Root, path, a.CanCreate);
    // The current key moves only on success. The reply always carries the current key, changed or
    // not.
    if (ok) o.Current = path;
    w.Bool(ok).Text(o.Current);
  }
  static void DeleteKey(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    const std::string key = r.Text();
    r.ExpectEnd();
    RequireOpen(o);
    const std::string path = zvstg::StgJoinPath(o.Current, key);
    const bool ok = c.Store().DeleteKey(o.Root, path);
    const std::string fold = zvstg::StgFold(path), current = zvstg::StgFold(o.Current);
    // Both paths are compared after folding. The trailing backslash restricts the match to the key
    // itself and its subkeys. For example, deleting \A moves a current key of \a\b to the root,
    // but leaves \AB in place.
    if (ok && (current == fold || current.rfind(fold + "\\", 0) == 0)) o.Current = "\\";
    w.Bool(ok).Text(o.Current);
  }
  static void Names(TSrvConnection& c, TObject& o, TDOReader& r, TDOWriter& w, bool keys) {
    const std::string key = r.Text();
    r.ExpectEnd();
    RequireOpen(o);
    const std::string path = zvstg::StgJoinPath(o.Current, key);
    const auto list = keys ? c.Store().KeyNames(o.Root, path) : c.Store().ValueNames(o.Root, path);
    // The flag tells whether the key could be listed. When it could not, an empty list is still
    // written so the reply keeps its shape.
    w.Bool(list.has_value()).Texts(list ? *list : std::vector<std::string>());
  }
  static void GetKeyNames(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    Names(c, o, r, w, true);
  }
  static void GetValueNames(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    Names(c, o, r, w, false);
  }
  static void ReadValue(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    const std::string name = r.Text();
    r.ExpectEnd();
    RequireOpen(o);
    std::vector<TStgSlot> slots;
    // Reads one value at the current key without creating it. The single name yields slots[0]. On
    // failure an empty slot is sent rather than an error.
    if (c.Store().ReadValues(o.Root, o.Current, false, {name}, slots)) w.Slot(FromStg(slots[0]));
    else w.Slot(std::nullopt);
  }
  static void DeleteValue(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    const std::string name = r.Text();
    r.ExpectEnd();
    RequireOpen(o);
    w.Bool(c.Store().DeleteValue(o.Root, o.Current, name));
  }
  static void ReadValuesEx(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    std::vector<std::string> names;
    const zv::TDOValuesArgs a = ValuesArgs(r, false, names);
    RequireOpen(o);
    const std::string path = zvstg::StgJoinPath(o.Current, a.Key);
    std::vector<TStgSlot> slots;
    const bool ok = c.Store().ReadValues(o.Root, path, a.CanCreate, names, slots);
    // The current key follows the path only when the read succeeded and the caller asked for it.
    if (ok && a.ChangePath) o.Current = path;
    std::vector<zv::TDOSlot> out;
    // Values are sent only on success; otherwise the list is empty.
    if (ok)
      for (const TStgSlot& s : slots) out.push_back(FromStg(s));
    w.Bool(ok).Text(o.Current).Slots(out);
  }
  static void WriteValuesEx(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    std::vector<std::string> names;
    const zv::TDOValuesArgs a = ValuesArgs(r, true, names);
    RequireOpen(o);
    const std::string path = zvstg::StgJoinPath(o.Current, a.Key);
    std::vector<TStgSlot> slots;
    for (const zv::TDOSlot& v : a.Values) slots.push_back(ToStg(v));
    const bool ok = c.Store().WriteValues(o.Root, path, a.CanCreate, names, slots);
    // As in ReadValuesEx, the current key moves only on success with ChangePath set.
    if (ok && a.ChangePath) o.Current = path;
    w.Bool(ok).Text(o.Current);
  }

  // ---- locks ----
  static void Lock(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter& w) {
    const std::string name = r.Text();
    r.ExpectEnd();
    // The table refuses a name this owner already holds. Held therefore counts each granted name
    // once, and LocksOpen depends on it.
    const bool granted = c.FShared.Locks->TryLock(name, o.Owner);
    if (granted) ++o.Held;
    w.Bool(granted);
  }
  static void Unlock(TSrvConnection& c, std::int32_t, TObject& o, TDOReader& r, TDOWriter&) {
    const std::string name = r.Text();
    r.ExpectEnd();
    // Held drops only when the table actually gave the lock back, so unlocking a name held by
    // another owner changes nothing.
    if (c.FShared.Locks->Unlock(name, o.Owner) && o.Held > 0) --o.Held;
  }
  static void LocksOpen(TSrvConnection&, std::int32_t, TObject& o, TDOReader& r, TDOWriter&) {
    // The store name is read only to consume it.
    r.Text();
    r.ExpectEnd();
    // As the library: only a lock object that holds no lock may change its store.
    if (o.Held > 0) throw TFault{kE_INVALIDARG, "The lock object holds locks on its store", kStorageSource};
  }

  // An entry with AnyKind set serves objects of every kind, and its Kind is ignored.
  struct TEntry {
    bool AnyKind;
    TSrvKind Kind;
    std::int32_t Method;
    THandler Handler;
  };
  // Find takes the first entry that matches. The methods every object answers come first, ahead of
  // the kind-specific ones.
  static constexpr TEntry kTable[] = {
      {true, {}, zv::dmQueryInterface, QueryInterface},
      {true, {}, zv::dmPing, Ping},
      {true, {}, zv::dmRelease, Release},
      {false, TSrvKind::AppServer, zv::dmConnect, Connect},
      {false, TSrvKind::Storage, zv::dmStgGetFileName, GetFileName},
      {false, TSrvKind::Storage, zv::dmStgSetRootKey, SetRootKey},
      {false, TSrvKind::Storage, zv::dmStgClose, Close},
      {false, TSrvKind::Storage, zv::dmStgOpen, Open},
      {false, TSrvKind::Storage, zv::dmStgOpenKey, OpenKey},
      {false, TSrvKind::Storage, zv::dmStgDeleteKey, DeleteKey},
      {false, TSrvKind::Storage, zv::dmStgGetKeyNames, GetKeyNames},
      {false, TSrvKind::Storage, zv::dmStgGetValueNames, GetValueNames},
      {false, TSrvKind::Storage, zv::dmStgReadValue, ReadValue},
      {false, TSrvKind::Storage, zv::dmStgDeleteValue, DeleteValue},
      {false, TSrvKind::Storage, zv::dmStgReadValuesEx, ReadValuesEx},
      {false, TSrvKind::Storage, zv::dmStgWriteValuesEx, WriteValuesEx},
      {false, TSrvKind::Locks, zv::dmLckLock, Lock},
      {false, TSrvKind::Locks, zv::dmLckUnlock, Unlock},
      {false, TSrvKind::Locks, zv::dmLckOpen, LocksOpen},
  };

  static THandler Find(TSrvKind kind, std::int32_t method) {
    for (const TEntry& e : kTable)
      if (e.Method == method && (e.AnyKind || e.Kind == kind)) return e.Handler;
    // A null handler makes Call raise E_NOTIMPL.
    return nullptr;
  }
};

TSrvConnection::TSrvConnection(TSrvShared& shared, std::string peer) : FShared(shared), FPeer(std::move(peer)) {}

// Each lock object still present gives its locks back to the shared table. The unique_ptr frees
// the store.
TSrvConnection::~TSrvConnection() {
  for (const auto& [id, o] : FObjects)
    if (o.Kind == TSrvKind::Locks) FShared.Locks->ReleaseAll(o.Owner);
}

// The store is made on first use and reopened whenever it is found closed. Every storage object of
// the connection works through this one store.
IStore& TSrvConnection::Store() {
  if (!FStore) FStore = FShared.NewStore();
  if (!FStore->IsOpen()) FStore->Open(FShared.StoreFile);
  return *FStore;
}

// An unknown id is ignored. A lock object gives its locks back before its record goes.
void TSrvConnection::Drop(std::int32_t id) {
  const auto it = FObjects.find(id);
  if (it == FObjects.end()) return;
  if (it->second.Kind == TSrvKind::Locks) FShared.Locks->ReleaseAll(it->second.Owner);
  FObjects.erase(it);
}

std::string TSrvConnection::Create(const zv::TGUID& classId, const zv::TGUID& iid) {
  for (const TClass& c : kClasses) {
    if (!(*c.ClassId == classId)) continue;
    if (!(iid == zv::IID_IUnknown || iid == *c.Iid))
      throw TFault{kE_NOINTERFACE, "The class " + BracedGuid(classId) + " does not offer the interface " +
                                       BracedGuid(iid)};
    // The limit is checked before the increment, so the id never overflows. Ids start at 1 and are
    // never reused within a connection.
    if (FNextId == std::numeric_limits<std::int32_t>::max())
      throw TFault{kE_OUTOFMEMORY, "The connection has made all the objects it can"};
    TObject o;
    o.Kind = c.Kind;
    if (o.Kind == TSrvKind::Locks) o.Owner = FShared.NewOwner();
    const std::int32_t id = ++FNextId;
    FObjects.emplace(id, std::move(o));
    // The reply to a create carries only the new object's id.
    return zv::ReplyWriter().Int(id).Take();
  }
  throw TFault{kREGDB_E_CLASSNOTREG, "The class " + BracedGuid(classId) + " is not served by this application server"};
}

std::string TSrvConnection::Call(std::int32_t objectId, std::int32_t method, TDOReader& args) {
  const auto it = FObjects.find(objectId);
  if (it == FObjects.end())
    throw TFault{kE_HANDLE, "There is no object " + std::to_string(objectId) + " on this connection"};
  const auto handler = TSrvHandlers::Find(it->second.Kind, method);
  if (!handler)
    throw TFault{kE_NOTIMPL, "The object " + std::to_string(objectId) + " has no method " + std::to_string(method)};
  TDOWriter w = zv::ReplyWriter();
  // If the handler raises, w and whatever it had written are discarded, and Handle builds an error
  // reply instead.
  handler(*this, objectId, it->second, args, w);
  return w.Take();
}

std::string TSrvConnection::Handle(std::string_view request) {
  TFault fault;
  try {
    TDOReader r(request);
    const zv::TDORequestHead head = zv::DecodeRequestHead(r);
    if (head.Kind == zv::dkCreate) {
      // A create request carries nothing after its head.
      r.ExpectEnd();
      return Create(head.ClassId, head.Iid);
    }
    return Call(head.ObjectId, head.Method, r);
  } catch (const TFault& f) {
    fault = f;
  } catch (const EStgError& e) {
    fault = {CodeOf(e), e.what(), kStorageSource};
  } catch (const zv::EDOProtocolError& e) {
    fault = {kE_INVALIDARG, e.Message()};
  } catch (const std::bad_alloc&) {
    fault = {kE_OUTOFMEMORY, "Out of memory"};
  } catch (const std::exception& e) {
    fault = {kE_FAIL, e.what()};
  }
  // Every error is logged, when a log is set, before its record is encoded.
  if (FShared.Log) FShared.Log("error " + FPeer + ": [" + fault.Source + "] " + fault.Text);
  return zv::EncodeErrorReply({fault.Source, fault.Text, fault.Code});
}

} // namespace zvsrv
