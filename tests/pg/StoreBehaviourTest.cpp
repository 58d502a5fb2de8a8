// The behaviour of the repository's store, the same cases against both
// stores: the SQLite file of the storage library (TStgStore) and the
// PostgreSQL database that several application servers share (TPgStore).
// Whatever a client sees must not depend on which one its server uses.
// The cases that only one of them has (a damaged file, a newer schema, a
// failed transaction) follow at the end.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "PgLocks.h"
#include "PgStore.h"
#include "StgStore.h"
#include "pg/PgTestDatabase.h"
#include "support/ScratchFolder.h"

using namespace zvstg;

namespace {

// Reinterprets the bytes of a UTF-8 literal as char so that they can become a std::string. The
// bytes themselves are unchanged.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Int, Real and Text each fill only the field that their kind uses and leave the others zero or
// empty. A value built here therefore compares equal to one that a store returns only if the store
// also leaves those fields empty.
TStgValue Int(TStgKind k, std::int64_t v) { return TStgValue{k, v, 0, ""}; }
TStgValue Real(TStgKind k, double v) { return TStgValue{k, 0, v, ""}; }
TStgValue Text(TStgKind k, std::string v) { return TStgValue{k, 0, 0, std::move(v)}; }

// Where a store of each kind lives for one test.
template <class TStore> struct TPlace;
// The SQLite store lives in a file in a scratch folder made for the test. SkipReason is always
// empty, so the file case always runs.
template <> struct TPlace<TStgStore> {
  zv::test::ScratchFolder Dir{"stores"};
  std::string Where() const { return zv::ZvToSystemPath(Dir / "repo.zvdb"); }
  std::string SkipReason() const { return ""; }
};
// The PostgreSQL store uses the database that TPgTestDatabase creates for this one test. When no
// cluster is available, SkipReason is not empty and SetUp skips before Where is used.
template <> struct TPlace<TPgStore> {
  zv::test::TPgTestDatabase Db;
  std::string Where() const { return Db.ConnInfo(); }
  std::string SkipReason() const { return Db.SkipReason(); }
};

// FPlace is declared before FStore, so it is constructed first and destroyed last. The store
// object goes away before its folder or database is dropped.
template <class TStore>
class StoreBehaviour : public ::testing::Test {
protected:
  void SetUp() override {
    // The skip comes before Open, so Open is never called on a place that is not there.
    if (const auto why = FPlace.SkipReason(); !why.empty()) GTEST_SKIP() << why;
    FStore.Open(FPlace.Where());
  }
  // Another connection to the same repository: another process, or another
  // server on the same database.
  std::unique_ptr<TStore> Another() {
    // A new store object opened on the same place. Each caller owns its own connection, and the
    // concurrent writer test relies on this by giving every thread one of its own.
    auto s = std::make_unique<TStore>();
    s->Open(FPlace.Where());
    return s;
  }
  // ASSERT_TRUE inside this void helper returns only from the helper, so the calling test goes on
  // after a failed write. The true argument makes the key when it is missing.
  void Write(std::uint8_t root, const char* path, const std::string& name, const TStgValue& v) {
    ASSERT_TRUE(FStore.WriteValues(root, path, true, {name}, {v}));
  }

  TPlace<TStore> FPlace;
  TStore FStore;
};

struct TStoreNames {
  // Names each typed run Sqlite or Postgres instead of by its index.
  template <class T> static std::string GetName(int) { return std::is_same_v<T, TStgStore> ? "Sqlite" : "Postgres"; }
};
using TStores = ::testing::Types<TStgStore, TPgStore>;
// Every TYPED_TEST below runs once for each type in TStores.
TYPED_TEST_SUITE(StoreBehaviour, TStores, TStoreNames);

TYPED_TEST(StoreBehaviour, ValuesOfEveryKindComeBackExactlyThroughAnotherConnection) {
  // The names and values are parallel: the i-th name gets the i-th value. The edge cases are a
  // string with an embedded zero (the explicit length 16 keeps the bytes after it), an empty
  // string and empty binary, INT32_MIN, the smallest subnormal double, the most negative finite
  // double, int64 extremes as currency, binary with zero and high bytes, an empty value for N, and
  // text beyond ASCII.
  const std::vector<std::string> names{"S", "Empty", "I", "IMin", "B", "F", "Tiny", "Huge", "C", "CMax", "CMin",
                                       "D", "X", "XEmpty", "N", "Czech"};
  const std::vector<TStgSlot> values{
      Text(TStgKind::String, std::string("text\0with a zero", 16)),
      Text(TStgKind::String, ""),
      Int(TStgKind::Integer, -7),
      Int(TStgKind::Integer, INT32_MIN),
      Int(TStgKind::Boolean, 1),
      Real(TStgKind::Float, 2.5),
      Real(TStgKind::Float, 4.9e-324),
      Real(TStgKind::Float, -1.7976931348623157e308),
      Int(TStgKind::Currency, 123456789),
      Int(TStgKind::Currency, INT64_MAX),
      Int(TStgKind::Currency, INT64_MIN),
      Real(TStgKind::DateTime, 36526.5),
      Text(TStgKind::Binary, std::string("\0\1\2\xFF\x80", 5)),
      Text(TStgKind::Binary, ""),
      TStgValue{},
      Text(TStgKind::String, U8(u8"Příliš žluťoučký kůň")),
  };
  ASSERT_TRUE(this->FStore.WriteValues(2, "\\K", true, names, values));
  auto other = this->Another();
  std::vector<TStgSlot> read;
  // The read goes through a second connection, with the path in another case ("\k") and without
  // create. It succeeds only if the write reached the store and paths fold.
  ASSERT_TRUE(other->ReadValues(2, "\\k", false, names, read));
  EXPECT_EQ(read, values);
  // Names fold; a name not stored is an empty slot; a name may come twice.
  ASSERT_TRUE(other->ReadValues(2, "\\K", false, {"s", "Nothing", "S"}, read));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], values[0]);
  EXPECT_FALSE(read[1]);
  EXPECT_EQ(read[2], values[0]);
}

// The first write, under "Value", fixes the stored name. The second, under "VALUE" and path "\k",
// replaces the value and its kind, but ValueNames still reports "Value".
TYPED_TEST(StoreBehaviour, AValueKeepsItsFirstNameAndTakesItsLastKind) {
  auto& s = this->FStore;
  this->Write(1, "\\K", "Value", Int(TStgKind::Integer, 5));
  this->Write(1, "\\k", "VALUE", Text(TStgKind::String, "five"));
  EXPECT_EQ(*s.ValueNames(1, "\\K"), std::vector<std::string>{"Value"});
  std::vector<TStgSlot> read;
  ASSERT_TRUE(s.ReadValues(1, "\\K", false, {"value"}, read));
  EXPECT_EQ(read[0], Text(TStgKind::String, "five"));
  // An empty slot deletes; the other slots of the same write are written.
  ASSERT_TRUE(s.WriteValues(1, "\\K", false, {"Value", "Other"}, {std::nullopt, Int(TStgKind::Boolean, 0)}));
  EXPECT_EQ(*s.ValueNames(1, "\\K"), std::vector<std::string>{"Other"});
  // Value names fold on delete too: "OTHER" removes "Other". The second delete returns false
  // because nothing is left to remove.
  EXPECT_TRUE(s.DeleteValue(1, "\\K", "OTHER"));
  EXPECT_FALSE(s.DeleteValue(1, "\\K", "Other"));
  EXPECT_TRUE(s.ValueNames(1, "\\K")->empty());
  try {
    // Two names with one value are refused as a whole by an exception with code Invalid. FAIL is
    // reached only if no exception is thrown.
    s.WriteValues(1, "\\K", true, {"A", "B"}, {Int(TStgKind::Integer, 1)});
    FAIL() << "written";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::Invalid);
  }
}

TYPED_TEST(StoreBehaviour, PathsFoldKeepTheirFirstCaseAndCreateTheirAncestors) {
  auto& s = this->FStore;
  // The trailing separator here does not make an empty child. The next call reaches Alpha in
  // another case, so no second Alpha appears; it adds gamma, the literal "..", and Čaj below it.
  ASSERT_TRUE(s.OpenKey(0, "\\Alpha\\Beta\\", true));
  ASSERT_TRUE(s.OpenKey(0, U8(u8"\\ALPHA\\gamma\\..\\Čaj"), true));
  struct {
    const char* Path;
    bool Exists;
  } const cases[] = {
      {"\\", true},
      {"\\alpha", true},
      {"\\ALPHA\\BETA", true},
      {"\\Alpha\\Beta\\", true},
      {"\\Alpha\\Gamma\\..", true}, // ".." is a key name like any other
      {"\\Alpha\\Beta\\..", false},
      {"\\Alpha\\\\Beta", false}, // an empty segment is a name too
      {"\\Alph", false},
  };
  // A trailing separator ("\Alpha\Beta\") is accepted, but a doubled one inside a path names an
  // empty segment that was never created.
  for (const auto& c : cases) EXPECT_EQ(s.KeyExists(0, c.Path), c.Exists) << c.Path;
  // Folding covers letters beyond ASCII too: "čAJ" finds "Čaj" and "GAMMA" finds "gamma".
  EXPECT_TRUE(s.KeyExists(0, U8(u8"\\alpha\\GAMMA\\..\\čAJ")));
  EXPECT_EQ(*s.KeyNames(0, "\\"), std::vector<std::string>{"Alpha"});
  // Listings return each name in the case it was first created with, in folded order. Beta stays
  // capitalised and gamma does not.
  EXPECT_EQ(*s.KeyNames(0, "\\aLPHA"), (std::vector<std::string>{"Beta", "gamma"}));
  EXPECT_EQ(*s.KeyNames(0, "\\Alpha\\Gamma\\.."), std::vector<std::string>{U8(u8"Čaj")});
  // Keys made under root 0 are not visible from roots 1 or 255.
  EXPECT_FALSE(s.KeyExists(1, "\\Alpha")) << "roots are separate";
  EXPECT_FALSE(s.KeyExists(255, "\\Alpha"));
}

TYPED_TEST(StoreBehaviour, NamesComeInFoldedOrder) {
  auto& s = this->FStore;
  // Each name becomes a subkey of the root of root 4 and also a value name on "\a". The loop
  // itself makes "\a", when k is "a".
  for (const auto& k : {U8(u8"čtvrtý"), std::string("b"), std::string("A1"), std::string("a"), std::string("Z")}) {
    ASSERT_TRUE(s.OpenKey(4, "\\" + k, true));
    this->Write(4, "\\a", k, Int(TStgKind::Integer, 1));
  }
  // Folded bytes: A, A1, B, Z, then the two-byte Č.
  const std::vector<std::string> order{"a", "A1", "b", "Z", U8(u8"čtvrtý")};
  EXPECT_EQ(*s.KeyNames(4, "\\"), order);
  EXPECT_EQ(*s.ValueNames(4, "\\A"), order);
}

TYPED_TEST(StoreBehaviour, MissingKeysAreReportedAndCreatedOnlyWhenAsked) {
  auto& s = this->FStore;
  std::vector<TStgSlot> values{Int(TStgKind::Integer, 42)};
  // A failed read leaves the output vector as it was, still one slot holding 42.
  EXPECT_FALSE(s.ReadValues(3, "\\No\\Such", false, {"A"}, values));
  EXPECT_EQ(values[0], Int(TStgKind::Integer, 42)) << "untouched after a failed read";
  // With create false, a write to a missing key returns false.
  EXPECT_FALSE(s.WriteValues(3, "\\No\\Such", false, {"A"}, values));
  EXPECT_FALSE(s.OpenKey(3, "\\No", false));
  // KeyNames and ValueNames of a missing key return a result that tests false, while an existing
  // key gives one that is dereferenced for its list.
  EXPECT_FALSE(s.KeyNames(3, "\\No"));
  EXPECT_FALSE(s.ValueNames(3, "\\No"));
  EXPECT_FALSE(s.DeleteValue(3, "\\No", "A"));
  EXPECT_FALSE(s.DeleteKey(3, "\\No"));
  EXPECT_FALSE(s.KeyExists(3, "\\No"));
  // Every root's "\" exists, empty, before anything was written to it.
  EXPECT_TRUE(s.KeyExists(3, "\\"));
  EXPECT_TRUE(s.KeyNames(3, "\\")->empty());
  EXPECT_TRUE(s.ValueNames(3, "\\")->empty());
  ASSERT_TRUE(s.ReadValues(3, "\\", false, {"A"}, values));
  EXPECT_FALSE(values[0]);

  // With create true, the read makes "\No" and "\No\Such" and returns two empty slots. This
  // resizes values from one entry to two.
  ASSERT_TRUE(s.ReadValues(3, "\\No\\Such", true, {"A", "B"}, values));
  EXPECT_EQ(values, std::vector<TStgSlot>(2));
  EXPECT_TRUE(s.KeyExists(3, "\\No"));
  EXPECT_TRUE(s.KeyExists(3, "\\no\\such"));
  // Values on the root itself.
  this->Write(3, "\\", "OnRoot", Int(TStgKind::Integer, 3));
  EXPECT_EQ(*s.ValueNames(3, "\\"), std::vector<std::string>{"OnRoot"});
  // "No" is listed once, in the case it was created with, although "\no\such" was looked up too.
  EXPECT_EQ(*s.KeyNames(3, "\\"), std::vector<std::string>{"No"});
}

TYPED_TEST(StoreBehaviour, DeletingAKeyTakesEverythingBelowItAndNothingBeside) {
  auto& s = this->FStore;
  // "\AB" and "\A-" begin with the same characters as "\A". The delete must take only keys below
  // "\A"'s separator, not every path that starts with that text.
  for (const char* k : {"\\A\\B\\C", "\\A\\D", "\\AB", "\\A-", "\\B"}) ASSERT_TRUE(s.OpenKey(5, k, true));
  this->Write(5, "\\A\\B", "V", Int(TStgKind::Integer, 1));
  this->Write(5, "\\AB", "V", Int(TStgKind::Integer, 2));
  this->Write(5, "\\A-", "V", Int(TStgKind::Integer, 3));
  // The same path under root 6 must survive a delete under root 5.
  this->Write(6, "\\A\\B", "V", Int(TStgKind::Integer, 4));
  ASSERT_TRUE(s.DeleteKey(5, "\\a"));
  EXPECT_EQ(*s.KeyNames(5, "\\"), (std::vector<std::string>{"A-", "AB", "B"}));
  EXPECT_FALSE(s.KeyExists(5, "\\A\\B\\C"));
  std::vector<TStgSlot> v;
  ASSERT_TRUE(s.ReadValues(5, "\\AB", false, {"V"}, v));
  EXPECT_EQ(v[0], Int(TStgKind::Integer, 2));
  ASSERT_TRUE(s.ReadValues(6, "\\A\\B", false, {"V"}, v)) << "another root";
  // A key made again under the old name starts empty.
  ASSERT_TRUE(s.ReadValues(5, "\\A\\B", true, {"V"}, v));
  EXPECT_FALSE(v[0]);
  // Deleting a missing child of a surviving parent returns false rather than throwing.
  EXPECT_FALSE(s.DeleteKey(5, "\\A\\X"));
  try {
    // The root "\" cannot be deleted; the attempt throws Invalid.
    s.DeleteKey(5, "\\");
    FAIL() << "the root was deleted";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::Invalid);
  }
}

TYPED_TEST(StoreBehaviour, WritesOfOneConnectionAreSeenByAnother) {
  auto other = this->Another();
  this->Write(1, "\\Shared", "N", Int(TStgKind::Integer, 1));
  std::vector<TStgSlot> v;
  ASSERT_TRUE(other->ReadValues(1, "\\SHARED", false, {"n"}, v));
  EXPECT_EQ(v[0], Int(TStgKind::Integer, 1));
  // A delete through the second connection is seen by the first one.
  ASSERT_TRUE(other->DeleteKey(1, "\\Shared"));
  EXPECT_FALSE(this->FStore.KeyExists(1, "\\Shared"));
}

// Many writers of one key, each through its own connection: every update
// lands, none fails.
TYPED_TEST(StoreBehaviour, ConcurrentWritersOfOneRootAllLand) {
  // Four writers each make 25 writes over the five keys "\W\K0" to "\W\K4".
  constexpr int KWriters = 4, KWrites = 25;
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so errors needs no lock. Exceptions are caught inside
  // the thread because one that escapes a std::thread ends the process.
  std::vector<std::string> errors(KWriters);
  for (int w = 0; w < KWriters; ++w)
    threads.emplace_back([&, w] {
      try {
        auto s = this->Another();
        for (int i = 0; i < KWrites; ++i) {
          const std::string key = "\\W\\K" + std::to_string(i % 5);
          s->WriteValues(7, key, true, {"V" + std::to_string(w)}, {Int(TStgKind::Integer, i)});
          // The delete runs at i = 9 and i = 19, both times on K4. Every writer's last write (i =
          // 24) also goes to K4, after its own deletes, so the last operation on K4 is always a
          // write and five keys remain.
          if (i % 10 == 9) s->DeleteKey(7, key);
        }
      } catch (const std::exception& e) {
        errors[w] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(this->FStore.KeyNames(7, "\\W")->size(), 5u);
}

TYPED_TEST(StoreBehaviour, AClosedStoreRefusesEveryCall) {
  auto& s = this->FStore;
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  std::vector<TStgSlot> v;
  // Each operation is wrapped on its own so that every one is checked for NotOpen separately.
  // ADD_FAILURE lets the loop go on after a call that passes.
  const std::vector<std::function<void()>> calls{
      [&] { s.KeyExists(0, "\\"); },
      [&] { s.OpenKey(0, "\\A", true); },
      [&] { s.ReadValues(0, "\\", false, {"A"}, v); },
      [&] { s.WriteValues(0, "\\", true, {"A"}, {std::nullopt}); },
      [&] { s.DeleteValue(0, "\\", "A"); },
      [&] { s.DeleteKey(0, "\\A"); },
      [&] { s.KeyNames(0, "\\"); },
      [&] { s.ValueNames(0, "\\"); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      ADD_FAILURE() << "call " << i << " passed";
    } catch (const EStgError& e) {
      EXPECT_EQ(e.Code, EStgError::NotOpen) << "call " << i;
    }
  }
}

// ---- the PostgreSQL store alone ------------------------------------------------

class PgStoreOnly : public ::testing::Test {
protected:
  void SetUp() override {
    if (!FDb.SkipReason().empty()) GTEST_SKIP() << FDb.SkipReason();
  }
  zv::test::TPgTestDatabase FDb;
};

TEST_F(PgStoreOnly, AnUnreachableDatabaseIsCantOpenAndItsPasswordIsNotShown) {
  TPgStore s;
  try {
    // The connection string points at a port where the database is not reached. The appended
    // password checks that the error text does not echo it.
    s.Open(FDb.With("port", "1") + " password=Secret-1234");
    FAIL() << "opened";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::CantOpen);
    EXPECT_EQ(std::string(e.what()).find("Secret-1234"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(s.IsOpen());
  // The same object opens afterwards, so a failed Open leaves it usable. FileName then names the
  // database by the zvt_ prefix that TPgTestDatabase gives it.
  s.Open(FDb.ConnInfo());
  EXPECT_NE(s.FileName().find("PostgreSQL database zvt_"), std::string::npos) << s.FileName();
}

TEST_F(PgStoreOnly, ASchemaOfANewerProgramIsRefusedAndLeftAlone) {
  {
    TPgStore s;
    s.Open(FDb.ConnInfo());
    ASSERT_TRUE(s.OpenKey(0, "\\Kept", true));
  }
  // A version above the program's own stands for a schema made by a newer program.
  ASSERT_EQ(FDb.Run("UPDATE zvstg_version SET version=2"), "");
  TPgStore s;
  try {
    s.Open(FDb.ConnInfo());
    FAIL() << "opened";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::NotStore);
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(s.IsOpen());
  // TPgLocks refuses the same database too, with an EStgError.
  EXPECT_THROW(TPgLocks locks(FDb.ConnInfo()), EStgError);
  ASSERT_EQ(FDb.Run("UPDATE zvstg_version SET version=1"), "");
  s.Open(FDb.ConnInfo());
  // Refusing the newer schema left the data in place: once the version is restored, "\Kept" is
  // still there.
  EXPECT_TRUE(s.KeyExists(0, "\\Kept"));
}

// A write that fails half-way (here: a value name too long for the index)
// leaves nothing of itself: not the key it would have created, not the
// values before the failing one.
TEST_F(PgStoreOnly, AFailedWriteLeavesNothingHalfWritten) {
  TPgStore s;
  s.Open(FDb.ConnInfo());
  std::string huge(20000, '\0');
  // The fixed seed makes the 20000 bytes the same on every run, so the failure repeats.
  std::mt19937 random(7);
  for (auto& c : huge) c = static_cast<char>(random()); // incompressible
  try {
    // "First" comes before the failing name. Its value, and the key "\New\Key", would remain if
    // the write were not undone as a whole.
    s.WriteValues(0, "\\New\\Key", true, {"First", huge}, {Int(TStgKind::Integer, 1), Int(TStgKind::Integer, 2)});
    FAIL() << "written";
  } catch (const EStgError& e) {
    EXPECT_EQ(e.Code, EStgError::IO) << e.what();
  }
  EXPECT_FALSE(s.KeyExists(0, "\\New"));
  // The session is usable afterwards.
  ASSERT_TRUE(s.WriteValues(0, "\\New\\Key", true, {"First"}, {Int(TStgKind::Integer, 1)}));
  EXPECT_EQ(*s.ValueNames(0, "\\New\\Key"), std::vector<std::string>{"First"});
}

TEST_F(PgStoreOnly, ServersStartingAtOnceCreateTheSchemaOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> errors(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      try {
        TPgStore s;
        // Four threads open at once on a database that has no schema yet. Every Open must succeed
        // however their schema creation overlaps.
        s.Open(FDb.ConnInfo());
        s.OpenKey(0, "\\T" + std::to_string(i), true);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  TPgStore s;
  s.Open(FDb.ConnInfo());
  // Each thread's key is present, so no thread's work was lost while the schema was being made.
  EXPECT_EQ(s.KeyNames(0, "\\")->size(), 4u);
}

} // namespace
