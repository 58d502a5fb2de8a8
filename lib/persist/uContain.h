// Buckets and collections: keyed holders of one typed value and the
// containers that own them.
//
// A TZvBucket keeps a copy of one typed value (rtl/TypedValue.h) as the kind
// says: kinds 3, 4, 11, 12, 13, 15 are copied into the bucket; 5, 6, 7, 8, 10,
// 14 and 16 keep the caller's pointer (not owned, no reference count taken).
// Its key is GetAsString. Each getter accepts the kinds of its row and raises
// ZvError 10001 (level 2) for every other kind, leaving the bucket unchanged.
//
// Ownership: a bucket belongs to at most one container, once; the container
// owns it and destroys it in Delete, Remove, Clear and its own destruction.
// Buckets are handed to containers as raw pointers: a successful Add or
// Insert takes ownership (out of a previous container, which sees action 1);
// a sorted collection that refuses a duplicate leaves the bucket with the
// caller (check Owner()). Destroying a bucket takes it out of its container.
//
// Notification actions: 0 joined, 1 left (moved away or destroyed), 3 key
// changed (a sorted collection re-sorts).
//
// Keys compare with the fixed CP1250 rules of rtl/AnsiStrings.h, the same on
// every build: ZvCompareKeysText ignores letter case; ZvCompareKeys orders
// by it first and by the bytes among keys equal without case, so keys equal
// without case stay next to each other and the case-blind binary search of
// TZvSortedCollection stays correct over a list sorted with ZvCompareKeys.
//
// Nothing here is thread-safe except TZvThreadCollection, whose re-entrant
// lock guards its inner collection from Lock to Unlock.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "rtl/ClassRef.h"
#include "rtl/Exceptions.h"
#include "rtl/Interface.h"
#include "rtl/Object.h"
#include "rtl/TypedValue.h"
#include "rtl/Variant.h"

namespace zv {

class TZvBucket;
class TZvContainer;
class Variant;

// A float that does not fit the integer it is rounded to.
ZV_DECLARE_EXCEPTION(EInvalidOp, Exception) // "Invalid floating point operation"
inline constexpr std::string_view SInvalidOp = "Invalid floating point operation";
class TZvCollection;

using TZvBucketClass = TZvClassRef<TZvBucket, const TTypedValue&>;
using TZvCollectionClass = TZvClassRef<TZvCollection>;

enum TZvBucketAction : int { baJoined = 0, baLeft = 1, baKeyChanged = 3 };

// Case-sensitive and case-blind key order, <0, 0, >0.
int ZvCompareKeys(std::string_view a, std::string_view b);
int ZvCompareKeysText(std::string_view a, std::string_view b);
int BucketKeyCompare(const TZvBucket& a, const TZvBucket& b);

class TZvBucket : public TObject {
public:
  using TNotifyEvent = std::function<void(int, int)>;

  explicit TZvBucket(const TTypedValue& value);
  // Tells the owner (action 1), then releases the copied value.
  ~TZvBucket() override;
  TZvBucket(const TZvBucket&) = delete;
  TZvBucket& operator=(const TZvBucket&) = delete;

  // The class of this bucket; a subclass that Clone should reproduce
  // overrides it with TZvBucketClass::Of<TSubclass>().
  virtual const TZvBucketClass& ClassType() const;
  // A new bucket of ClassType() made from this bucket's value (subclass
  // fields are not copied); the caller owns it.
  virtual std::unique_ptr<TZvBucket> Clone() const;

  TTypedKind Kind() const { return FKind; }
  TZvContainer* Owner() const { return FOwner; }
  // Moves the bucket: the old owner gets action 1, the new one action 0.
  virtual void SetOwner(TZvContainer* newOwner);
  void NotifyContainer(int action);

  virtual std::int32_t GetAsInteger() const;
  virtual bool GetAsBoolean() const;
  virtual char GetAsChar() const;
  virtual double GetAsExtended() const;
  virtual std::string GetAsString() const;
  virtual void* GetAsPointer() const;
  virtual const char* GetAsPChar() const;
  virtual TObject* GetAsObject() const;
  virtual const std::type_info* GetAsClass() const;
  virtual wchar_t GetAsWideChar() const;
  virtual std::wstring GetAsWideString() const;
  // The currency value times 10000.
  virtual std::int64_t GetAsCurrency() const;
  // out is set to the integer 0 before the kind is examined. Kind 14 raises
  // 10001 as well: the variant type has no interface kind.
  virtual void GetAsVariant(Variant& out) const;
  // A new counted reference; out is cleared first.
  virtual void GetAsInterface(TComPtr<IInterface>& out) const;

  virtual std::string GetKey() const { return GetAsString(); }
  // Does nothing here; subclasses with a settable key override it (and call
  // NotifyContainer(baKeyChanged)).
  virtual void SetKey(std::string_view key);

  std::function<void(int, int)> OnNotify;
  virtual void Notify(int a, int b);

private:
  friend class TZvContainer;
  [[noreturn]] void KindError() const;
  TTypedValue Value() const;

  TTypedKind FKind;
  TZvContainer* FOwner = nullptr;
  std::int64_t FInt = 0;
  std::uint8_t FExtended[10] = {};
  std::string FText;               // kinds 4 and 11
  std::wstring FWide;            // kind 15
  std::unique_ptr<Variant> FVariant; // kind 13
  union {
    void* FPtr;
    const char* FPChar;
    TObject* FObject;
    const std::type_info* FClass;
    const wchar_t* FPWideChar;
    IInterface* FIntf;
    std::int64_t* FPInt64;
  };
};

// A bucket of class cls made from the first value of values (an empty list
// raises EListError); the caller owns it.
std::unique_ptr<TZvBucket> ZvConstDataEx(const TZvBucketClass& cls, TTypedValues values);
std::unique_ptr<TZvBucket> ZvConstDataEx(const TZvBucketClass& cls,
                                         std::initializer_list<TTypedValue> values);

class TZvContainer : public TObject {
public:
  using TBucketNotifyEvent = std::function<void(TZvBucket*, int)>;
  using TChangeEvent = std::function<void(TZvContainer*)>;

  TZvContainer() = default;
  TZvContainer(const TZvContainer&) = delete;
  TZvContainer& operator=(const TZvContainer&) = delete;

  virtual int GetCount() const = 0;
  virtual TZvBucket* GetBucket(int index) const = 0;
  // Calls OnBucketNotify, then for action 0 makes this container the
  // bucket's owner and for action 1 clears it (no further notification).
  virtual void BucketNotify(TZvBucket* bucket, int action);
  virtual void SetOnBucketNotify(TBucketNotifyEvent event) { FOnBucketNotify = std::move(event); }
  virtual void ChangeNotify();
  virtual void Clear() = 0;
  // Adds a copy (Clone) of each of source's buckets, in source's order.
  virtual void ImportContainer(const TZvContainer& source) = 0;
  virtual int IndexOf(const TZvBucket* bucket) const = 0;

  TChangeEvent OnChange;

protected:
  static void SetBucketOwner(TZvBucket* bucket, TZvContainer* owner) { bucket->FOwner = owner; }
  // Clears the owner and destroys the bucket, which then notifies nobody.
  static void FreeBucket(TZvBucket* bucket);

private:
  TBucketNotifyEvent FOnBucketNotify;
};

class TZvCollection : public TZvContainer {
public:
  TZvCollection() = default;
  virtual std::unique_ptr<TZvCollection> Clone() const = 0;
  virtual int Add(TZvBucket* bucket) = 0;
  virtual void Delete(int index) = 0;
  virtual void Exchange(int i, int j) = 0;
  virtual TZvBucket* First() const = 0;
  virtual TZvBucket* Last() const = 0;
  virtual void Insert(int index, TZvBucket* bucket) = 0;
  virtual void Move(int from, int to) = 0;
  virtual TZvBucket* ItemByKey(std::string_view key) const = 0;
  virtual void Pack() = 0;
  virtual int Remove(TZvBucket* bucket) = 0;
  virtual void Sort() = 0;
};

// Buckets in insertion order. Index errors are EListError "List index out of
// bounds (<index>)" and leave the collection unchanged.
class TZvBasicCollection : public TZvCollection {
public:
  TZvBasicCollection() = default;
  // Clear, so that every bucket is destroyed.
  ~TZvBasicCollection() override;

  int GetCount() const override { return static_cast<int>(FItems.size()); }
  TZvBucket* GetBucket(int index) const override;
  TZvBucket* operator[](int index) const { return GetBucket(index); }
  int IndexOf(const TZvBucket* bucket) const override;
  TZvBucket* First() const override;
  TZvBucket* Last() const override;

  // Appends (takes ownership), then SetOwner, then OnChange; returns the
  // position. A bucket already in this collection stays where it is and
  // its position is returned.
  int Add(TZvBucket* bucket) override;
  int Add(std::unique_ptr<TZvBucket> bucket);
  void Insert(int index, TZvBucket* bucket) override;
  void Delete(int index) override;
  int Remove(TZvBucket* bucket) override;
  // Deletes from the last bucket to the first: one OnChange per bucket.
  void Clear() override;
  void Exchange(int i, int j) override;
  void Move(int from, int to) override;
  void Pack() override;
  void Sort() override;
  // The first bucket whose key equals key (case-sensitive), or nullptr.
  TZvBucket* ItemByKey(std::string_view key) const override;
  void ImportContainer(const TZvContainer& source) override;
  std::unique_ptr<TZvCollection> Clone() const override;
  // For action 1 the bucket also leaves Items (it is not destroyed).
  void BucketNotify(TZvBucket* bucket, int action) override;

protected:
  void CheckIndex(int index, int limit) const;
  std::vector<TZvBucket*> FItems; // owned
};

enum TZvDuplicates : std::uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// Buckets sorted by key. Outside an update bracket every Add re-sorts and
// ItemByKey is a case-blind binary search giving the lowest match; inside
// one, adds append unsorted, ItemByKey scans case-sensitively and nothing is
// signalled until the outermost EndUpdate sorts once.
class TZvSortedCollection : public TZvBasicCollection {
public:
  TZvSortedCollection() = default;
  explicit TZvSortedCollection(std::uint8_t duplicates) : FDuplicates(duplicates) {}
  static std::unique_ptr<TZvSortedCollection> CreateParams(std::uint8_t duplicates) {
    return std::make_unique<TZvSortedCollection>(duplicates);
  }

  std::uint8_t Duplicates() const { return FDuplicates; }
  void SetDuplicates(std::uint8_t d) { FDuplicates = d; }
  std::uint8_t UpdateCount() const { return FUpdateCount; }

  // Duplicates 0: an existing key returns 0 and nothing is added; 2: raises
  // ZvError 10002 (level 1), nothing added; 1: added. Returns the position.
  int Add(TZvBucket* bucket) override;
  using TZvBasicCollection::Add;
  // Add; index is ignored.
  void Insert(int index, TZvBucket* bucket) override;
  // Does nothing: the order is the keys'.
  void Move(int from, int to) override;
  // Swaps the two buckets' keys with SetKey (places stay; re-sorted).
  void Exchange(int i, int j) override;
  TZvBucket* ItemByKey(std::string_view key) const override;
  void ImportContainer(const TZvContainer& source) override;
  std::unique_ptr<TZvCollection> Clone() const override;
  void BucketNotify(TZvBucket* bucket, int action) override;

  void BeginUpdate();
  void EndUpdate();

private:
  std::uint8_t FDuplicates = dupIgnore;
  std::uint8_t FUpdateCount = 0;
};

// One collection behind one re-entrant lock: every use of the inner
// collection lies between Lock and Unlock, which the holding thread may nest.
class TZvThreadCollection : public TObject {
public:
  explicit TZvThreadCollection(const TZvCollectionClass& collectionClass);
  ~TZvThreadCollection() override;
  TZvThreadCollection(const TZvThreadCollection&) = delete;
  TZvThreadCollection& operator=(const TZvThreadCollection&) = delete;

  TZvCollection& Lock();
  void Unlock();
  void Clear();

  // Lock for a scope.
  class TLocked {
  public:
    explicit TLocked(TZvThreadCollection& c) : FOwner(c), FCollection(c.Lock()) {}
    ~TLocked() { FOwner.Unlock(); }
    TLocked(const TLocked&) = delete;
    TLocked& operator=(const TLocked&) = delete;
    TZvCollection& operator*() const { return FCollection; }
    TZvCollection* operator->() const { return &FCollection; }

  private:
    TZvThreadCollection& FOwner;
    TZvCollection& FCollection;
  };

private:
  std::recursive_mutex FGuard;
  std::unique_ptr<TZvCollection> FCollection;
};

} // namespace zv
