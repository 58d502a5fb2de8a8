// The lock table on PostgreSQL advisory locks; see PgLocks.h.
#include "PgLocks.h"

namespace zvstg {

using pg::TParams;
using pg::TResult;

TPgLocks::TPgLocks(std::string conninfo) : FConnInfo(std::move(conninfo)) {
  pg::TSession probe;
  probe.Connect(FConnInfo);
  probe.EnsureSchema();
}

TPgLocks::~TPgLocks() = default; // each owner's session ends, and its locks with it

std::shared_ptr<TPgLocks::TOwnerSession> TPgLocks::SessionOf(TOwner owner) {
  std::lock_guard<std::mutex> g(FLock);
  auto& s = FOwners[owner];
  if (!s) s = std::make_shared<TOwnerSession>();
  return s;
}

bool TPgLocks::TryLock(std::string_view name, TOwner owner) {
  const auto s = SessionOf(owner);
  std::lock_guard<std::mutex> g(s->Lock);
  if (!s->Session.IsOpen()) s->Session.Connect(FConnInfo);
  const std::string fold = StgFold(name);
  if (s->Held.count(fold)) return false;
  // The name's row (made when new; a row made at the same moment by another
  // server is found by ON CONFLICT), then the try on its id; one statement.
  static_assert(pg::KPgLockClass == 23127);
  TResult r = s->Session.Run(
      "zv_try_lock",
      "WITH f AS (SELECT id FROM zvstg_locks WHERE name=$1),"
      " i AS (INSERT INTO zvstg_locks(name) SELECT $1 WHERE NOT EXISTS (SELECT 1 FROM f)"
      "       ON CONFLICT (name) DO UPDATE SET name=EXCLUDED.name RETURNING id)"
      " SELECT id, pg_try_advisory_lock(23127, id) FROM (SELECT id FROM f UNION ALL SELECT id FROM i) AS n",
      TParams().Bytes(fold));
  if (pg::Rows(r.get()) != 1) throw EStgError(EStgError::IO, "The lock " + fold + " has no row in " + s->Session.Name());
  if (!pg::GetBool(r.get(), 0, 1)) return false;
  s->Held.emplace(fold, static_cast<std::int32_t>(pg::GetInt(r.get(), 0, 0)));
  return true;
}

bool TPgLocks::Unlock(std::string_view name, TOwner owner) {
  std::shared_ptr<TOwnerSession> s;
  {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FOwners.find(owner);
    if (it == FOwners.end()) return false;
    s = it->second;
  }
  std::lock_guard<std::mutex> g(s->Lock);
  const auto it = s->Held.find(StgFold(name));
  if (it == s->Held.end()) return false;
  const std::int32_t id = it->second;
  s->Held.erase(it);
  s->Session.Run("zv_unlock", "SELECT pg_advisory_unlock(23127, $1)", TParams().Int4(id));
  return true;
}

void TPgLocks::ReleaseAll(TOwner owner) {
  std::shared_ptr<TOwnerSession> s;
  {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FOwners.find(owner);
    if (it == FOwners.end()) return;
    s = std::move(it->second);
    FOwners.erase(it);
  }
  std::lock_guard<std::mutex> g(s->Lock);
  s->Held.clear();
  s->Session.Close();
}

} // namespace zvstg
