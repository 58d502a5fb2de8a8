// Tests of buckets (every kind through every getter), containers, the basic
// and the sorted collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "diag/uError.h"
#include "persist/uContain.h"
#include "rtl/Exceptions.h"
#include "rtl/Interface.h"
#include "rtl/Variant.h"

namespace zv {
namespace {

// Runs f and returns its text. If f throws ZvError, returns "E" followed by the error number
// instead, so a getter that raises 10001 reads as "E10001" and sits in the same string tables as
// real results. Other exception types pass through.
std::string Probe(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const ZvError& e) {
    return "E" + std::to_string(e.ErrorNumber());
  }
}

// Uses %.17g so the exact binary value shows. A currency of 12345 read as extended prints as
// "1.2344999999999999" rather than a rounded "1.2345"; 2.5 still prints as "2.5".
std::string Num(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// A concrete interfaced object used as the interface target; its reference count is checked after
// the buckets are gone.
class TCounted : public TInterfacedObject {};

// Every getter of one bucket, as texts: "E10001" where it raises, "P" for the
// row's own pointer, "nil" for an empty one.
struct GetterResults {
  // Only Variant has a default, "-". A want row that lists just the thirteen other columns leaves
  // it at "-", and ExpectSame then skips the GetAsVariant check.
  std::string Integer, Boolean, Char, Extended, String, Pointer, PChar, Object, Class, WideChar,
      WideString, Currency, Interface, Variant = "-";
};

// Calls every getter of b through Probe. Pointer results become "nil" when null, "P" when equal to
// own, else "other". The null test comes first, so a null own never yields "P".
GetterResults ProbeAll(const TZvBucket& b, const void* own) {
  auto ptr = [own](const void* p) -> std::string {
    return p == nullptr ? "nil" : p == own ? "P" : "other";
  };
  GetterResults r;
  r.Integer = Probe([&] { return std::to_string(b.GetAsInteger()); });
  r.Boolean = Probe([&] { return std::string(b.GetAsBoolean() ? "T" : "F"); });
  r.Char = Probe([&] { return std::string(1, b.GetAsChar()); });
  r.Extended = Probe([&] { return Num(b.GetAsExtended()); });
  r.String = Probe([&] { return b.GetAsString(); });
  r.Pointer = Probe([&] { return ptr(b.GetAsPointer()); });
  r.PChar = Probe([&] { return ptr(b.GetAsPChar()); });
  r.Object = Probe([&] { return ptr(b.GetAsObject()); });
  r.Class = Probe([&] { return ptr(b.GetAsClass()); });
  // The wide char is printed as its integer code, so a non-ASCII character compares as a plain
  // number, e.g. U+010D gives "269".
  r.WideChar = Probe([&] { return std::to_string(static_cast<int>(b.GetAsWideChar())); });
  r.WideString = Probe([&] {
    std::string s;
    for (wchar_t c : b.GetAsWideString()) s += std::to_string(static_cast<int>(c)) + ";";
    return s;
  });
  r.Currency = Probe([&] { return std::to_string(b.GetAsCurrency()); });
  r.Interface = Probe([&] {
    TComPtr<IInterface> i;
    b.GetAsInterface(i);
    return ptr(i.Get());
  });
  // v starts as "stale" so a reset is visible. On ZvError the getter must have set v to the int32
  // zero before raising; otherwise the probe returns "not reset", which matches no expected text.
  // On success the text is VarType, ":", AsString, e.g. "256:42" for the variant row.
  r.Variant = Probe([&] {
    zv::Variant v("stale");
    try {
      b.GetAsVariant(v);
    } catch (const ZvError&) {
      if (!(v == zv::Variant(std::int32_t{0}))) return std::string("not reset");
      throw;
    }
    return std::to_string(v.VarType()) + ":" + v.AsString();
  });
  return r;
}

// Compares field by field and names the getter in each failure, so a mismatched cell points
// straight at its column.
void ExpectSame(const GetterResults& got, const GetterResults& want) {
  EXPECT_EQ(got.Integer, want.Integer) << "GetAsInteger";
  EXPECT_EQ(got.Boolean, want.Boolean) << "GetAsBoolean";
  EXPECT_EQ(got.Char, want.Char) << "GetAsChar";
  EXPECT_EQ(got.Extended, want.Extended) << "GetAsExtended";
  EXPECT_EQ(got.String, want.String) << "GetAsString";
  EXPECT_EQ(got.Pointer, want.Pointer) << "GetAsPointer";
  EXPECT_EQ(got.PChar, want.PChar) << "GetAsPChar";
  EXPECT_EQ(got.Object, want.Object) << "GetAsObject";
  EXPECT_EQ(got.Class, want.Class) << "GetAsClass";
  EXPECT_EQ(got.WideChar, want.WideChar) << "GetAsWideChar";
  EXPECT_EQ(got.WideString, want.WideString) << "GetAsWideString";
  EXPECT_EQ(got.Currency, want.Currency) << "GetAsCurrency";
  EXPECT_EQ(got.Interface, want.Interface) << "GetAsInterface";
  if (want.Variant != "-") {
    EXPECT_EQ(got.Variant, want.Variant) << "GetAsVariant";
  }
}

TEST(TZvBucket, EveryKindThroughEveryGetter) {
  // The text Probe produces when a getter raises error 10001.
  const std::string E = "E10001";
  // Static storage keeps these targets alive for every row and its clone. The char array is
  // writable so PCharText receives a non-const pointer.
  static char text[] = "abc";
  static const wchar_t wtext[] = L"\u010Dx"; // "čx"
  static TZvBasicCollection object;
  static TCounted intf;
  static std::int64_t big = 1;
  const std::string ansi = "ansi";
  const std::wstring wide = L"\u0161a"; // "ša"
  // Points at the IInterface part of intf, so the pointer row's GetAsInterface and GetAsPointer
  // both give back this same address as "P".
  void* rawPtr = static_cast<IInterface*>(&intf); // read as an interface too
  char rawHex[32];
  // At least eight uppercase hex digits of rawPtr, which is the text the pointer row's GetAsString
  // must produce.
  std::snprintf(rawHex, sizeof rawHex, "%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(rawPtr)));

  struct Row {
    const char* name;
    TTypedValue value;
    const void* own; // the pointer the bucket should hand back as "P"
    GetterResults want;
  };
  // Columns: Integer Boolean Char Extended String Pointer PChar Object Class
  //          WideChar WideString Currency Interface
  const Variant var(std::string("42"));
  // Each name starts with the kind's number. The want list follows the column order above, with
  // the variant text appended only where it is checked.
  const Row rows[] = {
      {"13 variant", TTypedValue::VariantRef(var), nullptr,
       {"42", "T", E, "42", "42", E, E, E, E, E, "52;50;", "420000", E, "256:42"}},
      {"0 integer", TTypedValue::Integer(7), nullptr,
       {"7", E, E, "7", "7", "other", E, E, E, E, E, "70000", E}},
      {"1 boolean", TTypedValue::Boolean(true), nullptr,
       {E, "T", E, E, "true", E, E, E, E, E, E, E, E}},
      {"2 char", TTypedValue::Char('A'), nullptr,
       {"65", E, "A", E, "A", E, E, E, E, E, E, E, E}},
      {"3 extended", TTypedValue::Float(2.5), nullptr,
       {"2", E, E, "2.5", "2.5", E, E, E, E, E, E, "25000", E}},
      {"4 short string", TTypedValue::ShortString("short"), nullptr,
       {E, E, E, E, "short", E, E, E, E, E, E, E, E}},
      {"5 pointer", TTypedValue::Pointer(rawPtr), rawPtr,
       {E, E, E, E, rawHex, "P", "P", "P", E, E, E, E, "P"}},
      {"6 pchar", TTypedValue::PCharText(text), text,
       {E, E, E, E, "abc", "P", "P", E, E, E, E, E, E}},
      {"7 object", TTypedValue::ObjectRef(&object), &object,
       {E, E, E, E, "TZvBasicCollection", "P", E, "P", E, E, E, E, E}},
      {"8 class", TTypedValue::ClassRef(typeid(TZvBucket)), &typeid(TZvBucket),
       {E, E, E, E, "TZvBucket", "P", E, E, "P", E, E, E, E}},
      {"9 wide char", TTypedValue::WideChar(L'\u010D'), nullptr,
       {E, E, E, E, "\xE8", E, E, E, E, "269", "269;", E, E}},
      {"10 pwidechar", TTypedValue::PWideCharText(wtext), wtext,
       {E, E, E, E, "\xE8x", "P", E, E, E, E, "269;120;", E, E}},
      {"11 ansi string", TTypedValue::AnsiString(ansi), nullptr,
       {E, E, E, E, "ansi", "other", "other", E, E, E, E, E, E}},
      {"12 currency", TTypedValue::Currency(12345), nullptr,
       {E, E, E, "1.2344999999999999", "1.2345", E, E, E, E, E, E, "12345", E}},
      {"14 interface", TTypedValue::InterfaceRef(&intf), &intf,
       {E, E, E, E, E, "P", E, E, E, E, E, E, "P"}},
      {"15 wide string", TTypedValue::WideString(wide), nullptr,
       {E, E, E, E, "\x9A" "a", "other", E, E, E, E, "353;97;", E, E}},
      {"16 int64", TTypedValue::Int64Ref(&big), nullptr,
       {E, E, E, E, E, E, E, E, E, E, E, E, E}},
  };
  // After the loop the count must be back to exactly 1. Every reference a bucket or its clone
  // takes on intf must therefore be balanced by a release when it is destroyed.
  intf.AddRef(); // the table's own reference: the bucket must not release it
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The bucket must report the kind of the value it was built from.
    TZvBucket b(row.value);
    EXPECT_EQ(b.Kind(), row.value.Kind);
    ExpectSame(ProbeAll(b, row.own), row.want);
    // A clone answers the same.
    ExpectSame(ProbeAll(*b.Clone(), row.own), row.want);
  }
  EXPECT_EQ(intf.RefCount(), 1u);
}

// Checks which variant type each kind maps to. A -1 case must raise ZvError and still leave v
// reset to the int32 zero.
TEST(TZvBucket, GetAsVariantKeepsTheKind) {
  static TCounted intf;
  std::int64_t big = 1;
  struct Case {
    TTypedValue value;
    int varType; // -1: raises 10001
  };
  const Case cases[] = {
      {TTypedValue::Integer(7), varInteger},      {TTypedValue::Boolean(true), varBoolean},
      {TTypedValue::Char('A'), varInteger},       {TTypedValue::WideChar(L'x'), varInteger},
      {TTypedValue::Float(2.5), varDouble},       {TTypedValue::ShortString("s"), varString},
      {TTypedValue::AnsiString("a"), varString},  {TTypedValue::Currency(5), varCurrency},
      {TTypedValue::WideString(L"w"), varOleStr}, {TTypedValue::Pointer(nullptr), -1},
      {TTypedValue::InterfaceRef(&intf), -1},     {TTypedValue::Int64Ref(&big), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value.Kind));
    TZvBucket b(c.value);
    // Seeded with a string so a reset to zero, or a change of type, can be seen.
    Variant v("stale");
    if (c.varType < 0) {
      EXPECT_THROW(b.GetAsVariant(v), ZvError);
      EXPECT_TRUE(v == Variant(std::int32_t{0}));
    } else {
      b.GetAsVariant(v);
      EXPECT_EQ(v.VarType(), c.varType);
    }
  }
  // A char becomes varInteger holding its code: 'A' gives 65.
  Variant v;
  TZvBucket(TTypedValue::Char('A')).GetAsVariant(v);
  EXPECT_EQ(v.AsInteger(), 65);
}

// Halves round to even. As integer, 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Currency scales by
// 10000, so 0.03125 becomes 312.5 and rounds to 312, while 0.09375 becomes 937.5 and rounds to
// 938.
TEST(TZvBucket, NumericConversionsRoundHalvesToEven) {
  struct Case {
    double value;
    std::int32_t asInteger;
    std::int64_t asCurrency;
  };
  // 0.03125 and 0.09375 are exact binary fractions whose ten-thousandths
  // end in exactly one half.
  const Case cases[] = {
      {2.5, 2, 25000},       {3.5, 4, 35000},       {-2.5, -2, -25000},
      {0.03125, 0, 312},     {0.09375, 0, 938},     {-0.09375, 0, -938},
      {1000000000.5, 1000000000, 10000000005000}, {7, 7, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TZvBucket b(TTypedValue::Float(c.value));
    EXPECT_EQ(b.GetAsInteger(), c.asInteger);
    EXPECT_EQ(b.GetAsCurrency(), c.asCurrency);
  }
  // 3e9 is above the int32 maximum of 2147483647. 1e300 times 10000 cannot fit in int64. Both
  // raise EInvalidOp.
  EXPECT_THROW(TZvBucket(TTypedValue::Float(3e9)).GetAsInteger(), EInvalidOp);
  EXPECT_THROW(TZvBucket(TTypedValue::Float(1e300)).GetAsCurrency(), EInvalidOp);
}

// The short string is truncated to 255 characters. s[254] is the last one kept, so the 'y' proves
// exactly 255 survive.
TEST(TZvBucket, CopiesWhatItOwnsAndViewsWhatItDoesNot) {
  std::string s(300, 'x');
  s[254] = 'y';
  TZvBucket shortStr(TTypedValue::ShortString(s)); // a short string holds 255
  EXPECT_EQ(shortStr.GetAsString(), s.substr(0, 255));
  std::string ansi = "before";
  TZvBucket a(TTypedValue::AnsiString(ansi));
  // Changing the source afterwards shows the ansi string was copied into the bucket; PChar and
  // Pointer both point at that copy.
  ansi = "after";
  EXPECT_EQ(a.GetAsString(), "before");
  EXPECT_EQ(a.GetAsPChar(), a.GetAsPointer());
  EXPECT_STREQ(a.GetAsPChar(), "before");
  // An empty ansi or wide string has no storage to point at, so its pointer is null.
  EXPECT_EQ(TZvBucket(TTypedValue::AnsiString("")).GetAsPointer(), nullptr);
  EXPECT_EQ(TZvBucket(TTypedValue::WideString(L"")).GetAsPointer(), nullptr);
  char buf[] = "one";
  TZvBucket p(TTypedValue::PCharText(buf));
  // A PChar bucket only points at the caller's buffer, so this edit shows through.
  buf[0] = 'O';
  EXPECT_EQ(p.GetAsString(), "One"); // not copied
  // The pointer text has at least 8 digits and never loses the upper half.
  void* high = reinterpret_cast<void*>(~static_cast<std::uintptr_t>(0) - 0xF);
  EXPECT_EQ(TZvBucket(TTypedValue::Pointer(high)).GetAsString(),
            sizeof(void*) == 8 ? "FFFFFFFFFFFFFFF0" : "FFFFFFF0");
  // A null pointer still prints eight zeros.
  EXPECT_EQ(TZvBucket(TTypedValue::Pointer(nullptr)).GetAsString(), "00000000");
  EXPECT_EQ(TZvBucket(TTypedValue::Boolean(false)).GetAsString(), "false");
  EXPECT_EQ(TZvBucket(TTypedValue::Float(1e20)).GetAsString(), "1E20");
}

// Overrides ClassType so that ZvConstDataEx and Clone construct this subclass. Extra is a field
// the base class knows nothing about.
class TNamedBucket : public TZvBucket {
public:
  using TZvBucket::TZvBucket;
  const TZvBucketClass& ClassType() const override { return TZvBucketClass::Of<TNamedBucket>(); }
  int Extra = 0;
};

TEST(TZvBucket, ConstDataExAndCloneKeepTheClass) {
  // Builds a bucket of the given class from typed values; the key comes from the first value,
  // "first".
  auto b = ZvConstDataEx(TZvBucketClass::Of<TNamedBucket>(),
                         {TTypedValue::AnsiString("first"), TTypedValue::Integer(2)});
  ASSERT_NE(dynamic_cast<TNamedBucket*>(b.get()), nullptr);
  EXPECT_EQ(b->GetKey(), "first");
  static_cast<TNamedBucket&>(*b).Extra = 5;
  auto c = b->Clone();
  ASSERT_NE(dynamic_cast<TNamedBucket*>(c.get()), nullptr);
  // Clone keeps the class but rebuilds from the value, so Extra is back at its default of 0.
  EXPECT_EQ(static_cast<TNamedBucket&>(*c).Extra, 0); // subclass fields are not copied
  // An empty value list raises EListError.
  EXPECT_THROW(ZvConstDataEx(TZvBucketClass::Of<TZvBucket>(), {}), EListError);
  int a = 0, bb = 0;
  // OnNotify receives Notify's two arguments unchanged: 3 + 4 = 7.
  c->OnNotify = [&](int x, int y) { a = x, bb = y; };
  c->Notify(3, 4);
  EXPECT_EQ(a + bb, 7);
}

// ---- collections ----------------------------------------------------------

TZvBucket* Key(std::string_view k) { return new TZvBucket(TTypedValue::AnsiString(k)); }

// Joins the keys with commas in index order.
std::string Keys(const TZvCollection& c) {
  std::string s;
  for (int i = 0; i < c.GetCount(); ++i) s += (i ? "," : "") + c.GetBucket(i)->GetKey();
  return s;
}

// Counts OnChange calls and records each bucket notification as a (key, action) pair. Attach
// replaces the container's handlers with these.
struct Recorder {
  int changes = 0;
  std::vector<std::pair<std::string, int>> notes;
  void Attach(TZvContainer& c) {
    c.OnChange = [this](TZvContainer*) { ++changes; };
    c.SetOnBucketNotify([this](TZvBucket* b, int a) { notes.emplace_back(b->GetKey(), a); });
  }
};

// Add returns the new index, and Insert at 1 gives b,c,a. Each of the three calls fires one change
// and one note, the first being baJoined.
TEST(TZvBasicCollection, KeepsInsertionOrderAndSignalsEveryChange) {
  TZvBasicCollection c;
  Recorder r;
  r.Attach(c);
  EXPECT_EQ(c.Add(Key("b")), 0);
  EXPECT_EQ(c.Add(Key("a")), 1);
  c.Insert(1, Key("c"));
  EXPECT_EQ(Keys(c), "b,c,a");
  EXPECT_EQ(r.changes, 3);
  EXPECT_EQ(r.notes.size(), 3u);
  EXPECT_EQ(r.notes[0], (std::pair<std::string, int>("b", baJoined)));
  EXPECT_EQ(c.GetBucket(0)->Owner(), &c);
  // Exchange(0,2) turns b,c,a into a,c,b; Move(0,2) then carries a to the end, giving c,b,a.
  c.Exchange(0, 2);
  c.Move(0, 2);
  EXPECT_EQ(Keys(c), "c,b,a");
  c.Sort();
  EXPECT_EQ(Keys(c), "a,b,c");
  EXPECT_EQ(c.ItemByKey("b"), c.GetBucket(1));
  EXPECT_EQ(c.ItemByKey("B"), nullptr); // case-sensitive
  EXPECT_EQ(c.First()->GetKey(), "a");
  EXPECT_EQ(c.Last()->GetKey(), "c");
  // Index errors leave the collection as it was.
  const int before = r.changes;
  EXPECT_THROW(c.GetBucket(3), EListError);
  EXPECT_THROW(c.Delete(-1), EListError);
  EXPECT_THROW(c.Exchange(0, 3), EListError);
  EXPECT_THROW(c.Insert(4, nullptr), EListError);
  EXPECT_EQ(Keys(c), "a,b,c");
  EXPECT_EQ(r.changes, before);
  TZvBucket stranger(TTypedValue::Integer(1));
  // Remove returns -1 for a bucket it does not hold, and the bucket's index otherwise.
  EXPECT_EQ(c.Remove(&stranger), -1);
  EXPECT_EQ(c.Remove(c.GetBucket(1)), 1);
  r.changes = 0;
  // a and c remain after b was removed, so clearing fires two changes.
  c.Clear();
  EXPECT_EQ(r.changes, 2); // one per bucket
  EXPECT_THROW(c.First(), EListError);
  EXPECT_THROW(c.Last(), EListError);
}

TEST(TZvBasicCollection, BucketsMoveBetweenCollectionsAndLeaveWhenDestroyed) {
  TZvBasicCollection from, to;
  Recorder rf, rt;
  rf.Attach(from);
  rt.Attach(to);
  TZvBucket* b = Key("x");
  from.Add(b);
  from.Add(Key("y"));
  // Replacing the recorder after setup means only the move itself is counted.
  rf = Recorder();
  rf.Attach(from);
  to.Add(b);
  EXPECT_EQ(from.GetCount(), 1);
  EXPECT_EQ(to.GetCount(), 1);
  EXPECT_EQ(b->Owner(), &to);
  ASSERT_EQ(rf.notes.size(), 1u);
  EXPECT_EQ(rf.notes[0].second, baLeft);
  EXPECT_EQ(rf.changes, 0); // the old collection gets no OnChange
  // Adding it again to the same collection changes nothing.
  EXPECT_EQ(to.Add(b), 0);
  EXPECT_EQ(to.GetCount(), 1);
  // Destroyed by its owner code: it leaves the list.
  delete from.GetBucket(0);
  EXPECT_EQ(from.GetCount(), 0);
  // Import and clone copy the buckets.
  to.Add(Key("z"));
  // Clone deep-copies: the copies are new buckets, owned by the copy.
  auto copy = to.Clone();
  EXPECT_EQ(Keys(*copy), "x,z");
  EXPECT_NE(copy->GetBucket(0), b);
  EXPECT_EQ(copy->GetBucket(0)->Owner(), copy.get());
}

// Outside the update bracket, "ABC" counts as a duplicate of "abc" (case-blind); inside it only an
// exact match does. dupIgnore hands the bucket back, dupError raises 10002 and dupAccept adds.
// "abd" is never a duplicate.
TEST(TZvSortedCollection, DuplicateRulesInsideAndOutsideTheUpdateBracket) {
  enum Outcome { Added, Ignored, Raised };
  struct Case {
    std::uint8_t dup;
    bool bracket;
    const char* key;
    Outcome outcome;
  };
  const Case cases[] = {
      {dupIgnore, false, "abc", Ignored}, {dupIgnore, false, "ABC", Ignored},
      {dupIgnore, true, "abc", Ignored},  {dupIgnore, true, "ABC", Added},
      {dupAccept, false, "abc", Added},   {dupAccept, true, "abc", Added},
      {dupError, false, "abc", Raised},   {dupError, false, "ABC", Raised},
      {dupError, true, "abc", Raised},    {dupError, true, "ABC", Added},
      {dupError, false, "abd", Added},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " dup " + std::to_string(c.dup) + (c.bracket ? " in" : " out"));
    TZvSortedCollection s(c.dup);
    s.Add(Key("zzz"));
    s.Add(Key("abc"));
    if (c.bracket) s.BeginUpdate();
    // The unique_ptr keeps the bucket with the test until the collection has accepted it; it is
    // released only for Added.
    std::unique_ptr<TZvBucket> b(Key(c.key));
    int result = -1;
    try {
      result = s.Add(b.get());
      EXPECT_NE(c.outcome, Raised);
    } catch (const ZvError& e) {
      EXPECT_EQ(e.ErrorNumber(), 10002);
      EXPECT_EQ(c.outcome, Raised);
    }
    if (c.bracket) s.EndUpdate();
    if (c.outcome == Added) {
      EXPECT_EQ(b->Owner(), &s);
      b.release();
      EXPECT_EQ(s.GetCount(), 3);
    } else {
      EXPECT_EQ(b->Owner(), nullptr); // stays with the caller
      EXPECT_EQ(s.GetCount(), 2);
      if (c.outcome == Ignored) {
        // An ignored Add must return 0 in this setup.
        EXPECT_EQ(result, 0);
      }
    }
    // After EndUpdate the list is sorted, so "zzz" is last in every case.
    EXPECT_EQ(s.GetBucket(s.GetCount() - 1)->GetKey(), "zzz");
  }
}

TEST(TZvSortedCollection, AddPlacesByKeyAndTheBracketSignalsOnce) {
  TZvSortedCollection s;
  Recorder r;
  r.Attach(s);
  // Add returns the sorted position: m goes to 0, a goes to 0 ahead of it, z goes to 2.
  EXPECT_EQ(s.Add(Key("m")), 0);
  EXPECT_EQ(s.Add(Key("a")), 0);
  EXPECT_EQ(s.Add(Key("z")), 2);
  s.Insert(0, Key("q")); // the index is ignored
  s.Insert(5, Key("b"));
  EXPECT_EQ(Keys(s), "a,b,m,q,z");
  s.Move(0, 4); // does nothing
  EXPECT_EQ(Keys(s), "a,b,m,q,z");
  r.changes = 0;
  // Brackets nest. Adds inside them are appended unsorted, and only the outermost EndUpdate sorts
  // and fires a single change.
  s.BeginUpdate();
  s.BeginUpdate();
  s.Add(Key("c"));
  s.Add(Key("d"));
  s.EndUpdate();
  EXPECT_EQ(r.changes, 0);
  EXPECT_EQ(s.GetBucket(s.GetCount() - 1)->GetKey(), "d"); // not sorted yet
  s.EndUpdate();
  EXPECT_EQ(r.changes, 1);
  EXPECT_EQ(Keys(s), "a,b,c,d,m,q,z");
  auto copy = s.Clone();
  EXPECT_EQ(Keys(*copy), Keys(s));
  // The clone keeps the duplicate rule as well as the keys.
  EXPECT_EQ(static_cast<TZvSortedCollection&>(*copy).Duplicates(), s.Duplicates());
}

// A bucket whose key can be set, as the object manager's buckets do.
class TKeyBucket : public TZvBucket {
public:
  // The value is an empty ansi string and the key is held separately. SetKey notifies the
  // container with baKeyChanged, which makes a sorted collection re-sort.
  explicit TKeyBucket(std::string_view key) : TZvBucket(TTypedValue::AnsiString("")), FKey(key) {}
  std::string GetKey() const override { return FKey; }
  void SetKey(std::string_view key) override {
    FKey = key;
    NotifyContainer(baKeyChanged);
  }

private:
  std::string FKey;
};

TEST(TZvSortedCollection, KeyChangesAndExchangeReSort) {
  TZvSortedCollection s(dupAccept);
  auto* a = new TKeyBucket("a");
  auto* m = new TKeyBucket("m");
  s.Add(a);
  s.Add(m);
  s.Add(new TKeyBucket("z"));
  // Renaming a to "zz" moves it to the end, giving m,z,zz.
  a->SetKey("zz");
  EXPECT_EQ(Keys(s), "m,z,zz");
  Recorder r;
  r.Attach(s);
  s.Exchange(0, 2); // m <-> zz: keys swap, places follow the keys
  EXPECT_EQ(Keys(s), "m,z,zz");
  EXPECT_EQ(s.GetBucket(0), a);
  EXPECT_EQ(s.GetBucket(2), m);
  // Two changes are counted: one for the exchange and one for the re-sort that follows it.
  EXPECT_EQ(r.changes, 2); // the closing sort and the exchange itself
}

// A fixed seed makes the 20 rounds repeatable. Keys are built from six single-byte letters in two
// cases. ItemByKey must return the lowest index whose key matches case-blind, found here by a
// linear scan; an absent key gives nullptr.
TEST(TZvSortedCollection, BinarySearchFindsTheLowestCaseBlindMatch) {
  std::mt19937 rng(11);
  const char* letters = "aAbB\xE8\xC8"; // a A b B č Č
  for (int round = 0; round < 20; ++round) {
    TZvSortedCollection s(dupAccept);
    s.BeginUpdate();
    for (int i = 0; i < 60; ++i) {
      std::string k;
      for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) k += letters[rng() % 6];
      s.Add(Key(k));
    }
    s.EndUpdate();
    for (int i = 0; i < s.GetCount(); ++i) {
      const std::string key = s.GetBucket(i)->GetKey();
      int expect = -1;
      for (int j = 0; j < s.GetCount() && expect < 0; ++j)
        if (ZvCompareKeysText(s.GetBucket(j)->GetKey(), key) == 0) expect = j;
      ASSERT_EQ(s.ItemByKey(key), s.GetBucket(expect)) << key;
    }
    EXPECT_EQ(s.ItemByKey("x"), nullptr);
  }
}

// Checks every ordered pair of keys. A nonzero case-blind result must have the same sign as the
// exact one; exact equality holds only for identical bytes; and swapping the arguments flips the
// sign.
TEST(ZvCompareKeys, CaseOrderRefinesTheCaseBlindOrder) {
  const std::string keys[] = {"a", "A", "b", "B", "\xE8", "\xC8", "ab", "Ab", "z", ""};
  for (const auto& x : keys)
    for (const auto& y : keys) {
      const int blind = ZvCompareKeysText(x, y);
      const int exact = ZvCompareKeys(x, y);
      if (blind != 0) {
        EXPECT_EQ(blind < 0, exact < 0) << x << " " << y;
      }
      EXPECT_EQ(exact == 0, x == y);
      EXPECT_EQ(exact < 0, ZvCompareKeys(y, x) > 0);
    }
}

} // namespace
} // namespace zv
