// Object creation by class id, the class cache and the library cache
// (portable part); the platform part loads libraries, guards the storage
// file and starts the provider. See uObjCreate.h.
#include "objects/uObjCreate.h"

#include <map>
#include <mutex>

#include "diag/uError.h"
#include "host/Paths.h"
#include "host/uFunc.h"
#include "host/uMixFunc.h"
#include "host/uVers.h"
#include "objects/uObjects.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Lists.h"

namespace zv {

TZvDllGetClassObject LocalGetClassObject = nullptr;
std::uint32_t ProviderStartTimeout = 30000;

namespace {

// A guarded sorted collection of owned buckets, keyed by text. Keys compare
// exactly (class cache: packed GUIDs) or without regard to letter case
// (library cache).
template <class Bucket>
class TGuardedCache {
public:
  explicit TGuardedCache(bool ignoreCase) : FIgnoreCase(ignoreCase) {}
  std::recursive_mutex Lock;

  Bucket* ItemByKey(std::string_view key) const {
    const auto it = FItems.find(Normal(key));
    return it == FItems.end() ? nullptr : it->second.get();
  }
  void Add(std::unique_ptr<Bucket> b) {
    const std::string key = Normal(b->Key());
    FItems.emplace(key, std::move(b));
  }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Deletes every bucket whose Pred(bucket) is true, one at a time; true
  // when one was deleted.
  template <class Pred>
  bool DeleteIf(Pred pred) {
    bool any = false;
    for (auto it = FItems.begin(); it != FItems.end();) {
      if (pred(*it->second)) {
        it = FItems.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  }
  // Deletes every bucket, last position first.
  void Clear() {
    while (!FItems.empty()) FItems.erase(std::prev(FItems.end()));
  }

private:
  std::string Normal(std::string_view key) const {
    return FIgnoreCase ? AnsiUpperCase(key) : std::string(key);
  }
  bool FIgnoreCase;
  std::map<std::string, std::unique_ptr<Bucket>> FItems;
};

std::unique_ptr<TGuardedCache<TZvClassBucket>> GClassCache;
std::unique_ptr<TGuardedCache<TZvDllBucket>> GLibraryCache;
std::unique_ptr<TInterfaceList> GStoragePool;
TZvClassRegistrations* GRegistrations = nullptr;
TZvRemoteClient* GRemoteClient = nullptr;
TComPtr<IZvAppServer> AppServer;

// The packed class id texts of the storage and lock classes, which the
// storage library serves without a registration.
bool IsStorageOrLock(const TGUID& classId) {
  return classId == CLSID_ZvComStorage || classId == CLSID_ZvComLocks;
}

HResult RemoteCreate(const TGUID& classId, const TGUID& iid, void** obj) {
  if (!AppServer) {
    try {
      if (!iStartProvider()) return ZvCO_E_SERVER_EXEC_FAILURE;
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
        if (e.HelpContext() == 1) return ZvConnectRefused1;
        if (e.HelpContext() == 2) return ZvConnectRefused2;
        return ZvREGDB_E_READREGDB;
      }
      if (r != ZvS_OK) {
        AppServer.Reset();
        return ZvREGDB_E_READREGDB;
      }
    } catch (...) {
      AppServer.Reset();
      return ZvREGDB_E_READREGDB;
    }
  }
  try {
    const TComPtr<IZvAppServer> server = AppServer;
    IInterface* object = nullptr;
    const HResult r = server->CreateObject(classId, &object);
    if (r != ZvS_OK) return r;
    const auto holder = TComPtr<IInterface>::Attach(object);
    if (holder) holder->QueryInterface(iid, obj);
    return ZvS_OK;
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

std::string iSingleInstanceMutexName(std::string_view storageFile, std::string_view programDir) {
  std::string name = ZvGetFullPath(storageFile, programDir);
  // The platform cannot make a full path beyond its path limit; such a
  // relative name is taken in the program's folder as it stands.
  if (name.empty()) name = std::string(programDir) + std::string(storageFile);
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

// ---- class cache -------------------------------------------------------------

TZvClassBucket* TZvClassBucket::CreateBucket(const TGUID& classId) {
  if (!GClassCache) throw ZvError::Create(1702, 2);
  const std::string key = ZvPackGUID(classId);
  std::lock_guard lock(GClassCache->Lock);
  if (TZvClassBucket* b = GClassCache->ItemByKey(key)) return b;
  const TZvManagerSettings& settings = ZvManagerSettings();
  std::unique_ptr<TZvClassBucket> bucket;
  if (IsStorageOrLock(classId)) {
    bucket = std::make_unique<TZvClassBucket>(key, /*internal=*/true, /*remote=*/true,
                                              settings.StorageDLL);
  } else {
    TZvClassRegistration reg;
    if (!GRegistrations || !GRegistrations->Open(classId, reg)) throw ZvError::Create(1702, 2);
    bucket = std::make_unique<TZvClassBucket>(key, reg.Internal, reg.Remote,
                                              GRegistrations->FilePath(reg.Path));
  }
  // The single-instance check of the storage file, for the process that is
  // its own provider.
  if (settings.CheckSingleInstance && classId == CLSID_ZvComStorage && settings.IsProvider) {
    iCheckSingleInstance(iSingleInstanceMutexName(settings.StorageFile, settings.ProgramDir));
  }
  TZvClassBucket* result = bucket.get();
  GClassCache->Add(std::move(bucket));
  return result;
}

int ZvClassCacheCount() {
  if (!GClassCache) return 0;
  std::lock_guard lock(GClassCache->Lock);
  return GClassCache->Count();
}

// ---- library cache -----------------------------------------------------------

TZvDllBucket::TZvDllBucket(std::string key, void* handle) : FKey(std::move(key)), FHandle(handle) {
  FGetClassObjectEntry =
      reinterpret_cast<TZvDllGetClassObject>(iGetProcAddress(handle, "DllGetClassObject"));
  FCanUnloadNowEntry =
      reinterpret_cast<TZvDllCanUnloadNow>(iGetProcAddress(handle, "DllCanUnloadNow"));
  (void)FCount;
}

TZvDllBucket::~TZvDllBucket() { iFreeLibrary(FHandle); }

TZvDllBucket* TZvDllBucket::CreateBucket(std::string_view libraryName) {
  if (!GLibraryCache) throw ZvError::CreateFmt(1701, 2, {std::string(libraryName)});
  std::lock_guard lock(GLibraryCache->Lock);
  if (TZvDllBucket* b = GLibraryCache->ItemByKey(libraryName)) return b;
  // A bare or relative name is taken from the program's folder, never from
  // the current folder or the search path.
  const std::string fullName = ZvGetFullPath(libraryName, ZvManagerSettings().ProgramDir);
  void* handle = fullName.empty() ? nullptr : iLoadLibrary(fullName);
  if (!handle) throw ZvError::CreateFmt(1701, 2, {std::string(libraryName)});
  auto bucket = std::make_unique<TZvDllBucket>(std::string(libraryName), handle);
  TZvDllBucket* result = bucket.get();
  GLibraryCache->Add(std::move(bucket));
  return result;
}

HResult TZvDllBucket::GetClassObject(const TGUID& classId, const TGUID& iid, void** obj) const {
  if (!FGetClassObjectEntry) return ZvCLASS_E_CLASSNOTAVAILABLE;
  return FGetClassObjectEntry(classId, iid, obj);
}

HResult TZvDllBucket::CanUnloadNow() const {
  if (!FCanUnloadNowEntry) return 1;
  return FCanUnloadNowEntry();
}

int ZvLibraryCacheCount() {
  if (!GLibraryCache) return 0;
  std::lock_guard lock(GLibraryCache->Lock);
  return GLibraryCache->Count();
}

void ZvFreeUnusedLibraries() {
  if (!GLibraryCache) return;
  std::lock_guard lock(GLibraryCache->Lock);
  // Unloading one library can let another go: repeat until a pass frees
  // nothing.
  while (GLibraryCache->DeleteIf([](const TZvDllBucket& b) { return b.CanUnloadNow() == ZvS_OK; })) {
  }
}

void ZvFreeAllLibraries() {
  if (!GLibraryCache) return;
  std::lock_guard lock(GLibraryCache->Lock);
  GLibraryCache->Clear();
}

// ---- creation ------------------------------------------------------------------

HResult ZvCreateInstance(const TGUID& classId, const TGUID& iid, void** obj) {
  if (!obj) return ZvE_UNEXPECTED;
  *obj = nullptr;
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
  switch (r) {
  case ZvS_OK: return;
  case ZvConnectRefused1: throw ZvError::Create(1709, 2);
  case ZvConnectRefused2: throw ZvError::Create(1710, 2);
  case ZvE_NOINTERFACE: throw ZvError::Create(1707, 2);
  case ZvREGDB_E_READREGDB: throw ZvError::Create(1703, 2);
  case ZvREGDB_E_CLASSNOTREG: throw ZvError::CreateFmt(1704, 2, {ZvPackGUID(classId)});
  case ZvCO_E_APPSINGLEUSE: throw EAbort("Operation aborted");
  case ZvCO_E_DLLNOTFOUND: throw ZvError::CreateFmt(1705, 2, {ZvPackGUID(classId)});
  case ZvCO_E_SERVER_EXEC_FAILURE:
    throw ZvError::CreateFmt(1711, 2, {ZvManagerSettings().ProviderEXE});
  default: ZvOleCheck(r);
  }
}

// ---- life cycle ----------------------------------------------------------------

void iCreateCaches() {
  GClassCache = std::make_unique<TGuardedCache<TZvClassBucket>>(/*ignoreCase=*/false);
  GLibraryCache = std::make_unique<TGuardedCache<TZvDllBucket>>(/*ignoreCase=*/true);
}
void iReleaseClassCache() { GClassCache.reset(); }
void iReleaseLibraryCache() { GLibraryCache.reset(); }
void iDropAppServer() { AppServer.Reset(); }

TInterfaceList* ZvStoragePool() { return GStoragePool.get(); }
void ZvStoragePoolStartup() { GStoragePool = std::make_unique<TInterfaceList>(); }
void ZvStoragePoolShutdown() { GStoragePool.reset(); }

void ZvFinalizeApp() {
  if (GStoragePool) GStoragePool->Clear();
  AppServer.Reset();
  ZvFreeUnusedLibraries();
}

} // namespace zv
