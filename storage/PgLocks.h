// Named locks that every application server on one PostgreSQL database sees:
// the server's lock table (TryLock / Unlock / ReleaseAll per owner, an owner
// being one lock object of a client connection).
//
// Each owner gets a database session of its own, made on its first TryLock;
// its locks are session-level advisory locks on (KPgLockClass, id), id being
// the row of the lock's folded name in zvstg_locks (made on the name's first
// use and kept), so two names never share a lock. The database drops them
// when the session ends: ReleaseAll, the destruction of this object, the end
// of the server's process in any way (also when killed). A lock held by an
// owner is refused to every other owner, on this server or another, and to
// the holder itself (a second take of a held lock fails, as with the lock
// file of the storage library); it never waits.
//
// Thread-safe: the server's connections call it from their own threads;
// the calls of one owner are serialised, those of different owners are not.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "PgSession.h"

namespace zvstg {

class TPgLocks {
public:
  using TOwner = std::uint64_t;

  // Checks that the database can be reached and holds the schema (created
  // when missing); raises EStgError like TPgStore::Open.
  explicit TPgLocks(std::string conninfo);
  ~TPgLocks();
  TPgLocks(const TPgLocks&) = delete;
  TPgLocks& operator=(const TPgLocks&) = delete;

  // True when the lock was granted to owner; false when anyone holds it.
  // Raises EStgError when the database cannot be asked.
  bool TryLock(std::string_view name, TOwner owner);
  // Releases the lock when owner holds it (true); otherwise does nothing.
  bool Unlock(std::string_view name, TOwner owner);
  // Releases every lock of owner and ends its session.
  void ReleaseAll(TOwner owner);

private:
  struct TOwnerSession {
    std::mutex Lock;
    pg::TSession Session;
    std::map<std::string, std::int32_t> Held; // folded name -> lock id
  };
  std::shared_ptr<TOwnerSession> SessionOf(TOwner owner);

  const std::string FConnInfo;
  std::mutex FLock; // guards FOwners
  std::map<TOwner, std::shared_ptr<TOwnerSession>> FOwners;
};

} // namespace zvstg
