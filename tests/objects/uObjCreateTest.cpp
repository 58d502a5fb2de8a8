// Object creation's error paths that need no class library: the null class
// id, a class without registration, a missing storage library and the
// remote way without a remote client; the same on every build.
#include <gtest/gtest.h>

#include <string>

#include "objects/CreationFixture.h"

namespace zv {
namespace {

// {0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}
constexpr TGUID kUnknownClass = {0x0B1C2D3E, 0x4F50, 0x6172,
                                 {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF0}};

using CreationErrors = test::CreationTest;

TEST_F(CreationErrors, NullClassIdRaises1708BeforeAnythingElse) {
  void* obj = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, TGUID{}, IID_IUnknown); }),
            "(1708) Chybí identifikátor třídy");
  EXPECT_EQ(FRegs.Opens, 0);
  EXPECT_EQ(ZvClassCacheCount(), 0);
}

TEST_F(CreationErrors, ClassWithoutRegistrationRaises1704AndTraces1702) {
  void* obj = nullptr;
  const std::string id = ZvPackGUID(kUnknownClass);
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kUnknownClass, IID_IUnknown); }),
            "(1704) Třída " + id + " není registrována");
  EXPECT_TRUE(TraceHas("(1702) Třída nemá registraci"));
  EXPECT_EQ(obj, nullptr);
  // A failed look-up leaves no cache entry: a later registration is found.
  EXPECT_EQ(ZvClassCacheCount(), 0);
  EXPECT_EQ(ZvCreateInstance(kUnknownClass, IID_IUnknown, &obj), ZvREGDB_E_CLASSNOTREG);
}

TEST_F(CreationErrors, NoRegistrationStoreGivesTheSameErrors) {
  ZvSetClassRegistrations(nullptr);
  void* obj = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kUnknownClass, IID_IUnknown); }),
            "(1704) Třída " + ZvPackGUID(kUnknownClass) + " není registrována");
  EXPECT_TRUE(TraceHas("(1702)"));
}

TEST_F(CreationErrors, MissingStorageLibraryRaises1705AndTraces1701) {
  Settings.IsProvider = true; // the storage class is served locally
  Settings.CheckSingleInstance = false;
  Settings.StorageDLL = FFolder / "NoSuchStg.dll";
  Apply();
  void* obj = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, CLSID_ZvComStorage, IID_IUnknown); }),
            "(1705) Knihovna třídy " + ZvPackGUID(CLSID_ZvComStorage) + " chybí");
  EXPECT_TRUE(TraceHas("(1701) Knihovnu " + Settings.StorageDLL + " nelze zavést"));
  // The storage and lock classes need no registration.
  EXPECT_EQ(FRegs.Opens, 0);
  EXPECT_EQ(ZvCreateInstance(CLSID_ZvComLocks, IID_IUnknown, &obj), ZvCO_E_DLLNOTFOUND);
  EXPECT_EQ(ZvClassCacheCount(), 2);
  EXPECT_EQ(ZvLibraryCacheCount(), 0);
}

// The class cache holds one TZvClassBucket per class, keyed by the packed
// class id, with the registration's fields, its library path made full by
// the registration source (the storage and lock classes: the storage
// library, served remotely unless this process is the provider).
TEST_F(CreationErrors, ClassCacheEntriesCarryTheRegistration) {
  // {0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F2}
  constexpr TGUID kRemoteClass = {0x0B1C2D3E, 0x4F50, 0x6172,
                                  {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF2}};
  FRegs.Enter(kRemoteClass, "~\\x.dll", /*remote=*/true);
  const struct {
    TGUID classId;
    bool remote;
    std::string path;
  } cases[] = {{kRemoteClass, true, "C:\\Resolved\\x.dll"}, // the path as the registrations resolve it
               {CLSID_ZvComStorage, true, Settings.StorageDLL},
               {CLSID_ZvComLocks, true, Settings.StorageDLL}};
  for (const auto& c : cases) {
    TZvClassBucket* b = TZvClassBucket::CreateBucket(c.classId);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetKey(), ZvPackGUID(c.classId));
    EXPECT_EQ(b->Remote, c.remote);
    EXPECT_EQ(b->Internal, !(c.classId == kRemoteClass));
    EXPECT_EQ(b->Path, c.path);
    EXPECT_EQ(TZvClassBucket::CreateBucket(c.classId), b); // found, not made again
  }
  EXPECT_EQ(FRegs.Opens, 1);
  TZvThreadCollection::TLocked cache(*ZvClassCache());
  ASSERT_EQ(cache->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NE(dynamic_cast<TZvClassBucket*>(cache->GetBucket(i)), nullptr);
  EXPECT_EQ(cache->ItemByKey(ZvPackGUID(kRemoteClass)), TZvClassBucket::CreateBucket(kRemoteClass));
}

TEST_F(CreationErrors, RemoteClassWithoutRemoteClientRaises1703) {
  FRegs.Enter(kUnknownClass, "x.dll", /*remote=*/true);
  void* obj = nullptr;
  EXPECT_EQ(ErrorOf([&] { ZvNewObject(&obj, kUnknownClass, IID_IUnknown); }),
            "(1703) Aplikační server není dostupný");
}

} // namespace
} // namespace zv
