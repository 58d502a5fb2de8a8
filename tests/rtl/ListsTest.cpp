// Tests of TList, TObjectList, TInterfaceList and TComPtr.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Lists.h"

namespace zv {
namespace {

// Counts its own releases, so a test sees which objects a list let go.
class TTracked : public TObject {
public:
  explicit TTracked(int& released) : FReleased(released) {}
  ~TTracked() override { ++FReleased; }

private:
  // Refers to a counter owned by the test, which must outlive every TTracked.
  int& FReleased;
};

class TCounted : public TInterfacedObject {};

TEST(TList, KeepsUntypedReferencesInOrder) {
  int a = 0, b = 0, c = 0;
  TList l;
  EXPECT_EQ(l.Add(&a), 0);
  EXPECT_EQ(l.Add(&c), 1);
  l.Insert(1, &b);
  l.Add(&a);
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l[1], &b);
  EXPECT_EQ(l.IndexOf(&c), 2);
  EXPECT_EQ(l.Remove(&a), 0); // the first one only
  // The list was a, b, c, a; removing the first a leaves b, c, a, so the second a is now at index
  // 2.
  EXPECT_EQ(l.IndexOf(&a), 2);
  EXPECT_EQ(l.Remove(&a), 2);
  EXPECT_EQ(l.Remove(&a), -1);
  l.SetItem(0, nullptr);
  EXPECT_EQ(l.Items(0), nullptr);
  EXPECT_THROW(l.Items(2), EListError);
  // Insert accepts indexes up to Count, here 2, so 3 is out of bounds.
  EXPECT_THROW(l.Insert(3, &a), EListError);
  EXPECT_THROW(l.Delete(-1), EListError);
  try {
    l.SetItem(9, nullptr);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (9)");
  }
}

TEST(TObjectList, ReleasesWhatItOwnsAndHandsBackWhatIsExtracted) {
  int released = 0;
  TObject* extracted = nullptr;
  {
    TObjectList l;
    TObject* first = l.Items(l.Add(std::make_unique<TTracked>(released)));
    TObject* second = l.Items(l.Add(std::make_unique<TTracked>(released)));
    for (int i = 0; i < 4; ++i) l.Add(std::make_unique<TTracked>(released));

    // Delete and Remove destroy the owned object at once.
    l.Delete(0);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(l.IndexOf(first), -1);
    EXPECT_EQ(l.Remove(second), 0);
    EXPECT_EQ(released, 2);

    // Extract hands ownership back without destroying the object; a second Extract of the same
    // object returns null, as it is no longer listed.
    std::unique_ptr<TObject> mine = l.Extract(l[0]);
    ASSERT_TRUE(mine);
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(l.Extract(mine.get()));
    extracted = mine.get();
    mine.reset();
    EXPECT_EQ(released, 3);

    EXPECT_THROW(l.Delete(3), EListError);
    EXPECT_EQ(l.Count(), 3);
    // Clear destroys the three remaining items: 3 + 3 = 6.
    l.Clear();
    EXPECT_EQ(released, 6);
    l.Add(std::make_unique<TTracked>(released));
  }
  EXPECT_EQ(released, 7); // the list's own destruction
  EXPECT_NE(extracted, nullptr);
}

TEST(TInterfaceList, HoldsOneReferencePerEntry) {
  TComPtr<TCounted> obj(new TCounted);
  EXPECT_EQ(obj->RefCount(), 1u);
  {
    TInterfaceList l;
    l.Add(obj.Get());
    l.Insert(0, obj.Get());
    // Each Add or Insert holds its own reference: obj's one plus two entries makes 3.
    EXPECT_EQ(obj->RefCount(), 3u);
    {
      // Items returns a counted reference, which raises the count to 4 until this scope ends.
      TComPtr<IInterface> item = l.Items(1);
      EXPECT_EQ(item.Get(), obj.Get());
      EXPECT_EQ(obj->RefCount(), 4u);
    }
    // Remove drops only the first matching entry and releases its reference.
    EXPECT_EQ(l.Remove(obj.Get()), 0);
    EXPECT_EQ(obj->RefCount(), 2u);
    EXPECT_THROW(l.Items(1), EListError);
    l.Add(nullptr);
    EXPECT_EQ(l.IndexOf(nullptr), 1);
  }
  EXPECT_EQ(obj->RefCount(), 1u);
}

TEST(TInterfaceList, AddsFromTwoThreadsAllArrive) {
  TInterfaceList l;
  TComPtr<TCounted> obj(new TCounted);
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) l.Add(obj.Get());
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(l.Count(), 4000);
  // 4000 entries plus obj's own reference; an Add lost between the threads would lower both
  // counts.
  EXPECT_EQ(obj->RefCount(), 4001u);
  l.LockList();
  l.LockList(); // the holder may nest
  l.Clear();
  l.UnlockList();
  l.UnlockList();
  EXPECT_EQ(obj->RefCount(), 1u);
}

TEST(TComPtr, CopiesAddReferencesAndAttachTakesOneOver) {
  TCounted* raw = new TCounted;
  // The TComPtr constructor above took a fresh object to 1, so here AddRef makes 1 and Attach
  // adopts that reference without adding another.
  raw->AddRef();
  TComPtr<TCounted> a = TComPtr<TCounted>::Attach(raw);
  EXPECT_EQ(raw->RefCount(), 1u);
  TComPtr<TCounted> b = a;
  EXPECT_EQ(raw->RefCount(), 2u);
  TComPtr<TCounted> c = std::move(b);
  EXPECT_FALSE(b);
  EXPECT_EQ(raw->RefCount(), 2u);
  // Assigning a pointer to the same object keeps the count at 2.
  c = a;
  EXPECT_EQ(raw->RefCount(), 2u);
  void* unknown = nullptr;
  EXPECT_EQ(raw->QueryInterface(IID_IUnknown, &unknown), ZvS_OK);
  EXPECT_EQ(raw->RefCount(), 3u);
  // QueryInterface added a reference for the caller, which is released here.
  static_cast<IInterface*>(unknown)->Release();
  TGUID other = IID_IUnknown;
  other.D1 = 1;
  // An unknown interface id fails and sets the out pointer to null.
  EXPECT_EQ(raw->QueryInterface(other, &unknown), ZvE_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(raw->QueryInterface(IID_IUnknown, nullptr), ZvE_POINTER);
}

} // namespace
} // namespace zv
