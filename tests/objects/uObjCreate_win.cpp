// Object creation against real class libraries built by the project (both
// Windows widths): the factory path, the library cache (shared entries,
// unloading, the safe search path), the main-program hook, creation from
// several threads, the remote way's provider start and connect errors, and
// the single-instance mutex name.
#include <gtest/gtest.h>

#include <windows.h>
#undef GetMessage // ZvError::GetMessage below

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/objlibs/ObjLibIds.h"
#include "host/Paths.h"
#include "host/Processes.h"
#include "objects/CreationFixture.h"
#include "objects/uObjCreatePrivate.h"
#include "objects/uSync.h"
#include "rtl/AnsiStrings.h"

namespace zv {

namespace test {
// The test library's object, seen through the framework's declarations. It
// stands outside the unnamed namespace on purpose: an interface with internal
// linkage and no implementation in this file lets the optimiser treat every
// call through it as unreachable (x86_64 GCC then emits a call to a bogus
// address), while the implementation lives in the library.
struct ITestObject : IInterface {
  virtual HResult ZV_STDCALL Add(std::int32_t a, std::int32_t b, std::int32_t* sum) = 0;
  virtual HResult ZV_STDCALL Count(std::int32_t* live) = 0;

protected:
  ~ITestObject() = default;
};
} // namespace test

namespace {

using test::ITestObject;

constexpr TGUID kTestClass = ZV_TEST_CLASS_ID;
constexpr TGUID kTestObjectIid = ZV_TEST_OBJECT_IID;
// {0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F1}
constexpr TGUID kOtherClass = {0x0B1C2D3E, 0x4F50, 0x6172,
                               {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF1}};

std::string BinDir() { return ZvExtractFilePath(ZvGetDLLName(nullptr)); }
std::string Lib(const char* name) { return BinDir() + name; }
bool Loaded(const std::string& fullName) { return GetModuleHandleA(fullName.c_str()) != nullptr; }

class Creation : public test::CreationTest {
protected:
  void SetUp() override {
    CreationTest::SetUp();
    Settings.CheckSingleInstance = false;
    Apply();
  }
  // This process as the storage provider, with the test library serving the
  // storage class and the single-instance check on; gives the storage file's
  // mutex name.
  std::string GuardedStorage(const std::string& storageFile) {
    Settings.IsProvider = true;
    Settings.CheckSingleInstance = true;
    Settings.StorageDLL = Lib("ZvTestLib.dll");
    Settings.StorageFile = storageFile + "-" + std::to_string(GetCurrentProcessId());
    Apply();
    return iSingleInstanceMutexName(Settings.StorageFile, Settings.ProgramDir);
  }
};

TEST_F(Creation, WorkingCreationThroughTheLibrarysFactory) {
  FRegs.Enter(kTestClass, Lib("ZvTestLib.dll"));
  auto obj = ZvNewObject<ITestObject>(kTestClass, kTestObjectIid);
  ASSERT_TRUE(obj);
  std::int32_t sum = 0, live = 0;
  // Many calls: a calling-convention mismatch unbalances the stack on i686.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(obj->Add(i, 2, &sum), ZvS_OK);
  EXPECT_EQ(sum, 1001);
  ASSERT_EQ(obj->Count(&live), ZvS_OK);
  EXPECT_EQ(live, 1); // the factory is gone, the object lives
  EXPECT_EQ(ZvLibraryCacheCount(), 1);
  // The object asked for an interface it lacks: 1707.
  void* raw = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&raw, kTestClass, kOtherClass); }),
            "(1707) Objekt nemá rozhraní");
  EXPECT_EQ(raw, nullptr);
  // The class is looked up once.
  EXPECT_EQ(FRegs.Opens, 1);
}

TEST_F(Creation, StorageClassServedFromTheStorageLibraryWithoutRegistration) {
  Settings.IsProvider = true;
  Settings.StorageDLL = Lib("ZvTestLib.dll");
  Apply();
  auto obj = ZvNewObject<IInterface>(CLSID_ZvComStorage, IID_IUnknown);
  EXPECT_TRUE(obj);
  EXPECT_EQ(FRegs.Opens, 0);
}

// The provider's first use of the storage class takes the storage file's
// mutex (the lock class does not); a second process would stop there (end
// to end in SingleInstance_win.cpp).
TEST_F(Creation, StorageClassTakesTheStorageFilesMutex) {
  const std::string name = GuardedStorage("Storage");
  auto ownedByOtherThread = [&] {
    bool owned = false;
    std::thread([&] {
      HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
      if (!h) return;
      owned = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
      CloseHandle(h);
    }).join();
    return owned;
  };
  void* obj = nullptr;
  ZvCreateInstance(CLSID_ZvComLocks, IID_IUnknown, &obj); // not served by the test library
  EXPECT_FALSE(ownedByOtherThread());
  auto storage = ZvNewObject<IInterface>(CLSID_ZvComStorage, IID_IUnknown);
  EXPECT_TRUE(storage);
  EXPECT_TRUE(ownedByOtherThread());
  EXPECT_EQ(ZvClassCacheCount(), 2);
}

// A storage file whose mutex cannot be made (the name belongs to another kind
// of object) stops the creation with the silent abort: no message, no
// number.
TEST_F(Creation, MutexThatCannotBeMadeIsTheSilentAbort) {
  const std::string name = GuardedStorage("Blocked");
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);
  void* obj = nullptr;
  EXPECT_EQ(ZvCreateInstance(CLSID_ZvComStorage, IID_IUnknown, &obj), ZvCO_E_APPSINGLEUSE);
  EXPECT_THROW(ZvNewObject(&obj, CLSID_ZvComStorage, IID_IUnknown), EAbort);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(ZvClassCacheCount(), 0); // nothing kept: a later try checks again
  CloseHandle(event);
}

TEST_F(Creation, LibraryWithoutTheExportGivesClassNotAvailable) {
  FRegs.Enter(kTestClass, Lib("ZvNoExportLib.dll"));
  void* obj = nullptr;
  try {
    ZvNewObject(&obj, kTestClass, IID_IUnknown);
    FAIL() << "no error";
  } catch (const ZvOleError& e) {
    EXPECT_EQ(e.OleCode(), static_cast<std::int32_t>(0x80040111u));
    const std::string m = e.GetMessage();
    EXPECT_EQ(m.substr(m.size() - 16), " (OLE=$80040111)") << m;
  }
}

HResult ZV_STDCALL NoFactory(const TGUID&, const TGUID&, void** obj) {
  *obj = nullptr;
  return static_cast<HResult>(0x80040111u);
}

TEST_F(Creation, MainProgramAsLibraryNeedsTheHook) {
  FRegs.Enter(kTestClass, ZvGetDLLName(nullptr));
  void* obj = nullptr;
  try {
    ZvNewObject(&obj, kTestClass, IID_IUnknown);
    FAIL() << "no error";
  } catch (const ZvOleError& e) {
    EXPECT_EQ(e.OleCode(), static_cast<std::int32_t>(0x800401F0u));
  }
  LocalGetClassObject = NoFactory;
  EXPECT_EQ(ZvCreateInstance(kTestClass, IID_IUnknown, &obj), ZvCLASS_E_CLASSNOTAVAILABLE);
  LocalGetClassObject = nullptr;
  EXPECT_EQ(ZvLibraryCacheCount(), 0);
}

TEST_F(Creation, NamesDifferingInCaseShareOneLibraryEntry) {
  std::string upper = Lib("ZVTESTLIB.DLL");
  TZvDllBucket* a = TZvDllBucket::CreateBucket(Lib("ZvTestLib.dll"));
  TZvDllBucket* b = TZvDllBucket::CreateBucket(upper);
  TZvDllBucket* c = TZvDllBucket::CreateBucket(Lib("zvtestlib.dll"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(ZvLibraryCacheCount(), 1);
}

TEST_F(Creation, FreeUnusedLibrariesUnloadsWhatAllowsIt) {
  const std::string testLib = Lib("ZvTestLib.dll"), sticky = Lib("ZvStickyLib.dll"),
                    noExport = Lib("ZvNoExportLib.dll");
  FRegs.Enter(kTestClass, testLib);
  auto obj = ZvNewObject<ITestObject>(kTestClass, kTestObjectIid);
  TZvDllBucket* stickyBucket = TZvDllBucket::CreateBucket(sticky);
  TZvDllBucket::CreateBucket(noExport);
  ASSERT_TRUE(Loaded(testLib) && Loaded(sticky) && Loaded(noExport));

  ZvFreeUnusedLibraries(); // an object still lives in ZvTestLib
  EXPECT_TRUE(Loaded(testLib));
  EXPECT_EQ(ZvLibraryCacheCount(), 3);

  obj.Reset();
  ZvFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(testLib));
  EXPECT_TRUE(Loaded(sticky));
  EXPECT_TRUE(Loaded(noExport)); // no "DllCanUnloadNow": kept
  EXPECT_EQ(ZvLibraryCacheCount(), 2);

  using TAllow = void(ZV_STDCALL*)();
  reinterpret_cast<TAllow>(GetProcAddress(static_cast<HMODULE>(stickyBucket->Handle()),
                                          "AllowUnload"))();
  ZvFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(sticky));
  EXPECT_TRUE(Loaded(noExport));

  // A creation after unloading loads the library again.
  obj = ZvNewObject<ITestObject>(kTestClass, kTestObjectIid);
  EXPECT_TRUE(Loaded(testLib));
  obj.Reset();
  ZvFreeAllLibraries();
  EXPECT_FALSE(Loaded(noExport));
  EXPECT_EQ(ZvLibraryCacheCount(), 0);
}

// Unloading one library can let another go, whatever their places: ZvAwaitLib
// comes first in the cache and allows unloading only once ZvStickyLib, after
// it, has gone, so one pass over the cache frees only ZvStickyLib.
TEST_F(Creation, FreeUnusedLibrariesRepeatsUntilNothingMoreGoes) {
  const std::string await = Lib("ZvAwaitLib.dll"), sticky = Lib("ZvStickyLib.dll");
  TZvDllBucket::CreateBucket(sticky);
  TZvDllBucket* awaitBucket = TZvDllBucket::CreateBucket(await);
  {
    TZvThreadCollection::TLocked cache(*ZvLibraryCache());
    ASSERT_EQ(cache->GetBucket(0), awaitBucket);
  }
  ZvFreeUnusedLibraries(); // neither allows it yet
  EXPECT_EQ(ZvLibraryCacheCount(), 2);

  using TAllow = void(ZV_STDCALL*)();
  reinterpret_cast<TAllow>(GetProcAddress(GetModuleHandleA("ZvStickyLib.dll"), "AllowUnload"))();
  ZvFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(sticky));
  EXPECT_FALSE(Loaded(await));
  EXPECT_EQ(ZvLibraryCacheCount(), 0);
}

TEST_F(Creation, LibraryPlantedInTheCurrentFolderIsNotLoaded) {
  test::ScratchFolder planted("planted"), program("program");
  std::filesystem::copy_file(Lib("ZvTestLib.dll"), planted / "Planted.dll");
  Settings.ProgramDir = program.Path() + "\\";
  Apply();
  const std::string before = ZvGetCurrentDir();
  ASSERT_TRUE(ZvSetCurrentDir(planted.Path()));
  FRegs.Enter(kTestClass, "Planted.dll");
  void* obj = nullptr;
  const HResult r = ZvCreateInstance(kTestClass, IID_IUnknown, &obj);
  const bool loaded = GetModuleHandleA("Planted.dll") != nullptr;
  ZvSetCurrentDir(before);
  EXPECT_EQ(r, ZvCO_E_DLLNOTFOUND);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(TraceHas("(1701) Knihovnu Planted.dll nelze zavést"));
}

// A class library's own imports are found as the launcher finds the database
// client: on PATH. A same-named library in the current folder is never
// taken, with or without one on PATH.
TEST_F(Creation, LibraryImportsComeFromPathNeverFromTheCurrentFolder) {
  test::ScratchFolder libDir("lib"), pathDir("path"), current("current");
  std::filesystem::copy_file(Lib("ZvImportLib.dll"), libDir / "ZvImportLib.dll");
  std::filesystem::copy_file(Lib("ZvDepLib.dll"), current / "ZvDepLib.dll");
  const std::string library = libDir / "ZvImportLib.dll";
  char oldPath[32768] = "";
  GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
  const std::string before = ZvGetCurrentDir();
  ASSERT_TRUE(ZvSetCurrentDir(current.Path()));

  // Only in the current folder: the import is not found.
  EXPECT_EQ(ErrorOf([&] { TZvDllBucket::CreateBucket(library); }),
            "(1701) Knihovnu " + library + " nelze zavést");
  // On PATH as well: that one is taken.
  std::filesystem::copy_file(Lib("ZvDepLib.dll"), pathDir / "ZvDepLib.dll");
  SetEnvironmentVariableA("PATH", (pathDir.Path() + ";" + oldPath).c_str());
  std::string dependency;
  try {
    TZvDllBucket::CreateBucket(library);
    char name[MAX_PATH] = "";
    if (HMODULE dep = GetModuleHandleA("ZvDepLib.dll")) GetModuleFileNameA(dep, name, MAX_PATH);
    dependency = name;
  } catch (const Exception& e) {
    dependency = e.Message();
  }
  SetEnvironmentVariableA("PATH", oldPath);
  ZvSetCurrentDir(before);
  ZvFreeAllLibraries();
  EXPECT_TRUE(AnsiSameText(dependency, pathDir / "ZvDepLib.dll")) << dependency;
}

// How often ZvTestLib.dll was mapped into this process (its DllMain counts).
int TestLibAttaches() {
  char text[16] = {};
  return GetEnvironmentVariableA("ZV_TESTLIB_ATTACHES", text, sizeof text) > 0 ? std::atoi(text) : 0;
}

// Eight threads released at once into the first creation of a class whose
// registration takes a while to read: one registration read, one class
// entry, one library load, and no library handle left behind by an entry
// the cache refused (the library goes when the cache lets it go).
TEST_F(Creation, EightThreadsMakeOneClassEntryAndOneLibraryLoad) {
  FRegs.Enter(kTestClass, Lib("ZvTestLib.dll"));
  FRegs.OpenDelayMs = 200;
  ASSERT_FALSE(Loaded(Lib("ZvTestLib.dll")));
  const int attachesBefore = TestLibAttaches();
  std::atomic<int> ready{0}, ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      ++ready;
      while (ready < 8) std::this_thread::yield(); // all start together
      for (int k = 0; k < 20; ++k) {
        void* obj = nullptr;
        if (ZvCreateInstance(kTestClass, kTestObjectIid, &obj) == ZvS_OK && obj) {
          static_cast<ITestObject*>(obj)->Release();
          ++ok;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 160);
  EXPECT_EQ(ZvClassCacheCount(), 1);
  EXPECT_EQ(ZvLibraryCacheCount(), 1);
  EXPECT_EQ(FRegs.Opens, 1);
  EXPECT_EQ(TestLibAttaches() - attachesBefore, 1);
  ZvFreeAllLibraries();
  EXPECT_FALSE(Loaded(Lib("ZvTestLib.dll")));
}

// ---- the remote way ------------------------------------------------------------

class TFakeServer : public TInterfacedObject, public IZvAppServer {
public:
  int ConnectCode = 0;       // EDOError help context to raise; 0 none
  HResult CreateCode = 0;    // what CreateObject answers
  DWORD* ConnectTick = nullptr; // receives the tick count of Connect
  HResult ZV_STDCALL QueryInterface(const TGUID& iid, void** obj) override {
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  std::uint32_t ZV_STDCALL AddRef() override { return TInterfacedObject::AddRef(); }
  std::uint32_t ZV_STDCALL Release() override { return TInterfacedObject::Release(); }
  HResult ZV_STDCALL CreateObject(const TGUID&, IInterface** obj) override {
    *obj = nullptr;
    if (CreateCode != ZvS_OK) return CreateCode;
    auto* o = new TInterfacedObject;
    o->AddRef();
    *obj = o;
    return ZvS_OK;
  }
  HResult ZV_STDCALL Connect(const char* user, const char* computer, const char*) override {
    User = user;
    Computer = computer;
    if (ConnectTick) *ConnectTick = GetTickCount();
    if (ConnectCode) throw EDOError("refused", ConnectCode);
    return ZvS_OK;
  }
  std::string User, Computer;
};

class TFakeClient : public TZvRemoteClient {
public:
  int ConnectCode = 0;
  HResult CreateCode = 0;
  int Instances = 0;
  DWORD ConnectTick = 0;
  IZvAppServer* CreateInstance(const TGUID& classId, const TGUID& iid) override {
    EXPECT_EQ(classId, CLSID_ZvAppServer);
    EXPECT_EQ(iid, IID_IZvAppServer);
    ++Instances;
    auto* s = new TFakeServer;
    s->ConnectCode = ConnectCode;
    s->CreateCode = CreateCode;
    s->ConnectTick = &ConnectTick;
    s->AddRef();
    return s;
  }
};

class RemoteCreation : public Creation {
protected:
  void SetUp() override {
    Creation::SetUp();
    FPreviousClient = ZvSetRemoteClient(&FClient);
    FRegs.Enter(kTestClass, "remote.dll", /*remote=*/true);
  }
  void TearDown() override {
    ZvSetRemoteClient(FPreviousClient);
    Creation::TearDown();
  }
  TFakeClient FClient;
  TZvRemoteClient* FPreviousClient = nullptr;
};

TEST_F(RemoteCreation, ConnectRefusalsMapToTheirErrorsAndAreTriedAgain) {
  const struct {
    int code;
    const char* message;
  } cases[] = {{1, "(1709) Server odmítl spojení 1"},
               {2, "(1710) Server odmítl spojení 2"},
               {3, "(1703) Aplikační server není dostupný"}};
  int instances = 0;
  for (const auto& c : cases) {
    FClient.ConnectCode = c.code;
    void* obj = nullptr;
    EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kTestClass, IID_IUnknown); }), c.message);
    // A refused connection is not kept: every creation connects anew.
    EXPECT_EQ(FClient.Instances, ++instances);
  }
  FClient.ConnectCode = 0;
  auto a = ZvNewObject<IInterface>(kTestClass, IID_IUnknown);
  auto b = ZvNewObject<IInterface>(kTestClass, IID_IUnknown);
  EXPECT_TRUE(a && b);
  EXPECT_EQ(FClient.Instances, instances + 1); // one connection for both
  ZvFinalizeApp();
  auto c = ZvNewObject<IInterface>(kTestClass, IID_IUnknown);
  EXPECT_EQ(FClient.Instances, instances + 2);
}

// CO_E_SERVER_EXEC_FAILURE is a standard code that a class factory or a
// server may give for reasons of its own: it stays that code (a ZvOleError),
// and never becomes the local provider's 1711.
// The main program's own class factory, failing with CO_E_SERVER_EXEC_FAILURE
// (a function of the system's calling convention, as the hook's type asks).
HResult ZV_STDCALL ExecFailureGetClassObject(const TGUID&, const TGUID&, void** obj) {
  *obj = nullptr;
  return static_cast<HResult>(0x80080005u);
}

TEST_F(RemoteCreation, ServerExecFailureOfAFactoryOrServerIsNotTheProviders) {
  constexpr HResult kExecFailure = static_cast<HResult>(0x80080005u);
  FClient.CreateCode = kExecFailure;
  LocalGetClassObject = ExecFailureGetClassObject;
  FRegs.Enter(kOtherClass, ZvGetDLLName(nullptr));
  for (const TGUID& classId : {kTestClass, kOtherClass}) { // the server's, the main program's
    void* obj = nullptr;
    try {
      ZvNewObject(&obj, classId, IID_IUnknown);
      ADD_FAILURE() << "no error";
    } catch (const ZvOleError& e) {
      EXPECT_EQ(e.OleCode(), static_cast<std::int32_t>(kExecFailure));
    }
  }
  LocalGetClassObject = nullptr;
}

class ProviderStart : public RemoteCreation {
protected:
  void SetUp() override {
    // The provider's window class is one for the whole desktop, and CTest runs
    // test processes side by side: one provider test at a time.
    FSerial = CreateMutexA(nullptr, FALSE, "zvt-provider-window-tests");
    WaitForSingleObject(FSerial, INFINITE);
    RemoteCreation::SetUp();
    Settings.ServerName = "localhost";
    Settings.ProviderType = 0;
    Settings.ProviderEXE = Lib("zvprovider.exe");
    Apply();
    FRecord = FFolder / "provider.txt";
    SetEnvironmentVariableA("ZV_PROVIDER_RECORD", FRecord.c_str());
  }
  void TearDown() override {
    if (HWND w = FindWindowA("TProviderForm", nullptr)) PostMessageA(w, WM_CLOSE, 0, 0);
    for (const char* v : {"ZV_PROVIDER_RECORD", "ZV_PROVIDER_DELAY", "ZV_PROVIDER_LIFETIME"})
      SetEnvironmentVariableA(v, nullptr);
    // Let the provider end before the folder goes and the next test looks.
    for (int i = 0; i < 100 && FindWindowA("TProviderForm", nullptr); ++i) Sleep(100);
    Sleep(500);
    RemoteCreation::TearDown();
    ReleaseMutex(FSerial);
    CloseHandle(FSerial);
  }
  // Line Index of the provider's record ("show=N", then "window=TICKS").
  std::string Record(int index = 0) const {
    std::ifstream in(ZvToSystemPath(FRecord));
    std::string line;
    for (int i = 0; i <= index; ++i)
      if (!std::getline(in, line)) return {};
    return line;
  }
  // The record of a provider that was started but may still be starting up
  // (a 32-bit start under emulation takes most of a minute).
  std::string AwaitRecord() const {
    std::string line;
    for (int i = 0; i < 1200 && (line = Record()).empty(); ++i) Sleep(100);
    return line;
  }
  std::string FRecord;
  HANDLE FSerial = nullptr;
};

// The provider accepts connections only a while after its window shows: the
// connection is made 2000 ms after the window exists, not at once.
TEST_F(ProviderStart, StartsTheProviderHiddenAndWaitsForItsWindow) {
  ASSERT_EQ(FindWindowA("TProviderForm", nullptr), nullptr);
  SetEnvironmentVariableA("ZV_PROVIDER_DELAY", "1000");
  Settings.ProviderStartTimeout = 60;
  Apply();
  auto obj = ZvNewObject<IInterface>(kTestClass, IID_IUnknown);
  EXPECT_TRUE(obj);
  EXPECT_NE(FindWindowA("TProviderForm", nullptr), nullptr);
  EXPECT_EQ(Record(), "show=" + std::to_string(SW_HIDE));
  EXPECT_EQ(FClient.Instances, 1);
  const std::string window = Record(1);
  ASSERT_EQ(window.rfind("window=", 0), 0u) << window;
  const DWORD shown = static_cast<DWORD>(std::stoul(window.substr(7)));
  EXPECT_GE(FClient.ConnectTick - shown, 1950u); // the tick counter's step is 16 ms at most
}

TEST_F(ProviderStart, ProviderThatNeverShowsItsWindowEndsTheWait) {
  SetEnvironmentVariableA("ZV_PROVIDER_DELAY", "-1");
  SetEnvironmentVariableA("ZV_PROVIDER_LIFETIME", "8000");
  Settings.ProviderStartTimeout = 1;
  Apply();
  void* obj = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kTestClass, IID_IUnknown); }),
            "(1711) Poskytovatel " + Settings.ProviderEXE + " se nespustil");
  EXPECT_EQ(AwaitRecord(), "show=" + std::to_string(SW_HIDE)); // it was started
  EXPECT_EQ(FClient.Instances, 0);
}

// A provider file that the system cannot start fails the creation at once,
// with its own message, instead of after the wait for a window.
TEST_F(ProviderStart, ProviderThatCannotBeStartedFailsAtOnce) {
  Settings.ProviderEXE = FFolder.File("broken.exe", "");
  Settings.ProviderStartTimeout = 600;
  Apply();
  void* obj = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kTestClass, IID_IUnknown); }),
            "(1712) Poskytovatele " + Settings.ProviderEXE + " nelze spustit");
  EXPECT_EQ(FClient.Instances, 0);
}

// One store, one mutex: the name comes from the file that the storage library
// opens (its default extension, against the program's folder), in capitals.
TEST(SingleInstanceMutexName, FullPathWithUnderscoresAndAtMost260Characters) {
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"Data\\Storage", "C:_PROG_DATA_STORAGE.ZVDB"},
      {"data\\storage.ZVDB", "C:_PROG_DATA_STORAGE.ZVDB"},
      {"C:\\prog\\Data\\Storage.zvdb", "C:_PROG_DATA_STORAGE.ZVDB"},
      {"D:\\x\\Storage", "D:_X_STORAGE.ZVDB"},
      {"Storage.db", "C:_PROG_STORAGE.DB"},
      {"Dir.v2\\Storage", "C:_PROG_DIR.V2_STORAGE.ZVDB"},
      {"Úložiště", "C:_PROG_ÚLOŽIŠTĚ.ZVDB"},
  };
  for (const auto& c : cases) EXPECT_EQ(iSingleInstanceMutexName(c.file, "C:\\Prog\\"), c.name) << c.file;
  const std::string dir = "C:\\" + std::string(282, 'a') + "\\";
  ASSERT_EQ((dir + "Storage17.zvdb").size(), 300u);
  const std::string name = iSingleInstanceMutexName("Storage17", dir);
  EXPECT_EQ(name, std::string(245, 'A') + "_STORAGE17.ZVDB");
}

TEST(ZvMutex, OwnershipAcrossThreads) {
  const std::string name = "zvt-mutex-" + std::to_string(GetCurrentProcessId());
  TZvMutex keep(name); // keeps the system object alive throughout
  std::thread([&] {
    TZvMutex owner(name);
    EXPECT_TRUE(owner.Get(0));
    std::thread([&] {
      TZvMutex second(name);
      EXPECT_FALSE(second.Get(0)); // owned by another thread
    }).join();
  }).join(); // the owner ends without releasing: abandoned
  EXPECT_FALSE(keep.Get(0)); // an abandoned mutex is not obtained normally
  EXPECT_TRUE(keep.Get(0));
}

} // namespace
} // namespace zv
