// Descriptors against the real storage library: the update bracket (lock,
// time stamp, one write at the outermost end), the value cache, the errors
// 1801 to 1804, SetData's failure path, and the version-streamed form.
#include <gtest/gtest.h>

#include <functional>

#include "host/uFunc.h"
#include "repository/RepositoryFixture_win.h"

namespace zv::test {
namespace {

constexpr std::uint8_t kRoot = 5;
const std::string kKey = "\\Alpha";

using Descriptors = RepositoryTest;

int ErrorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZvError& e) {
    return e.ErrorNumber();
  }
  return 0;
}

TEST_F(Descriptors, ReadingModesRefuseTheUpdateBracket) {
  for (std::uint8_t mode : {0, 1}) {
    TZvCustomDescriptor d;
    ASSERT_TRUE(d.OpenParams(mode, kRoot, kKey));
    EXPECT_EQ(ErrorNumberOf([&] { d.BeginUpdate(); }), 1801) << int(mode);
    EXPECT_EQ(ErrorNumberOf([&] { d.EndUpdate(); }), 1802) << int(mode);
    EXPECT_FALSE(d.SetData("A", Variant("x"), dtString));
    EXPECT_TRUE(LockFree("00001" + kKey));
  }
}

TEST_F(Descriptors, OpenWithAnEmptyKeyStaysClosed) {
  TZvCustomDescriptor d;
  EXPECT_FALSE(d.OpenParams(0, 3, ""));
  EXPECT_FALSE(d.Opened());
  EXPECT_EQ(d.Key(), "");
}

TEST_F(Descriptors, NestedUpdatesWriteOnceAtTheOutermostEnd) {
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  d.BeginUpdate();
  d.BeginUpdate();
  EXPECT_FALSE(LockFree("00001" + kKey)) << "held from the outermost BeginUpdate";
  ASSERT_TRUE(d.SetData("Name", Variant("Karel"), dtString));
  ASSERT_TRUE(d.SetData("Count", Variant(42), dtInteger));
  d.EndUpdate();
  EXPECT_TRUE(RawRead(kRoot, kKey, "Name").IsEmpty()) << "nothing written before the outermost end";
  const Variant stampBefore = RawRead(kRoot, kKey, "TimeStamp");
  d.EndUpdate();
  EXPECT_EQ(RawRead(kRoot, kKey, "Name"), Variant(std::wstring(L"Karel")));
  EXPECT_EQ(RawRead(kRoot, kKey, "Count"), Variant(42));
  const Variant stampAfter = RawRead(kRoot, kKey, "TimeStamp");
  EXPECT_EQ(stampAfter.AsString().size(), 26u);
  EXPECT_NE(stampAfter.AsString(), stampBefore.AsString());
  TGUID g{};
  ZvUnPackGUID(stampAfter.AsString(), g);
  EXPECT_EQ(g, d.TimeStamp());
  EXPECT_TRUE(LockFree("00001" + kKey));
  EXPECT_EQ(d.UpdateCount(), 0);
  EXPECT_EQ(d.DataParams().GetMemberCount(), 0);
}

TEST_F(Descriptors, TwoSetDataForOneNameWriteItTwiceInOrder) {
  TCountingStorage* storage = PoolCountingStorage();
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(3, kRoot, kKey));
  d.BeginUpdate();
  ASSERT_TRUE(d.SetData("A", Variant("first"), dtString));
  ASSERT_TRUE(d.SetData("A", Variant("second"), dtString));
  d.EndUpdate();
  ASSERT_NE(TCountingStorage::Live().count(storage), 0u);
  std::vector<std::string> writes;
  for (const std::string& line : storage->Log)
    if (line.rfind("WriteValuesEx", 0) == 0) writes.push_back(line);
  EXPECT_EQ(writes, (std::vector<std::string>{"WriteValuesEx \\Alpha A;A;", "WriteValuesEx \\Alpha TimeStamp"}));
  EXPECT_EQ(RawRead(kRoot, kKey, "A"), Variant(std::wstring(L"second")));
}

TEST_F(Descriptors, ValueKindsGoToTheStorageAndBack) {
  struct Case {
    const char* name;
    std::uint8_t dataType;
    Variant value;
    TVarType stored;
  };
  const Case cases[] = {
      {"S", dtString, Variant("Žluťoučký kůň"), varOleStr},
      {"I", dtInteger, Variant(-7), varInteger},
      {"B", dtBoolean, Variant(true), varBoolean},
      {"F", dtFloat, Variant(2.5), varDouble},
      {"C", dtCurrency, Variant(Currency::FromScaled(123456)), varCurrency},
      {"D", dtDateTime, Variant::FromDate(45000.25), varDate},
  };
  {
    TZvCustomDescriptor w;
    ASSERT_TRUE(w.OpenParams(2, kRoot, kKey));
    w.BeginUpdate();
    for (const Case& c : cases) ASSERT_TRUE(w.SetData(c.name, c.value, c.dataType)) << c.name;
    w.EndUpdate();
  }
  TZvCustomDescriptor r;
  ASSERT_TRUE(r.OpenParams(0, kRoot, kKey));
  for (const Case& c : cases) {
    EXPECT_EQ(RawRead(kRoot, kKey, c.name).VarType(), c.stored) << c.name;
    TZvParameter* p = r.GetData(c.name, c.dataType);
    EXPECT_EQ(p->GetDataType(), c.dataType) << c.name;
    EXPECT_EQ(p->GetAsVariant(), c.value) << c.name;
  }
}

TEST_F(Descriptors, GetDataCachesAndGivesEmptyValuesForMissingNames) {
  RawWrite(kRoot, kKey, "N", Variant(5));
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(0, kRoot, kKey));
  TZvParameter* n = d.GetData("N", dtInteger);
  EXPECT_EQ(n->GetAsInteger(), 5);
  RawWrite(kRoot, kKey, "N", Variant(6));
  EXPECT_EQ(d.GetData("n", dtString), n) << "cached, whatever kind is asked for";
  EXPECT_EQ(n->GetAsInteger(), 5);
  d.Refresh();
  EXPECT_EQ(d.GetData("N", dtInteger)->GetAsInteger(), 6);
  EXPECT_EQ(d.GetData("Missing", dtString)->GetAsString(), "");
  EXPECT_EQ(d.GetData("MissingToo", dtBoolean)->GetAsBoolean(), false);
  EXPECT_EQ(d.GetData("NoKey", dtInteger)->GetAsInteger(), 0);
}

TEST_F(Descriptors, LockHeldElsewhereRefusesTheUpdate) {
  TZvCustomDescriptor a, b;
  ASSERT_TRUE(a.OpenParams(2, kRoot, kKey));
  ASSERT_TRUE(b.OpenParams(2, kRoot, kKey));
  a.BeginUpdate();
  EXPECT_EQ(ErrorNumberOf([&] { b.BeginUpdate(); }), 1804);
  EXPECT_EQ(b.UpdateCount(), 0);
  EXPECT_FALSE(b.SetData("X", Variant("x"), dtString));
  a.EndUpdate();
  b.BeginUpdate();
  EXPECT_EQ(b.UpdateCount(), 1);
  b.EndUpdate();
}

TEST_F(Descriptors, StampChangedByAnotherHandleIsRecordedAndAdopted) {
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  d.BeginUpdate();
  TGUID other{};
  ASSERT_EQ(ZvCreateGuid(other), 0);
  RawWrite(kRoot, kKey, "TimeStamp", Variant(ZvPackGUID(other)));
  ASSERT_FALSE(TraceHas("(1803)"));
  d.Refresh(); // reads the stamp again
  EXPECT_TRUE(TraceHas("(1803) Data mezitím změnil jiný uživatel."));
  EXPECT_EQ(d.TimeStamp(), other);
  EXPECT_EQ(d.UpdateCount(), 1) << "the update goes on";
  d.EndUpdate();
}

TEST_F(Descriptors, FailedSetDataClosesItsBracketsAndGivesTheLockBack) {
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  EXPECT_FALSE(d.SetData("N", Variant("not a number"), dtInteger));
  EXPECT_EQ(d.UpdateCount(), 0);
  EXPECT_EQ(d.RepositoryCount(), 0) << "every bracket it opened is closed";
  EXPECT_TRUE(LockFree("00001" + kKey));
  EXPECT_TRUE(RawRead(kRoot, kKey, "N").IsEmpty());

  // Inside an update of the caller's the lock stays with the caller, and
  // the failed value is not written with the others.
  d.BeginUpdate();
  ASSERT_TRUE(d.SetData("Good", Variant(1), dtInteger));
  EXPECT_FALSE(d.SetData("N", Variant("x"), dtInteger));
  EXPECT_EQ(d.UpdateCount(), 1);
  EXPECT_FALSE(LockFree("00001" + kKey));
  d.EndUpdate();
  EXPECT_EQ(RawRead(kRoot, kKey, "Good"), Variant(1));
  EXPECT_TRUE(RawRead(kRoot, kKey, "N").IsEmpty());
  EXPECT_TRUE(LockFree("00001" + kKey));
}

TEST_F(Descriptors, CloseGivesTheLockBackAndEmptiesTheCache) {
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  d.BeginUpdate();
  d.GetData("A", dtString);
  d.Close();
  EXPECT_TRUE(LockFree("00001" + kKey));
  EXPECT_EQ(d.Key(), "");
  EXPECT_FALSE(d.Opened());
  EXPECT_EQ(d.DataParams().GetMemberCount(), 0);
}

// ---- version-streamed --------------------------------------------------------

class VersionStreamed : public RepositoryTest {
protected:
  std::unique_ptr<TZvPersistClassDescriptor> Open(std::uint8_t mode, const std::string& key) {
    auto d = std::make_unique<TZvPersistClassDescriptor>();
    TGUID id{};
    ZvCreateGuid(id);
    d->DescriptorID = ZvPackGUID(id);
    d->OpenParams(mode, 0, key);
    return d;
  }
};

TEST_F(VersionStreamed, NothingStoredYetClearsTheDataAndStaysOpen) {
  RawWrite(0, "\\PERSISTENCE\\CLASSES\\One", "Other", Variant(1)); // the key, without "Data"
  TZvPersistClassDescriptor d;
  d.DescriptorID = ZvPackGUID(TGUID{1, 2, 3, {4}});
  d.Text1 = "left over";
  d.Guid1 = {1, 2, 3, {4}};
  EXPECT_TRUE(d.OpenParams(0, 0, "\\PERSISTENCE\\CLASSES\\One"));
  EXPECT_TRUE(d.Opened());
  EXPECT_EQ(d.Text1, "");
  EXPECT_TRUE(ZvIsNullGUID(d.Guid1));
}

TEST_F(VersionStreamed, ContentRoundTripsThroughData) {
  {
    auto w = Open(3, "\\PERSISTENCE\\CLASSES\\Two");
    w->BeginUpdate();
    w->Text1 = "Zákazníci";
    w->Guid1 = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    w->EndUpdate();
  }
  const Variant data = RawRead(0, "\\PERSISTENCE\\CLASSES\\Two", "Data");
  ASSERT_TRUE(data.IsByteArray());
  const std::vector<std::uint8_t> head(data.Bytes().begin(), data.Bytes().begin() + 4);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{vaInt8, 75, vaInt8, 1})) << "class id, then version 1";
  auto r = Open(0, "\\PERSISTENCE\\CLASSES\\Two");
  EXPECT_TRUE(r->Opened());
  EXPECT_EQ(r->Version, 1);
  EXPECT_EQ(r->Text1, "Zákazníci");
  EXPECT_EQ(r->Guid1.D1, 0x11223344u);
}

TEST_F(VersionStreamed, KeyThatCannotBeReadClosesTheDescriptor) {
  auto d = Open(0, "\\PERSISTENCE\\CLASSES\\Missing");
  EXPECT_FALSE(d->Opened());
  EXPECT_EQ(d->Key(), "");
}

TEST_F(VersionStreamed, StoredObjectOfAnotherClassRaises1751) {
  TZvSiteDescriptor site;
  Variant bytes;
  site.SaveToVariant(bytes);
  RawWrite(0, "\\PERSISTENCE\\CLASSES\\Site", "Data", bytes);
  EXPECT_EQ(ErrorNumberOf([&] { Open(0, "\\PERSISTENCE\\CLASSES\\Site"); }), 1751);
}

TEST_F(VersionStreamed, EmptyDescriptorIdIgnoresRefresh) {
  TZvPersistClassDescriptor d;
  d.Text1 = "kept";
  EXPECT_TRUE(d.OpenParams(0, 0, "\\PERSISTENCE\\CLASSES\\Missing"));
  EXPECT_TRUE(d.Opened()) << "a refresh would have closed it";
  EXPECT_EQ(d.Text1, "kept");
}

} // namespace
} // namespace zv::test
