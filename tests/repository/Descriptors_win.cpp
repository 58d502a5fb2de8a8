// Descriptors against the real storage library: the update bracket (lock,
// time stamp, one write at the outermost end), the value cache, the errors
// 1801 to 1804, SetData's failure path, and the version-streamed form.
#include <gtest/gtest.h>

#include <functional>

#include "host/uFunc.h"
#include "repository/RepositoryFixture_win.h"

namespace zv::test {
namespace {

// kKey is taken from root 5 throughout; its lock name in every check is "00001" followed by the
// key.
constexpr std::uint8_t kRoot = 5;
const std::string kKey = "\\Alpha";

using Descriptors = RepositoryTest;

// Runs f and gives the number of the ZvError it throws, or 0 when it returns normally; exceptions
// of any other type pass through to the test.
int ErrorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZvError& e) {
    return e.ErrorNumber();
  }
  return 0;
}

// Modes 0 and 1 refuse to begin an update with 1801 and to end one with 1802, SetData returns
// false instead of throwing, and no lock is left behind.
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

// An empty key fails the open and leaves no key recorded, so the descriptor stays closed.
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
  // The lock is taken by the first BeginUpdate and kept through the inner one.
  EXPECT_FALSE(LockFree("00001" + kKey)) << "held from the outermost BeginUpdate";
  ASSERT_TRUE(d.SetData("Name", Variant("Karel"), dtString));
  ASSERT_TRUE(d.SetData("Count", Variant(42), dtInteger));
  d.EndUpdate();
  // The inner EndUpdate only lowers the count, so nothing has reached the store yet.
  EXPECT_TRUE(RawRead(kRoot, kKey, "Name").IsEmpty()) << "nothing written before the outermost end";
  const Variant stampBefore = RawRead(kRoot, kKey, "TimeStamp");
  d.EndUpdate();
  EXPECT_EQ(RawRead(kRoot, kKey, "Name"), Variant(std::wstring(L"Karel")));
  EXPECT_EQ(RawRead(kRoot, kKey, "Count"), Variant(42));
  const Variant stampAfter = RawRead(kRoot, kKey, "TimeStamp");
  // The stamp is stored as a 26-character packed GUID, and unpacking it must give the descriptor's
  // own TimeStamp.
  EXPECT_EQ(stampAfter.AsString().size(), 26u);
  EXPECT_NE(stampAfter.AsString(), stampBefore.AsString());
  TGUID g{};
  ZvUnPackGUID(stampAfter.AsString(), g);
  EXPECT_EQ(g, d.TimeStamp());
  EXPECT_TRUE(LockFree("00001" + kKey));
  EXPECT_EQ(d.UpdateCount(), 0);
  // After the outermost end the update count is back to 0 and the written values leave the cache.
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
  // The counting storage must still be alive before its Log is read; otherwise the pointer would
  // refer to a destroyed object.
  ASSERT_NE(TCountingStorage::Live().count(storage), 0u);
  std::vector<std::string> writes;
  for (const std::string& line : storage->Log)
    if (line.rfind("WriteValuesEx", 0) == 0) writes.push_back(line);
  // One write carries the values and the new stamp.
  EXPECT_EQ(writes, (std::vector<std::string>{"WriteValuesEx \\Alpha A;A;TimeStamp;"}));
  EXPECT_EQ(RawRead(kRoot, kKey, "A"), Variant(std::wstring(L"second")));
}

TEST_F(Descriptors, AnUpdateCutOffAfterItsFirstWriteLeavesNoNewDataUnderTheOldStamp) {
  // The plain and the version-streamed form each write their content and
  // the stamp; a writer that dies after its first storage write must leave
  // the old content under the old stamp, or the new under a new one, so
  // that another updater's stamp check sees every change.
  RawWrite(kRoot, kKey, "V", Variant("old"));
  RawWrite(kRoot, kKey, "TimeStamp", Variant(ZvPackGUID(TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}})));
  const std::string oldStamp = RawRead(kRoot, kKey, "TimeStamp").AsString();
  TCountingStorage* storage = PoolCountingStorage();
  // Lets only one storage write through, so the update is cut off after its first write.
  storage->WritesAllowed = 1;
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(3, kRoot, kKey));
  // SetData outside any update opens and closes its own bracket, taking and giving back the lock.
  const bool written = d.SetData("V", Variant("new"), dtString);
  const std::string value = RawRead(kRoot, kKey, "V").AsString();
  const std::string stamp = RawRead(kRoot, kKey, "TimeStamp").AsString();
  // Either outcome is accepted: nothing reached the store, or the new value came with a new stamp;
  // only new data under the old stamp fails.
  if (value == "old") {
    EXPECT_FALSE(written);
    EXPECT_EQ(stamp, oldStamp) << "nothing of the update reached the store";
  } else {
    EXPECT_TRUE(written);
    EXPECT_EQ(value, "new");
    EXPECT_NE(stamp, oldStamp) << "new data under the old stamp";
  }
  EXPECT_TRUE(LockFree("00001" + kKey));
}

TEST_F(Descriptors, ValueKindsGoToTheStorageAndBack) {
  struct Case {
    const char* name;
    std::uint8_t dataType;
    Variant value;
    TVarType stored;
  };
  // stored is the variant type the raw store holds: small integers and words are kept as integers,
  // dates and times as dates, memos and GUIDs as strings, and byte kinds as byte arrays.
  const Case cases[] = {
      {"S", dtString, Variant("Žluťoučký kůň"), varOleStr},
      {"I", dtInteger, Variant(-7), varInteger},
      {"B", dtBoolean, Variant(true), varBoolean},
      {"F", dtFloat, Variant(2.5), varDouble},
      {"C", dtCurrency, Variant(Currency::FromScaled(123456)), varCurrency},
      {"D", dtDateTime, Variant::FromDate(45000.25), varDate},
      // The kinds that pass through GetAsVariant and SetAsVariant.
      {"SmallInt", dtSmallInt, Variant(-1234), varInteger},
      {"Word", dtWord, Variant(54321), varInteger},
      {"Date", dtDate, Variant::FromDate(45000.0), varDate},
      {"Time", dtTime, Variant::FromDate(0.75), varDate},
      {"Memo", dtMemo, Variant("line 1\r\nline 2"), varOleStr},
      {"FmtMemo", dtFmtMemo, Variant("{\\rtf1 x}"), varOleStr},
      {"Guid", dtGuid, Variant(ZvPackGUID(TGUID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}})), varOleStr},
      {"Bytes", dtBytes, Variant::ByteArray({0, 1, 0xFF}), varArray | varByte},
      {"VarBytes", dtVarBytes, Variant::ByteArray({0xDE, 0xAD, 0, 0xBE, 0xEF}), varArray | varByte},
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
    // The parameter must keep the data type asked for, whatever type the store held.
    TZvParameter* p = r.GetData(c.name, c.dataType);
    EXPECT_EQ(p->GetDataType(), c.dataType) << c.name;
    // Byte arrays are compared byte by byte; all other kinds are compared through their string
    // form.
    if (c.value.IsByteArray()) {
      EXPECT_EQ(p->GetAsVariant().Bytes(), c.value.Bytes()) << c.name;
    } else {
      EXPECT_EQ(p->GetAsVariant().AsString(), c.value.AsString()) << c.name;
    }
  }
}

TEST_F(Descriptors, OpeningInMode2ReadsTheStampAndMode3ReadsNothing) {
  RawWrite(kRoot, kKey, "TimeStamp", Variant(ZvPackGUID(TGUID{1, 2, 3, {4}})));
  // The only storage object in the pool: any repository either descriptor
  // makes takes it.
  TCountingStorage* storage = PoolCountingStorage();
  for (const std::uint8_t mode : {2, 3}) {
    // Only reads logged after this point belong to this mode's OpenParams.
    const std::size_t before = storage->Log.size();
    TZvCustomDescriptor d;
    // A cached parameter is planted first, to see whether opening empties the cache.
    d.DataParams().NewFromDataType(dtString, "Stale", 0);
    ASSERT_TRUE(d.OpenParams(mode, kRoot, kKey));
    ASSERT_NE(TCountingStorage::Live().count(storage), 0u);
    std::vector<std::string> reads;
    for (std::size_t i = before; i < storage->Log.size(); ++i)
      if (storage->Log[i].rfind("Read", 0) == 0) reads.push_back(storage->Log[i]);
    if (mode == 2) {
      // Mode 2 reads exactly one thing on opening, the stamp, adopts it and empties the cache.
      EXPECT_EQ(reads, std::vector<std::string>{"ReadValuesEx \\Alpha TimeStamp"});
      EXPECT_EQ(d.TimeStamp(), (TGUID{1, 2, 3, {4}}));
      EXPECT_EQ(d.DataParams().GetMemberCount(), 0) << "the cache is emptied";
    } else {
      // gtest evaluates the streamed message only when the check fails, so front() is called only
      // when reads is not empty.
      EXPECT_TRUE(reads.empty()) << reads.front();
      EXPECT_TRUE(ZvIsNullGUID(d.TimeStamp()));
      EXPECT_EQ(d.DataParams().GetMemberCount(), 1) << "nothing is touched";
    }
  }
}

// Flushing an empty cache must not make a repository or make any storage call.
TEST_F(Descriptors, FlushWithAnEmptyCacheCallsNothing) {
  TCountingStorage* storage = PoolCountingStorage();
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(3, kRoot, kKey));
  d.Flush();
  EXPECT_EQ(d.Repository(), nullptr) << "no repository was made";
  EXPECT_TRUE(storage->Log.empty()) << storage->Log.front();
}

// Answers every stamp conflict with 2: reload first.
class TReloadingDescriptor : public TZvCustomDescriptor {
public:
  // Counts each conflict it is asked about and returns 2, which the test below expects to mean
  // reload.
  std::uint8_t TimeStampConflict() override {
    ++Conflicts;
    return 2;
  }
  int Conflicts = 0;
};

// GetData puts Cached in the cache, the stamp is changed underneath, and GetTimeStamp meets the
// conflict; answer 2 reloads, adopting the new stamp and emptying the cache, without a 1803 trace.
TEST_F(Descriptors, StampConflictAnswered2ReloadsOnceAndRecordsNothing) {
  TReloadingDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  d.BeginUpdate();
  d.GetData("Cached", dtString);
  TGUID other{};
  ASSERT_EQ(ZvCreateGuid(other), 0);
  RawWrite(kRoot, kKey, "TimeStamp", Variant(ZvPackGUID(other)));
  d.GetTimeStamp();
  EXPECT_EQ(d.Conflicts, 1) << "the reload does not meet the same conflict again";
  EXPECT_EQ(d.TimeStamp(), other);
  EXPECT_EQ(d.DataParams().GetMemberCount(), 0) << "reloaded: the cache is emptied";
  EXPECT_FALSE(TraceHas("(1803)"));
  d.EndUpdate();
}

TEST_F(Descriptors, GetDataCachesAndGivesEmptyValuesForMissingNames) {
  RawWrite(kRoot, kKey, "N", Variant(5));
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(0, kRoot, kKey));
  TZvParameter* n = d.GetData("N", dtInteger);
  EXPECT_EQ(n->GetAsInteger(), 5);
  RawWrite(kRoot, kKey, "N", Variant(6));
  // The cache lookup ignores the letter case of the name and the asked type, so "n" with dtString
  // returns the same parameter with its old value.
  EXPECT_EQ(d.GetData("n", dtString), n) << "cached, whatever kind is asked for";
  EXPECT_EQ(n->GetAsInteger(), 5);
  // Refresh drops the cached values, so the next GetData reads 6 from the store.
  d.Refresh();
  EXPECT_EQ(d.GetData("N", dtInteger)->GetAsInteger(), 6);
  // Names the store does not have give the empty value of the asked kind: an empty string, false
  // or 0.
  EXPECT_EQ(d.GetData("Missing", dtString)->GetAsString(), "");
  EXPECT_EQ(d.GetData("MissingToo", dtBoolean)->GetAsBoolean(), false);
  EXPECT_EQ(d.GetData("NoKey", dtInteger)->GetAsInteger(), 0);
}

TEST_F(Descriptors, LockHeldElsewhereRefusesTheUpdate) {
  TZvCustomDescriptor a, b;
  ASSERT_TRUE(a.OpenParams(2, kRoot, kKey));
  ASSERT_TRUE(b.OpenParams(2, kRoot, kKey));
  a.BeginUpdate();
  // The lock held by a gives 1804, and b's update count stays 0, so its SetData is refused as
  // well.
  EXPECT_EQ(ErrorNumberOf([&] { b.BeginUpdate(); }), 1804);
  EXPECT_EQ(b.UpdateCount(), 0);
  EXPECT_FALSE(b.SetData("X", Variant("x"), dtString));
  a.EndUpdate();
  // Once a gives the lock back, b can begin its update.
  b.BeginUpdate();
  EXPECT_EQ(b.UpdateCount(), 1);
  b.EndUpdate();
}

TEST_F(Descriptors, UpdatesOfTwoKeysNeverStandInEachOthersWay) {
  // Keys whose lock names once shared a byte of the lock file (their 62-bit
  // FNV-1a hashes are equal).
  TZvCustomDescriptor a, b;
  // Two distinct keys must lock independently: while a holds its update, b begins, writes and ends
  // without error.
  ASSERT_TRUE(a.OpenParams(2, kRoot, "\\&MV&&{R2~61"));
  ASSERT_TRUE(b.OpenParams(2, kRoot, "\\ZD?APW!~K53"));
  a.BeginUpdate();
  EXPECT_EQ(ErrorNumberOf([&] { b.BeginUpdate(); }), 0);
  EXPECT_TRUE(b.SetData("V", Variant(1), dtInteger));
  b.EndUpdate();
  a.EndUpdate();
}

TEST_F(Descriptors, StampChangedByAnotherHandleIsRecordedAndAdopted) {
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  d.BeginUpdate();
  TGUID other{};
  ASSERT_EQ(ZvCreateGuid(other), 0);
  // Another writer's stamp appears in the store while the update runs.
  RawWrite(kRoot, kKey, "TimeStamp", Variant(ZvPackGUID(other)));
  ASSERT_FALSE(TraceHas("(1803)"));
  // On rereading the stamp the descriptor records 1803 in the trace, takes the new stamp, and
  // keeps its update open.
  d.Refresh(); // reads the stamp again
  EXPECT_TRUE(TraceHas("(1803) Data mezitím změnil jiný uživatel."));
  EXPECT_EQ(d.TimeStamp(), other);
  EXPECT_EQ(d.UpdateCount(), 1) << "the update goes on";
  d.EndUpdate();
}

TEST_F(Descriptors, FailedSetDataClosesItsBracketsAndGivesTheLockBack) {
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  // A text that is not a number cannot be set as an integer; the bracket SetData opened itself is
  // closed, so the count, the repository count and the lock all return to rest.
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
  // Only the good value reaches the store at the end of the caller's update; the failed one is not
  // written.
  EXPECT_EQ(RawRead(kRoot, kKey, "Good"), Variant(1));
  EXPECT_TRUE(RawRead(kRoot, kKey, "N").IsEmpty());
  EXPECT_TRUE(LockFree("00001" + kKey));
}

TEST_F(Descriptors, CloseGivesTheLockBackAndEmptiesTheCache) {
  TZvCustomDescriptor d;
  ASSERT_TRUE(d.OpenParams(2, kRoot, kKey));
  d.BeginUpdate();
  d.GetData("A", dtString);
  // Close while inside an update gives the lock back, forgets the key and empties the cache.
  d.Close();
  EXPECT_TRUE(LockFree("00001" + kKey));
  EXPECT_EQ(d.Key(), "");
  EXPECT_FALSE(d.Opened());
  EXPECT_EQ(d.DataParams().GetMemberCount(), 0);
}

// ---- nested ----------------------------------------------------------------------

TEST_F(Descriptors, NestedChildrenShareTheRootsRepositoryAndGoWithIt) {
  // Each nested descriptor is owned by its parent: deleting a parent deletes its children, and
  // deleting a child removes it from its parent's list.
  auto* root = new TZvCustomNestedDescriptor;
  auto* child = new TZvCustomNestedDescriptor;
  auto* grandchild = new TZvCustomNestedDescriptor;
  root->AddDescriptor(child);
  child->AddDescriptor(grandchild);
  EXPECT_EQ(grandchild->Parent(), child);
  EXPECT_EQ(root->Children(), std::vector<TZvCustomNestedDescriptor*>{child});
  ASSERT_TRUE(root->OpenParams(0, kRoot, kKey));
  ASSERT_TRUE(grandchild->OpenParams(0, kRoot, kKey));
  // A grandchild's repository bracket is counted on the root and uses the root's repository.
  grandchild->BeginRepository();
  EXPECT_EQ(root->RepositoryCount(), 1) << "counted on the root";
  EXPECT_EQ(grandchild->RepositoryCount(), 0);
  EXPECT_EQ(grandchild->GetRepository(), root->Repository());
  grandchild->EndRepository();
  // When the count returns to 0 the root lets go of its repository.
  EXPECT_EQ(root->Repository(), nullptr);
  // Moving a child to another parent takes it out of the first one's list.
  auto* other = new TZvCustomNestedDescriptor;
  other->AddDescriptor(grandchild);
  EXPECT_TRUE(child->Children().empty());
  EXPECT_EQ(grandchild->Parent(), other);
  delete other; // destroys grandchild with it
  delete child; // leaves root's list
  EXPECT_TRUE(root->Children().empty());
  delete root;
}

// ---- version-streamed --------------------------------------------------------

class VersionStreamed : public RepositoryTest {
protected:
  // Each helper descriptor gets a fresh DescriptorID; the result of OpenParams is not checked
  // here, so tests check Opened themselves.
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
  // The key exists but has no Data value.
  RawWrite(0, "\\PERSISTENCE\\CLASSES\\One", "Other", Variant(1)); // the key, without "Data"
  TZvPersistClassDescriptor d;
  d.DescriptorID = ZvPackGUID(TGUID{1, 2, 3, {4}});
  d.Text1 = "left over";
  d.Guid1 = {1, 2, 3, {4}};
  // With nothing stored the open succeeds, and the fields set before opening are cleared.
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
  // The first four bytes are the class id and then version 1, each number preceded by its vaInt8
  // type marker.
  const std::vector<std::uint8_t> head(data.Bytes().begin(), data.Bytes().begin() + 4);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{vaInt8, 75, vaInt8, 1})) << "class id, then version 1";
  auto r = Open(0, "\\PERSISTENCE\\CLASSES\\Two");
  EXPECT_TRUE(r->Opened());
  EXPECT_EQ(r->Version, 1);
  EXPECT_EQ(r->Text1, "Zákazníci");
  EXPECT_EQ(r->Guid1.D1, 0x11223344u);
}

TEST_F(VersionStreamed, AnUpdateCutOffAfterItsFirstWriteKeepsDataAndStampTogether) {
  const std::string key = "\\PERSISTENCE\\CLASSES\\Cut";
  {
    auto w = Open(3, key);
    w->BeginUpdate();
    w->Text1 = "old";
    w->EndUpdate();
  }
  const std::string oldStamp = RawRead(0, key, "TimeStamp").AsString();
  const Variant oldData = RawRead(0, key, "Data");
  TCountingStorage* storage = PoolCountingStorage();
  storage->WritesAllowed = 1;
  {
    auto w = Open(3, key);
    w->BeginUpdate();
    w->Text1 = "new";
    // EndUpdate may throw when its second write is refused; the test only looks at what reached
    // the store.
    try {
      w->EndUpdate();
    } catch (const Exception&) {
      // the write that did not get through
    }
  }
  const bool dataChanged = RawRead(0, key, "Data").Bytes() != oldData.Bytes();
  const bool stampChanged = RawRead(0, key, "TimeStamp").AsString() != oldStamp;
  // Data and stamp must change together or not at all.
  EXPECT_EQ(dataChanged, stampChanged) << "new data under the old stamp, or the reverse";
}

// With a DescriptorID set, a key that cannot be read closes the descriptor and forgets the key.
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
  // A site descriptor's bytes stored where a persist class descriptor is opened raise 1751 during
  // OpenParams.
  EXPECT_EQ(ErrorNumberOf([&] { Open(0, "\\PERSISTENCE\\CLASSES\\Site"); }), 1751);
}

TEST_F(VersionStreamed, BitmapsDescriptorRefreshesAndFlushesThroughTheStore) {
  const std::string key = "\\Sites\\One";
  {
    TZvSiteDescriptor w;
    ASSERT_TRUE(w.OpenParams(3, 0, key));
    w.BeginUpdate();
    w.SiteText1 = "Praha";
    w.SiteNumber = 12;
    w.BitmapIDs[1] = {9, 8, 7, {6}};
    w.EndUpdate();
  }
  ASSERT_TRUE(RawRead(0, key, "Data").IsByteArray());
  TZvSiteDescriptor r;
  // A field set before opening is overwritten by the loaded content.
  r.SiteText2 = "left over";
  ASSERT_TRUE(r.OpenParams(0, 0, key));
  EXPECT_EQ(r.SiteText1, "Praha");
  EXPECT_EQ(r.SiteText2, "") << "the whole content comes from the store";
  EXPECT_EQ(r.SiteNumber, 12);
  EXPECT_EQ(r.BitmapIDs[1], (TGUID{9, 8, 7, {6}}));
  // A key without "Data" clears the content; a missing key leaves the
  // descriptor open and its content as it was.
  RawWrite(0, "\\Sites\\Empty", "Other", Variant(1));
  TZvSiteDescriptor e;
  e.SiteNumber = 5;
  ASSERT_TRUE(e.OpenParams(0, 0, "\\Sites\\Empty"));
  // A key without Data clears the whole content, so the 5 set beforehand becomes 0.
  EXPECT_EQ(e.SiteNumber, 0);
  TZvSiteDescriptor m;
  m.SiteNumber = 5;
  // A missing key leaves this descriptor open with its fields untouched.
  EXPECT_TRUE(m.OpenParams(0, 0, "\\Sites\\Missing"));
  EXPECT_TRUE(m.Opened());
  EXPECT_EQ(m.SiteNumber, 5);
}

TEST_F(VersionStreamed, EmptyDescriptorIdIgnoresRefresh) {
  TZvPersistClassDescriptor d;
  d.Text1 = "kept";
  // Without a DescriptorID no refresh happens, so a missing key neither closes the descriptor nor
  // clears its fields.
  EXPECT_TRUE(d.OpenParams(0, 0, "\\PERSISTENCE\\CLASSES\\Missing"));
  EXPECT_TRUE(d.Opened()) << "a refresh would have closed it";
  EXPECT_EQ(d.Text1, "kept");
}

} // namespace
} // namespace zv::test
