// Buckets, containers and collections, the buckets' variant conversions
// included.
#include "persist/uContain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "diag/uError.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Filer.h"
#include "rtl/FloatText.h"
#include "rtl/Variant.h"
#include "rtl/Format.h"

namespace zv {

namespace {

// Error code raised when a bucket is built with a kind code outside the constructor's table, and
// when a getter is asked for a kind it does not accept.
constexpr std::int32_t kErrBucketKind = 10001;
// Error code raised by TZvSortedCollection::Add when duplicates are set to raise an error and the
// key already exists.
constexpr std::int32_t kErrDuplicateKey = 10002;

// Counts characters up to the terminating zero. A null pointer gives an empty view, so the
// wide-pointer getters return empty text for a null pointer instead of reading through it.
std::wstring_view ZeroTerminated(const wchar_t* p) {
  if (!p) return {};
  std::size_t n = 0;
  while (p[n]) ++n;
  return {p, n};
}

// Round to the nearest integer, halves to the even neighbour; a value that
// does not fit the target raises the platform's invalid-operation error.
template <class T>
T RoundHalfEven(double x) {
  // nearbyint rounds with the current rounding mode. Under the default mode, 2.5 becomes 2 and 3.5
  // becomes 4.
  const double r = std::nearbyint(x);
  // The upper bound is the negated minimum: for int32 that is 2147483648.0, so 2147483647.0 passes
  // and 2147483648.0 raises. A NaN fails both comparisons and raises too.
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
        r < -static_cast<double>(std::numeric_limits<T>::min())))
    throw EInvalidOp(std::string(SInvalidOp));
  return static_cast<T>(r);
}

// At least 8 upper-case hexadecimal digits, more when the address needs them.
std::string PointerHex(const void* p) {
  char buf[32];
  // The cast to unsigned long long lets one format string serve both 32-bit and 64-bit addresses.
  std::snprintf(buf, sizeof buf, "%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return buf;
}

// An empty string gives nullptr rather than the address of its buffer. The pointer stays valid
// only while the bucket's string is not changed or destroyed.
void* RawAddress(const std::string& s) { return s.empty() ? nullptr : const_cast<char*>(s.data()); }
void* RawAddress(const std::wstring& s) {
  return s.empty() ? nullptr : const_cast<wchar_t*>(s.data());
}

} // namespace

int ZvCompareKeysText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b); }

int ZvCompareKeys(std::string_view a, std::string_view b) {
  const int c = AnsiCompareText(a, b);
  // Keys that differ only in letter case tie on the case-blind comparison. The byte comparison
  // then decides between them, so 0 means the keys are byte-for-byte equal.
  return c != 0 ? c : AnsiCompareStr(a, b);
}

int BucketKeyCompare(const TZvBucket& a, const TZvBucket& b) {
  return ZvCompareKeys(a.GetKey(), b.GetKey());
}

// ---- TZvBucket ------------------------------------------------------------

TZvBucket::TZvBucket(const TTypedValue& value) : FKind(value.Kind), FPtr(nullptr) {
  // The kind decides which field receives the payload. The fields for the other kinds keep their
  // defaults, and FPtr starts as nullptr.
  switch (value.Kind) {
  case vtInteger: case vtBoolean: case vtChar: case vtWideChar: case vtCurrency:
    FInt = value.Int;
    break;
  case vtExtended:
    std::memcpy(FExtended, value.Extended, sizeof FExtended);
    break;
  case vtString:
    // The short-string kind keeps at most 255 characters: a 300-character text stores only its
    // first 255.
    FText.assign(value.Text.substr(0, 255));
    break;
  case vtAnsiString:
    FText.assign(value.Text);
    break;
  case vtWideString:
    FWide.assign(value.WideText);
    break;
  case vtVariant:
    // The bucket owns its own copy of the variant. A null source pointer gives a
    // default-constructed variant, so FVariant is never null for this kind.
    FVariant = value.Var ? std::make_unique<Variant>(*value.Var) : std::make_unique<Variant>();
    break;
  case vtPointer: case vtPChar: case vtObject: case vtClass: case vtPWideChar:
  case vtInterface: case vtInt64:
    // The 64-bit integer kind also lands here, so the bucket keeps the caller's pointer to the
    // number, not the number itself.
    FPtr = value.Ptr; // the union's members share one pointer
    break;
  default:
    // Kind codes outside the table cannot be stored or read back.
    throw ZvError(kErrBucketKind, 2);
  }
}

// For a basic collection, the owner's BucketNotify takes this pointer out of its list. When
// FreeBucket deletes the bucket, FOwner is already null and nothing is sent.
TZvBucket::~TZvBucket() { NotifyContainer(baLeft); }

const TZvBucketClass& TZvBucket::ClassType() const { return TZvBucketClass::Of<TZvBucket>(); }

// Every field is copied whatever the kind. v.Var only borrows FVariant, so it is valid only while
// this bucket lives.
TTypedValue TZvBucket::Value() const {
  TTypedValue v;
  v.Kind = FKind;
  v.Int = FInt;
  std::memcpy(v.Extended, FExtended, sizeof FExtended);
  v.Text = FText;
  v.WideText = FWide;
  v.Ptr = FPtr;
  if (FKind == vtVariant) v.Var = FVariant.get();
  return v;
}

// Create receives a value whose Var pointer is borrowed. The constructor copies that variant, so
// the clone does not depend on this bucket afterwards.
std::unique_ptr<TZvBucket> TZvBucket::Clone() const { return ClassType().Create(Value()); }

void TZvBucket::SetOwner(TZvContainer* newOwner) {
  if (newOwner == FOwner) return;
  // The old owner's BucketNotify clears FOwner through SetBucketOwner. In a basic collection it
  // also erases the bucket from that collection's list, before the new owner is recorded.
  if (FOwner) FOwner->BucketNotify(this, baLeft);
  FOwner = newOwner;
  // The joined notification sets the owner through SetBucketOwner again, after the event handler
  // has run.
  if (newOwner) newOwner->BucketNotify(this, baJoined);
}

void TZvBucket::NotifyContainer(int action) {
  if (FOwner) FOwner->BucketNotify(this, action);
}

void TZvBucket::KindError() const { throw ZvError(kErrBucketKind, 2); }

std::int32_t TZvBucket::GetAsInteger() const {
  switch (FKind) {
  case vtInteger: return static_cast<std::int32_t>(FInt);
  case vtChar: return static_cast<std::int32_t>(FInt);
  // Rounds half to even, so 2.5 gives 2. A value beyond the int32 range raises EInvalidOp.
  case vtExtended: return RoundHalfEven<std::int32_t>(ExtendedToDouble(FExtended));
  case vtVariant: return FVariant->AsInteger();
  default: KindError();
  }
}

bool TZvBucket::GetAsBoolean() const {
  switch (FKind) {
  case vtBoolean: return FInt != 0;
  case vtVariant: return FVariant->AsBoolean();
  default: KindError();
  }
}

char TZvBucket::GetAsChar() const {
  if (FKind != vtChar) KindError();
  return static_cast<char>(FInt);
}

double TZvBucket::GetAsExtended() const {
  switch (FKind) {
  case vtInteger: return static_cast<double>(FInt);
  case vtExtended: return ExtendedToDouble(FExtended);
  // Currency is stored scaled by 10000: the payload 12345 reads back as 1.2345.
  case vtCurrency: return static_cast<double>(FInt) / 10000.0;
  case vtVariant: return FVariant->AsDouble();
  default: KindError();
  }
}

std::string TZvBucket::GetAsString() const {
  switch (FKind) {
  case vtInteger: return std::to_string(FInt);
  // Booleans become the English words, not digits.
  case vtBoolean: return FInt ? "true" : "false";
  case vtChar: return std::string(1, static_cast<char>(FInt));
  case vtWideChar: {
    const wchar_t c = static_cast<wchar_t>(FInt);
    return AnsiFromWide(std::wstring_view(&c, 1));
  }
  case vtExtended: return FloatToStr(ExtendedToDouble(FExtended));
  case vtString: case vtAnsiString: return FText;
  case vtPointer: return PointerHex(FPtr);
  case vtPChar: return FPChar ? std::string(FPChar) : std::string();
  // typeid applied to the dereferenced object gives its dynamic class, so a subclass instance
  // reports the subclass name.
  case vtObject: return FObject ? ZvClassName(typeid(*FObject)) : std::string();
  case vtClass: return FClass ? ZvClassName(*FClass) : std::string();
  case vtPWideChar: return AnsiFromWide(ZeroTerminated(FPWideChar));
  case vtCurrency: return FloatToStr(static_cast<double>(FInt) / 10000.0);
  case vtVariant: return FVariant->AsString();
  case vtWideString: return AnsiFromWide(FWide);
  default: KindError();
  }
}

void* TZvBucket::GetAsPointer() const {
  switch (FKind) {
  case vtInteger:
    // The 32-bit payload as it stands, zero-extended on 64-bit builds.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(FInt)));
  case vtPointer: case vtPChar: case vtObject: case vtPWideChar: case vtInterface:
    return FPtr;
  case vtClass: return const_cast<std::type_info*>(FClass);
  case vtAnsiString: return RawAddress(FText);
  case vtWideString: return RawAddress(FWide);
  default: KindError();
  }
}

const char* TZvBucket::GetAsPChar() const {
  switch (FKind) {
  case vtPointer: return static_cast<const char*>(FPtr);
  case vtPChar: return FPChar;
  case vtAnsiString: return static_cast<const char*>(RawAddress(FText));
  default: KindError();
  }
}

TObject* TZvBucket::GetAsObject() const {
  switch (FKind) {
  case vtPointer: return static_cast<TObject*>(FPtr);
  case vtObject: return FObject;
  default: KindError();
  }
}

const std::type_info* TZvBucket::GetAsClass() const {
  if (FKind != vtClass) KindError();
  return FClass;
}

wchar_t TZvBucket::GetAsWideChar() const {
  if (FKind != vtWideChar) KindError();
  return static_cast<wchar_t>(FInt);
}

std::wstring TZvBucket::GetAsWideString() const {
  switch (FKind) {
  case vtWideChar: return std::wstring(1, static_cast<wchar_t>(FInt));
  case vtPWideChar: return std::wstring(ZeroTerminated(FPWideChar));
  case vtVariant: return FVariant->AsWideString();
  case vtWideString: return FWide;
  default: KindError();
  }
}

std::int64_t TZvBucket::GetAsCurrency() const {
  switch (FKind) {
  // Scales up to currency units: the integer 3 becomes 30000.
  case vtInteger: return FInt * 10000;
  case vtExtended: {
    Currency c;
    // Doubles that cannot be represented as currency raise the same invalid-operation error as the
    // rounding helper.
    if (!TryDoubleToCurrency(ExtendedToDouble(FExtended), c)) throw EInvalidOp(std::string(SInvalidOp));
    return c.Scaled;
  }
  case vtCurrency: return FInt;
  case vtVariant: return FVariant->AsCurrency().Scaled;
  default: KindError();
  }
}

void TZvBucket::GetAsVariant(Variant& out) const {
  // out is set before the kind is examined, so when KindError raises, the caller's variant is left
  // holding the integer 0.
  out = Variant(std::int32_t{0});
  switch (FKind) {
  case vtInteger: out = Variant(static_cast<std::int32_t>(FInt)); break;
  case vtBoolean: out = Variant(FInt != 0); break;
  case vtChar: case vtWideChar: out = Variant(static_cast<std::int32_t>(FInt)); break;
  case vtExtended: out = Variant(ExtendedToDouble(FExtended)); break;
  case vtString: case vtAnsiString: out = Variant(FText); break;
  case vtCurrency: out = Variant(Currency::FromScaled(FInt)); break;
  case vtVariant: out = *FVariant; break;
  case vtWideString: out = Variant(FWide); break;
  // The variant here carries no interface kind: an interface reference
  // cannot be read as a variant.
  default: KindError();
  }
}

void TZvBucket::GetAsInterface(TComPtr<IInterface>& out) const {
  // out is released first, so a kind error leaves it empty instead of holding a stale interface.
  out.Reset();
  switch (FKind) {
  case vtPointer: out = TComPtr<IInterface>(static_cast<IInterface*>(FPtr)); break;
  case vtInterface: out = TComPtr<IInterface>(FIntf); break;
  default: KindError();
  }
}

void TZvBucket::SetKey(std::string_view) {}

void TZvBucket::Notify(int a, int b) {
  if (OnNotify) OnNotify(a, b);
}

std::unique_ptr<TZvBucket> ZvConstDataEx(const TZvBucketClass& cls, TTypedValues values) {
  // An empty list raises the list-index error for index 0. Only the first value is used and any
  // further values are ignored.
  if (values.empty()) throw EListError(Format(SListIndexError, {0}));
  return cls.Create(values[0]);
}

std::unique_ptr<TZvBucket> ZvConstDataEx(const TZvBucketClass& cls,
                                         std::initializer_list<TTypedValue> values) {
  // Wraps the initializer list in the span-like TTypedValues and forwards to the other overload.
  return ZvConstDataEx(cls, TTypedValues(values.begin(), values.size()));
}

// ---- TZvContainer ---------------------------------------------------------

void TZvContainer::BucketNotify(TZvBucket* bucket, int action) {
  // The handler runs before the owner changes, so during a joined notification it still sees the
  // previous owner.
  if (FOnBucketNotify) FOnBucketNotify(bucket, action);
  if (action == baJoined) SetBucketOwner(bucket, this);
  else if (action == baLeft) SetBucketOwner(bucket, nullptr);
}

void TZvContainer::ChangeNotify() {
  if (OnChange) OnChange(this);
}

void TZvContainer::FreeBucket(TZvBucket* bucket) {
  // The owner is cleared first so that the destructor's NotifyContainer reaches no container.
  // Every caller erases the bucket from FItems before calling this.
  bucket->FOwner = nullptr;
  delete bucket;
}

// ---- TZvBasicCollection ---------------------------------------------------

TZvBasicCollection::~TZvBasicCollection() { TZvBasicCollection::Clear(); }

void TZvBasicCollection::CheckIndex(int index, int limit) const {
  // The limit is exclusive. Insert does its own check because inserting at index == count is
  // allowed.
  if (index < 0 || index >= limit) throw EListError(Format(SListIndexError, {index}));
}

TZvBucket* TZvBasicCollection::GetBucket(int index) const {
  CheckIndex(index, GetCount());
  return FItems[static_cast<std::size_t>(index)];
}

int TZvBasicCollection::IndexOf(const TZvBucket* bucket) const {
  const auto it = std::find(FItems.begin(), FItems.end(), bucket);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

TZvBucket* TZvBasicCollection::First() const { return GetBucket(0); }
// On an empty collection this asks for index -1, which raises EListError.
TZvBucket* TZvBasicCollection::Last() const { return GetBucket(GetCount() - 1); }

int TZvBasicCollection::Add(TZvBucket* bucket) {
  // A bucket already in this collection is neither moved nor notified.
  if (bucket->Owner() == this) return IndexOf(bucket);
  // The bucket is appended before SetOwner. SetOwner's left notification removes it from a
  // previous basic collection, and the joined notification sets FOwner to this.
  FItems.push_back(bucket);
  bucket->SetOwner(this);
  ChangeNotify();
  return IndexOf(bucket);
}

int TZvBasicCollection::Add(std::unique_ptr<TZvBucket> bucket) {
  TZvBucket* b = bucket.get();
  const int r = Add(b);
  // The unique_ptr gives up the bucket only once this collection owns it. A bucket the collection
  // refuses, for example a duplicate in a sorted collection, is destroyed when the unique_ptr goes
  // out of scope.
  if (b->Owner() == this) bucket.release();
  return r;
}

void TZvBasicCollection::Insert(int index, TZvBucket* bucket) {
  // Any index from 0 to count is accepted; count appends.
  if (index < 0 || index > GetCount()) throw EListError(Format(SListIndexError, {index}));
  if (bucket->Owner() == this) return;
  FItems.insert(FItems.begin() + index, bucket);
  bucket->SetOwner(this);
  ChangeNotify();
}

void TZvBasicCollection::Delete(int index) {
  CheckIndex(index, GetCount());
  TZvBucket* b = FItems[static_cast<std::size_t>(index)];
  // The entry is erased first so that FreeBucket, which sends no notification, leaves no dangling
  // pointer behind.
  FItems.erase(FItems.begin() + index);
  // Null entries are skipped; Pack removes them.
  if (b) FreeBucket(b);
  ChangeNotify();
}

int TZvBasicCollection::Remove(TZvBucket* bucket) {
  const int i = IndexOf(bucket);
  // A bucket that is not in the collection gives -1 and nothing changes. On success the result is
  // the position it had.
  if (i < 0) return -1;
  FItems.erase(FItems.begin() + i);
  FreeBucket(bucket);
  ChangeNotify();
  return i;
}

void TZvBasicCollection::Clear() {
  while (!FItems.empty()) Delete(GetCount() - 1);
}

void TZvBasicCollection::Exchange(int i, int j) {
  CheckIndex(i, GetCount());
  CheckIndex(j, GetCount());
  std::swap(FItems[static_cast<std::size_t>(i)], FItems[static_cast<std::size_t>(j)]);
  ChangeNotify();
}

void TZvBasicCollection::Move(int from, int to) {
  // Even a move in place validates the index and raises OnChange.
  if (from == to) {
    CheckIndex(from, GetCount());
    ChangeNotify();
    return;
  }
  CheckIndex(from, GetCount());
  CheckIndex(to, GetCount());
  TZvBucket* b = FItems[static_cast<std::size_t>(from)];
  FItems.erase(FItems.begin() + from);
  // The insert happens after the erase: [A,B,C] with Move(0,2) becomes [B,C,A]. A destination
  // equal to count-1 therefore means the new end.
  FItems.insert(FItems.begin() + to, b);
  ChangeNotify();
}

void TZvBasicCollection::Pack() {
  // Removes null entries and raises OnChange even if there were none.
  FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
  ChangeNotify();
}

void TZvBasicCollection::Sort() {
  // Each key is made once: GetKey builds a text, and a sort compares often.
  std::vector<std::pair<std::string, TZvBucket*>> keyed;
  keyed.reserve(FItems.size());
  // Each key is computed once here instead of inside the comparator.
  for (TZvBucket* b : FItems) keyed.emplace_back(b->GetKey(), b);
  // std::sort is not stable. Only buckets whose keys are equal under ZvCompareKeys, which means
  // byte-identical, can change their relative order.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return ZvCompareKeys(a.first, b.first) < 0; });
  for (std::size_t i = 0; i < keyed.size(); ++i) FItems[i] = keyed[i].second;
  ChangeNotify();
}

TZvBucket* TZvBasicCollection::ItemByKey(std::string_view key) const {
  // Null entries are skipped. A match requires ZvCompareKeys to return 0, meaning the bytes are
  // identical.
  for (TZvBucket* b : FItems)
    if (b && ZvCompareKeys(b->GetKey(), key) == 0) return b;
  return nullptr;
}

void TZvBasicCollection::ImportContainer(const TZvContainer& source) {
  const int n = source.GetCount();
  // Each clone goes through the unique_ptr Add. In a sorted collection, a clone refused as a
  // duplicate is destroyed and not added.
  for (int i = 0; i < n; ++i) Add(source.GetBucket(i)->Clone());
}

std::unique_ptr<TZvCollection> TZvBasicCollection::Clone() const {
  // The copy is always a basic collection; sorted collections override Clone to copy their
  // duplicate setting.
  auto c = std::make_unique<TZvBasicCollection>();
  c->ImportContainer(*this);
  return c;
}

void TZvBasicCollection::BucketNotify(TZvBucket* bucket, int action) {
  TZvContainer::BucketNotify(bucket, action);
  if (action == baLeft) {
    // A bucket leaves this list without being destroyed, either because it moved to another
    // container or because it is being destroyed on its own.
    const auto it = std::find(FItems.begin(), FItems.end(), bucket);
    if (it != FItems.end()) FItems.erase(it);
  }
}

// ---- TZvSortedCollection --------------------------------------------------

int TZvSortedCollection::Add(TZvBucket* bucket) {
  if (bucket->Owner() == this) return IndexOf(bucket);
  // Outside an update bracket the duplicate test is the case-blind binary search, so "abc" counts
  // as a duplicate of "ABC". Inside a bracket it is the case-sensitive scan.
  if (FDuplicates != dupAccept && ItemByKey(bucket->GetKey())) {
    if (FDuplicates == dupError) throw ZvError(kErrDuplicateKey, 1);
    // Returns 0, not the position of the existing bucket.
    return 0;
  }
  FItems.push_back(bucket);
  bucket->SetOwner(this);
  // Sort raises OnChange. Inside an update bracket, Add appends unsorted and signals nothing.
  if (FUpdateCount == 0) Sort();
  return IndexOf(bucket);
}

void TZvSortedCollection::Insert(int, TZvBucket* bucket) { Add(bucket); }

void TZvSortedCollection::Move(int, int) {}

void TZvSortedCollection::Exchange(int i, int j) {
  TZvBucket* a = GetBucket(i);
  TZvBucket* b = GetBucket(j);
  // The bracket stops key-change notifications from re-sorting between the two SetKey calls;
  // EndUpdate then sorts once.
  BeginUpdate();
  try {
    const std::string ka = a->GetKey();
    const std::string kb = b->GetKey();
    a->SetKey(kb);
    b->SetKey(ka);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  ChangeNotify();
}

TZvBucket* TZvSortedCollection::ItemByKey(std::string_view key) const {
  // While unsorted, binary search cannot work, so a case-sensitive linear scan is used.
  if (FUpdateCount > 0) return TZvBasicCollection::ItemByKey(key);
  int lo = 0;
  int hi = GetCount() - 1;
  TZvBucket* found = nullptr;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    TZvBucket* probe = FItems[static_cast<std::size_t>(mid)];
    const int c = ZvCompareKeysText(probe->GetKey(), key);
    // On a match the search keeps going left to find the lowest one. For example, in [a,B,b,c],
    // searching for "b" probes index 1 ("B") and records it, then probes index 0 ("a") and stops;
    // the result is "B".
    if (c >= 0) {
      if (c == 0) found = probe;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return found;
}

void TZvSortedCollection::ImportContainer(const TZvContainer& source) {
  // The bracket means the import appends without sorting, and the outermost EndUpdate sorts once
  // at the end.
  BeginUpdate();
  try {
    TZvBasicCollection::ImportContainer(source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::unique_ptr<TZvCollection> TZvSortedCollection::Clone() const {
  auto c = std::make_unique<TZvSortedCollection>(FDuplicates);
  c->ImportContainer(*this);
  return c;
}

void TZvSortedCollection::BucketNotify(TZvBucket* bucket, int action) {
  TZvBasicCollection::BucketNotify(bucket, action);
  // A key change re-sorts at once unless an update bracket is open.
  if (action == baKeyChanged && FUpdateCount == 0) Sort();
}

void TZvSortedCollection::BeginUpdate() { ++FUpdateCount; }

void TZvSortedCollection::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Sort();
}

// ---- TZvThreadCollection --------------------------------------------------

TZvThreadCollection::TZvThreadCollection(const TZvCollectionClass& collectionClass)
    : FCollection(collectionClass.Create()) {}

TZvThreadCollection::~TZvThreadCollection() {
  // Locking first makes the destructor wait for any thread still holding the lock before the inner
  // collection is destroyed.
  Lock();
  FCollection.reset();
  Unlock();
}

TZvCollection& TZvThreadCollection::Lock() {
  // Each Lock needs a matching Unlock on the same thread. The returned reference must not be used
  // after that Unlock.
  FGuard.lock();
  return *FCollection;
}

void TZvThreadCollection::Unlock() { FGuard.unlock(); }

void TZvThreadCollection::Clear() {
  // TLocked unlocks in its destructor, so the lock is released even if Clear raises.
  TLocked locked(*this);
  locked->Clear();
}

} // namespace zv
