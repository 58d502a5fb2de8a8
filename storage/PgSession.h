// What the PostgreSQL store (PgStore) and its locks (PgLocks) share: one
// libpq session with prepared statements, binary parameters and results, and
// the schema both work on. Native only (libpq); portable otherwise.
//
// Schema (created by the first session that finds it missing, under a
// transaction-level advisory lock so that two servers starting at once do not
// race; zvstg_version holds one row, the schema's number, so that a later
// change can migrate):
//   zvstg_version(version)
//   zvstg_keys(id, root, fold, path)       one row per key, the root's "\" too
//                                          once something was created below it
//   zvstg_vals(key, fold, name, kind, ival, fval, tval)
//   zvstg_locks(id, name)                  one row per lock name ever taken
// Paths, names and texts are bytea, not text: the store keeps whatever bytes
// it is given (as the SQLite store does), whatever the database's encoding,
// and bytea orders by bytes, so "folded order" is the same in both stores.
//
// Advisory lock keys (two 32-bit numbers; other applications on the same
// database keep clear of these classes):
//   (KPgWriteClass, root)    transaction-level: serialises the writes of one
//                            root, as SQLite serialises every write
//   (KPgWriteClass, 256)     transaction-level: the schema's creation
//   (KPgLockClass, lock id)  session-level: a named lock (PgLocks.h)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "StgStore.h"

struct pg_conn;
struct pg_result;

namespace zvstg::pg {

inline constexpr int KSchemaVersion = 1;
inline constexpr int KPgWriteClass = 0x5A56; // "ZV"
inline constexpr int KPgLockClass = 0x5A57;

struct TResultFree {
  void operator()(pg_result* r) const;
};
using TResult = std::unique_ptr<pg_result, TResultFree>;

// Parameters of one statement, all sent in binary form.
class TParams {
public:
  TParams& Int8(std::int64_t v);
  TParams& Int4(std::int32_t v);
  TParams& Float8(double v);
  TParams& Bytes(std::string_view v);
  TParams& BytesArray(const std::vector<std::string>& v); // bytea[]
  // A NULL of the type of Int8, Float8 or Bytes.
  TParams& NullInt8();
  TParams& NullFloat8();
  TParams& NullBytes();

  int Count() const { return static_cast<int>(FData.size()); }
  const unsigned* Types() const { return FTypes.data(); }
  std::vector<const char*> Values() const;
  const int* Lengths() const { return FLengths.data(); }
  const int* Formats() const { return FFormats.data(); }

private:
  TParams& Add(unsigned type, std::string bytes, bool null = false);
  std::vector<unsigned> FTypes;
  std::vector<bool> FNull;
  std::vector<std::string> FData;
  std::vector<int> FLengths, FFormats;
};

// One libpq session. Failures raise EStgError: CantOpen when the session
// cannot be made, IO when a statement fails; the texts name the database,
// never the connection string (which may hold a password). A session that
// the server dropped is made again before the next statement.
// Not thread-safe.
class TSession {
public:
  TSession() = default;
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  void Connect(const std::string& conninfo);
  void Close();
  bool IsOpen() const { return FConn != nullptr; }
  // "PostgreSQL database NAME on HOST:PORT"
  const std::string& Name() const { return FName; }

  // Runs a statement, prepared once per session under key (a string literal
  // that names this very statement). Results come in binary form.
  TResult Run(const char* key, const char* sql, const TParams& params);
  // A statement without parameters (BEGIN, COMMIT, ...), as plain text.
  void Command(const char* sql);
  // Sends ROLLBACK and ignores what comes back: for clean-ups.
  void RollbackQuietly();

  // Creates the schema when missing; NotStore when a newer program wrote it.
  void EnsureSchema();

  [[noreturn]] void Fail(EStgError::TCode code, const std::string& what, const char* detail) const;

private:
  void Revive();

  pg_conn* FConn = nullptr;
  std::string FName;
  std::vector<std::string> FPrepared;
};

// Column readers of a binary result; a value of a length that its type cannot
// have raises EStgError IO (the reply is not what was asked for).
bool IsNull(const pg_result* r, int row, int col);
std::int64_t GetInt(const pg_result* r, int row, int col); // int2, int4 or int8
double GetFloat(const pg_result* r, int row, int col);     // float8
std::string GetBytes(const pg_result* r, int row, int col);
bool GetBool(const pg_result* r, int row, int col);
int Rows(const pg_result* r);

// One transaction: rolled back unless committed.
class TTransaction {
public:
  explicit TTransaction(TSession& s, const char* begin = "BEGIN");
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  void Commit();

private:
  TSession& FSession;
  bool FOpen = false;
};

} // namespace zvstg::pg
