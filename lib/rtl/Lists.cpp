// TList, TObjectList and TInterfaceList of rtl/Lists.h.
#include "rtl/Lists.h"

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace zv {
namespace {

// limit is Count for access and Count + 1 for Insert, so Insert may place an entry at the end.
void CheckIndex(int index, int limit) {
  if (index < 0 || index >= limit) throw EListError(Format(SListIndexError, {index}));
}

} // namespace

// ---- TList

void* TList::Items(int index) const {
  CheckIndex(index, Count());
  return FItems[index];
}

void TList::SetItem(int index, void* item) {
  CheckIndex(index, Count());
  FItems[index] = item;
}

int TList::Add(void* item) {
  FItems.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  CheckIndex(index, Count() + 1);
  FItems.insert(FItems.begin() + index, item);
}

void TList::Delete(int index) {
  CheckIndex(index, Count());
  FItems.erase(FItems.begin() + index);
}

int TList::IndexOf(const void* item) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i] == item) return i;
  return -1;
}

int TList::Remove(const void* item) {
  const int i = IndexOf(item);
  // -1 from IndexOf leaves the list untouched.
  if (i >= 0) Delete(i);
  return i;
}

// ---- TObjectList

TObject* TObjectList::Items(int index) const {
  CheckIndex(index, Count());
  return FItems[index].get();
}

int TObjectList::Add(std::unique_ptr<TObject> obj) {
  FItems.push_back(std::move(obj));
  return Count() - 1;
}

void TObjectList::Insert(int index, std::unique_ptr<TObject> obj) {
  CheckIndex(index, Count() + 1);
  FItems.insert(FItems.begin() + index, std::move(obj));
}

void TObjectList::Delete(int index) {
  CheckIndex(index, Count());
  // Take the object out first: its destructor may look at the list.
  std::unique_ptr<TObject> gone = std::move(FItems[index]);
  FItems.erase(FItems.begin() + index);
}

int TObjectList::IndexOf(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].get() == obj) return i;
  return -1;
}

int TObjectList::Remove(const TObject* obj) {
  const int i = IndexOf(obj);
  if (i >= 0) Delete(i);
  return i;
}

std::unique_ptr<TObject> TObjectList::Extract(const TObject* obj) {
  const int i = IndexOf(obj);
  if (i < 0) return nullptr;
  std::unique_ptr<TObject> r = std::move(FItems[i]);
  FItems.erase(FItems.begin() + i);
  return r;
}

void TObjectList::Clear() {
  // The objects are destroyed when gone leaves scope, after FItems is already empty, so their
  // destructors see an empty list.
  std::vector<std::unique_ptr<TObject>> gone;
  gone.swap(FItems);
}

// ---- TInterfaceList

TInterfaceList::~TInterfaceList() { Clear(); }

int TInterfaceList::Count() const {
  // The lock is recursive, so a thread inside its own LockList/UnlockList bracket can still call
  // every operation.
  std::lock_guard<std::recursive_mutex> g(FLock);
  return static_cast<int>(FItems.size());
}

TComPtr<IInterface> TInterfaceList::Items(int index) const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  CheckIndex(index, static_cast<int>(FItems.size()));
  // A TComPtr copy is returned, so the caller holds its own reference even if the entry is removed
  // later.
  return FItems[index];
}

int TInterfaceList::Add(IInterface* item) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Constructing the TComPtr from the raw pointer AddRefs it; the list's Release happens on
  // removal.
  FItems.emplace_back(item);
  return static_cast<int>(FItems.size()) - 1;
}

void TInterfaceList::Insert(int index, IInterface* item) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  CheckIndex(index, static_cast<int>(FItems.size()) + 1);
  FItems.insert(FItems.begin() + index, TComPtr<IInterface>(item));
}

void TInterfaceList::Delete(int index) {
  // gone is declared before the guard, so it is destroyed after it: Release, and any destruction
  // it triggers, runs once the lock is released.
  TComPtr<IInterface> gone; // released after the lock is left
  std::lock_guard<std::recursive_mutex> g(FLock);
  CheckIndex(index, static_cast<int>(FItems.size()));
  gone = std::move(FItems[index]);
  FItems.erase(FItems.begin() + index);
}

int TInterfaceList::IndexOf(const IInterface* item) const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Get() == item) return static_cast<int>(i);
  return -1;
}

int TInterfaceList::Remove(const IInterface* item) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // IndexOf and Delete lock again on the same thread, which the recursive mutex allows; holding
  // the lock across both stops another thread from shifting positions in between.
  const int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

void TInterfaceList::Clear() {
  // As in Delete, the references are released when gone is destroyed, after the guard has
  // unlocked.
  std::vector<TComPtr<IInterface>> gone;
  std::lock_guard<std::recursive_mutex> g(FLock);
  gone.swap(FItems);
}

} // namespace zv
