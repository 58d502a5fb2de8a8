// The in-memory lock table of the application server; see SrvLocks.h.
#include "SrvLocks.h"

#include "StgStore.h"

namespace zvsrv {

bool TMemoryLockTable::TryLock(std::string_view name, std::uint64_t owner) {
  // The name is folded before the mutex is taken, keeping the locked section short. emplace fails
  // whenever the folded name is present, whatever its owner.
  std::string key = zvstg::StgFold(name);
  std::lock_guard<std::mutex> guard(FLock);
  return FHolders.emplace(std::move(key), owner).second;
}

bool TMemoryLockTable::Unlock(std::string_view name, std::uint64_t owner) {
  const std::string key = zvstg::StgFold(name);
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FHolders.find(key);
  // A lock held by another owner is left alone, and false is returned.
  if (it == FHolders.end() || it->second != owner) return false;
  FHolders.erase(it);
  return true;
}

void TMemoryLockTable::ReleaseAll(std::uint64_t owner) {
  std::lock_guard<std::mutex> guard(FLock);
  // This walks the whole table, so its cost grows with the number of locks held by all owners.
  std::erase_if(FHolders, [owner](const auto& item) { return item.second == owner; });
}

std::size_t TMemoryLockTable::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FHolders.size();
}

} // namespace zvsrv
