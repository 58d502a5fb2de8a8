// The libpq session under the PostgreSQL store and its locks; see PgSession.h.
#include "PgSession.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

namespace zvstg::pg {

namespace {

// Type ids of the parameters we send (pg_type.oid, fixed in every release).
constexpr unsigned KOidBytea = 17, KOidInt8 = 20, KOidInt4 = 23, KOidFloat8 = 701, KOidByteaArray = 1001;

// Network byte order, as the binary forms of int4, int8 and float8 are.
void PutBig(std::string& out, std::uint64_t v, int bytes) {
  // Appends the low bytes of v, most significant first: PutBig(b, 258, 4) adds 00 00 01 02. Higher
  // bits beyond bytes are dropped.
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t GetBig(const char* p, int bytes) {
  std::uint64_t v = 0;
  // The inverse of PutBig: bytes 00 00 01 02 give 258. Callers cast to a signed type of the same
  // width to get the sign back.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// libpq messages end in a newline, so trailing newlines and spaces are cut to fit the text inside
// the parentheses of an error. A null text gives an empty string.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

[[noreturn]] void BadReply(const char* what) {
  throw EStgError(EStgError::IO, std::string("The database's reply is not what was asked for (") + what + ")");
}

} // namespace

void TResultFree::operator()(pg_result* r) const { PQclear(r); }

// ---- parameters ------------------------------------------------------------

TParams& TParams::Add(unsigned type, std::string bytes, bool null) {
  // The five vectors stay parallel, one item per parameter, in the order of $1, $2, ...; Count,
  // Types, Lengths and Formats hand their arrays straight to libpq.
  FTypes.push_back(type);
  FNull.push_back(null);
  FLengths.push_back(static_cast<int>(bytes.size()));
  // Format 1 is binary for every parameter, which is why each builder encodes its value in network
  // byte order.
  FFormats.push_back(1);
  FData.push_back(std::move(bytes));
  return *this;
}

TParams& TParams::Int8(std::int64_t v) {
  std::string b;
  PutBig(b, static_cast<std::uint64_t>(v), 8);
  return Add(KOidInt8, std::move(b));
}

TParams& TParams::Int4(std::int32_t v) {
  std::string b;
  PutBig(b, static_cast<std::uint32_t>(v), 4);
  return Add(KOidInt4, std::move(b));
}

TParams& TParams::Float8(double v) {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  // The IEEE 754 bits of the double, sent big-endian as float8's binary form is.
  std::memcpy(&bits, &v, sizeof bits);
  std::string b;
  PutBig(b, bits, 8);
  return Add(KOidFloat8, std::move(b));
}

TParams& TParams::Bytes(std::string_view v) { return Add(KOidBytea, std::string(v)); }
// A NULL keeps its type id but sends no bytes; Values gives a null pointer for it.
TParams& TParams::NullInt8() { return Add(KOidInt8, "", /*null=*/true); }
TParams& TParams::NullFloat8() { return Add(KOidFloat8, "", /*null=*/true); }
TParams& TParams::NullBytes() { return Add(KOidBytea, "", /*null=*/true); }

// The binary array form: dimensions, a has-nulls flag, the element type,
// then per dimension its length and lower bound, then each element as its
// length and bytes. No elements: no dimensions.
TParams& TParams::BytesArray(const std::vector<std::string>& v) {
  std::string b;
  // Example: {"ab"} gives dimensions 1, flags 0, type 17, length 1, lower bound 1, then 00 00 00
  // 02 'a' 'b'. An empty vector gives only the first three words.
  PutBig(b, v.empty() ? 0 : 1, 4);
  PutBig(b, 0, 4);
  PutBig(b, KOidBytea, 4);
  if (!v.empty()) {
    PutBig(b, v.size(), 4);
    PutBig(b, 1, 4);
    for (const auto& e : v) {
      PutBig(b, e.size(), 4);
      b += e;
    }
  }
  return Add(KOidByteaArray, std::move(b));
}

std::vector<const char*> TParams::Values() const {
  std::vector<const char*> out;
  out.reserve(FData.size());
  // The pointers point into FData, so they hold only while this TParams lives unchanged; Run uses
  // them within the one call.
  for (std::size_t i = 0; i < FData.size(); ++i) out.push_back(FNull[i] ? nullptr : FData[i].data());
  return out;
}

// ---- the session -------------------------------------------------------------

TSession::~TSession() { Close(); }

void TSession::Close() {
  if (FConn) PQfinish(FConn);
  FConn = nullptr;
  FName.clear();
  FPrepared.clear();
}

void TSession::Connect(const std::string& conninfo) {
  // Connecting again first ends the current session, forgetting its prepared statements.
  Close();
  pg_conn* c = PQconnectdb(conninfo.c_str());
  if (!c || PQstatus(c) != CONNECTION_OK) {
    const std::string text = c ? Trimmed(PQerrorMessage(c)) : "out of memory";
    if (c) PQfinish(c);
    throw EStgError(EStgError::CantOpen, "The PostgreSQL database cannot be reached (" + text + ")");
  }
  // Notices ("relation already exists, skipping") are no business of ours.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  FConn = c;
  FName = std::string("PostgreSQL database ") + PQdb(c) + " on " + PQhost(c) + ":" + PQport(c);
}

void TSession::Fail(EStgError::TCode code, const std::string& what, const char* detail) const {
  throw EStgError(code, "Storage " + what + " failed on " + FName + " (" + Trimmed(detail) + ")");
}

void TSession::Revive() {
  if (!FConn) throw EStgError(EStgError::NotOpen, "The storage has not been opened");
  if (PQstatus(FConn) == CONNECTION_OK) return;
  // PQreset reconnects with the same parameters. Prepared statements lived in the old server
  // session, so the list is emptied and Run prepares them again.
  PQreset(FConn);
  FPrepared.clear();
  if (PQstatus(FConn) != CONNECTION_OK) Fail(EStgError::IO, "reconnect", PQerrorMessage(FConn));
}

TResult TSession::Run(const char* key, const char* sql, const TParams& params) {
  Revive();
  // Prepared once per session and key. The key is compared by its text, so a second SQL text under
  // a key already used would run the first statement.
  if (std::find(FPrepared.begin(), FPrepared.end(), key) == FPrepared.end()) {
    TResult p(PQprepare(FConn, key, sql, params.Count(), params.Types()));
    if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK)
      Fail(EStgError::IO, "prepare", p ? PQresultErrorMessage(p.get()) : PQerrorMessage(FConn));
    FPrepared.emplace_back(key);
  }
  const auto values = params.Values();
  TResult r(PQexecPrepared(FConn, key, params.Count(), values.data(), params.Lengths(), params.Formats(),
                           /*resultFormat=*/1));
  const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    Fail(EStgError::IO, "statement", r ? PQresultErrorMessage(r.get()) : PQerrorMessage(FConn));
  return r;
}

void TSession::Command(const char* sql) {
  Revive();
  TResult r(PQexec(FConn, sql));
  const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail(EStgError::IO, "command", r ? PQresultErrorMessage(r.get()) : PQerrorMessage(FConn));
  // COMMIT of a transaction that failed reports ROLLBACK, not an error.
  if (std::strcmp(sql, "COMMIT") == 0 && std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
    Fail(EStgError::IO, "commit", "the transaction was rolled back");
}

void TSession::RollbackQuietly() {
  // Only on a working connection. The result is freed unread, so a failed rollback raises nothing.
  if (FConn && PQstatus(FConn) == CONNECTION_OK) PQclear(PQexec(FConn, "ROLLBACK"));
}

void TSession::EnsureSchema() {
  static_assert(KPgWriteClass == 23126);
  TTransaction t(*this);
  // A second server starting at the same time waits here until the first commits, then finds the
  // schema instead of creating it again.
  Command("SELECT pg_advisory_xact_lock(23126, 256)");
  // to_regclass gives NULL for a missing table, so the test reads false and the schema is created.
  TResult found = Run("zv_schema_found", "SELECT to_regclass('zvstg_version') IS NOT NULL", TParams());
  if (Rows(found.get()) == 1 && GetBool(found.get(), 0, 0)) {
    TResult v = Run("zv_schema_version", "SELECT max(version) FROM zvstg_version", TParams());
    if (Rows(v.get()) != 1 || IsNull(v.get(), 0, 0))
      throw EStgError(EStgError::NotStore, "The " + FName + " holds no storage schema version");
    // Numbers up to KSchemaVersion are accepted; only a larger one is refused.
    if (GetInt(v.get(), 0, 0) > KSchemaVersion)
      throw EStgError(EStgError::NotStore, "The " + FName + " was written by a newer storage program");
  } else {
    // Every table is in one simple-query string inside the transaction, so after the commit either
    // all of the schema exists or none of it.
    Command("CREATE TABLE zvstg_version(version integer NOT NULL);"
            "INSERT INTO zvstg_version VALUES (1);"
            "CREATE TABLE zvstg_keys(id bigserial PRIMARY KEY, root smallint NOT NULL, fold bytea NOT NULL,"
            " path bytea NOT NULL, UNIQUE(root, fold));"
            "CREATE TABLE zvstg_vals(key bigint NOT NULL REFERENCES zvstg_keys(id) ON DELETE CASCADE,"
            " fold bytea NOT NULL, name bytea NOT NULL, kind smallint NOT NULL, ival bigint,"
            " fval double precision, tval bytea, PRIMARY KEY(key, fold));"
            "CREATE TABLE zvstg_locks(id serial PRIMARY KEY, name bytea NOT NULL UNIQUE);");
    static_assert(KSchemaVersion == 1);
  }
  t.Commit();
}

// ---- results -----------------------------------------------------------------

int Rows(const pg_result* r) { return PQntuples(r); }

bool IsNull(const pg_result* r, int row, int col) { return PQgetisnull(r, row, col) != 0; }

std::int64_t GetInt(const pg_result* r, int row, int col) {
  const char* p = PQgetvalue(r, row, col);
  // The length picks the type: bytes FF FE of an int2 give 0xFFFE, which the int16 cast turns into
  // -2.
  switch (PQgetlength(r, row, col)) {
  case 2: return static_cast<std::int16_t>(GetBig(p, 2));
  case 4: return static_cast<std::int32_t>(GetBig(p, 4));
  case 8: return static_cast<std::int64_t>(GetBig(p, 8));
  default: BadReply("an integer");
  }
}

double GetFloat(const pg_result* r, int row, int col) {
  if (PQgetlength(r, row, col) != 8) BadReply("a float");
  const std::uint64_t bits = GetBig(PQgetvalue(r, row, col), 8);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string GetBytes(const pg_result* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}

bool GetBool(const pg_result* r, int row, int col) {
  if (PQgetlength(r, row, col) != 1) BadReply("a Boolean");
  return *PQgetvalue(r, row, col) != 0;
}

// ---- transactions ---------------------------------------------------------------

TTransaction::TTransaction(TSession& s, const char* begin) : FSession(s) {
  FSession.Command(begin);
  // FOpen is set only after BEGIN succeeded, so the destructor rolls back only a transaction that
  // was started.
  FOpen = true;
}

TTransaction::~TTransaction() {
  if (FOpen) FSession.RollbackQuietly();
}

void TTransaction::Commit() {
  // Cleared before COMMIT is sent, so the destructor sends no ROLLBACK after a Commit, whether
  // COMMIT succeeded or raised.
  FOpen = false;
  FSession.Command("COMMIT");
}

} // namespace zvstg::pg
