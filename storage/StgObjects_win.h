// The COM objects of the storage library: the storage object
// (IZvComStorage over a TStgStore) and the lock object (IZvComLocks over
// byte-range locks of the store's lock file), and the count of live objects
// that DllCanUnloadNow reports. Windows only.
#pragma once

#include <atomic>

#include "repository/iZarvikBase.h"

namespace zvstg {

// Live objects and server locks of the library; DllCanUnloadNow is S_OK at 0.
extern std::atomic<long> LiveObjects;

// New objects with one reference held by the caller.
zv::IZvComStorage* NewStorage();
zv::IZvComLocks* NewLocks();

} // namespace zvstg
