// The repository client against the real storage library: the storage pool
// (bound, first in first out, absent outside the object manager's life),
// the CurrentPath rules and the storage calls they save, the named locks'
// prefix, and a store file that is not one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "repository/RepositoryFixture_win.h"

namespace zv::test {
namespace {

// A repository whose storage objects carry a counting wrapper; an object
// taken from the pool keeps the wrapper it already has.
class TCountingRepository : public TZvCustomRepository {
public:
  TCountingRepository() = default;
  void GetStorage(TComPtr<IZvComStorage>& storage) override {
    TZvCustomRepository::GetStorage(storage);
    if (!TCountingStorage::Of(storage.Get())) storage = TCountingStorage::Wrap(storage);
  }
  TCountingStorage& Counter() const { return *TCountingStorage::Of(Storage()); }
};

std::unique_ptr<TCountingRepository> NewRepository() {
  return TZvCustomRepository::Create<TCountingRepository>();
}

using RepositoryPool = RepositoryTest;

TEST_F(RepositoryPool, TwentyOneDestroyedInARowKeepTwentyAndReleaseTheFirst) {
  std::vector<std::unique_ptr<TCountingRepository>> repositories;
  for (int i = 0; i < 21; ++i) repositories.push_back(NewRepository());
  std::vector<const IZvComStorage*> storages;
  for (const auto& r : repositories) storages.push_back(r->Storage());
  ASSERT_EQ(TCountingStorage::Live().size(), 21u);
  EXPECT_EQ(ZvStoragePoolCount(), 0);

  for (auto& r : repositories) r.reset();

  EXPECT_EQ(ZvStoragePoolCount(), kStoragePoolSize);
  EXPECT_EQ(TCountingStorage::Live().count(storages[0]), 0u) << "the first one is released";
  for (int i = 1; i < 21; ++i) EXPECT_EQ(TCountingStorage::Live().count(storages[i]), 1u) << i;

  // First in, first out: the next repository takes the oldest pooled object
  // and opens it again with the current user's identity.
  const auto next = NewRepository();
  EXPECT_EQ(next->Storage(), storages[1]);
  EXPECT_EQ(next->Counter().Count("Open"), 2);
  EXPECT_EQ(next->Counter().Count("Close"), 1);
  EXPECT_EQ(next->Counter().LastUser, ZvGetUserName());
  EXPECT_EQ(ZvStoragePoolCount(), kStoragePoolSize - 1);
}

TEST_F(RepositoryPool, AbsentOutsideTheObjectManagersLife) {
  auto storage = TCountingStorage::Wrap(ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage));
  const IZvComStorage* raw = storage.Get();
  ZvStoragePoolShutdown(); // the pool list's part of the manager's shut-down
  ZvPushStorageToBuffer(storage.Get());
  storage.Reset();
  EXPECT_EQ(TCountingStorage::Live().count(raw), 0u) << "nothing keeps a pushed object";
  TComPtr<IZvComStorage> pulled;
  ZvPullStorageFromBuffer(pulled);
  EXPECT_FALSE(pulled);
  EXPECT_EQ(ZvStoragePoolCount(), 0);
  ZvStoragePoolStartup();
}

TEST_F(RepositoryPool, APushAfterFinalizeAppIsReleasedBeforeTheLibraryGoes) {
  NewRepository().reset();
  ASSERT_EQ(ZvStoragePoolCount(), 1);
  auto storage = TCountingStorage::Wrap(ZvNewObject<IZvComStorage>(CLSID_ZvComStorage, IID_IZvComStorage));
  const IZvComStorage* raw = storage.Get();
  ZvFinalizeApp(); // the first step of the manager's shut-down
  EXPECT_EQ(TCountingStorage::Live().size(), 1u) << "the pooled object is released";
  // A repository that goes between this and the unloading of the libraries
  // pushes its storage object: nothing may keep it past its library.
  ZvPushStorageToBuffer(storage.Get());
  storage.Reset();
  EXPECT_EQ(TCountingStorage::Live().count(raw), 0u);
  EXPECT_EQ(ZvStoragePoolCount(), 0);
  ZvStoragePoolStartup();
}

TEST_F(RepositoryPool, ShutDownReleasesThePooledObjects) {
  NewRepository().reset();
  ASSERT_EQ(ZvStoragePoolCount(), 1);
  ASSERT_EQ(TCountingStorage::Live().size(), 1u);
  ZvObjectsShutdown();
  EXPECT_TRUE(TCountingStorage::Live().empty());
  ZvObjectsStartup(&FEnv);
}

using RepositoryPaths = RepositoryTest;

TEST_F(RepositoryPaths, OpenKeyOfTheCurrentPathMakesNoStorageCall) {
  const auto r = NewRepository();
  r->SetRootKey(1);
  EXPECT_EQ(r->CurrentPath(), "\\");
  EXPECT_TRUE(r->OpenKey("\\", false));
  EXPECT_EQ(r->Counter().Count("OpenKey"), 0);

  ASSERT_TRUE(r->OpenKey("\\ALPHA", true));
  EXPECT_EQ(r->Counter().Count("OpenKey"), 1);
  EXPECT_TRUE(r->OpenKey("\\ALPHA", false));
  EXPECT_EQ(r->Counter().Count("OpenKey"), 1);
  // The comparison is exact: another letter case asks the storage.
  EXPECT_TRUE(r->OpenKey("\\alpha", false));
  EXPECT_EQ(r->Counter().Count("OpenKey"), 2);
  EXPECT_EQ(r->CurrentPath(), "\\alpha");
}

TEST_F(RepositoryPaths, RelativeAndAbsoluteKeys) {
  RawWrite(1, "\\Alpha\\Beta", "V", Variant("x"));
  RawWrite(1, "\\Beta", "V", Variant("y"));
  struct Case {
    const char* start; // opened first; "?" for a failed open
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"\\Alpha", "Beta", "\\Alpha\\Beta"},
      {"\\Alpha\\", "Beta", "\\Alpha\\Beta"},
      {"?", "Beta", "\\Beta"},
      {"\\Alpha", "\\Beta", "\\Beta"},
  };
  for (const Case& c : cases) {
    const auto r = NewRepository();
    r->SetRootKey(1);
    if (std::string(c.start) == "?") {
      EXPECT_FALSE(r->OpenKey("\\Missing", false));
      EXPECT_EQ(r->CurrentPath(), "");
    } else {
      ASSERT_TRUE(r->OpenKey(c.start, false)) << c.start;
    }
    EXPECT_TRUE(r->OpenKey(c.key, false)) << c.start << " " << c.key;
    EXPECT_EQ(r->CurrentPath(), c.expected) << c.start << " " << c.key;
    EXPECT_EQ(r->ReadString("V"), c.expected == std::string("\\Beta") ? "y" : "x");
  }
}

TEST_F(RepositoryPaths, AFailedOpenFromAKeyBelowTheRootLeavesStorageAndPathAtTheRoot) {
  RawWrite(1, "\\Alpha\\Beta", "Where", Variant("below Alpha"));
  RawWrite(1, "\\Beta", "Where", Variant("below the root"));
  const auto r = NewRepository();
  r->SetRootKey(1);
  ASSERT_TRUE(r->OpenKey("\\Alpha", false));
  ASSERT_FALSE(r->OpenKey("Missing", false));
  ASSERT_TRUE(r->OpenKey("Beta", false));
  EXPECT_EQ(r->CurrentPath(), "\\Beta");
  EXPECT_EQ(r->ReadString("Where"), "below the root") << "the storage read where CurrentPath says";
}

TEST_F(RepositoryTest, RepositoriesHandTheConfiguredStoreByItsFullName) {
  const auto r = NewRepository();
  EXPECT_EQ(r->Counter().LastFile, StorePath());
  EXPECT_EQ(ZvRepositoryStoreFile(), StorePath());
}

TEST_F(RepositoryPaths, ValueOperationsMoveOnlyWithChangePathAndSuccess) {
  RawWrite(1, "\\Alpha", "V", Variant(7));
  const auto r = NewRepository();
  r->SetRootKey(1);
  Variant values;
  EXPECT_TRUE(r->ReadValuesEx("\\Alpha", false, /*changePath=*/false, "V", values));
  EXPECT_EQ(values.GetElement(0), Variant(7));
  EXPECT_EQ(r->CurrentPath(), "\\");
  EXPECT_FALSE(r->ReadValuesEx("\\Missing", false, /*changePath=*/true, "V", values));
  EXPECT_EQ(r->CurrentPath(), "\\");
  EXPECT_TRUE(r->ReadValuesEx("\\Alpha", false, /*changePath=*/true, "V", values));
  EXPECT_EQ(r->CurrentPath(), "\\Alpha");
  EXPECT_TRUE(r->WriteValuesEx("Gamma", true, /*changePath=*/true, "A;B;",
                               Variant::VariantArray({Variant("a"), Variant(true)})));
  EXPECT_EQ(r->CurrentPath(), "\\Alpha\\Gamma");
  EXPECT_EQ(RawRead(1, "\\Alpha\\Gamma", "B"), Variant(true));
  // The position mirrors the storage's: ReadString reads the current key.
  EXPECT_EQ(r->ReadString("A"), "a");
  EXPECT_EQ(r->ReadString("Missing"), "");
}

TEST_F(RepositoryTest, LocksCarryTheGroupPrefix) {
  TZvLocks locks(1);
  EXPECT_EQ(locks.Prefix(), "00001");
  EXPECT_EQ(TZvLocks(123456).Prefix(), "123456");
  ASSERT_TRUE(locks.Lock("\\Key"));
  EXPECT_FALSE(LockFree("00001\\Key"));
  EXPECT_TRUE(LockFree("\\Key"));
  locks.Unlock("\\Key");
  EXPECT_TRUE(LockFree("00001\\Key"));
}

TEST_F(RepositoryTest, StoreFileThatIsNoStoreGivesAnErrorAndStaysAsItWas) {
  const std::string junk = "this is not a database, just text\n" + std::string(5000, 'x');
  {
    std::ofstream out(ZvToSystemPath(StorePath()), std::ios::binary);
    out << junk;
  }
  try {
    TZvRepository::Create();
    FAIL() << "no error";
  } catch (const ZvStorageError& e) {
    EXPECT_NE(e.Message().find("(0)"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("): "), std::string::npos) << "the library text follows: " << e.Message();
  }
  std::ifstream in(ZvToSystemPath(StorePath()), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

} // namespace
} // namespace zv::test
