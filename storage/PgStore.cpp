// The PostgreSQL store; see PgStore.h, and PgSession.h for the schema.
#include "PgStore.h"

#include <libpq-fe.h>

#include <map>

namespace zvstg {

using pg::TParams;
using pg::TResult;

namespace {

// The path as stored in zvstg_keys.fold: joined under the root "\" and folded, so one key has one
// spelling for lookups.
std::string FoldedPath(std::string_view path) { return StgFold(StgJoinPath("\\", path)); }

} // namespace

void TPgStore::Open(const std::string& conninfo) {
  // Opening again ends the current session first. On any failure the session is closed, so IsOpen
  // is false after an Open that raised.
  Close();
  try {
    FSession.Connect(conninfo);
    FSession.EnsureSchema();
  } catch (...) {
    FSession.Close();
    throw;
  }
}

void TPgStore::Close() { FSession.Close(); }

void TPgStore::RequireOpen() const {
  if (!FSession.IsOpen()) throw EStgError(EStgError::NotOpen, "The storage has not been opened");
}

// Every write of a root waits here for the other writers of that root, on any
// server; the lock ends with the transaction.
void TPgStore::BeginWrite(pg::TTransaction&, std::uint8_t root) {
  static_assert(pg::KPgWriteClass == 23126);
  // The root number is the second key of class KPgWriteClass. It is a transaction-level lock, so
  // no call releases it; COMMIT or ROLLBACK does.
  FSession.Run("zv_write_lock", "SELECT pg_advisory_xact_lock(23126, $1)", TParams().Int4(root));
}

// Three answers: the key's id (ids start at 1), 0 for the root "\" while it has no row yet, and -1
// when the key does not exist. The root thus always exists.
std::int64_t TPgStore::FindKey(std::uint8_t root, const std::string& fold) {
  TResult r = FSession.Run("zv_find_key", "SELECT id FROM zvstg_keys WHERE root=$1 AND fold=$2",
                           TParams().Int8(root).Bytes(fold));
  if (pg::Rows(r.get()) > 0) return pg::GetInt(r.get(), 0, 0);
  return fold == "\\" ? 0 : -1;
}

// Inside a write transaction: the key's id, created with its ancestors.
std::int64_t TPgStore::CreateKey(std::uint8_t root, const std::string& path) {
  const std::string fold = StgFold(path);
  const std::int64_t id = FindKey(root, fold);
  if (id > 0) return id;
  // Ancestors first, by recursion: for "\a\b" the root's row, then "\a", then "\a\b" are inserted,
  // so a parent row always exists before its child's.
  if (path != "\\") CreateKey(root, StgParentOf(path));
  // DO UPDATE instead of DO NOTHING so that RETURNING yields the id even when the row is already
  // there.
  TResult r = FSession.Run("zv_create_key",
                           "INSERT INTO zvstg_keys(root, fold, path) VALUES($1, $2, $3)"
                           " ON CONFLICT (root, fold) DO UPDATE SET fold=EXCLUDED.fold RETURNING id",
                           TParams().Int8(root).Bytes(fold).Bytes(path));
  if (pg::Rows(r.get()) != 1) throw EStgError(EStgError::IO, "A key of " + FSession.Name() + " was not created");
  return pg::GetInt(r.get(), 0, 0);
}

bool TPgStore::KeyExists(std::uint8_t root, std::string_view path) {
  RequireOpen();
  return FindKey(root, FoldedPath(path)) >= 0;
}

bool TPgStore::OpenKey(std::uint8_t root, std::string_view path, bool create) {
  RequireOpen();
  const std::string p = StgJoinPath("\\", path);
  if (FindKey(root, StgFold(p)) >= 0) return true;
  if (!create) return false;
  pg::TTransaction t(FSession);
  BeginWrite(t, root);
  CreateKey(root, p);
  t.Commit();
  return true;
}

bool TPgStore::ReadValues(std::uint8_t root, std::string_view path, bool create,
                          const std::vector<std::string>& names, std::vector<TStgSlot>& values) {
  RequireOpen();
  const std::string p = StgJoinPath("\\", path);
  const std::string fold = StgFold(p);
  std::vector<std::string> folds;
  folds.reserve(names.size());
  for (const auto& n : names) folds.push_back(StgFold(n));
  // One statement, one snapshot: the key's row (absent: the key is) with
  // every asked-for value that it holds.
  TResult r = FSession.Run("zv_read_values",
                           "SELECT k.id, v.fold, v.kind, v.ival, v.fval, v.tval FROM zvstg_keys k"
                           " LEFT JOIN zvstg_vals v ON v.key=k.id AND v.fold=ANY($3)"
                           " WHERE k.root=$1 AND k.fold=$2",
                           TParams().Int8(root).Bytes(fold).BytesArray(folds));
  const int rows = pg::Rows(r.get());
  // No row at all means the key is missing, except for the root, which then simply holds no
  // values.
  if (rows == 0 && fold != "\\") {
    if (!create) return false;
    // Created in a transaction of its own. A new key holds no values, so every slot comes back
    // empty.
    OpenKey(root, p, true);
    values.assign(names.size(), std::nullopt);
    return true;
  }
  std::map<std::string, TStgValue> found;
  for (int row = 0; row < rows; ++row) {
    // The LEFT JOIN gives an existing key one row with NULL value columns when it holds none of
    // the asked names.
    if (pg::IsNull(r.get(), row, 1)) continue; // the key without a value asked for
    TStgValue v;
    v.Kind = static_cast<TStgKind>(pg::GetInt(r.get(), row, 2));
    switch (v.Kind) {
    case TStgKind::Currency:
    case TStgKind::Boolean:
    // Currency and Boolean share ival with Integer, DateTime shares fval with Float, and Binary
    // shares tval with String, as WriteValues stores them.
    case TStgKind::Integer: v.Int = pg::GetInt(r.get(), row, 3); break;
    case TStgKind::DateTime:
    case TStgKind::Float: v.Float = pg::GetFloat(r.get(), row, 4); break;
    case TStgKind::Binary:
    case TStgKind::String: v.Text = pg::GetBytes(r.get(), row, 5); break;
    case TStgKind::Unknown: break;
    default: throw EStgError(EStgError::NotStore, "The " + FSession.Name() + " is damaged (a value of unknown kind)");
    }
    found.emplace(pg::GetBytes(r.get(), row, 1), std::move(v));
  }
  std::vector<TStgSlot> out(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Looked up by each asked name's fold, so a name asked twice gets its value in both slots; a
    // name not found stays empty.
    const auto it = found.find(folds[i]);
    if (it != found.end()) out[i] = it->second;
  }
  // values is replaced only after every row was decoded; a raised error leaves it untouched.
  values = std::move(out);
  return true;
}

bool TPgStore::WriteValues(std::uint8_t root, std::string_view path, bool create,
                           const std::vector<std::string>& names, const std::vector<TStgSlot>& values) {
  RequireOpen();
  if (values.size() < names.size()) throw EStgError(EStgError::Invalid, "Fewer values than names");
  const std::string p = StgJoinPath("\\", path);
  pg::TTransaction t(FSession);
  BeginWrite(t, root);
  std::int64_t id = FindKey(root, StgFold(p));
  if (id <= 0) {
    // Returning here leaves the transaction uncommitted; its destructor rolls it back, and the
    // write lock ends with it.
    if (id < 0 && !create) return false;
    // Also for id 0: the root gets its row now, for the values to reference.
    id = CreateKey(root, p);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string fold = StgFold(names[i]);
    if (!values[i]) {
      FSession.Run("zv_delete_value", "DELETE FROM zvstg_vals WHERE key=$1 AND fold=$2",
                   TParams().Int8(id).Bytes(fold));
      continue;
    }
    // Each kind fills its own column; the other two are NULL.
    const TStgValue& v = *values[i];
    TParams params;
    params.Int8(id).Bytes(fold).Bytes(names[i]).Int8(static_cast<std::int64_t>(v.Kind));
    switch (v.Kind) {
    case TStgKind::Currency:
    case TStgKind::Boolean:
    case TStgKind::Integer: params.Int8(v.Int).NullFloat8().NullBytes(); break;
    case TStgKind::DateTime:
    case TStgKind::Float: params.NullInt8().Float8(v.Float).NullBytes(); break;
    case TStgKind::Binary:
    case TStgKind::String: params.NullInt8().NullFloat8().Bytes(v.Text); break;
    // Unknown and any other kind keep only the kind, with all three columns NULL.
    default: params.NullInt8().NullFloat8().NullBytes(); break;
    }
    // On conflict the name column is not updated, so the stored spelling stays the first one
    // written.
    FSession.Run("zv_put_value",
                 "INSERT INTO zvstg_vals(key, fold, name, kind, ival, fval, tval) VALUES($1, $2, $3, $4, $5, $6, $7)"
                 " ON CONFLICT (key, fold) DO UPDATE SET kind=$4, ival=$5, fval=$6, tval=$7",
                 params);
  }
  t.Commit();
  return true;
}

bool TPgStore::DeleteValue(std::uint8_t root, std::string_view path, std::string_view name) {
  RequireOpen();
  pg::TTransaction t(FSession);
  BeginWrite(t, root);
  const std::int64_t id = FindKey(root, FoldedPath(path));
  if (id <= 0) return false;
  TResult r = FSession.Run("zv_delete_value", "DELETE FROM zvstg_vals WHERE key=$1 AND fold=$2",
                           TParams().Int8(id).Bytes(StgFold(name)));
  // PQcmdTuples gives the number of deleted rows as text, "0" when none matched.
  const bool deleted = std::string(PQcmdTuples(r.get())) != "0";
  t.Commit();
  return deleted;
}

bool TPgStore::DeleteKey(std::uint8_t root, std::string_view path) {
  RequireOpen();
  const std::string fold = FoldedPath(path);
  if (fold == "\\") throw EStgError(EStgError::Invalid, "The root key cannot be deleted");
  pg::TTransaction t(FSession);
  BeginWrite(t, root);
  if (FindKey(root, fold) < 0) return false;
  std::string lo, hi;
  // [lo, hi) is the range of folds that the statement treats as below the key, so the key and all
  // its descendants go in one DELETE.
  StgBelowRange(fold, lo, hi);
  // The values go with their keys (ON DELETE CASCADE).
  FSession.Run("zv_delete_key", "DELETE FROM zvstg_keys WHERE root=$1 AND (fold=$2 OR (fold>=$3 AND fold<$4))",
               TParams().Int8(root).Bytes(fold).Bytes(lo).Bytes(hi));
  t.Commit();
  return true;
}

std::optional<std::vector<std::string>> TPgStore::KeyNames(std::uint8_t root, std::string_view path) {
  RequireOpen();
  const std::string fold = FoldedPath(path);
  std::string lo, hi;
  StgBelowRange(fold, lo, hi);
  // The key's own row and everything below it, in one snapshot.
  TResult r = FSession.Run("zv_key_names",
                           "SELECT fold, path FROM zvstg_keys WHERE root=$1 AND (fold=$2 OR (fold>=$3 AND fold<$4))"
                           " ORDER BY fold",
                           TParams().Int8(root).Bytes(fold).Bytes(lo).Bytes(hi));
  // The root exists without a row; any other key exists only when its own row is among the
  // results.
  bool exists = fold == "\\";
  std::vector<std::string> out;
  for (int row = 0; row < pg::Rows(r.get()); ++row) {
    if (pg::GetBytes(r.get(), row, 0) == fold) {
      exists = true;
      continue;
    }
    const std::string p = pg::GetBytes(r.get(), row, 1);
    if (p.size() < lo.size()) continue;
    // Cut after lo.size() bytes of the stored spelling. A rest without a backslash is taken as a
    // direct child and deeper keys are skipped; ORDER BY fold gives folded order.
    const std::string rest = p.substr(lo.size());
    if (rest.find('\\') == std::string::npos) out.push_back(rest);
  }
  if (!exists) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> TPgStore::ValueNames(std::uint8_t root, std::string_view path) {
  RequireOpen();
  const std::string fold = FoldedPath(path);
  TResult r = FSession.Run("zv_value_names",
                           "SELECT v.name FROM zvstg_keys k LEFT JOIN zvstg_vals v ON v.key=k.id"
                           " WHERE k.root=$1 AND k.fold=$2 ORDER BY v.fold",
                           TParams().Int8(root).Bytes(fold));
  const int rows = pg::Rows(r.get());
  // No row means no key. A key without values gives one row whose name is NULL, skipped below.
  if (rows == 0 && fold != "\\") return std::nullopt;
  std::vector<std::string> out;
  for (int row = 0; row < rows; ++row)
    if (!pg::IsNull(r.get(), row, 0)) out.push_back(pg::GetBytes(r.get(), row, 0));
  return out;
}

} // namespace zvstg
