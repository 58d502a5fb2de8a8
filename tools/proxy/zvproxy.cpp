// ZvProxy.dll: the proxies through which a workstation's object manager uses
// the application server's objects; see ZvProxy.h. It calls nothing of the
// program that loads it except through interface slots, and no exception
// leaves it.
#include <windows.h>

#include <oleauto.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "StgConfig_win.h"
#include "StgVariant_win.h"
#include "ZvProxy.h"
#include "objects/iZarvikDO.h"
#include "remote/DOCalls.h"
#include "remote/DOClient.h"
#include "repository/iZarvikBase.h"
#include "rtl/ErrorInfo.h"
#include "rtl/Variant.h"

namespace {

using namespace zv;
using zvstg::TStgKind;
using zvstg::TStgSlot;
using zvstg::TStgValue;

std::atomic<long> gLive{0};
constexpr const char* kSource = "ZvProxy";
constexpr HResult kNoAggregation = static_cast<HResult>(0x80040110u); // CLASS_E_NOAGGREGATION
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);    // E_INVALIDARG

HResult Fail(HResult hr, const std::string& text) {
  ZvSetErrorInfo({kSource, text, 0});
  return hr;
}

// ---- values and texts ---------------------------------------------------------

TDOSlot ToWire(const TStgSlot& s) {
  if (!s) return std::nullopt;
  return TDOValue{static_cast<std::int32_t>(s->Kind), s->Int, s->Float, s->Text};
}

TStgSlot FromWire(const TDOSlot& s) {
  if (!s) return std::nullopt;
  return TStgValue{static_cast<TStgKind>(s->Kind), s->Int, s->Float, s->Text};
}

std::string Utf8(BSTR text) { return zvstg::Utf8FromBstr(text); }

// Texts of the system code page (the application server interface).
std::string Utf8FromAnsi(const char* text) { return zvstg::Utf8FromWide(WideFromAnsi(text)); }

BSTR NewBstr(const std::string& utf8) {
  const std::wstring w = zvstg::WideFromUtf8(utf8);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// How many names a name list holds ("A;B;" two, "A" one; the empty piece
// after a final ";" does not count).
std::size_t NameCount(const std::string& names) {
  std::size_t n = 0, start = 0;
  for (;;) {
    const std::size_t end = names.find(';', start);
    if (end == std::string::npos) return n + (start < names.size() ? 1 : 0);
    ++n;
    start = end + 1;
  }
}

void* ZV_STDCALL ReplyInto(void* context, std::int32_t size) {
  auto* reply = static_cast<std::string*>(context);
  reply->assign(static_cast<std::size_t>(size), '\0');
  return reply->data();
}

// ---- the binding shared by every proxy --------------------------------------------

using TArgs = std::function<void(TDOWriter&)>;
using TResults = std::function<void(TDOReader&)>;

template <class... Extra>
class TProxy : public TComObject<IDOProxyInit, IZvProxyProbe, Extra...> {
public:
  TProxy() { ++gLive; }
  ~TProxy() override {
    // The server forgets the object; a connection that is gone took it along.
    if (FSocket && FId > 0) {
      std::string reply;
      const std::string request = CallWriter(FId, dmRelease).Take();
      FSocket->Transact(request.data(), static_cast<std::int32_t>(request.size()), FGeneration,
                        ReplyInto, &reply);
      ZvTakeErrorInfo();
    }
    --gLive;
  }

  HResult ZV_STDCALL GetRemoteId(std::int32_t* id) override {
    if (!id) return ZvE_POINTER;
    *id = FId;
    return ZvS_OK;
  }
  HResult ZV_STDCALL Initialize(std::int32_t id, TDCOMClientSocket* socket,
                                std::int32_t reserved) override {
    (void)reserved;
    std::int32_t generation = 0;
    IDOSocketExchange* exchange = socket;
    if (exchange) exchange->Generation(&generation);
    Bind(exchange, id, generation);
    return ZvS_OK;
  }

  HResult ZV_STDCALL GetBinding(std::int32_t* id, void** socket) override {
    if (!id || !socket) return ZvE_POINTER;
    *id = FId;
    *socket = FSocket;
    return ZvS_OK;
  }
  HResult ZV_STDCALL Ping(std::int32_t* result) override {
    if (!result) return ZvE_POINTER;
    return Call(dmPing, {}, [&](TDOReader& r) { *result = r.Int(); });
  }
  HResult ZV_STDCALL LiveObjects(std::int32_t* count) override {
    if (!count) return ZvE_POINTER;
    *count = gLive;
    return ZvS_OK;
  }

  void Bind(IDOSocketExchange* socket, std::int32_t id, std::int32_t generation) {
    FSocket = socket;
    FId = id;
    FGeneration = generation;
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_IDOProxyInit) return static_cast<IDOProxyInit*>(this);
    if (iid == IID_IZvProxyProbe) return static_cast<IZvProxyProbe*>(this);
    return nullptr;
  }

  // The class and interface a new object of the server is made with after a
  // reconnection, and what puts it back in its place.
  virtual TGUID ClassId() const = 0;
  virtual TGUID CreationIid() const { return zv::IID_IUnknown; }
  virtual HResult Replay() { return ZvS_OK; }

  // One exchange of Request; RECONNECTED when the proxy's connection is gone.
  HResult Exchange(const std::string& request, std::string& reply, std::int32_t generation) {
    if (!FSocket) return Fail(ZvE_FAIL, "The proxy is not bound to a connection.");
    return FSocket->Transact(request.data(), static_cast<std::int32_t>(request.size()), generation,
                             ReplyInto, &reply);
  }

  // A reply's head: an error record becomes error information and a result.
  static HResult ReplyStatus(TDOReader& r) {
    const std::optional<TDOErrorRecord> e = DecodeReplyHead(r);
    if (!e) return ZvS_OK;
    ZvSetErrorInfo({e->Source, e->Text, e->Code < 0 ? 0 : e->Code});
    return e->Code < 0 ? e->Code : ZvDISP_E_EXCEPTION;
  }

  // Makes a new object of the proxy's class on the connection now open and
  // binds the proxy to it.
  HResult Rebind() {
    std::string reply;
    HResult r = Exchange(EncodeCreateRequest(ClassId(), CreationIid()), reply, 0);
    if (r != ZvS_OK) return r;
    std::int32_t generation = 0;
    FSocket->Generation(&generation);
    TDOReader rd(reply);
    r = ReplyStatus(rd);
    if (r != ZvS_OK) return r;
    const std::int32_t id = rd.Int();
    rd.ExpectEnd();
    FId = id;
    FGeneration = generation;
    return Replay();
  }

  // Method Method of the remote object: Args writes the arguments, Results
  // reads the results of a done reply. A connection made anew since the
  // proxy was bound first gets a new object (Rebind).
  HResult Call(TDOMethod method, const TArgs& args, const TResults& results) {
    try {
      // A proxy made without its object (see TAppServerProxy::CreateObject)
      // makes it now.
      if (FId <= 0 && !FReplaying) {
        FReplaying = true;
        const HResult r = Rebind();
        FReplaying = false;
        if (r != ZvS_OK) return r;
      }
      for (int attempt = 0;; ++attempt) {
        TDOWriter w = CallWriter(FId, method);
        if (args) args(w);
        std::string reply;
        HResult r = Exchange(w.Bytes(), reply, FGeneration);
        if (r == ZvDO_E_RECONNECTED && attempt == 0 && !FReplaying) {
          FReplaying = true;
          r = Rebind();
          FReplaying = false;
          if (r != ZvS_OK) return r;
          continue;
        }
        if (r == ZvDO_E_RECONNECTED)
          return Fail(ZvE_FAIL, "The connection to the application server was lost.");
        if (r != ZvS_OK) return r;
        TDOReader rd(reply);
        r = ReplyStatus(rd);
        if (r != ZvS_OK) return r;
        if (results) results(rd);
        rd.ExpectEnd();
        return ZvS_OK;
      }
    } catch (const std::bad_alloc&) {
      FReplaying = false;
      return Fail(ZvE_OUTOFMEMORY, "Out of memory.");
    } catch (const std::exception& e) {
      FReplaying = false;
      return Fail(ZvE_FAIL, e.what());
    }
  }

  IDOSocketExchange* FSocket = nullptr;
  std::int32_t FId = -1;
  std::int32_t FGeneration = 0;
  bool FReplaying = false;
};

// ---- a remote object: storage, locks, or anything else ------------------------------

class TObjectProxy final : public TProxy<IZvComStorage, IZvComLocks> {
public:
  explicit TObjectProxy(const TGUID& classId) : FClassId(classId) {}

  // IZvComStorage
  HResult ZV_STDCALL GetFileName(BSTR* Name) override {
    if (!Name) return ZvE_POINTER;
    *Name = nullptr;
    std::string file;
    const HResult r = Call(dmStgGetFileName, {}, [&](TDOReader& rd) { file = rd.Text(); });
    if (r == ZvS_OK) *Name = NewBstr(file);
    return r;
  }
  HResult ZV_STDCALL SetRootKey(std::uint8_t RootKey) override {
    // Already at that root's "\": the call would change nothing.
    if (FRoot == RootKey && FPath == "\\") return ZvS_OK;
    const HResult r = Call(dmStgSetRootKey, [&](TDOWriter& w) { w.Int(RootKey); }, {});
    if (r == ZvS_OK) {
      FRoot = RootKey;
      FPath = "\\";
    }
    return r;
  }
  HResult ZV_STDCALL Close() override {
    const HResult r = Call(dmStgClose, {}, {});
    if (r == ZvS_OK) {
      FOpen.reset();
      FRoot.reset();
      FPath = "\\";
    }
    return r;
  }
  HResult ZV_STDCALL Open(BSTR FileName, VARIANT_BOOL Exclusive, BSTR ComputerName,
                          BSTR UserName) override {
    return Guard([&] {
      TDOOpenArgs a{Utf8(FileName), Exclusive != VARIANT_FALSE, Utf8(ComputerName), Utf8(UserName)};
      const HResult r = Call(dmStgOpen, [&](TDOWriter& w) { Put(w, a); }, {});
      if (r == ZvS_OK) {
        FOpen = a;
        FRoot.reset();
        FPath = "\\";
      }
      return r;
    });
  }
  HResult ZV_STDCALL OpenKey(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL* Result) override {
    if (!Result) return ZvE_POINTER;
    *Result = VARIANT_FALSE;
    return Guard([&] {
      const TDOKeyArgs a{Utf8(Key), CanCreate != VARIANT_FALSE};
      return Call(dmStgOpenKey, [&](TDOWriter& w) { Put(w, a); },
                  [&](TDOReader& rd) { *Result = ReadResultAndPath(rd); });
    });
  }
  HResult ZV_STDCALL DeleteKey(BSTR Key, VARIANT_BOOL* Result) override {
    if (!Result) return ZvE_POINTER;
    *Result = VARIANT_FALSE;
    return Guard([&] {
      const std::string key = Utf8(Key);
      return Call(dmStgDeleteKey, [&](TDOWriter& w) { w.Text(key); },
                  [&](TDOReader& rd) { *Result = ReadResultAndPath(rd); });
    });
  }
  HResult ZV_STDCALL GetKeyNames(BSTR Key, VARIANT* Names) override {
    return ListNames(dmStgGetKeyNames, Key, Names);
  }
  HResult ZV_STDCALL GetValueNames(BSTR Key, VARIANT* Names) override {
    return ListNames(dmStgGetValueNames, Key, Names);
  }
  HResult ZV_STDCALL ReadValue(BSTR Name, VARIANT* Value) override {
    if (!Value) return ZvE_POINTER;
    return Guard([&] {
      const std::string name = Utf8(Name);
      TDOSlot slot;
      const HResult r = Call(dmStgReadValue, [&](TDOWriter& w) { w.Text(name); },
                             [&](TDOReader& rd) { slot = rd.Slot(); });
      if (r != ZvS_OK) return r;
      VARIANT out;
      zvstg::VariantFromSlot(FromWire(slot), out);
      VariantClear(Value);
      *Value = out;
      return ZvS_OK;
    });
  }
  HResult ZV_STDCALL DeleteValue(BSTR Name, VARIANT_BOOL* Result) override {
    if (!Result) return ZvE_POINTER;
    *Result = VARIANT_FALSE;
    return Guard([&] {
      const std::string name = Utf8(Name);
      return Call(dmStgDeleteValue, [&](TDOWriter& w) { w.Text(name); },
                  [&](TDOReader& rd) { *Result = zvstg::VBool(rd.Bool()); });
    });
  }
  HResult ZV_STDCALL ReadValuesEx(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL ChangePath,
                                  BSTR Names, VARIANT* Values, VARIANT_BOOL* Result) override {
    if (!Values || !Result) return ZvE_POINTER;
    *Result = VARIANT_FALSE;
    return Guard([&] {
      const TDOValuesArgs a{Utf8(Key), CanCreate != VARIANT_FALSE, ChangePath != VARIANT_FALSE,
                            Utf8(Names), {}};
      bool ok = false;
      std::vector<TStgSlot> slots;
      const HResult r = Call(dmStgReadValuesEx, [&](TDOWriter& w) { Put(w, a, /*withValues=*/false); },
                             [&](TDOReader& rd) {
                               ok = ReadResultAndPath(rd) != VARIANT_FALSE;
                               for (const TDOSlot& s : rd.Slots()) slots.push_back(FromWire(s));
                             });
      if (r != ZvS_OK || !ok) return r;
      VARIANT out;
      VariantInit(&out);
      zvstg::ArrayFromSlots(slots, out);
      VariantClear(Values);
      *Values = out;
      *Result = VARIANT_TRUE;
      return ZvS_OK;
    });
  }
  HResult ZV_STDCALL WriteValuesEx(BSTR Key, VARIANT_BOOL CanCreate, VARIANT_BOOL ChangePath,
                                   BSTR Names, const VARIANT* Values, VARIANT_BOOL* Result) override {
    if (!Result) return ZvE_POINTER;
    *Result = VARIANT_FALSE;
    return Guard([&] {
      TDOValuesArgs a{Utf8(Key), CanCreate != VARIANT_FALSE, ChangePath != VARIANT_FALSE,
                      Utf8(Names), {}};
      for (const TStgSlot& s : zvstg::SlotsFromValues(Values, NameCount(a.Names)))
        a.Values.push_back(ToWire(s));
      return Call(dmStgWriteValuesEx, [&](TDOWriter& w) { Put(w, a, /*withValues=*/true); },
                  [&](TDOReader& rd) { *Result = ReadResultAndPath(rd); });
    });
  }

  // IZvComLocks
  HResult ZV_STDCALL Lock(BSTR Name, VARIANT_BOOL* Result) override {
    if (!Result) return ZvE_POINTER;
    *Result = VARIANT_FALSE;
    return Guard([&] {
      const std::string name = Utf8(Name);
      return Call(dmLckLock, [&](TDOWriter& w) { w.Text(name); }, [&](TDOReader& rd) {
        const bool granted = rd.Bool();
        FMayHold = FMayHold || granted;
        *Result = zvstg::VBool(granted);
      });
    });
  }
  HResult ZV_STDCALL Unlock(BSTR Name) override {
    // An object that was never granted a lock holds none: nothing to give back.
    if (!FMayHold) return ZvS_OK;
    return Guard([&] {
      const std::string name = Utf8(Name);
      return Call(dmLckUnlock, [&](TDOWriter& w) { w.Text(name); }, {});
    });
  }
  HResult ZV_STDCALL Open(BSTR FileName) override {
    return Guard([&] {
      const std::string file = Utf8(FileName);
      const HResult r = Call(dmLckOpen, [&](TDOWriter& w) { w.Text(file); }, {});
      if (r == ZvS_OK) FLockFile = file;
      return r;
    });
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_IZvComStorage && Offers(iid)) return static_cast<IZvComStorage*>(this);
    if (iid == IID_IZvComLocks && Offers(iid)) return static_cast<IZvComLocks*>(this);
    return TProxy::FindInterface(iid);
  }
  TGUID ClassId() const override { return FClassId; }

  // Back where it was on the old connection: opened, at its root and key.
  HResult Replay() override {
    FMayHold = false; // the old connection's locks went with it
    HResult r = ZvS_OK;
    if (FLockFile) r = Call(dmLckOpen, [&](TDOWriter& w) { w.Text(*FLockFile); }, {});
    if (r == ZvS_OK && FOpen) r = Call(dmStgOpen, [&](TDOWriter& w) { Put(w, *FOpen); }, {});
    if (r == ZvS_OK && FRoot) r = Call(dmStgSetRootKey, [&](TDOWriter& w) { w.Int(*FRoot); }, {});
    if (r == ZvS_OK && FRoot && FPath != "\\") {
      const TDOKeyArgs a{FPath, false};
      r = Call(dmStgOpenKey, [&](TDOWriter& w) { Put(w, a); }, [&](TDOReader& rd) { ReadResultAndPath(rd); });
    }
    return r;
  }

private:
  // Runs Body; a value that cannot travel (a VARIANT kind the storage does
  // not keep) or a system failure becomes a result code.
  template <class F>
  HResult Guard(F&& body) {
    try {
      return body();
    } catch (const zvstg::EStgError& e) {
      return Fail(kInvalidArg, e.what());
    } catch (const std::bad_alloc&) {
      return Fail(ZvE_OUTOFMEMORY, "Out of memory.");
    } catch (const std::exception& e) {
      return Fail(ZvE_FAIL, e.what());
    }
  }

  VARIANT_BOOL ReadResultAndPath(TDOReader& rd) {
    const bool ok = rd.Bool();
    FPath = rd.Text();
    return zvstg::VBool(ok);
  }

  HResult ListNames(TDOMethod method, BSTR Key, VARIANT* Names) {
    if (!Names) return ZvE_POINTER;
    return Guard([&] {
      const std::string key = Utf8(Key);
      bool exists = false;
      std::vector<std::string> names;
      const HResult r = Call(method, [&](TDOWriter& w) { w.Text(key); }, [&](TDOReader& rd) {
        exists = rd.Bool();
        names = rd.Texts();
      });
      if (r != ZvS_OK) return r;
      VariantClear(Names);
      if (exists) zvstg::ArrayFromTexts(names, *Names);
      return ZvS_OK;
    });
  }

  // Whether the remote object offers Iid; asked once per interface.
  bool Offers(const TGUID& iid) {
    // The server's storage and lock classes offer their own interface only.
    if (FClassId == CLSID_ZvComStorage || FClassId == CLSID_ZvComLocks)
      return iid == (FClassId == CLSID_ZvComStorage ? IID_IZvComStorage : IID_IZvComLocks);
    const auto known = FOffers.find(iid);
    if (known != FOffers.end()) return known->second;
    std::int32_t answer = ZvE_NOINTERFACE;
    if (Call(dmQueryInterface, [&](TDOWriter& w) { w.Guid(iid); },
             [&](TDOReader& rd) { answer = rd.Int(); }) != ZvS_OK)
      return false;
    return FOffers[iid] = answer == ZvS_OK;
  }

  struct TGuidLess {
    bool operator()(const TGUID& a, const TGUID& b) const {
      return std::memcmp(&a, &b, sizeof a) < 0;
    }
  };

  TGUID FClassId;
  std::map<TGUID, bool, TGuidLess> FOffers;
  std::optional<TDOOpenArgs> FOpen;
  std::optional<std::uint8_t> FRoot;
  std::string FPath = "\\";
  std::optional<std::string> FLockFile;
  bool FMayHold = false; // a Lock was granted on the connection now bound
};

// ---- the application server object -----------------------------------------------------

class TAppServerProxy final : public TProxy<IZvAppServer> {
public:
  HResult ZV_STDCALL Connect(const char* userName, const char* computerName,
                             const char* version) override {
    if (!userName || !computerName || !version) return ZvE_POINTER;
    try {
      const TDOConnectArgs a{Utf8FromAnsi(userName), Utf8FromAnsi(computerName),
                             Utf8FromAnsi(version)};
      std::int32_t result = 0;
      const HResult r = Call(dmConnect, [&](TDOWriter& w) { Put(w, a); },
                             [&](TDOReader& rd) { result = rd.Int(); });
      if (r != ZvS_OK) return r;
      if (result == ZvS_OK) FConnected = a;
      return result;
    } catch (const std::exception& e) {
      return Fail(ZvE_FAIL, e.what());
    }
  }

  HResult ZV_STDCALL CreateObject(const TGUID& classId, IInterface** obj) override {
    if (!obj) return ZvE_POINTER;
    *obj = nullptr;
    try {
      if (classId == CLSID_ZvComLocks) {
        // Most lock objects are made and let go without a lock taken (a
        // descriptor that only reads): the server's object is made by the
        // first call, and one never used costs no exchange at all.
        auto* proxy = new TObjectProxy(classId);
        proxy->AddRef();
        proxy->Bind(FSocket, 0, FGeneration);
        *obj = static_cast<IDOProxyInit*>(proxy);
        return ZvS_OK;
      }
      for (int attempt = 0;; ++attempt) {
        std::string reply;
        HResult r = Exchange(EncodeCreateRequest(classId, zv::IID_IUnknown), reply, FGeneration);
        if (r == ZvDO_E_RECONNECTED && attempt == 0) {
          // The server object went with its connection: a new one, connected
          // as before, then the creation on that connection.
          r = Rebind();
          if (r != ZvS_OK) return r;
          continue;
        }
        if (r != ZvS_OK) return r;
        TDOReader rd(reply);
        r = ReplyStatus(rd);
        if (r != ZvS_OK) return r;
        const std::int32_t id = rd.Int();
        rd.ExpectEnd();
        auto* proxy = new TObjectProxy(classId);
        proxy->AddRef();
        proxy->Bind(FSocket, id, FGeneration);
        *obj = static_cast<IDOProxyInit*>(proxy);
        return ZvS_OK;
      }
    } catch (const std::bad_alloc&) {
      return Fail(ZvE_OUTOFMEMORY, "Out of memory.");
    } catch (const std::exception& e) {
      return Fail(ZvE_FAIL, e.what());
    }
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_IZvAppServer) return static_cast<IZvAppServer*>(this);
    return TProxy::FindInterface(iid);
  }
  TGUID ClassId() const override { return CLSID_ZvAppServer; }
  TGUID CreationIid() const override { return IID_IZvAppServer; }
  HResult Replay() override {
    if (!FConnected) return ZvS_OK;
    std::int32_t result = 0;
    const HResult r = Call(dmConnect, [&](TDOWriter& w) { Put(w, *FConnected); },
                           [&](TDOReader& rd) { result = rd.Int(); });
    return r != ZvS_OK ? r : result;
  }

private:
  std::optional<TDOConnectArgs> FConnected;
};

// ---- class factories ------------------------------------------------------------------

template <class T>
class TFactory final : public TComObject<IZvClassFactory> {
public:
  explicit TFactory(const TGUID& classId) : FClassId(classId) { ++gLive; }
  ~TFactory() override { --gLive; }
  HResult ZV_STDCALL CreateInstance(IInterface* outer, const TGUID& iid, void** obj) override {
    if (!obj) return ZvE_POINTER;
    *obj = nullptr;
    if (outer) return kNoAggregation;
    T* proxy = Make();
    proxy->AddRef();
    const HResult r = proxy->QueryInterface(iid, obj);
    proxy->Release();
    return r;
  }

protected:
  void* FindInterface(const TGUID& iid) override {
    return iid == IID_IZvClassFactory ? static_cast<IZvClassFactory*>(this) : nullptr;
  }

private:
  T* Make() const {
    if constexpr (std::is_same_v<T, TObjectProxy>) return new T(FClassId);
    else return new T();
  }
  TGUID FClassId;
};

template <class T>
HResult Serve(const TGUID& classId, const TGUID& iid, void** obj) {
  auto* factory = new TFactory<T>(classId);
  factory->AddRef();
  const HResult r = factory->QueryInterface(iid, obj);
  factory->Release();
  return r;
}

} // namespace

// The two exports, named by ZvProxy.def.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  const auto& classId = reinterpret_cast<const TGUID&>(clsid);
  const auto& iid = reinterpret_cast<const TGUID&>(riid);
  // A remote object's proxy that the remote client makes by class id learns
  // the object's class only when it is made again after a reconnection; the
  // proxy class id stands in for it until then (the server's own object for
  // the server's proxy).
  if (classId == CLSID_ZvAppServerProxy) return Serve<TAppServerProxy>(classId, iid, obj);
  if (classId == CLSID_ZvStorageProxy) return Serve<TObjectProxy>(CLSID_ZvComStorage, iid, obj);
  if (classId == CLSID_ZvLocksProxy) return Serve<TObjectProxy>(CLSID_ZvComLocks, iid, obj);
  if (classId == CLSID_ZvUnknownProxy) return Serve<TObjectProxy>(classId, iid, obj);
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return gLive == 0 ? S_OK : S_FALSE; }
