// The application server's dispatcher on a store of its own, without the
// network: creation and the calls every object answers, the storage object
// (the storage library's behaviour: paths, values of every kind, names,
// failures as result codes), the locks between connections, and what a
// connection's end releases.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SrvClasses.h"
#include "SrvDispatch.h"
#include "host/Paths.h"
#include "support/AppServerClient.h"
#include "support/ScratchFolder.h"

namespace zvsrv {
namespace {

using zv::TDOSlot;
using zv::TDOValue;
using zv::TDOWriter;
using zv::test::IntValue;
using zv::test::StrValue;
using zv::test::TSrvClient;
using zv::test::TSrvReply;

// A server's shared part over a fresh store, and its connections.
struct Server {
  // Each Server has its own folder and store file, so tests do not share data.
  zv::test::ScratchFolder Folder{"srvdispatch"};
  // One lock table for all connections of this Server, reached through Shared.Locks; tests read
  // its Count after ending connections.
  TMemoryLockTable Locks;
  TSrvShared Shared;
  std::vector<std::string> LogLines;
  Server() {
    Shared.StoreFile = zv::ZvToSystemPath(Folder / "server.zvdb");
    // The dispatcher gets a new TSqliteStore from this each time it asks for one.
    Shared.NewStore = [] { return std::make_unique<TSqliteStore>(); };
    Shared.Locks = &Locks;
    // Log lines are kept in memory so that tests can search them.
    Shared.Log = [this](const std::string& line) { LogLines.push_back(line); };
  }
};

// A connection and a client that talks to it.
struct Conn {
  // Held by pointer so that a test can end the connection with C.reset() while the Client remains.
  std::unique_ptr<TSrvConnection> C;
  TSrvClient Client;
  // C is declared before Client, so it already exists when the client's lambda is built; the
  // lambda captures this, so a Conn must stay where it was made.
  explicit Conn(Server& s)
      : C(std::make_unique<TSrvConnection>(s.Shared, "peer")), Client([this](const std::string& req) {
          return C->Handle(req);
        }) {}
  // Lets tests write c->New(...) as they would with a network client.
  TSrvClient* operator->() { return &Client; }
};

TEST(SrvDispatch, CreationOfServedAndUnknownClasses) {
  Server s;
  Conn c(s);
  // Object ids start at 1 and rise with each creation, whatever the class.
  EXPECT_EQ(c->New(zv::CLSID_ZvAppServer), 1);
  EXPECT_EQ(c->New(zv::CLSID_ZvComStorage), 2);
  EXPECT_EQ(c->New(zv::CLSID_ZvComLocks), 3);
  EXPECT_EQ(c->New(CLSID_SrvTest), 4);
  Conn other(s);
  EXPECT_EQ(other->New(CLSID_SrvTest), 1) << "ids are per connection";

  // Creating with a specific interface gives 0 when the class supports it, and kE_NOINTERFACE when
  // the class exists but lacks that interface.
  const struct {
    zv::TGUID Class, Iid;
    std::int32_t Code;
  } cases[] = {
      {zv::CLSID_ZvComStorage, IID_Storage, 0},
      {zv::CLSID_ZvComStorage, IID_Locks, kE_NOINTERFACE},
      {zv::CLSID_ZvComLocks, IID_Locks, 0},
      {zv::CLSID_ZvAppServer, zv::IID_IZvAppServer, 0},
      {zv::CLSID_ZvAppServer, IID_Storage, kE_NOINTERFACE},
      {CLSID_SrvTest, IID_SrvTest, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(c->Create(k.Class, k.Iid).Code(), k.Code);

  const zv::TGUID unknown = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  TSrvReply r = c->Create(unknown);
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->Code, kREGDB_E_CLASSNOTREG);
  // The message names the class as a braced GUID in upper-case hex; for example, Data4 bytes 1..8
  // appear as 0102-030405060708.
  EXPECT_NE(r.Error->Text.find("{01234567-89AB-CDEF-0102-030405060708}"), std::string::npos) << r.Error->Text;
}

TEST(SrvDispatch, CallsOfEveryObjectAndBadCalls) {
  Server s;
  Conn c(s);
  const std::int32_t app = c->New(zv::CLSID_ZvAppServer), stg = c->New(zv::CLSID_ZvComStorage),
                     lck = c->New(zv::CLSID_ZvComLocks), tst = c->New(CLSID_SrvTest);
  const struct {
    std::int32_t Id;
    zv::TGUID Iid;
    std::int32_t Answer;
  } queries[] = {
      {app, zv::IID_IUnknown, 0},  {app, zv::IID_IZvAppServer, 0}, {app, IID_Storage, kE_NOINTERFACE},
      {stg, IID_Storage, 0},       {stg, IID_Locks, kE_NOINTERFACE}, {lck, IID_Locks, 0},
      {lck, zv::IID_IUnknown, 0},  {tst, IID_SrvTest, 0},          {tst, IID_Locks, kE_NOINTERFACE},
  };
  for (const auto& q : queries) {
    // QueryInterface is an ordinary call whose result is the code; even a refusal comes with no
    // error record.
    TSrvReply r = c->Call(q.Id, zv::dmQueryInterface, [&](TDOWriter& w) { w.Guid(q.Iid); });
    ASSERT_FALSE(r.Error) << r.Error->Text;
    EXPECT_EQ(r.R.Int(), q.Answer);
  }
  // Ping answers 0 on each kind of object.
  for (const std::int32_t id : {app, stg, lck, tst}) EXPECT_EQ(c->Call(id, zv::dmPing).R.Int(), 0);

  // dmConnect logs the user, the computer and the version on one line.
  TSrvReply connect = c->Call(app, zv::dmConnect, [](TDOWriter& w) { Put(w, zv::TDOConnectArgs{"eva", "PC7", "2.01.22"}); });
  ASSERT_FALSE(connect.Error);
  EXPECT_EQ(connect.R.Int(), 0);
  ASSERT_FALSE(s.LogLines.empty());
  EXPECT_NE(s.LogLines.back().find("\"eva\""), std::string::npos);
  EXPECT_NE(s.LogLines.back().find("\"PC7\""), std::string::npos);
  EXPECT_NE(s.LogLines.back().find("2.01.22"), std::string::npos);

  // Failures: error records, and the connection goes on.
  EXPECT_EQ(c->Call(99, zv::dmPing).Code(), kE_HANDLE);
  // A method of another object kind gets E_NOTIMPL rather than a handle error.
  EXPECT_EQ(c->Call(tst, zv::dmStgOpenKey).Code(), kE_NOTIMPL) << "a storage method on the test object";
  EXPECT_EQ(c->Call(stg, static_cast<zv::TDOMethod>(77)).Code(), kE_NOTIMPL);
  // dmConnect with only one of its three texts is refused as an invalid argument.
  EXPECT_EQ(c->Call(app, zv::dmConnect, [](TDOWriter& w) { w.Text("only the user"); }).Code(), kE_INVALIDARG);
  EXPECT_EQ(c->Call(tst, zv::dmPing, [](TDOWriter& w) { w.Int(1); }).Code(), kE_INVALIDARG) << "bytes past the end";
  // A 3-byte request and an empty one are both refused without ending the connection.
  EXPECT_EQ(c->Send(std::string("\x02\0\0", 3)).Code(), kE_INVALIDARG);
  EXPECT_EQ(c->Send("").Code(), kE_INVALIDARG);

  // After Release the id answers kE_HANDLE, while the other objects keep working.
  EXPECT_FALSE(c->Call(tst, zv::dmRelease).Error);
  EXPECT_EQ(c->Call(tst, zv::dmPing).Code(), kE_HANDLE) << "released";
  EXPECT_EQ(c->Call(app, zv::dmPing).R.Int(), 0);
  // Three objects are left: the application server, the storage and the locks.
  EXPECT_EQ(c.C->ObjectCount(), 3u);
}

TEST(SrvDispatch, StorageNeedsOpenAndKeepsItsPlace) {
  Server s;
  Conn c(s);
  const std::int32_t id = c->New(zv::CLSID_ZvComStorage);
  // A key call before dmStgOpen gets kSTG_E_NOTOPEN from source ZvStg10, and the file name is
  // empty.
  TSrvReply before = c->Call(id, zv::dmStgOpenKey, [](TDOWriter& w) { Put(w, zv::TDOKeyArgs{"\\A", true}); });
  ASSERT_TRUE(before.Error);
  EXPECT_EQ(before.Error->Code, kSTG_E_NOTOPEN);
  EXPECT_EQ(before.Error->Source, "ZvStg10");
  EXPECT_EQ(c->Call(id, zv::dmStgGetFileName).R.Text(), "");

  // Open's file name is ignored: the server's store is served.
  ASSERT_FALSE(c->Call(id, zv::dmStgOpen, [](TDOWriter& w) {
                   // The file name, flag, computer and user given to Open are all ignored.
                   Put(w, zv::TDOOpenArgs{"/etc/elsewhere.zvdb", true, "PC", "me"});
                 }).Error);
  EXPECT_EQ(c->Call(id, zv::dmStgGetFileName).R.Text(), s.Shared.StoreFile);

  // Each result reads as "1 path" or "0 path", where path is the current key after the call.
  const auto openKey = [&](const std::string& key, bool create) {
    TSrvReply r = c->Call(id, zv::dmStgOpenKey, [&](TDOWriter& w) { Put(w, zv::TDOKeyArgs{key, create}); });
    EXPECT_FALSE(r.Error);
    const bool ok = r.R.Bool();
    return std::to_string(ok) + " " + r.R.Text();
  };
  // Without create a missing key fails, and the current key stays at the root.
  EXPECT_EQ(openKey("\\A\\B", false), "0 \\");
  EXPECT_EQ(openKey("\\A\\B", true), "1 \\A\\B");
  EXPECT_EQ(openKey("C", true), "1 \\A\\B\\C") << "relative to the current key";
  EXPECT_EQ(openKey("\\a\\b\\", false), "1 \\a\\b") << "letter case and a trailing backslash";
  // A failed open keeps the current key.
  EXPECT_EQ(openKey("missing", false), "0 \\a\\b");

  // DeleteKey: the current key moves to the root when it was inside.
  const auto deleteKey = [&](const std::string& key) {
    TSrvReply r = c->Call(id, zv::dmStgDeleteKey, [&](TDOWriter& w) { w.Text(key); });
    EXPECT_FALSE(r.Error);
    const bool ok = r.R.Bool();
    return std::to_string(ok) + " " + r.R.Text();
  };
  EXPECT_EQ(openKey("\\A\\B\\C", false), "1 \\A\\B\\C");
  // Deleting a missing key answers false and leaves the current key alone.
  EXPECT_EQ(deleteKey("\\X"), "0 \\A\\B\\C");
  // Deleting an ancestor of the current key moves the current key to the root.
  EXPECT_EQ(deleteKey("\\A\\B"), "1 \\");
  EXPECT_EQ(openKey("\\A\\B", false), "0 \\");
  // The root cannot be deleted: an error record with kE_INVALIDARG.
  TSrvReply root = c->Call(id, zv::dmStgDeleteKey, [](TDOWriter& w) { w.Text("\\"); });
  ASSERT_TRUE(root.Error);
  EXPECT_EQ(root.Error->Code, kE_INVALIDARG);

  // Roots are separate trees; SetRootKey and Close go back to "\".
  EXPECT_EQ(openKey("\\R0", true), "1 \\R0");
  // Root 5 is a separate tree, so \R0, made under root 0, is not found there.
  ASSERT_FALSE(c->Call(id, zv::dmStgSetRootKey, [](TDOWriter& w) { w.Int(5); }).Error);
  EXPECT_EQ(openKey("\\R0", false), "0 \\");
  EXPECT_EQ(openKey("\\R5", true), "1 \\R5");
  // Close goes back to root 0, and the object answers further calls without a new Open.
  ASSERT_FALSE(c->Call(id, zv::dmStgClose).Error);
  EXPECT_EQ(openKey("\\R0", false), "1 \\R0") << "Close: root 0, and still usable";
  // 256 is refused while 5 was accepted.
  EXPECT_EQ(c->Call(id, zv::dmStgSetRootKey, [](TDOWriter& w) { w.Int(256); }).Code(), kE_INVALIDARG);
}

TEST(SrvDispatch, ValuesOfEveryKindAndNames) {
  Server s;
  Conn c(s);
  const std::int32_t id = c->Storage(zv::CLSID_ZvComStorage, 3);
  // One value for each kind code from 0 to 6, lined up with the names below, including a binary
  // with NUL and 0xFF bytes, INT32_MIN and a tiny float, then a UTF-8 string.
  const std::vector<TDOSlot> all = {TDOValue{0, 0, 0, ""},         TDOValue{1, -15000, 0, ""},
                                    TDOValue{2, 0, 0, std::string("\0\1\xFF", 3)}, TDOValue{3, 1, 0, ""},
                                    TDOValue{4, 0, 45000.75, ""},  TDOValue{5, 0, 1e-300, ""},
                                    TDOValue{6, -2147483647 - 1, 0, ""}, StrValue("P\xC5\x99\xC3\xADli\xC5\xA1")};
  const std::string names = "Null;Cur;Bin;Bool;Date;Float;Int;Str";
  ASSERT_TRUE(c->Write(id, "\\Types", names, all));
  // The key and the names match regardless of letter case; a missing name gives an empty slot in
  // its place.
  EXPECT_EQ(c->Read(id, "\\types", names + ";Missing"),
            [&] { auto v = all; v.push_back(std::nullopt); return v; }());

  // ReadValue and DeleteValue work on the current key.
  ASSERT_FALSE(c->Call(id, zv::dmStgOpenKey, [](TDOWriter& w) { Put(w, zv::TDOKeyArgs{"\\Types", false}); }).Error);
  // ReadValue reads by name on the current key, so "INT" finds "Int".
  EXPECT_EQ(c->Call(id, zv::dmStgReadValue, [](TDOWriter& w) { w.Text("INT"); }).R.Slot(), all[6]);
  // The first delete answers true and the second false.
  EXPECT_TRUE(c->Call(id, zv::dmStgDeleteValue, [](TDOWriter& w) { w.Text("Int"); }).R.Bool());
  EXPECT_FALSE(c->Call(id, zv::dmStgDeleteValue, [](TDOWriter& w) { w.Text("Int"); }).R.Bool());
  EXPECT_EQ(c->Call(id, zv::dmStgReadValue, [](TDOWriter& w) { w.Text("Int"); }).R.Slot(), std::nullopt);

  // An empty slot deletes; a write to a missing key without CanCreate fails.
  ASSERT_TRUE(c->Write(id, "", "Str;Bool", {std::nullopt, TDOValue{3, 0, 0, ""}}));
  // An empty key means the current key (\Types). The empty slot deleted Str, and Bool now reads
  // back as kind 3 with 0.
  EXPECT_EQ(c->Read(id, "", "Str;Bool"), (std::vector<TDOSlot>{std::nullopt, TDOValue{3, 0, 0, ""}}));
  // A write to a missing key without create answers false instead of an error record.
  EXPECT_FALSE(c->Write(id, "\\Nowhere", "A", {IntValue(1)}, /*create=*/false));
  // Two names with only one value is refused as an invalid argument.
  TSrvReply fewer = c->Call(id, zv::dmStgWriteValuesEx, [](TDOWriter& w) {
    Put(w, zv::TDOValuesArgs{"\\Types", true, false, "A;B", {IntValue(1)}}, true);
  });
  EXPECT_EQ(fewer.Code(), kE_INVALIDARG);

  // ChangePath moves the current key only on success.
  TSrvReply moved = c->Call(id, zv::dmStgReadValuesEx, [](TDOWriter& w) {
    // The key is created, the read succeeds, and the current key moves to it; A is absent, so it
    // reads as one empty slot.
    Put(w, zv::TDOValuesArgs{"\\New\\Key", true, true, "A", {}}, false);
  });
  ASSERT_FALSE(moved.Error);
  EXPECT_TRUE(moved.R.Bool());
  EXPECT_EQ(moved.R.Text(), "\\New\\Key");
  EXPECT_EQ(moved.R.Slots(), std::vector<TDOSlot>{std::nullopt});
  // A missing key that is not created answers false, keeps the current key and returns no slots at
  // all.
  TSrvReply stays = c->Call(id, zv::dmStgReadValuesEx, [](TDOWriter& w) {
    Put(w, zv::TDOValuesArgs{"\\Gone", false, true, "A", {}}, false);
  });
  EXPECT_FALSE(stays.R.Bool());
  EXPECT_EQ(stays.R.Text(), "\\New\\Key");
  EXPECT_TRUE(stays.R.Slots().empty());

  // Name lists: in folded order, as written; a missing key says so.
  ASSERT_TRUE(c->Write(id, "\\List\\b", "x", {IntValue(1)}));
  // Two subkeys, "b" and "A", and two values, "Zed" and "alpha", so the order of the lists tests
  // the case folding.
  ASSERT_TRUE(c->Write(id, "\\List\\A", "Zed;alpha", {IntValue(1), IntValue(2)}));
  const auto names_of = [&](zv::TDOMethod m, const std::string& key) {
    TSrvReply r = c->Call(id, m, [&](TDOWriter& w) { w.Text(key); });
    EXPECT_FALSE(r.Error);
    std::string out = r.R.Bool() ? "+" : "-";
    for (const auto& n : r.R.Texts()) out += " " + n;
    return out;
  };
  // Names are sorted without regard to letter case ("A" before "b", "alpha" before "Zed") and keep
  // the case they were written with.
  EXPECT_EQ(names_of(zv::dmStgGetKeyNames, "\\List"), "+ A b");
  EXPECT_EQ(names_of(zv::dmStgGetValueNames, "\\List\\A"), "+ alpha Zed");
  // A missing key answers false with no names, for both kinds of list.
  EXPECT_EQ(names_of(zv::dmStgGetKeyNames, "\\None"), "-");
  EXPECT_EQ(names_of(zv::dmStgGetValueNames, "\\None"), "-");

  // A list of more names than one call may carry is refused before it is split.
  TSrvReply many = c->Call(id, zv::dmStgReadValuesEx, [](TDOWriter& w) {
    // The request carries kMaxNamesPerCall separators.
    Put(w, zv::TDOValuesArgs{"\\List", false, false, std::string(kMaxNamesPerCall, ';'), {}}, false);
  });
  EXPECT_EQ(many.Code(), kE_INVALIDARG);
}

TEST(SrvDispatch, ConnectionsShareTheStore) {
  Server s;
  Conn a(s), b(s);
  // Both connections reach the one store through Shared.
  const std::int32_t sa = a->Storage(zv::CLSID_ZvComStorage), sb = b->Storage(zv::CLSID_ZvComStorage);
  ASSERT_TRUE(a->Write(sa, "\\Shared", "V", {StrValue("from a")}));
  EXPECT_EQ(b->Read(sb, "\\SHARED", "v"), std::vector<TDOSlot>{StrValue("from a")});
  // Ending a's connection leaves the store and b's view of the value intact.
  a.C.reset();
  EXPECT_EQ(b->Read(sb, "\\Shared", "V"), std::vector<TDOSlot>{StrValue("from a")});
}

TEST(SrvDispatch, LocksBetweenObjectsAndConnections) {
  Server s;
  Conn a(s), b(s);
  const std::int32_t la = a->New(zv::CLSID_ZvComLocks), la2 = a->New(zv::CLSID_ZvComLocks),
                     lb = b->New(zv::CLSID_ZvComLocks);
  // Locks are held per lock object; names ignore letter case.
  EXPECT_TRUE(a->Lock(la, "00001\\Desc"));
  EXPECT_FALSE(a->Lock(la, "00001\\Desc")) << "a second take by the holder";
  EXPECT_FALSE(a->Lock(la2, "00001\\DESC")) << "another lock object, letter case ignored";
  EXPECT_FALSE(b->Lock(lb, "00001\\desc")) << "another connection";
  EXPECT_TRUE(b->Lock(lb, "00001\\Other"));

  // Unlock gives back only the caller's own lock.
  ASSERT_FALSE(b->Call(lb, zv::dmLckUnlock, [](TDOWriter& w) { w.Text("00001\\Desc"); }).Error);
  // b's unlock of a lock it does not hold leaves a's lock in place.
  EXPECT_FALSE(b->Lock(lb, "00001\\Desc"));
  // The holder's unlock works in another letter case, and then b can take the lock.
  ASSERT_FALSE(a->Call(la, zv::dmLckUnlock, [](TDOWriter& w) { w.Text("00001\\DESC"); }).Error);
  EXPECT_TRUE(b->Lock(lb, "00001\\Desc"));

  // Open: ignored, but refused while the object holds locks (as the library's).
  EXPECT_FALSE(a->Call(la, zv::dmLckOpen, [](TDOWriter& w) { w.Text("x.zvdb"); }).Error);
  // la holds nothing since its unlock, so its Open is accepted; lb holds "00001\Desc" and
  // "00001\Other", so its Open is refused.
  EXPECT_EQ(b->Call(lb, zv::dmLckOpen, [](TDOWriter& w) { w.Text("x.zvdb"); }).Code(), kE_INVALIDARG);

  // Releasing the object, or ending the connection, gives its locks back.
  ASSERT_FALSE(b->Call(lb, zv::dmRelease).Error);
  // Releasing lb freed "00001\Other".
  EXPECT_TRUE(a->Lock(la, "00001\\Other"));
  const std::int32_t lb2 = b->New(zv::CLSID_ZvComLocks);
  EXPECT_TRUE(b->Lock(lb2, "Held by b"));
  // Ending b's connection frees lb2's lock without any unlock call.
  b.C.reset();
  EXPECT_TRUE(a->Lock(la2, "held BY B"));
  // la holds "00001\Other" and la2 holds "held BY B".
  EXPECT_EQ(s.Locks.Count(), 2u) << "a's two locks";
  a.C.reset();
  // Ending a's connection releases both of a's locks.
  EXPECT_EQ(s.Locks.Count(), 0u);
}

} // namespace
} // namespace zvsrv
