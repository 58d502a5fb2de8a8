// The platform's general list classes: TList (untyped references, not
// owned), TObjectList (objects it owns) and TInterfaceList (interface
// references, thread-safe).
//
// Common rules: positions count from 0; a position outside the list raises
// EListError "List index out of bounds (<index>)" (Insert accepts 0..Count);
// Remove takes out the first equal entry and returns its former position or -1.
//
// TObjectList releases an object when it is deleted, removed, cleared or the
// list is destroyed; Extract hands one back to the caller instead.
// TInterfaceList holds one reference per entry (AddRef on entry, Release on
// removal). Every operation takes the list's lock; LockList/UnlockList bracket
// longer passes over the entries and may be nested by the thread that holds it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "rtl/Interface.h"
#include "rtl/Object.h"

namespace zv {

class TList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  void* Items(int index) const;
  void SetItem(int index, void* item);
  void* operator[](int index) const { return Items(index); }
  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  int Remove(const void* item);
  int IndexOf(const void* item) const;
  void Clear() { FItems.clear(); }

private:
  std::vector<void*> FItems;
};

class TObjectList {
public:
  TObjectList() = default;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TObject* Items(int index) const;
  TObject* operator[](int index) const { return Items(index); }
  int Add(std::unique_ptr<TObject> obj);
  void Insert(int index, std::unique_ptr<TObject> obj);
  void Delete(int index);
  int Remove(const TObject* obj);
  int IndexOf(const TObject* obj) const;
  // Takes obj out without releasing it; empty when it is not in the list.
  std::unique_ptr<TObject> Extract(const TObject* obj);
  void Clear();

private:
  std::vector<std::unique_ptr<TObject>> FItems;
};

class TInterfaceList {
public:
  TInterfaceList() = default;
  ~TInterfaceList();
  TInterfaceList(const TInterfaceList&) = delete;
  TInterfaceList& operator=(const TInterfaceList&) = delete;

  int Count() const;
  TComPtr<IInterface> Items(int index) const;
  int Add(IInterface* item);
  void Insert(int index, IInterface* item);
  void Delete(int index);
  int Remove(const IInterface* item);
  int IndexOf(const IInterface* item) const;
  void Clear();

  void LockList() { FLock.lock(); }
  void UnlockList() { FLock.unlock(); }

private:
  mutable std::recursive_mutex FLock;
  std::vector<TComPtr<IInterface>> FItems;
};

} // namespace zv
