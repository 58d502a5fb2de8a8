// The repository's own descriptors and path functions against the real
// storage library: the master folder, library paths in both folder modes,
// class registrations (also as the object manager's source), and the stored
// layouts of the site, application-module and connection descriptors.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../tools/objlibs/ObjLibIds.h"
#include "host/Paths.h"
#include "host/uFunc.h"
#include "repository/RepositoryFixture_win.h"
#include "rtl/TypedValue.h"

namespace zv::test {
namespace {

// Registered through the test library's id header; the class-registration tests write its key
// under root 3.
constexpr TGUID kTestClass = ZV_TEST_CLASS_ID;
// A class id that no test registers, used for the not-registered paths.
constexpr TGUID kUnregistered = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

using RepositoryObjects = RepositoryTest;

TEST_F(RepositoryObjects, MasterPathEndsWithABackslash) {
  // With no \INSTALL key stored yet, the master path comes back empty rather than as a lone
  // backslash.
  EXPECT_EQ(ZvGetMasterPath(), "") << "no \\INSTALL key";
  // Both forms, with and without a trailing backslash, must come out with exactly one, so the
  // function adds the separator only when it is missing.
  for (const char* stored : {"C:\\Prog", "C:\\Prog\\"}) {
    RawWrite(0, "\\INSTALL", "Path", Variant(stored));
    EXPECT_EQ(ZvGetMasterPath(), "C:\\Prog\\") << stored;
  }
}

TEST_F(RepositoryObjects, FilePathInBothFolderModesKeepsTheCurrentFolder) {
  ScratchFolder master("master"), program("program"), current("current");
  RawWrite(0, "\\INSTALL", "Path", Variant(master.Path()));
  ASSERT_TRUE(ZvSetCurrentDir(current.Path()));
  // Taken after the change to the scratch folder, so any later drift comes from ZvGetFilePath
  // itself.
  const std::string before = ZvGetCurrentDir();
  const std::string absolute = "C:\\Libs\\Abs.dll";
  for (const bool provider : {true, false}) {
    Settings.IsProvider = provider;
    // ProgramDir carries a trailing backslash while master.Path() does not; in both modes base
    // plus "\Lib.dll" must give a single separator.
    Settings.ProgramDir = program.Path() + "\\";
    ZvSetManagerSettings(Settings);
    const std::string base = provider ? master.Path() : program.Path();
    // The comparison ignores letter case, since the returned path may differ in case from the
    // scratch folder's path.
    EXPECT_TRUE(AnsiSameText(ZvGetFilePath("Lib.dll"), base + "\\Lib.dll")) << provider << " " << ZvGetFilePath("Lib.dll");
    // An absolute name passes through unchanged in either mode.
    EXPECT_EQ(ZvGetFilePath(absolute), absolute) << provider;
    EXPECT_EQ(ZvGetCurrentDir(), before) << provider;
  }
}

TEST_F(RepositoryObjects, ClassDescriptorReadsTheRegistration) {
  const std::string key = "\\" + ZvPackGUID(kTestClass);
  RawWrite(3, key, "Internal", Variant(true));
  RawWrite(3, key, "Path", Variant("Lib\\Test.dll"));
  TZvClassDescriptor d;
  ASSERT_TRUE(d.Open(kTestClass, 0));
  EXPECT_TRUE(d.Internal);
  EXPECT_FALSE(d.Remote) << "a missing value reads as false";
  EXPECT_EQ(d.Path, "Lib\\Test.dll");
  // Open hands its storage object back to the pool before it returns, so the descriptor holds none
  // afterwards.
  EXPECT_EQ(d.RepositoryCount(), 0) << "the storage object is back in the pool";
  d.Close();
  EXPECT_TRUE(ZvIsNullGUID(d.ClassID));
  EXPECT_EQ(d.Path, "");
  // Close resets the class id and Path but leaves the flags as they were.
  EXPECT_TRUE(d.Internal) << "kept by Close";
}

TEST_F(RepositoryObjects, UnregisteredClassOpensOnlyWhenCreationIsAllowed) {
  const std::string key = "\\" + ZvPackGUID(kUnregistered);
  TZvClassDescriptor d;
  // Mode 0 only reads: an absent registration fails the open and leaves ClassID null.
  EXPECT_FALSE(d.Open(kUnregistered, 0));
  EXPECT_TRUE(ZvIsNullGUID(d.ClassID));
  EXPECT_FALSE(RawKeyExists(3, key)) << "mode 0 does not create the key";
  TZvClassDescriptor c;
  // Mode 2 creates the missing key, so the same class opens.
  EXPECT_TRUE(c.Open(kUnregistered, 2));
  EXPECT_TRUE(RawKeyExists(3, key));
}

TEST_F(RepositoryObjects, ObjectManagerCreatesARegisteredClassFromItsLibrary) {
  const std::string key = "\\" + ZvPackGUID(kTestClass);
  RawWrite(3, key, "Internal", Variant(true));
  RawWrite(3, key, "Remote", Variant(false));
  RawWrite(3, key, "Path", Variant("ZvTestLib.dll")); // relative to the program's folder
  // The fixture leaves IsProvider set, and in provider mode relative library paths resolve against
  // the master path. Both paths point at the test binaries' folder, so the library is found either
  // way.
  Settings.ProgramDir = BinDir();
  ZvSetManagerSettings(Settings);
  RawWrite(0, "\\INSTALL", "Path", Variant(BinDir()));
  TZvRepositoryClassRegistrations registrations;
  // The descriptor-backed registrations replace the manager's source only for these two calls.
  TZvClassRegistrations* previous = ZvSetClassRegistrations(&registrations);
  void* obj = nullptr;
  void* none = nullptr;
  const HResult r = ZvCreateInstance(kTestClass, IID_IUnknown, &obj);
  const HResult unregistered = ZvCreateInstance(kUnregistered, IID_IUnknown, &none);
  // Restored before any check, so the manager never keeps a pointer to the local registrations
  // after they go out of scope.
  ZvSetClassRegistrations(previous);
  EXPECT_EQ(r, ZvS_OK);
  // Released only when created, so a failed creation does not dereference null.
  if (obj) static_cast<IInterface*>(obj)->Release();
  // A class with no key fails with the not-registered code and leaves the out pointer null.
  EXPECT_EQ(unregistered, ZvREGDB_E_CLASSNOTREG);
  EXPECT_EQ(none, nullptr);
}

// ---- stored layouts --------------------------------------------------------------

std::vector<std::uint8_t> Str(const std::string& s) {
  // A stored string is vaString, one length byte, then the characters. The length must fit in that
  // byte, so the helper serves only texts up to 255 characters.
  std::vector<std::uint8_t> b{vaString, static_cast<std::uint8_t>(s.size())};
  for (const char c : s) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}
void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& b) { to.insert(to.end(), b.begin(), b.end()); }

TEST_F(RepositoryObjects, SiteBytesPutTheBooleanBeforeTheFirstText) {
  TZvSiteDescriptor site;
  site.BitmapIDs[0] = {0xAABBCCDD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  site.DetailText1 = "D1";
  site.DetailText2 = "D2";
  site.DetailText3 = "";
  site.SiteFlag = true;
  site.SiteText1 = "S1";
  site.SiteText2 = "S2";
  site.SiteNumber = 7;
  Variant v;
  site.SaveToVariant(v);

  // The header is vaInt8 with the class's persistent id, 61 as the last test checks. The two
  // bitmap ids then form a list closed by vaNull.
  std::vector<std::uint8_t> expected{vaInt8, 61, vaList};
  Append(expected, Str(ZvPackGUID(site.BitmapIDs[0])));
  // An unset bitmap id is still written, as the packed null GUID.
  Append(expected, Str(ZvPackGUID(TGUID{})));
  expected.push_back(vaNull);
  Append(expected, Str("D1"));
  Append(expected, Str("D2"));
  // An empty text keeps its place as a zero-length string.
  Append(expected, Str(""));
  expected.push_back(vaTrue);
  Append(expected, Str("S1"));
  Append(expected, Str("S2"));
  // SiteNumber 7 fits in a byte, so it is written as vaInt8.
  Append(expected, {vaInt8, 7});
  EXPECT_EQ(v.Bytes(), expected);

  TZvSiteDescriptor back;
  back.LoadFromVariant(v);
  EXPECT_EQ(back.BitmapIDs[0], site.BitmapIDs[0]);
  // The second entry, saved as the packed null GUID, reads back as null.
  EXPECT_TRUE(ZvIsNullGUID(back.BitmapIDs[1]));
  EXPECT_EQ(back.DetailText2, "D2");
  EXPECT_TRUE(back.SiteFlag);
  EXPECT_EQ(back.SiteText1, "S1");
  EXPECT_EQ(back.SiteText2, "S2");
  EXPECT_EQ(back.SiteNumber, 7);
}

TEST_F(RepositoryObjects, BitmapsListBeyondTwoEntriesIsSkipped) {
  TZvSiteDescriptor site;
  Variant v;
  site.SaveToVariant(v);
  // A third entry in the list, before its end.
  std::vector<std::uint8_t> bytes = v.Bytes();
  const std::vector<std::uint8_t> extra = Str(std::string(26, 'A'));
  // The header takes 3 bytes and each packed GUID entry 2 + 26 = 28, so the list end is at offset
  // 59. The assert on vaNull checks that arithmetic.
  const auto listEnd = bytes.begin() + 3 + 2 * 28;
  ASSERT_EQ(*listEnd, vaNull);
  bytes.insert(listEnd, extra.begin(), extra.end());
  TZvSiteDescriptor back;
  // Set to 99 so that a loader stopping early or reading out of step cannot pass by leaving a
  // default.
  back.SiteNumber = 99;
  back.LoadFromVariant(Variant::ByteArray(bytes));
  // The saved site had SiteNumber 0. Reading 0 here shows the extra entry was consumed and every
  // later field was read from its proper offset.
  EXPECT_EQ(back.SiteNumber, 0) << "the rest of the data read in place";
}

TEST_F(RepositoryObjects, AppModuleRoundTripAndClearData) {
  TZvAppModulDescriptor m;
  m.BitmapIDs[1] = {5, 6, 7, {8}};
  m.DetailText3 = "detail";
  m.ModuleGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  m.ModuleText1 = "t1";
  m.ModuleByte = 0xFE;
  m.ModuleFlag1 = true;
  m.ModuleText2 = "t2";
  m.ModuleFlag2 = true;
  m.ModuleText3 = "t3";
  m.ModuleNumber = -5;
  Variant v;
  m.SaveToVariant(v);
  // The GUID stands as 16 raw bytes in memory order.
  const auto& b = v.Bytes();
  // The Data1, Data2 and Data3 fields appear byte-reversed (4,3,2,1 then 6,5 then 8,7), while
  // Data4 keeps its order.
  const std::vector<std::uint8_t> raw{4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_NE(std::search(b.begin(), b.end(), raw.begin(), raw.end()), b.end());

  TZvAppModulDescriptor back;
  back.LoadFromVariant(v);
  EXPECT_EQ(back.ModuleGuid, m.ModuleGuid);
  EXPECT_EQ(back.ModuleByte, 0xFE);
  EXPECT_TRUE(back.ModuleFlag1);
  EXPECT_TRUE(back.ModuleFlag2);
  EXPECT_EQ(back.ModuleText3, "t3");
  EXPECT_EQ(back.ModuleNumber, -5);
  EXPECT_EQ(back.BitmapIDs[1], m.BitmapIDs[1]);

  // ClearData resets every field shown, the GUIDs, texts, byte, flags and number alike.
  back.ClearData();
  EXPECT_TRUE(ZvIsNullGUID(back.BitmapIDs[1]));
  EXPECT_EQ(back.DetailText3, "");
  EXPECT_TRUE(ZvIsNullGUID(back.ModuleGuid));
  EXPECT_EQ(back.ModuleText1, "");
  EXPECT_EQ(back.ModuleByte, 0);
  EXPECT_FALSE(back.ModuleFlag1);
  EXPECT_FALSE(back.ModuleFlag2);
  EXPECT_EQ(back.ModuleText2 + back.ModuleText3, "");
  EXPECT_EQ(back.ModuleNumber, 0);
}

TEST_F(RepositoryObjects, ConnectionSecretNeverStoredInClear) {
  const std::string secret = "Heslo-Tajne-42";
  {
    // The writer lives in its own block, so its update is finished and the object gone before the
    // raw read.
    TZvPersistConnectionDescriptor w;
    w.DescriptorID = ZvPackGUID(kTestClass);
    ASSERT_TRUE(w.OpenParams(3, 0, "\\PERSISTENCE\\CONNECTIONS\\One"));
    // Fields set between BeginUpdate and EndUpdate are written when EndUpdate runs.
    w.BeginUpdate();
    w.Text1 = "server";
    w.SecretText = secret;
    w.Flag2 = true;
    w.Text2 = "end";
    w.EndUpdate();
  }
  const Variant data = RawRead(0, "\\PERSISTENCE\\CONNECTIONS\\One", "Data");
  ASSERT_TRUE(data.IsByteArray());
  const std::string stored(data.Bytes().begin(), data.Bytes().end());
  // "server" is found in the same bytes, so the search would also find the secret had it been
  // stored as plain text.
  EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_NE(stored.find("server"), std::string::npos);

  TZvPersistConnectionDescriptor r;
  r.DescriptorID = ZvPackGUID(kTestClass);
  // A fresh descriptor reads the record back and must return the secret decrypted.
  ASSERT_TRUE(r.OpenParams(0, 0, "\\PERSISTENCE\\CONNECTIONS\\One"));
  EXPECT_EQ(r.SecretText, secret);
  EXPECT_FALSE(r.Flag1);
  EXPECT_TRUE(r.Flag2);
  EXPECT_EQ(r.Text2, "end");
}

TEST_F(RepositoryObjects, SqlClassDescriptorKeepsItsParameterLists) {
  TZvPersistSQLClassDescriptor d;
  d.EngineName = "IB6";
  std::string key;
  d.GetDescriptorKey(key);
  // The key is built from EngineName, here IB6.
  EXPECT_EQ(key, "\\PERSISTENCE\\ENGINES\\IB6\\CLASSES");
  d.SQLText5 = "select 1";
  d.Params1->NewFromDataType(dtInteger, "Id", 0)->SetAsInteger(3);
  Variant v;
  d.SaveToVariant(v);
  TZvPersistSQLClassDescriptor back;
  back.LoadFromVariant(v);
  EXPECT_EQ(back.SQLText5, "select 1");
  EXPECT_EQ(back.Params1->ParamAsInteger("Id", 0), 3);
  back.ClearData();
  // ClearData empties the parameter lists as well as the texts.
  EXPECT_EQ(back.Params1->GetMemberCount(), 0);

  d.ClearData();
  EXPECT_EQ(d.EngineName, "IB6") << "part of the key, not cleared";
}

// The stored bytes pinned field by field, so that two fields read and
// written in swapped order (which a round trip does not show) fail.
TEST_F(RepositoryObjects, AppModuleBytesFollowTheStoredOrder) {
  TZvAppModulDescriptor m;
  m.BitmapIDs[0] = {0xAABBCCDD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  m.DetailText1 = "D1";
  m.DetailText2 = "D2";
  m.DetailText3 = "D3";
  m.ModuleGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  m.ModuleText1 = "t1";
  m.ModuleByte = 0xFE;
  m.ModuleFlag1 = true;
  m.ModuleText2 = "t2";
  m.ModuleFlag2 = false;
  m.ModuleText3 = "t3";
  m.ModuleNumber = -5;
  Variant v;
  m.SaveToVariant(v);
  // 24 is the app module's persistent id, as the registration test pins.
  std::vector<std::uint8_t> expected{vaInt8, 24, vaList};
  Append(expected, Str(ZvPackGUID(m.BitmapIDs[0])));
  Append(expected, Str(ZvPackGUID(TGUID{})));
  expected.push_back(vaNull);
  Append(expected, Str("D1"));
  Append(expected, Str("D2"));
  Append(expected, Str("D3"));
  // The module GUID is stored as 16 raw bytes with no type tag, unlike the bitmap ids, which are
  // strings.
  Append(expected, {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}); // raw, memory order
  Append(expected, Str("t1"));
  expected.push_back(vaTrue); // ModuleFlag1 comes before ModuleByte
  expected.push_back(0xFE);   // one raw byte
  Append(expected, Str("t2"));
  expected.push_back(vaFalse);
  Append(expected, Str("t3"));
  // -5 written as a signed byte is 0xFB.
  Append(expected, {vaInt8, 0xFB});
  EXPECT_EQ(v.Bytes(), expected);
  TZvAppModulDescriptor back;
  // Loading from the hand-built bytes rather than from v checks the read order on its own, apart
  // from the write order.
  back.LoadFromVariant(Variant::ByteArray(expected));
  EXPECT_EQ(back.DetailText1 + back.DetailText2 + back.DetailText3, "D1D2D3");
  EXPECT_EQ(back.ModuleText1 + back.ModuleText2 + back.ModuleText3, "t1t2t3");
  EXPECT_TRUE(back.ModuleFlag1);
  EXPECT_FALSE(back.ModuleFlag2);
  EXPECT_EQ(back.ModuleByte, 0xFE);
}

TEST_F(RepositoryObjects, ConnectionBytesFollowTheStoredOrder) {
  TZvPersistConnectionDescriptor c;
  c.Text1 = "server";
  c.Guid1 = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  c.SecretText = "Heslo";
  c.Flag1 = true;
  c.Flag2 = false;
  c.Text2 = "end";
  Variant v;
  c.SaveToVariant(v);
  std::vector<std::uint8_t> head{vaInt8, 76, vaInt8, 1};
  Append(head, Str("server"));
  Append(head, Str(ZvPackGUID(c.Guid1)));
  const std::vector<std::uint8_t>& b = v.Bytes();
  // The extra two bytes make b[at] and b[at + 1] valid below.
  ASSERT_GT(b.size(), head.size() + 2);
  ASSERT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<long>(head.size())), head);
  // The secret as an encrypted string value, then the two flags and Text2.
  std::size_t at = head.size();
  ASSERT_EQ(b[at], vaString);
  // The one length byte limits the encrypted text to 255 bytes.
  const std::size_t n = b[at + 1];
  ASSERT_LE(at + 2 + n, b.size());
  // The stored string is the encrypted text itself; decrypting it must give back the original.
  EXPECT_EQ(ZvDecrypt(std::string(b.begin() + static_cast<long>(at) + 2, b.begin() + static_cast<long>(at + 2 + n))),
            "Heslo");
  at += 2 + n;
  std::vector<std::uint8_t> tail{vaTrue, vaFalse};
  Append(tail, Str("end"));
  // Flag1 true and Flag2 false follow the secret, then Text2; nothing may follow them.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + static_cast<long>(at), b.end()), tail);
}

TEST_F(RepositoryObjects, SqlClassBytesFollowTheStoredOrder) {
  TZvPersistSQLClassDescriptor d;
  d.EngineName = "IB6";
  d.SQLText1 = "s1";
  d.SQLText2 = "s2";
  d.SQLText3 = "s3";
  d.SQLText4 = "s4";
  d.SQLText5 = "s5";
  d.Params1->NewFromDataType(dtInteger, "First", 0)->SetAsInteger(1);
  d.Params2->NewFromDataType(dtString, "Second", 0)->SetAsString("two");
  Variant v, p1, p2;
  d.SaveToVariant(v);
  // Each list is saved on its own to get its exact bytes, which the descriptor must embed
  // unchanged.
  d.Params1->SaveToVariant(p1);
  d.Params2->SaveToVariant(p2);
  std::vector<std::uint8_t> expected{vaInt8, 77, vaInt8, 1};
  for (const char* t : {"s1", "s2", "s3", "s4", "s5"}) Append(expected, Str(t));
  Append(expected, p1.Bytes()); // each list a whole object: class id 1, then its data
  Append(expected, p2.Bytes());
  EXPECT_EQ(v.Bytes(), expected);
  EXPECT_EQ(p1.Bytes()[1], 1) << "parameter list class id";
}

TEST_F(RepositoryObjects, TheFiveClassesAreRegistered) {
  // These ids are the header bytes the layout tests expect after vaInt8.
  EXPECT_EQ(GetPersistentID(ZvPersistentClass<TZvAppModulDescriptor>()), 24);
  EXPECT_EQ(GetPersistentID(ZvPersistentClass<TZvSiteDescriptor>()), 61);
  EXPECT_EQ(GetPersistentID(ZvPersistentClass<TZvPersistClassDescriptor>()), 75);
  EXPECT_EQ(GetPersistentID(ZvPersistentClass<TZvPersistConnectionDescriptor>()), 76);
  EXPECT_EQ(GetPersistentID(ZvPersistentClass<TZvPersistSQLClassDescriptor>()), 77);
}

} // namespace
} // namespace zv::test
