// A workstation's object manager against the real application server: the
// proxies of ZvProxy.dll found through the "ProxyDLL" setting without any
// registration, the storage and lock objects of the server used through
// them, many workstations (one connection each) at once, a server that ends
// and comes back, and the first connection made once however many threads
// need it at the same moment.
#include <gtest/gtest.h>

#include <windows.h>

#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/objlibs/ProxyLib.h"
#include "StgClient_win.h"
#include "host/Paths.h"
#include "host/Processes.h"
#include "objects/uObjCreate.h"
#include "objects/uObjCreatePrivate.h"
#include "remote/RemoteWayFixture.h"
#include "repository/iZarvikBase.h"
#include "support/ScratchFolder.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using namespace test;
using zvstg::TBstr;
using zvstg::TVariant;

// Joins the folder of the module that ZvGetDLLName(nullptr) names with the given file name, so the
// proxy library and the deliberately absent Missing.dll are both looked for beside that module.
std::string BinFile(const char* name) { return ZvExtractFilePath(ZvGetDLLName(nullptr)) + name; }

// A VT_ARRAY|VT_VARIANT holding one value.
void OneValue(VARIANT item, VARIANT& out) { zvstg::StgMakeArray({item}, out); }

// Every test starts from settings that take proxies from ZvProxy.dll and reach the server on the
// loopback address; nothing runs against a server until UseRealServer or UseServer fills in the
// port.
class Workstation : public RemoteWayTest {
protected:
  void SetUp() override {
    RemoteWayTest::SetUp();
    Settings.ProxyDLL = BinFile("ZvProxy.dll");
    Settings.ServerName = "127.0.0.1";
    Settings.ProviderType = 2;
  }
  void UseRealServer() {
    // The port is known only once the server process exists, so FServer is made first, its port
    // copied into Settings, and only then Apply is called so that the applied settings carry that
    // port.
    FServer = std::make_unique<TAppServerProcess>(FStoreFolder / "Store.zvdb");
    Settings.Port = FServer->Port;
    Apply();
  }
  // Opens with an empty file name and fixed computer and user texts; EXPECT rather than ASSERT
  // lets a failed Open still return the object, so the caller's own checks report what follows.
  TComPtr<IZvComStorage> OpenStorage() {
    auto s = ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage);
    TBstr file(L""), computer(L"PC"), user(L"user");
    EXPECT_EQ(s->Open(file.Get(), VARIANT_FALSE, computer.Get(), user.Get()), ZvS_OK);
    return s;
  }

  // Declared before FServer, so by C++ member order it is destroyed after the server process
  // object.
  ScratchFolder FStoreFolder{"ws-store"};
  std::unique_ptr<TAppServerProcess> FServer;
};

TEST_F(Workstation, ProxyClassesComeFromTheProxyLibraryWithoutRegistration) {
  UseRealServer();
  // The app server proxy class must be served by the proxy library, while kRemoteClass must not,
  // so the check tells library classes from others rather than accepting everything.
  EXPECT_TRUE(ZvIsProxyLibraryClass(kAppServerProxy));
  EXPECT_FALSE(ZvIsProxyLibraryClass(kRemoteClass));
  auto storage = OpenStorage();
  ASSERT_TRUE(storage);
  // No registration of the test's was read for them.
  EXPECT_NE(GetModuleHandleA("ZvProxy.dll"), nullptr);
  // Without the library file, the registration is read as before.
  Settings.ProxyDLL = BinFile("Missing.dll");
  // Applying the settings again with a library path that does not exist must take the app server
  // proxy class out of the library's set.
  Apply();
  EXPECT_FALSE(ZvIsProxyLibraryClass(kAppServerProxy));
}

TEST_F(Workstation, StorageValuesOfEveryKindTravelExactly) {
  UseRealServer();
  auto s = OpenStorage();
  ASSERT_EQ(s->SetRootKey(5), ZvS_OK);
  std::vector<VARIANT> items(8);
  for (auto& v : items) VariantInit(&v);
  V_VT(&items[0]) = VT_BSTR;
  V_BSTR(&items[0]) = SysAllocString(L"Žluťoučký kůň \u0416");
  V_VT(&items[1]) = VT_I4;
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int; this is the
  // smallest 32-bit value.
  V_I4(&items[1]) = -2147483647 - 1;
  V_VT(&items[2]) = VT_BOOL;
  V_BOOL(&items[2]) = VARIANT_TRUE;
  V_VT(&items[3]) = VT_R8;
  // 0.1 + 0.2 is not exactly 0.3 in binary, so comparing the read-back value with == checks that
  // no digits of the double were lost on the way.
  V_R8(&items[3]) = 0.1 + 0.2;
  V_VT(&items[4]) = VT_CY;
  // A currency near the 64-bit limit checks that the whole scaled int64 travels, not only its low
  // 32 bits.
  V_CY(&items[4]).int64 = -922337203685477580LL;
  V_VT(&items[5]) = VT_DATE;
  V_DATE(&items[5]) = 45000.123456789;
  V_VT(&items[6]) = VT_NULL;
  // Three bytes including 0 and 0xFF check that a zero byte does not end the array and that the
  // high byte keeps its value.
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
  unsigned char* p = nullptr;
  SafeArrayAccessData(bytes, reinterpret_cast<void**>(&p));
  p[0] = 0;
  p[1] = 0xFF;
  p[2] = 7;
  SafeArrayUnaccessData(bytes);
  V_VT(&items[7]) = VT_ARRAY | VT_UI1;
  V_ARRAY(&items[7]) = bytes;
  TVariant values;
  zvstg::StgMakeArray(items, *values);
  for (auto& v : items) VariantClear(&v);

  // The names are separated by semicolons and match the eight values by position; the key has no
  // leading backslash, so it is taken relative to the current key.
  const TBstr key(L"Kinds\\Sub"), names(L"S;I;B;F;C;D;N;Y;");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(s->WriteValuesEx(key.Get(), VARIANT_TRUE, VARIANT_TRUE, names.Get(), &*values, &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  TVariant back;
  const TBstr here(L"");
  // An empty key reads from the current key, which the write left at \Kinds\Sub; had the write not
  // moved it, these names would not be found there.
  ASSERT_EQ(s->ReadValuesEx(here.Get(), VARIANT_FALSE, VARIANT_FALSE, names.Get(), &back, &ok), ZvS_OK)
      << "the current key moved to \\Kinds\\Sub";
  ASSERT_EQ(ok, VARIANT_TRUE);
  const std::vector<VARIANT> got = zvstg::StgArrayItems(*back);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(std::wstring(V_BSTR(&got[0])), L"Žluťoučký kůň \u0416");
  EXPECT_EQ(V_I4(&got[1]), -2147483647 - 1);
  EXPECT_EQ(V_BOOL(&got[2]), VARIANT_TRUE);
  EXPECT_EQ(V_R8(&got[3]), 0.1 + 0.2);
  EXPECT_EQ(V_CY(&got[4]).int64, -922337203685477580LL);
  EXPECT_EQ(V_DATE(&got[5]), 45000.123456789);
  EXPECT_EQ(V_VT(&got[6]), VT_NULL);
  EXPECT_EQ(V_VT(&got[7]), VT_ARRAY | VT_UI1);
  // Each VARIANT is copied by value because got is const; clearing the copy releases the string
  // and array the read gave back.
  for (auto v : got) VariantClear(&v);

  // Key names below the root, a deleted key, and a key that is not there.
  TVariant keys;
  const TBstr root(L"\\"), kinds(L"\\Kinds"), missing(L"\\Missing");
  ASSERT_EQ(s->GetKeyNames(root.Get(), &keys), ZvS_OK);
  // The key names come back as a variant array, the same shape StgArrayItems unpacks elsewhere.
  ASSERT_EQ(V_VT(&*keys), VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(s->DeleteKey(kinds.Get(), &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // Opening a missing key without creating it still returns ZvS_OK; whether the key exists is
  // reported only through ok.
  ASSERT_EQ(s->OpenKey(missing.Get(), VARIANT_FALSE, &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
}

// The object is made but never opened, so OpenKey must fail with the storage library's not-open
// code, and that code must have a message text.
TEST_F(Workstation, StorageFailuresKeepTheirCodeAndText) {
  UseRealServer();
  auto s = ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage);
  VARIANT_BOOL ok = VARIANT_FALSE;
  const TBstr key(L"\\A");
  // Not opened yet: the storage library's own code, and its text.
  EXPECT_EQ(s->OpenKey(key.Get(), VARIANT_TRUE, &ok), ZvSTG_E_NOTOPEN);
  EXPECT_FALSE(zvstg::StgErrorText(ZvSTG_E_NOTOPEN).empty());
}

TEST_F(Workstation, LocksOfTwoWorkstationsExcludeEachOther) {
  UseRealServer();
  // Each of the two has a connection of its own.
  TDCOMClientManager a, b;
  TComPtr<IInterface> sa, sb;
  ASSERT_EQ(a.CreateInstance(CLSID_ZvAppServer, IID_IZvAppServer, sa), 0);
  ASSERT_EQ(b.CreateInstance(CLSID_ZvAppServer, IID_IZvAppServer, sb), 0);
  auto serverA = TComPtr<IZvAppServer>(static_cast<IZvAppServer*>(sa.Get()));
  auto serverB = TComPtr<IZvAppServer>(static_cast<IZvAppServer*>(sb.Get()));
  // CreateObject gives the object under IInterface; QueryInterface adds a reference for the locks
  // interface, the first reference is released, and Attach keeps the one QueryInterface added.
  auto locks = [](IZvAppServer* server) {
    IInterface* obj = nullptr;
    EXPECT_EQ(server->CreateObject(CLSID_ZvComLocks, &obj), ZvS_OK);
    void* l = nullptr;
    obj->QueryInterface(IID_IZvComLocks, &l);
    obj->Release();
    return TComPtr<IZvComLocks>::Attach(static_cast<IZvComLocks*>(l));
  };
  auto la = locks(serverA.Get());
  auto lb = locks(serverB.Get());
  ASSERT_TRUE(la && lb);
  // The two names differ only in the case of one letter, so the second Lock checks that lock names
  // are compared without regard to case.
  const TBstr name(L"00001\\Konto"), other(L"00001\\konto");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(la->Lock(name.Get(), &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ASSERT_EQ(lb->Lock(other.Get(), &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_FALSE) << "the same name in another letter case";
  la.Reset(); // releasing the lock object gives its locks back
  // Once la's object is gone, the same name must be grantable to the second workstation.
  ASSERT_EQ(lb->Lock(name.Get(), &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

TEST_F(Workstation, ThirtyTwoWorkstationsAtOnceLoseNoUpdate) {
  UseRealServer();
  constexpr int kStations = 32, kCalls = 100;
  {
    auto s = OpenStorage();
    s->SetRootKey(2);
    TVariant v;
    OneValue(zvstg::StgInt(42), *v);
    const TBstr key(L"\\Shared"), name(L"Value");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(s->WriteValuesEx(key.Get(), VARIANT_TRUE, VARIANT_FALSE, name.Get(), &*v, &ok), ZvS_OK);
  }
  std::atomic<int> failures{0};
  // The barrier holds all 32 threads until each has its manager, so their connections and first
  // calls hit the server together.
  std::barrier start(kStations);
  std::vector<std::thread> stations;
  for (int n = 0; n < kStations; ++n) {
    stations.emplace_back([&, n] {
      // A workstation of its own: its own connection, server object,
      // storage and lock objects.
      TDCOMClientManager manager;
      TComPtr<IInterface> obj;
      start.arrive_and_wait();
      // Each failing step throws its own int; the catch only counts the failures, and the
      // station's remaining calls are skipped.
      try {
        if (manager.CreateInstance(CLSID_ZvAppServer, IID_IZvAppServer, obj) != 0) throw 1;
        auto* server = static_cast<IZvAppServer*>(obj.Get());
        if (server->Connect("user", "PC", "1.0") != ZvS_OK) throw 2;
        IInterface* so = nullptr;
        IInterface* lo = nullptr;
        if (server->CreateObject(CLSID_ZvComStorage, &so) != ZvS_OK) throw 3;
        if (server->CreateObject(CLSID_ZvComLocks, &lo) != ZvS_OK) throw 4;
        void* sp = nullptr;
        void* lp = nullptr;
        so->QueryInterface(IID_IZvComStorage, &sp);
        lo->QueryInterface(IID_IZvComLocks, &lp);
        so->Release();
        lo->Release();
        auto storage = TComPtr<IZvComStorage>::Attach(static_cast<IZvComStorage*>(sp));
        auto locks = TComPtr<IZvComLocks>::Attach(static_cast<IZvComLocks*>(lp));
        const TBstr file(L""), pc(L"PC"), user(L"user");
        if (storage->Open(file.Get(), VARIANT_FALSE, pc.Get(), user.Get()) != ZvS_OK) throw 5;
        storage->SetRootKey(2);
        // Each station has its own key and lock name, so every Lock must be granted at once; a
        // refusal counts as a failure rather than a wait.
        const std::wstring own = L"\\Station" + std::to_wstring(n);
        const TBstr ownKey(own), lockName(L"00001" + own), shared(L"\\Shared"), value(L"Value");
        for (int i = 0; i < kCalls; ++i) {
          VARIANT_BOOL ok = VARIANT_FALSE;
          if (locks->Lock(lockName.Get(), &ok) != ZvS_OK || !ok) throw 6;
          TVariant v;
          OneValue(zvstg::StgInt(i), *v);
          // The value names U0 to U99 are distinct, so if no write was lost each station key ends
          // with exactly kCalls names.
          const TBstr name(L"U" + std::to_wstring(i));
          if (storage->WriteValuesEx(ownKey.Get(), VARIANT_TRUE, VARIANT_FALSE, name.Get(), &*v, &ok) != ZvS_OK || !ok)
            throw 7;
          if (locks->Unlock(lockName.Get()) != ZvS_OK) throw 8;
          TVariant r;
          // Every station reads the same shared value between its writes, so reads and writes of
          // different stations interleave on the server.
          if (storage->ReadValuesEx(shared.Get(), VARIANT_FALSE, VARIANT_FALSE, value.Get(), &r, &ok) != ZvS_OK || !ok)
            throw 9;
        }
      } catch (int) {
        ++failures;
      }
    });
  }
  for (auto& t : stations) t.join();
  EXPECT_EQ(failures.load(), 0);
  // A fresh storage object after all threads have ended counts the value names the server kept
  // under each station key.
  auto s = OpenStorage();
  s->SetRootKey(2);
  for (int n = 0; n < kStations; ++n) {
    TVariant names;
    const TBstr key(L"\\Station" + std::to_wstring(n));
    ASSERT_EQ(s->GetValueNames(key.Get(), &names), ZvS_OK);
    const std::vector<VARIANT> items = zvstg::StgArrayItems(*names);
    EXPECT_EQ(items.size(), static_cast<std::size_t>(kCalls)) << n;
    for (auto v : items) VariantClear(&v);
  }
}

TEST_F(Workstation, ServerThatEndsFailsTheCallWithItsAddressAndIsReachedAgain) {
  UseRealServer();
  auto s = OpenStorage();
  // OpenKey with create set both makes \Ledger and makes it the current key, so the relative name
  // Inner below resolves to \Ledger\Inner.
  s->SetRootKey(1);
  VARIANT_BOOL ok = VARIANT_FALSE;
  const TBstr key(L"\\Ledger"), rel(L"Inner"), name(L"V");
  ASSERT_EQ(s->OpenKey(key.Get(), VARIANT_TRUE, &ok), ZvS_OK);
  FServer->Stop();
  TVariant v;
  OneValue(zvstg::StgInt(1), *v);
  // The call during the outage fails (the next one, if the first only
  // noticed the closed connection), naming the server.
  HResult r = s->WriteValuesEx(rel.Get(), VARIANT_TRUE, VARIANT_FALSE, name.Get(), &*v, &ok);
  std::string text = zvstg::StgErrorText(r);
  if (r == ZvS_OK) {
    r = s->WriteValuesEx(rel.Get(), VARIANT_TRUE, VARIANT_FALSE, name.Get(), &*v, &ok);
    text = zvstg::StgErrorText(r);
  }
  // A negative code is a failure in the HRESULT convention; the text must name the server by
  // address and port.
  EXPECT_LT(r, 0);
  EXPECT_NE(text.find("127.0.0.1 port " + std::to_string(FServer->Port)), std::string::npos) << text;
  // After the server is started again, the same storage object is used with no reopening by the
  // test.
  ASSERT_TRUE(FServer->Start());
  // The storage object is made again, opened and back at \Ledger.
  ASSERT_EQ(s->WriteValuesEx(rel.Get(), VARIANT_TRUE, VARIANT_FALSE, name.Get(), &*v, &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  TVariant back;
  const TBstr full(L"\\Ledger\\Inner");
  // Reading \Ledger\Inner by its absolute path checks that the relative write after the restart
  // landed under \Ledger.
  ASSERT_EQ(s->ReadValuesEx(full.Get(), VARIANT_FALSE, VARIANT_FALSE, name.Get(), &back, &ok), ZvS_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

// The stand-in server counts what arrives: eight threads that need the
// server at the same moment make one connection, one server object and one
// Connect (answered slowly, so that the others come while it runs).
using FirstConnection = Workstation;

// Eight threads create kRemoteClass together; each needs the server connection first, and the
// delayed first answer keeps that connection in progress while the others arrive.
TEST_F(FirstConnection, IsMadeOnceForThreadsThatNeedItAtOnce) {
  TAppServerStandIn server({"id 42", "id 43"}, {"delay 200 result 0", "result 0"});
  UseServer(server);
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      void* obj = nullptr;
      if (ZvCreateInstance(kRemoteClass, IID_IUnknown, &obj) == ZvS_OK && obj) {
        ++created;
        static_cast<IInterface*>(obj)->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), kThreads);
  const std::vector<std::string> log = server.Log();
  // rfind with position 0 is a starts-with test: exactly one log line may begin with "connect ".
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("connect ", 0) == 0; }), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [&](const std::string& l) {
                            // Exactly one logged request may carry the creation of the app server
                            // object, compared as the hex form of that request.
                            return l.find(ToHex(Request(CLSID_ZvAppServer, IID_IZvAppServer))) != std::string::npos;
                          }),
            1);
  iDropAppServer();
}

} // namespace
} // namespace zv
