// The server's lock table: named locks shared by every connection, each held
// by one owner (a lock object of one connection). A separate interface from
// the store's, so that a store with locks of its own (a database whose
// locks end with the holder's session) can bring its own table.
//
// Names compare as the storage library compares them (StgFold: without
// regard to letter case). TryLock never waits.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zvsrv {

class ILockTable {
public:
  virtual ~ILockTable() = default;
  // True when granted; false when any owner, this one included, holds it.
  virtual bool TryLock(std::string_view name, std::uint64_t owner) = 0;
  // Gives the lock back when owner holds it (true); nothing happens otherwise.
  virtual bool Unlock(std::string_view name, std::uint64_t owner) = 0;
  // Gives back every lock of owner.
  virtual void ReleaseAll(std::uint64_t owner) = 0;
};

// The locks in the server's memory: they end with their owner, and all of
// them with the server.
class TMemoryLockTable final : public ILockTable {
public:
  bool TryLock(std::string_view name, std::uint64_t owner) override;
  bool Unlock(std::string_view name, std::uint64_t owner) override;
  void ReleaseAll(std::uint64_t owner) override;
  std::size_t Count() const;

private:
  mutable std::mutex FLock;
  std::unordered_map<std::string, std::uint64_t> FHolders; // folded name -> owner
};

} // namespace zvsrv
