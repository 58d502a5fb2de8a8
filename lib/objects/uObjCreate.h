// Creation of framework objects by class id: ZvNewObject, the class cache
// (class id -> library path, served locally or by the application server),
// the library cache (library name -> loaded library with its two exports),
// the single-instance guard of the storage file, the remote way through the
// application server, and the unloading of libraries.
//
// Result codes: ZvCreateInstance never raises; every failure becomes a
// COM-style result code, and ZvNewObject turns codes into ZvError numbers
// 1703 to 1712 (its switch over the codes; 1711 and 1712 from what the
// provider start recorded) or a ZvOleError. Errors created on the way (1701
// library not loaded, 1702 class without registration) leave their text in
// the trace list.
//
// Threads: creation may run on several threads. The class cache's lock is
// held from the look-up to the insertion (registration read and the
// single-instance check included), the library cache's lock from the look-up
// through the library load. A library bucket returned by
// TZvDllBucket::CreateBucket is used after the lock is released, so
// ZvFreeUnusedLibraries and ZvFreeAllLibraries must not run while another
// thread creates objects. AppServer is tested and set without a lock.
//
// Libraries are loaded only by full path: a name that is not one is made full
// against the program's folder first. What a library imports is found in its
// own folder, the program's folder, the system folders and PATH; the current
// folder is never searched, for a library nor for its imports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objects/iZarvikDO.h"
#include "persist/uContain.h"
#include "rtl/Guid.h"
#include "rtl/Interface.h"

namespace zv {

class TInterfaceList;

// ---- result codes used by object creation
inline constexpr HResult ZvE_UNEXPECTED = static_cast<HResult>(0x8000FFFFu);
inline constexpr HResult ZvCLASS_E_CLASSNOTAVAILABLE = static_cast<HResult>(0x80040111u);
inline constexpr HResult ZvREGDB_E_READREGDB = static_cast<HResult>(0x80040150u);
inline constexpr HResult ZvREGDB_E_CLASSNOTREG = static_cast<HResult>(0x80040154u);
inline constexpr HResult ZvCO_E_NOTINITIALIZED = static_cast<HResult>(0x800401F0u);
inline constexpr HResult ZvCO_E_APPSINGLEUSE = static_cast<HResult>(0x800401F6u);
inline constexpr HResult ZvCO_E_DLLNOTFOUND = static_cast<HResult>(0x800401F8u);
// The result of a remote creation whose local provider program could not be
// started or never showed its window. ZvNewObject does not tell the two cases
// (1712, 1711) by this code, which any class factory or server may return for
// reasons of its own, but by what the creation itself recorded.
inline constexpr HResult ZvCO_E_SERVER_EXEC_FAILURE = static_cast<HResult>(0x80080005u);
// Connect refusals of the application server (EDOError help context 1, 2).
inline constexpr HResult ZvConnectRefused1 = 1829;
inline constexpr HResult ZvConnectRefused2 = 1395;

// The service started for provider type 1.
inline constexpr std::string_view kAppServerService = "KELMT7AppServer";
// Window class of the provider program's main window.
inline constexpr std::string_view kProviderWindowClass = "TProviderForm";

// ---- the class registration source
//
// Where the class cache finds a registration for a class other than the
// storage and lock classes. Open gives false when the class has none (or no
// registration store exists); otherwise it fills the three values (Path as
// stored; the cache makes it a full path).
struct TZvClassRegistration {
  bool Internal = false;
  bool Remote = false;
  std::string Path;
};
class TZvClassRegistrations {
public:
  virtual ~TZvClassRegistrations() = default;
  virtual bool Open(const TGUID& classId, TZvClassRegistration& reg) = 0;
  // Makes a stored library path a full path (the repository resolves it
  // against its own folders).
  virtual std::string FilePath(std::string_view path) = 0;
};
// Installs the source (not owned; nullptr: none, every open fails) and
// returns the previous one. Set at start-up, before any creation.
TZvClassRegistrations* ZvSetClassRegistrations(TZvClassRegistrations* source);

// ---- the remote client
//
// The remote client registers itself here at start-up. CreateInstance makes
// the application server object for ClassID/IID and gives it with one
// reference owned by the caller, or nullptr when it cannot; it may raise.
// Connect may raise EDOError with the server's code as help context.
class TZvRemoteClient {
public:
  virtual ~TZvRemoteClient() = default;
  virtual IZvAppServer* CreateInstance(const TGUID& classId, const TGUID& iid) = 0;
  // True when ClassId is a proxy class that the client's proxy repository
  // names; such classes come from the "ProxyDLL" library when it exists.
  virtual bool IsProxyClass(const TGUID& classId) const {
    (void)classId;
    return false;
  }
  // "<server> port <port>": where the remote way goes, for failure texts.
  virtual std::string ServerText() const { return {}; }
};
// Installs the client (not owned; nullptr: none, the remote way yields
// REGDB_E_READREGDB) and returns the previous one.
TZvRemoteClient* ZvSetRemoteClient(TZvRemoteClient* client);
// True when ClassId is created from the "ProxyDLL" library without a
// registration: the installed client names it as a proxy class and the
// library file exists.
bool ZvIsProxyLibraryClass(const TGUID& classId);

// ---- caches
//
// The class cache is a TZvThreadCollection around a TZvClassCache, the
// library cache one around a TZvSortedCollection, both refusing duplicates
// quietly (Duplicates 0). Both own their buckets. Keys are found without
// regard to letter case: the class cache's keys are packed class ids (digits
// and capitals only), the library cache's are library names as passed in.

// A class cache entry; its key is the packed class id (ZvPackGUID).
class TZvClassBucket : public TZvBucket {
public:
  explicit TZvClassBucket(const TTypedValue& key) : TZvBucket(key) {}
  const TZvBucketClass& ClassType() const override;

  // The class cache entry for ClassID, created on first use. Raises ZvError
  // 1702 when the class has no registration; ends the process after the
  // single-instance message (see TZvClassCache).
  static TZvClassBucket* CreateBucket(const TGUID& classId);

  bool Internal = false; // from the registration; not used by creation
  bool Remote = false;   // served by the application server
  std::string Path;      // full path of the class's library
};

// A library cache entry; its key is the library name as passed in. The
// library is unloaded when the bucket is destroyed.
class TZvDllBucket : public TZvBucket {
public:
  explicit TZvDllBucket(const TTypedValue& key) : TZvBucket(key) {}
  ~TZvDllBucket() override;
  const TZvBucketClass& ClassType() const override;
  void* Handle() const { return FHandle; }

  // The library cache entry for LibraryName (names compared without regard
  // to letter case), loading the library on first use. Raises ZvError 1701
  // with the name when it does not load.
  static TZvDllBucket* CreateBucket(std::string_view libraryName);

  // "DllGetClassObject" of the library; CLASS_E_CLASSNOTAVAILABLE without it.
  HResult GetClassObject(const TGUID& classId, const TGUID& iid, void** obj) const;
  // "DllCanUnloadNow" of the library; 1 (S_FALSE, not now) without it.
  HResult CanUnloadNow() const;

private:
  void* FHandle = nullptr;
  std::int32_t FCount = 0; // 1 once loaded, never read
  TZvDllGetClassObject FGetClassObjectEntry = nullptr;
  TZvDllCanUnloadNow FCanUnloadNowEntry = nullptr;
};

// The class cache's collection: a sorted collection whose Add first runs the
// single-instance check of the storage file. When the check is on, the
// bucket is the storage class's and this process is its own provider, the
// process takes the storage file's named mutex; when another process owns
// it, the message "Opakované spuštění" is shown and the process ends at once
// with exit code 0.
class TZvClassCache : public TZvSortedCollection {
public:
  TZvClassCache() = default;
  int Add(TZvBucket* bucket) override;
  using TZvSortedCollection::Add;
};

// The two caches; nullptr outside the manager's lifetime. Every use lies
// between Lock and Unlock (TZvThreadCollection::TLocked).
TZvThreadCollection* ZvClassCache();
TZvThreadCollection* ZvLibraryCache();

// Number of entries in the caches (0 when they do not exist); for tests and
// diagnostics.
int ZvClassCacheCount();
int ZvLibraryCacheCount();

// ---- creation
// Creates the object or raises (ZvError, ZvOleError, EAbort). A class served
// by the application server whose object lacks IID gives no error and an
// empty *obj.
void ZvNewObject(void** obj, const TGUID& classId, const TGUID& iid);
template <class T>
TComPtr<T> ZvNewObject(const TGUID& classId, const TGUID& iid) {
  void* p = nullptr;
  ZvNewObject(&p, classId, iid);
  return TComPtr<T>::Attach(static_cast<T*>(p));
}
// The result code of a creation; never raises. *obj is nullptr on failure.
HResult ZvCreateInstance(const TGUID& classId, const TGUID& iid, void** obj);

// The hook for classes that the main program file serves itself; nullptr
// unless the application sets it.
extern TZvDllGetClassObject LocalGetClassObject;

void ZvFreeUnusedLibraries();
void ZvFreeAllLibraries();
// Frees the storage pool list with its objects (a later push releases its
// object), drops the application server reference and unloads the libraries
// that allow it.
void ZvFinalizeApp();

// The storage pool list (its objects are the repository's pooled storage
// objects); nullptr outside the manager's lifetime.
TInterfaceList* ZvStoragePool();
void ZvStoragePoolStartup();
void ZvStoragePoolShutdown();

// The storage file as the storage library resolves it: a full path against
// the program's folder, with the extension ".zvdb" when it has none (the file
// that the single-instance check guards).
std::string ZvStorageFileFullName(std::string_view storageFile, std::string_view programDir);

} // namespace zv
