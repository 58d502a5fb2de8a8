// The SQLite store of the storage library; see StgStore.h.
//
// File layout (SQLite, application_id 0x5A565354 "ZVST", user_version 1):
//   keys(id, root, fold, path)   one row per key except the bare root;
//                                fold is the upper-case fold of path
//   vals(key, fold, name, kind, value)  one row per stored value
#include "StgStore.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace zvstg {

namespace {

// The application id written into every store file; Initialize accepts a file carrying it, and the
// CREATE script writes the same number in decimal, which the static_assert there keeps equal to
// this constant.
constexpr int KApplicationId = 0x5A565354;
// Files whose user_version is above this are refused as written by a newer library; equal or lower
// ones are opened.
constexpr int KSchemaVersion = 1;
// Both the SQLite busy time-out and the cap on Open's retry loop, so a busy start is retried for
// about as long as an ordinary wait.
constexpr int KBusyMillis = 30000;
// The pause between attempts in Open's retry loop: at 20 ms against a 30000 ms cap, a start is
// tried about 1500 times before the busy error is passed on.
constexpr int KRetryMillis = 20;

// ---- case fold -------------------------------------------------------------

char32_t UpperOf(char32_t c) {
  // Maps a lower-case code point to its upper-case one and returns anything else unchanged; for
  // example 'a' (0x61) gives 0x41, and 0xE9 gives 0xC9.
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  // Latin-1 lower-case letters sit 0x20 above their capitals; 0xF7 is not a letter and is skipped.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of 0xFF lies outside Latin-1, at 0x178.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: upper even, lower odd, except the two runs
    // where the upper letter is odd; U+0130..U+0131 and U+0138 stand alone.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    // These code points have no partner in the pair scheme and are returned as they are.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // In the remaining pairs the lower-case letter is the odd one, so 0x101 gives 0x100 while
    // 0x100 stays.
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Greek lower-case letters sit 0x20 above their capitals; 0x3C2 has no capital of its own here
  // and is left alone.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // This Cyrillic block sits 0x50 above its capitals, so 0x450 gives 0x400.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Appends c as UTF-8 in one to three bytes. For example 0x178 gives 0xC5 0xB8. Code points from
// U+10000 upward are not handled; StgFold never passes one.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The store files this process has found sound (as SQLite names them): each
// is checked at Open until a check passes, then no more.
class TCheckedFiles {
public:
  // The name comes from sqlite3_db_filename where possible, so two spellings of one file count as
  // one.
  bool Has(const std::string& file) {
    const std::lock_guard<std::mutex> lock(FGuard);
    return FFiles.count(file) != 0;
  }
  void Add(const std::string& file) {
    const std::lock_guard<std::mutex> lock(FGuard);
    FFiles.insert(file);
  }

private:
  // Guards the set, which every TStgStore in the process shares through CheckedFiles().
  std::mutex FGuard;
  std::set<std::string> FFiles;
};

// A function-local static, built on first use; its start-up is safe across threads by the language
// rules.
TCheckedFiles& CheckedFiles() {
  static TCheckedFiles files;
  return files;
}

} // namespace

// ---- key path helpers ----------------------------------------------------

void StgBelowRange(const std::string& p, std::string& lo, std::string& hi) {
  // The range covers every path that begins with p plus a backslash. For "\A", lo is "\A\" and hi
  // is "\A]", since ']' is the byte after '\'. "\AB" sorts below lo and "\A_" above hi, so neither
  // falls in the range. For the root, lo is "\" itself, so the root's own row lies inside the
  // range.
  lo = (p == "\\") ? p : p + "\\";
  hi = lo;
  hi.back() = '\\' + 1;
}

std::string StgParentOf(const std::string& path) {
  const auto pos = path.rfind('\\');
  // Cuts at the last backslash: "\A\B" gives "\A". A cut at position 0 means the parent is the
  // root, so "\A" gives "\". The path must contain a backslash.
  return pos == 0 ? std::string("\\") : path.substr(0, pos);
}

// Each folded letter keeps its byte length, since ASCII maps to ASCII and two-byte letters map to
// two-byte capitals. KeyNames relies on this when it cuts an unfolded path at a folded length.
std::string StgFold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(UpperOf(b));
      ++i;
      continue;
    }
    // Two- and three-byte forms cover every letter folded here; anything
    // else (longer forms, stray bytes) is copied as it stands.
    if ((b & 0xE0) == 0xC0 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Decodes the two-byte form; for example "é" (C3 A9) gives 0xE9, which folds to 0xC9 and is
      // written back as C3 89.
      const char32_t c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      // An overlong form below 0x80 is not decoded; it falls through and its bytes are copied
      // unchanged.
      if (c >= 0x80) {
        PutUtf8(out, UpperOf(c));
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(b);
    ++i;
  }
  return out;
}

// Examples: ("\A", "B") gives "\A\B"; ("", "") gives "\"; ("\A", "\C\") gives "\C"; and ("\", "B")
// gives "\B", because no second separator is added after the root.
std::string StgJoinPath(std::string_view current, std::string_view key) {
  std::string path;
  if (!key.empty() && key[0] == '\\') {
    path = key;
  } else {
    path = current.empty() ? std::string("\\") : std::string(current);
    if (!key.empty()) {
      if (path.back() != '\\') path += '\\';
      path += key;
    }
  }
  // Exactly one trailing backslash is dropped, and never from "\" alone; "\A\\" becomes "\A\".
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

// Examples: "a;b;" gives {"a","b"}; "a;;b" keeps the empty middle name; "" gives no names at all.
std::vector<std::string> StgSplitNames(std::string_view names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < names.size()) {
    const auto end = names.find(';', start);
    if (end == std::string_view::npos) {
      out.emplace_back(names.substr(start));
      break;
    }
    out.emplace_back(names.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// ---- statements -------------------------------------------------------------

class TStgStore::TStatement {
public:
  // A failed prepare throws from Fail, so a TStatement that exists always holds a prepared
  // statement.
  TStatement(TStgStore& store, const char* sql) : FStore(store) {
    const int rc = sqlite3_prepare_v2(store.FDb, sql, -1, &FStmt, nullptr);
    if (rc != SQLITE_OK) store.Fail(rc, "prepare");
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(FStmt, i, v);
    return *this;
  }
  TStatement& Bind(int i, double v) {
    sqlite3_bind_double(FStmt, i, v);
    return *this;
  }
  TStatement& Bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die before the statement runs.
    sqlite3_bind_text(FStmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  TStatement& BindBlob(int i, std::string_view v) {
    sqlite3_bind_blob(FStmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  TStatement& BindNull(int i) {
    sqlite3_bind_null(FStmt, i);
    return *this;
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Fail never returns, so control cannot fall off the end here.
    FStore.Fail(rc, "step");
  }
  void Run() {
    while (Step()) {
    }
  }
  // Clears the bindings as well as resetting, so a name loop cannot carry over a value bound for
  // an earlier name.
  void Reset() {
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(FStmt, col); }
  double Float(int col) const { return sqlite3_column_double(FStmt, col); }
  int Type(int col) const { return sqlite3_column_type(FStmt, col); }
  std::string Text(int col) const {
    // Reading through the blob accessor keeps embedded zero bytes; a NULL column gives an empty
    // string.
    const void* p = sqlite3_column_blob(FStmt, col);
    const int n = sqlite3_column_bytes(FStmt, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }

private:
  TStgStore& FStore;
  sqlite3_stmt* FStmt = nullptr;
};

namespace {

// Rolls back unless committed: every write is all or none.
class TTransaction {
public:
  TTransaction(sqlite3* db, bool write) : FDb(db) {
    // A write takes SQLite's write lock at BEGIN, so a wait for another writer happens here,
    // before anything is read.
    const int rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    FOpen = rc == SQLITE_OK;
    FRc = rc;
  }
  ~TTransaction() {
    if (FOpen) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // SQLITE_OK once begun, otherwise the code BEGIN failed with, which the callers pass to Fail.
  int Begun() const { return FOpen ? SQLITE_OK : FRc; }
  int Commit() {
    const int rc = sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
    // When the commit fails, FOpen stays set, so the destructor still rolls back.
    if (rc == SQLITE_OK) FOpen = false;
    return rc;
  }

private:
  sqlite3* FDb;
  bool FOpen = false;
  int FRc = SQLITE_OK;
};

} // namespace

// ---- the store --------------------------------------------------------------

TStgStore::~TStgStore() { Close(); }

void TStgStore::Close() {
  if (FDb) sqlite3_close_v2(FDb);
  FDb = nullptr;
  FFile.clear();
}

void TStgStore::Fail(int rc, const char* what) {
  // Extended result codes are on, so the low byte is masked off to get the primary code; for
  // example SQLITE_BUSY_SNAPSHOT becomes SQLITE_BUSY.
  const int primary = rc & 0xFF;
  // Recorded before throwing, so Open's retry loop can tell a busy start from other failures.
  FBusy = primary == SQLITE_BUSY;
  std::string text = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
    throw EStgError(EStgError::NotStore,
                    "The file " + FFile + " is not a storage file or is damaged (" + text + ")");
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_READONLY)
    throw EStgError(EStgError::CantOpen, "The storage file " + FFile + " cannot be opened (" + text + ")");
  throw EStgError(EStgError::IO, std::string("Storage ") + what + " failed on " + FFile + " (" + text + ")");
}

void TStgStore::Exec(const char* sql) {
  const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "command");
}

void TStgStore::Open(const std::string& path) {
  Close();
  FFile = path;
  // sqlite3_open_v2 can fail while still handing back a connection, so the catch below closes FDb
  // on every failure path.
  const int rc = sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  try {
    if (rc != SQLITE_OK) Fail(rc, "open");
    sqlite3_extended_result_codes(FDb, 1);
    // Ordinary contention waits instead of failing with "database is locked".
    sqlite3_busy_timeout(FDb, KBusyMillis);
    // While processes create a new file and switch it to WAL together, SQLite
    // answers some steps "busy" at once, without waiting (a connection that
    // reads may not wait for one that wants the file alone): such a start is
    // tried again, for as long as an ordinary wait would take.
    for (int waited = 0;; waited += KRetryMillis) {
      try {
        FBusy = false;
        Initialize();
        break;
      } catch (const EStgError&) {
        // Only a busy failure within the time budget is retried; any other error is rethrown at
        // once.
        if (!FBusy || waited >= KBusyMillis) throw;
      }
      sqlite3_sleep(KRetryMillis);
    }
  } catch (...) {
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw;
  }
}

// Checks that the file is ours before anything is written to it; a new
// (empty) file gets the tables.
void TStgStore::Initialize() {
  const char* dbName = sqlite3_db_filename(FDb, "main");
  // The name SQLite resolved is used as the key in CheckedFiles; the path as given is the fallback
  // when SQLite reports none.
  const std::string name = dbName && *dbName ? dbName : FFile;
  auto check = [&]() -> bool { // true: ours; false: empty and new
    TStatement id(*this, "PRAGMA application_id");
    id.Step();
    const auto appId = id.Int(0);
    TStatement tables(*this, "SELECT count(*) FROM sqlite_schema");
    tables.Step();
    const auto count = tables.Int(0);
    if (appId == KApplicationId) {
      TStatement version(*this, "PRAGMA user_version");
      version.Step();
      if (version.Int(0) > KSchemaVersion)
        throw EStgError(EStgError::NotStore, "The storage file " + FFile +
                                                 " was written by a newer storage library");
      if (!CheckedFiles().Has(name)) {
        // Runs only the first time a process opens a file, so a later Open does not read the whole
        // file again.
        QuickCheck();
        CheckedFiles().Add(name);
      }
      return true;
    }
    // A file counts as new only when it has no application id and no tables; any other database is
    // refused untouched.
    if (appId == 0 && count == 0) return false;
    throw EStgError(EStgError::NotStore,
                    "The file " + FFile + " is not a storage file (a database of another application)");
  };
  if (!check()) {
    // The check is repeated under the write lock, because another process may have created the
    // tables between the first check and BEGIN IMMEDIATE.
    TTransaction t(FDb, /*write=*/true);
    if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "create");
    if (!check()) { // another process may have been first
      Exec("CREATE TABLE keys(id INTEGER PRIMARY KEY, root INTEGER NOT NULL, fold TEXT NOT NULL,"
           " path TEXT NOT NULL, UNIQUE(root, fold));"
           "CREATE TABLE vals(key INTEGER NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
           " kind INTEGER NOT NULL, value, PRIMARY KEY(key, fold)) WITHOUT ROWID;"
           "PRAGMA application_id = 1515606868; PRAGMA user_version = 1;");
      static_assert(KApplicationId == 1515606868);
    }
    const int rc = t.Commit();
    if (rc != SQLITE_OK) Fail(rc, "create");
    CheckedFiles().Add(name); // made (or checked) just now
  }
  {
    // WAL is switched on only after the file is known to be ours, so a foreign file is never
    // converted.
    TStatement wal(*this, "PRAGMA journal_mode=WAL");
    wal.Run();
  }
  // Committed writes survive a power loss as well as a killed process.
  Exec("PRAGMA synchronous=FULL");
}

// The argument 1 stops the check at its first fault.
void TStgStore::QuickCheck() { RunCheck("PRAGMA quick_check(1)"); }

void TStgStore::Check() {
  if (!FDb) throw EStgError(EStgError::NotOpen, "The storage has not been opened");
  RunCheck("PRAGMA integrity_check(1)");
}

void TStgStore::RunCheck(const char* pragma) {
  TStatement check(*this, pragma);
  // A sound file yields the single row "ok"; any other first row is the fault reported in the
  // error.
  if (!check.Step() || check.Text(0) != "ok")
    throw EStgError(EStgError::NotStore,
                    "The file " + FFile + " is not a storage file or is damaged (" + check.Text(0) + ")");
}

// The bare root has no row until something is created under it, so it is reported as 0; a missing
// key gives -1, and a key with a row gives its id, which is positive.
std::int64_t TStgStore::FindKey(std::uint8_t root, const std::string& fold) {
  TStatement s(*this, "SELECT id FROM keys WHERE root=? AND fold=?");
  s.Bind(1, static_cast<std::int64_t>(root)).Bind(2, fold);
  if (s.Step()) return s.Int(0);
  // The comparison uses the fold, so the root counts as existing even in an empty store.
  return fold == "\\" ? 0 : -1;
}

// Inside a write transaction: the key's id, created with its ancestors.
std::int64_t TStgStore::CreateKey(std::uint8_t root, const std::string& path) {
  const std::string fold = StgFold(path);
  std::int64_t id = FindKey(root, fold);
  if (id > 0) return id;
  // Ancestors are made first, by recursion up to "\". On an empty store, "\A\B" inserts rows for
  // "\", "\A" and "\A\B" in that order, and each new row keeps the case of this path.
  if (path != "\\") CreateKey(root, StgParentOf(path));
  TStatement ins(*this, "INSERT INTO keys(root, fold, path) VALUES(?,?,?)");
  ins.Bind(1, static_cast<std::int64_t>(root)).Bind(2, fold).Bind(3, path);
  ins.Run();
  return sqlite3_last_insert_rowid(FDb);
}

namespace {
void RequireOpen(sqlite3* db) {
  if (!db) throw EStgError(EStgError::NotOpen, "The storage has not been opened");
}
} // namespace

bool TStgStore::KeyExists(std::uint8_t root, std::string_view path) {
  RequireOpen(FDb);
  return FindKey(root, StgFold(StgJoinPath("\\", path))) >= 0;
}

bool TStgStore::OpenKey(std::uint8_t root, std::string_view path, bool create) {
  RequireOpen(FDb);
  const std::string p = StgJoinPath("\\", path);
  // The lookup runs outside any transaction; CreateKey looks again under the write lock, so a key
  // made meanwhile by another process is reused, not inserted twice.
  if (FindKey(root, StgFold(p)) >= 0) return true;
  if (!create) return false;
  TTransaction t(FDb, true);
  if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "write");
  CreateKey(root, p);
  const int rc = t.Commit();
  if (rc != SQLITE_OK) Fail(rc, "write");
  return true;
}

bool TStgStore::ReadValues(std::uint8_t root, std::string_view path, bool create,
                           const std::vector<std::string>& names, std::vector<TStgSlot>& values) {
  RequireOpen(FDb);
  const std::string p = StgJoinPath("\\", path);
  TTransaction t(FDb, false); // one snapshot for all names
  if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "read");
  const std::int64_t id = FindKey(root, StgFold(p));
  if (id < 0) {
    if (!create) return false;
    // The read transaction must end here, because OpenKey starts its own write transaction on the
    // same connection.
    t.Commit();
    OpenKey(root, p, true);
    // A key created just now has no values, so every slot is empty.
    values.assign(names.size(), std::nullopt);
    return true;
  }
  std::vector<TStgSlot> out(names.size());
  TStatement s(*this, "SELECT kind, value FROM vals WHERE key=? AND fold=?");
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Names are matched by their fold, so "Size" finds a value written as "SIZE".
    s.Bind(1, id).Bind(2, StgFold(names[i]));
    if (s.Step()) {
      TStgValue v;
      v.Kind = static_cast<TStgKind>(s.Int(0));
      switch (v.Kind) {
      case TStgKind::Currency:
      case TStgKind::Boolean:
      case TStgKind::Integer: v.Int = s.Int(1); break;
      case TStgKind::DateTime:
      case TStgKind::Float: v.Float = s.Float(1); break;
      case TStgKind::Binary:
      case TStgKind::String: v.Text = s.Text(1); break;
      case TStgKind::Unknown: break;
      default:
        // Kind numbers outside the enum can only come from a damaged or foreign file.
        throw EStgError(EStgError::NotStore, "The file " + FFile + " is damaged (a value of unknown kind)");
      }
      out[i] = std::move(v);
    }
    s.Reset();
  }
  t.Commit();
  values = std::move(out);
  return true;
}

bool TStgStore::WriteValues(std::uint8_t root, std::string_view path, bool create,
                            const std::vector<std::string>& names, const std::vector<TStgSlot>& values) {
  RequireOpen(FDb);
  // Values are checked before the transaction begins, so a refused value leaves the store
  // untouched.
  if (values.size() < names.size())
    throw EStgError(EStgError::Invalid, "Fewer values than names");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TStgSlot& v = values[i];
    if (v && (v->Kind == TStgKind::Float || v->Kind == TStgKind::DateTime) && !std::isfinite(v->Float))
      throw EStgError(EStgError::Invalid, "The value " + names[i] +
                                              " is not a finite number (NaN or infinite) and cannot be stored");
  }
  const std::string p = StgJoinPath("\\", path);
  TTransaction t(FDb, true);
  if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "write");
  std::int64_t id = FindKey(root, StgFold(p));
  if (id <= 0) {
    // An id of 0 is the bare root without a row; the root always exists, so it is created even
    // when create is false.
    if (id < 0 && !create) return false;
    id = CreateKey(root, p);
  }
  TStatement put(*this, "INSERT INTO vals(key, fold, name, kind, value) VALUES(?1,?2,?3,?4,?5)"
                        " ON CONFLICT(key, fold) DO UPDATE SET kind=?4, value=?5");
  TStatement del(*this, "DELETE FROM vals WHERE key=? AND fold=?");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string fold = StgFold(names[i]);
    // An empty slot deletes the value; deleting a name that is not stored changes nothing.
    if (!values[i]) {
      del.Bind(1, id).Bind(2, fold).Run();
      del.Reset();
      continue;
    }
    const TStgValue& v = *values[i];
    put.Bind(1, id).Bind(2, fold).Bind(3, names[i]).Bind(4, static_cast<std::int64_t>(v.Kind));
    switch (v.Kind) {
    case TStgKind::Currency:
    case TStgKind::Boolean:
    case TStgKind::Integer: put.Bind(5, v.Int); break;
    case TStgKind::DateTime:
    case TStgKind::Float: put.Bind(5, v.Float); break;
    case TStgKind::Binary: put.BindBlob(5, v.Text); break;
    case TStgKind::String: put.Bind(5, std::string_view(v.Text)); break;
    default: put.BindNull(5); break;
    }
    put.Run();
    put.Reset();
  }
  const int rc = t.Commit();
  if (rc != SQLITE_OK) Fail(rc, "write");
  return true;
}

bool TStgStore::DeleteValue(std::uint8_t root, std::string_view path, std::string_view name) {
  RequireOpen(FDb);
  TTransaction t(FDb, true);
  if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "write");
  const std::int64_t id = FindKey(root, StgFold(StgJoinPath("\\", path)));
  // A root without a row holds no values, so 0 is treated like a missing key.
  if (id <= 0) return false;
  TStatement del(*this, "DELETE FROM vals WHERE key=? AND fold=?");
  del.Bind(1, id).Bind(2, StgFold(name)).Run();
  // Counts the rows removed by the DELETE just run, which tells an existing name from a missing
  // one.
  const bool deleted = sqlite3_changes(FDb) > 0;
  const int rc = t.Commit();
  if (rc != SQLITE_OK) Fail(rc, "write");
  return deleted;
}

bool TStgStore::DeleteKey(std::uint8_t root, std::string_view path) {
  RequireOpen(FDb);
  const std::string fold = StgFold(StgJoinPath("\\", path));
  if (fold == "\\") throw EStgError(EStgError::Invalid, "The root key cannot be deleted");
  TTransaction t(FDb, true);
  if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "write");
  if (FindKey(root, fold) < 0) return false;
  std::string lo, hi;
  StgBelowRange(fold, lo, hi);
  const char* where = " WHERE root=?1 AND (fold=?2 OR (fold>=?3 AND fold<?4))";
  // Values go first, because their keys are found through the keys table, which the next statement
  // empties.
  TStatement vals(*this, (std::string("DELETE FROM vals WHERE key IN (SELECT id FROM keys") + where + ")").c_str());
  vals.Bind(1, static_cast<std::int64_t>(root)).Bind(2, fold).Bind(3, lo).Bind(4, hi).Run();
  TStatement keys(*this, (std::string("DELETE FROM keys") + where).c_str());
  keys.Bind(1, static_cast<std::int64_t>(root)).Bind(2, fold).Bind(3, lo).Bind(4, hi).Run();
  const int rc = t.Commit();
  if (rc != SQLITE_OK) Fail(rc, "write");
  return true;
}

std::optional<std::vector<std::string>> TStgStore::KeyNames(std::uint8_t root, std::string_view path) {
  RequireOpen(FDb);
  const std::string fold = StgFold(StgJoinPath("\\", path));
  TTransaction t(FDb, false);
  if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "read");
  if (FindKey(root, fold) < 0) return std::nullopt;
  std::string lo, hi;
  StgBelowRange(fold, lo, hi);
  // The range includes every depth below the key, plus the root's own row when path is "\"; the
  // loop below keeps only direct children.
  TStatement s(*this, "SELECT path FROM keys WHERE root=? AND fold>=? AND fold<? ORDER BY fold");
  s.Bind(1, static_cast<std::int64_t>(root)).Bind(2, lo).Bind(3, hi);
  std::vector<std::string> out;
  while (s.Step()) {
    const std::string p = s.Text(0);
    if (StgFold(p) == fold) continue; // the root's own row
    // Cuts the unfolded path at the folded prefix length, which is valid because folding keeps
    // byte lengths; "\A\B\C" under "\A" leaves "B\C" and is dropped as a grandchild.
    const std::string rest = p.substr(lo.size());
    if (rest.find('\\') == std::string::npos) out.push_back(rest);
  }
  return out;
}

std::optional<std::vector<std::string>> TStgStore::ValueNames(std::uint8_t root, std::string_view path) {
  RequireOpen(FDb);
  TTransaction t(FDb, false);
  if (t.Begun() != SQLITE_OK) Fail(t.Begun(), "read");
  const std::int64_t id = FindKey(root, StgFold(StgJoinPath("\\", path)));
  if (id < 0) return std::nullopt;
  // Sorted by fold, so the order ignores case, while the names come back as first written.
  TStatement s(*this, "SELECT name FROM vals WHERE key=? ORDER BY fold");
  s.Bind(1, id);
  std::vector<std::string> out;
  while (s.Step()) out.push_back(s.Text(0));
  return out;
}

} // namespace zvstg
