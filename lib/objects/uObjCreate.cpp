// Object creation by class id, the class cache and the library cache
// (portable part); the platform part loads libraries, guards the storage
// file and starts the provider. See uObjCreate.h.
#include "objects/uObjCreate.h"
#include "objects/uObjCreatePrivate.h"

#include <mutex>

#include "diag/uError.h"
#include "host/Paths.h"
#include "host/uFunc.h"
#include "host/uMixFunc.h"
#include "host/uVers.h"
#include "objects/uObjects.h"
#include "rtl/AnsiStrings.h"
#include "rtl/ErrorInfo.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Lists.h"

namespace zv {

TZvDllGetClassObject LocalGetClassObject = nullptr;

namespace {

std::unique_ptr<TZvThreadCollection> GClassCache;
std::unique_ptr<TZvThreadCollection> GLibraryCache;
std::unique_ptr<TInterfaceList> GStoragePool;
TZvClassRegistrations* GRegistrations = nullptr;
TZvRemoteClient* GRemoteClient = nullptr;
TComPtr<IZvAppServer> AppServer;
// Held while the application server object is read, or made and connected:
// two threads that need it at once make one provider start, one connection
// and one Connect, and neither drops the object under the other's call.
std::mutex GAppServerLock;

// The packed class id texts of the storage and lock classes, which the
// storage library serves without a registration.
bool IsStorageOrLock(const TGUID& classId) {
  return classId == CLSID_ZvComStorage || classId == CLSID_ZvComLocks;
}

// A failure that the application server or a proxy reported: its text goes
// to the trace list, since the creation's result code cannot carry it. A
// proxy in this program raises EDOError; a proxy in a class library returns
// a failure code and leaves the record in the thread's error information,
// with the server's error code as help context.
void TraceServerError(const std::string& text) { ZvError::LogMessage(text); }

// "[source] text", and the server's error code when it sent one.
std::string ServerErrorText(const std::string& sourceAndText, std::int32_t code) {
  if (code == 0) return sourceAndText;
  return Format("%s (code %d)", {sourceAndText, static_cast<std::int64_t>(code)});
}

std::optional<TZvErrorInfo> TakeServerError() {
  std::optional<TZvErrorInfo> info = ZvTakeErrorInfo();
  if (info)
    TraceServerError(ServerErrorText(Format("[%s] %s", {info->Source, info->Description}),
                                     info->HelpContext));
  return info;
}

// A failure to reach the server at all: its cause, with where it was.
void TraceUnreachable(const std::string& cause) {
  const std::string where = GRemoteClient ? GRemoteClient->ServerText() : std::string();
  TraceServerError(where.empty() ? cause : "Application server " + where + ": " + cause);
}

HResult ConnectRefusal(std::int32_t helpContext) {
  if (helpContext == 1) return ZvConnectRefused1;
  if (helpContext == 2) return ZvConnectRefused2;
  return ZvREGDB_E_READREGDB;
}

// Set while this thread creates and connects the application server object.
// A creation that needs the server meanwhile (a client whose registration
// of the server's proxy class can only be read through the server's own
// storage) cannot be served and fails instead of starting over.
thread_local bool GConnecting = false;

// What the provider start of this thread's current creation gave; read by
// ZvNewObject, so that a CO_E_SERVER_EXEC_FAILURE from a factory or a server
// is never taken for the local provider's.
thread_local TZvProviderStart GProviderStart = TZvProviderStart::Ready;

HResult ConnectAppServer() {
  if (GConnecting) return ZvREGDB_E_READREGDB;
  GConnecting = true;
  struct TReset {
    ~TReset() { GConnecting = false; }
  } reset;
  try {
    GProviderStart = iStartProvider();
    if (GProviderStart != TZvProviderStart::Ready) return ZvCO_E_SERVER_EXEC_FAILURE;
    AppServer.Reset();
    if (!GRemoteClient) return ZvREGDB_E_READREGDB;
    AppServer = TComPtr<IZvAppServer>::Attach(
        GRemoteClient->CreateInstance(CLSID_ZvAppServer, IID_IZvAppServer));
    if (!AppServer) return ZvREGDB_E_READREGDB;
    HResult r;
    try {
      r = AppServer->Connect(iUserName().c_str(), ZvLocalComputerName().c_str(),
                             ZvGetVersionString().c_str());
    } catch (const EDOError& e) {
      // A refused connection leaves no reference behind: the next creation
      // connects again.
      AppServer.Reset();
      TraceServerError(ServerErrorText(e.Message(), e.HelpContext()));
      return ConnectRefusal(e.HelpContext());
    }
    if (r != ZvS_OK) {
      const std::optional<TZvErrorInfo> info = TakeServerError();
      AppServer.Reset();
      return info ? ConnectRefusal(info->HelpContext) : ZvREGDB_E_READREGDB;
    }
  } catch (const EDOError& e) {
    // The server refused to create its own object.
    AppServer.Reset();
    TraceServerError(ServerErrorText(e.Message(), e.HelpContext()));
    return ZvREGDB_E_READREGDB;
  } catch (const std::exception& e) {
    // No server listening, a closed connection, a reply over the limit.
    AppServer.Reset();
    TraceUnreachable(e.what());
    return ZvREGDB_E_READREGDB;
  } catch (...) {
    AppServer.Reset();
    return ZvREGDB_E_READREGDB;
  }
  return ZvS_OK;
}

HResult RemoteCreate(const TGUID& classId, const TGUID& iid, void** obj) {
  // A creation that the connection itself needs (see GConnecting) must not
  // wait for the lock its own thread holds.
  if (GConnecting) return ZvREGDB_E_READREGDB;
  TComPtr<IZvAppServer> server;
  {
    std::lock_guard<std::mutex> lock(GAppServerLock);
    if (!AppServer) {
      const HResult r = ConnectAppServer();
      if (r != ZvS_OK) return r;
    }
    server = AppServer;
  }
  try {
    IInterface* object = nullptr;
    const HResult r = server->CreateObject(classId, &object);
    if (r != ZvS_OK) {
      TakeServerError();
      return r;
    }
    const auto holder = TComPtr<IInterface>::Attach(object);
    if (holder) holder->QueryInterface(iid, obj);
    return ZvS_OK;
  } catch (const EDOError& e) {
    TraceServerError(ServerErrorText(e.Message(), e.HelpContext()));
    return ZvE_UNEXPECTED;
  } catch (...) {
    return ZvE_UNEXPECTED;
  }
}

HResult LocalCreate(const TZvClassBucket& bucket, const TGUID& classId, const TGUID& iid,
                    void** obj) {
  void* factory = nullptr;
  HResult r;
  if (bucket.Path == iMainModuleFileName()) {
    if (!LocalGetClassObject) return ZvCO_E_NOTINITIALIZED;
    r = LocalGetClassObject(classId, IID_IZvClassFactory, &factory);
  } else {
    TZvDllBucket* library;
    try {
      library = TZvDllBucket::CreateBucket(bucket.Path);
    } catch (...) {
      return ZvCO_E_DLLNOTFOUND;
    }
    r = library->GetClassObject(classId, IID_IZvClassFactory, &factory);
  }
  if (r != ZvS_OK) return r;
  if (!factory) return ZvE_UNEXPECTED;
  const auto holder = TComPtr<IZvClassFactory>::Attach(static_cast<IZvClassFactory*>(factory));
  return holder->CreateInstance(nullptr, iid, obj);
}

} // namespace

std::string ZvStorageFileFullName(std::string_view storageFile, std::string_view programDir) {
  std::string name = ZvGetFullPath(storageFile, programDir);
  // The platform cannot make a full path beyond its path limit; such a
  // relative name is taken in the program's folder as it stands.
  if (name.empty()) name = std::string(programDir) + std::string(storageFile);
  // The storage library's default extension, for a name without one.
  const std::size_t slash = name.find_last_of("\\/");
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".zvdb";
  return name;
}

std::string iSingleInstanceMutexName(std::string_view storageFile, std::string_view programDir) {
  // File names do not tell letter case apart, mutex names do.
  std::string name = AnsiUpperCase(ZvStorageFileFullName(storageFile, programDir));
  // Mutex names are limited; the end of the path is what tells files apart.
  if (name.size() > 260) name = name.substr(name.size() - 260);
  for (char& c : name)
    if (c == '\\') c = '_';
  return name;
}

TZvClassRegistrations* ZvSetClassRegistrations(TZvClassRegistrations* source) {
  return std::exchange(GRegistrations, source);
}

TZvRemoteClient* ZvSetRemoteClient(TZvRemoteClient* client) {
  return std::exchange(GRemoteClient, client);
}

bool ZvIsProxyLibraryClass(const TGUID& classId) {
  return GRemoteClient && GRemoteClient->IsProxyClass(classId) &&
         ZvFileExists(ZvManagerSettings().ProxyDLL);
}

// ---- class cache -------------------------------------------------------------

const TZvBucketClass& TZvClassBucket::ClassType() const {
  return TZvBucketClass::Of<TZvClassBucket>();
}

TZvClassBucket* TZvClassBucket::CreateBucket(const TGUID& classId) {
  if (!GClassCache) throw ZvError::Create(1702, 2);
  const std::string key = ZvPackGUID(classId);
  TZvThreadCollection::TLocked cache(*GClassCache);
  if (TZvBucket* b = cache->ItemByKey(key)) return static_cast<TZvClassBucket*>(b);
  auto owned = ZvConstDataEx(TZvBucketClass::Of<TZvClassBucket>(), {TTypedValue::AnsiString(key)});
  auto* bucket = static_cast<TZvClassBucket*>(owned.get());
  if (IsStorageOrLock(classId)) {
    bucket->Internal = true;
    bucket->Remote = true;
    bucket->Path = ZvManagerSettings().StorageDLL;
  } else if (ZvIsProxyLibraryClass(classId)) {
    // A client reaches its repository through the server, so the proxies
    // that lead there cannot come from the repository.
    bucket->Internal = true;
    bucket->Remote = false;
    bucket->Path = ZvManagerSettings().ProxyDLL;
  } else {
    TZvClassRegistration reg;
    if (!GRegistrations || !GRegistrations->Open(classId, reg)) throw ZvError::Create(1702, 2);
    bucket->Internal = reg.Internal;
    bucket->Remote = reg.Remote;
    bucket->Path = GRegistrations->FilePath(reg.Path);
  }
  cache->Add(bucket); // the single-instance check runs here
  // A collection refuses a duplicate key quietly; then the entry already
  // there serves and the new one goes (owned releases it).
  if (bucket->Owner() != &*cache) return static_cast<TZvClassBucket*>(cache->ItemByKey(key));
  owned.release(); // the cache owns it now
  return bucket;
}

int TZvClassCache::Add(TZvBucket* bucket) {
  const TZvManagerSettings& settings = ZvManagerSettings();
  if (settings.CheckSingleInstance && settings.IsProvider &&
      bucket->GetKey() == ZvPackGUID(CLSID_ZvComStorage))
    iCheckSingleInstance(iSingleInstanceMutexName(settings.StorageFile, settings.ProgramDir));
  return TZvSortedCollection::Add(bucket);
}

TZvThreadCollection* ZvClassCache() { return GClassCache.get(); }

int ZvClassCacheCount() {
  if (!GClassCache) return 0;
  return TZvThreadCollection::TLocked(*GClassCache)->GetCount();
}

// ---- library cache -----------------------------------------------------------

TZvDllBucket::~TZvDllBucket() { iFreeLibrary(FHandle); }

const TZvBucketClass& TZvDllBucket::ClassType() const {
  return TZvBucketClass::Of<TZvDllBucket>();
}

TZvDllBucket* TZvDllBucket::CreateBucket(std::string_view libraryName) {
  if (!GLibraryCache) throw ZvError::CreateFmt(1701, 2, {std::string(libraryName)});
  TZvThreadCollection::TLocked cache(*GLibraryCache);
  if (TZvBucket* b = cache->ItemByKey(libraryName)) return static_cast<TZvDllBucket*>(b);
  auto owned =
      ZvConstDataEx(TZvBucketClass::Of<TZvDllBucket>(), {TTypedValue::AnsiString(libraryName)});
  auto* bucket = static_cast<TZvDllBucket*>(owned.get());
  // A bare or relative name is taken from the program's folder, never from
  // the current folder or the search path.
  const std::string fullName = ZvGetFullPath(libraryName, ZvManagerSettings().ProgramDir);
  bucket->FHandle = fullName.empty() ? nullptr : iLoadLibrary(fullName);
  if (!bucket->FHandle) throw ZvError::CreateFmt(1701, 2, {std::string(libraryName)});
  bucket->FCount = 1;
  bucket->FGetClassObjectEntry =
      reinterpret_cast<TZvDllGetClassObject>(iGetProcAddress(bucket->FHandle, "DllGetClassObject"));
  bucket->FCanUnloadNowEntry =
      reinterpret_cast<TZvDllCanUnloadNow>(iGetProcAddress(bucket->FHandle, "DllCanUnloadNow"));
  cache->Add(bucket);
  // A refused duplicate goes with its library handle (owned releases it).
  if (bucket->Owner() != &*cache) return static_cast<TZvDllBucket*>(cache->ItemByKey(libraryName));
  owned.release(); // the cache owns it now
  return bucket;
}

HResult TZvDllBucket::GetClassObject(const TGUID& classId, const TGUID& iid, void** obj) const {
  if (!FGetClassObjectEntry) return ZvCLASS_E_CLASSNOTAVAILABLE;
  return FGetClassObjectEntry(classId, iid, obj);
}

HResult TZvDllBucket::CanUnloadNow() const {
  if (!FCanUnloadNowEntry) return 1;
  return FCanUnloadNowEntry();
}

TZvThreadCollection* ZvLibraryCache() { return GLibraryCache.get(); }

int ZvLibraryCacheCount() {
  if (!GLibraryCache) return 0;
  return TZvThreadCollection::TLocked(*GLibraryCache)->GetCount();
}

void ZvFreeUnusedLibraries() {
  if (!GLibraryCache) return;
  TZvThreadCollection::TLocked cache(*GLibraryCache);
  // Unloading one library can let another go: passes repeat until one frees
  // nothing. A deleted bucket's place is taken by the next one.
  for (bool deleted = true; deleted;) {
    deleted = false;
    for (int i = 0; i < cache->GetCount();) {
      if (static_cast<TZvDllBucket*>(cache->GetBucket(i))->CanUnloadNow() == ZvS_OK) {
        cache->Delete(i);
        deleted = true;
      } else {
        ++i;
      }
    }
  }
}

void ZvFreeAllLibraries() {
  // Last position first (the collection's Clear).
  if (GLibraryCache) GLibraryCache->Clear();
}

// ---- creation ------------------------------------------------------------------

HResult ZvCreateInstance(const TGUID& classId, const TGUID& iid, void** obj) {
  if (!obj) return ZvE_UNEXPECTED;
  *obj = nullptr;
  GProviderStart = TZvProviderStart::Ready;
  try {
    TZvClassBucket* bucket;
    try {
      bucket = TZvClassBucket::CreateBucket(classId);
    } catch (const EAbort&) {
      return ZvCO_E_APPSINGLEUSE;
    } catch (...) {
      return ZvREGDB_E_CLASSNOTREG;
    }
    if (bucket->Remote && !ZvManagerSettings().IsProvider) return RemoteCreate(classId, iid, obj);
    return LocalCreate(*bucket, classId, iid, obj);
  } catch (...) {
    return ZvE_UNEXPECTED;
  }
}

void ZvNewObject(void** obj, const TGUID& classId, const TGUID& iid) {
  if (ZvIsNullGUID(classId)) throw ZvError::Create(1708, 2);
  const HResult r = ZvCreateInstance(classId, iid, obj);
  if (r == ZvCO_E_SERVER_EXEC_FAILURE && GProviderStart == TZvProviderStart::NotStarted)
    throw ZvError::CreateFmt(1712, 2, {ZvManagerSettings().ProviderEXE});
  if (r == ZvCO_E_SERVER_EXEC_FAILURE && GProviderStart == TZvProviderStart::NoWindow)
    throw ZvError::CreateFmt(1711, 2, {ZvManagerSettings().ProviderEXE});
  switch (r) {
  case ZvS_OK: return;
  case ZvConnectRefused1: throw ZvError::Create(1709, 2);
  case ZvConnectRefused2: throw ZvError::Create(1710, 2);
  case ZvE_NOINTERFACE: throw ZvError::Create(1707, 2);
  case ZvREGDB_E_READREGDB: throw ZvError::Create(1703, 2);
  case ZvREGDB_E_CLASSNOTREG: throw ZvError::CreateFmt(1704, 2, {ZvPackGUID(classId)});
  case ZvCO_E_APPSINGLEUSE: throw EAbort("Operation aborted");
  case ZvCO_E_DLLNOTFOUND: throw ZvError::CreateFmt(1705, 2, {ZvPackGUID(classId)});
  default: ZvOleCheck(r);
  }
}

// ---- life cycle ----------------------------------------------------------------

void iCreateCaches() {
  GClassCache = std::make_unique<TZvThreadCollection>(TZvCollectionClass::Of<TZvClassCache>());
  GLibraryCache =
      std::make_unique<TZvThreadCollection>(TZvCollectionClass::Of<TZvSortedCollection>());
}
void iReleaseClassCache() { GClassCache.reset(); }
void iReleaseLibraryCache() { GLibraryCache.reset(); }
void iDropAppServer() {
  std::lock_guard<std::mutex> lock(GAppServerLock);
  AppServer.Reset();
}

TInterfaceList* ZvStoragePool() { return GStoragePool.get(); }
void ZvStoragePoolStartup() { GStoragePool = std::make_unique<TInterfaceList>(); }
void ZvStoragePoolShutdown() { GStoragePool.reset(); }

void ZvFinalizeApp() {
  // The list goes with its objects, before any library is unloaded: a
  // storage object pushed later (a repository that outlives this) is
  // released at once rather than kept past its library.
  ZvStoragePoolShutdown();
  iDropAppServer();
  ZvFreeUnusedLibraries();
}

} // namespace zv
