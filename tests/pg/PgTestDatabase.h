// A database of its own for one test, on the private cluster that the native
// tree's CTest fixture starts (scripts/pg-cluster; its connection string in
// ZV_PG_CONNINFO): created empty, dropped at the end. Tests run as separate
// processes at once, so each needs its own. Without a cluster the test is
// skipped, with the reason.
#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zv::test {

class TPgTestDatabase {
public:
  TPgTestDatabase() {
    const char* base = std::getenv("ZV_PG_CONNINFO");
    if (!base || !*base) {
      FSkip = "no PostgreSQL cluster for the tests (ZV_PG_CONNINFO is not set; run them through ctest)";
      return;
    }
    FBase = base;
    static std::atomic<int> counter{0};
    FName = "zvt_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    const std::string error = Admin("CREATE DATABASE " + FName);
    if (!error.empty()) {
      FSkip = "the PostgreSQL cluster of the tests cannot be used (see the output of pg_cluster_up): " + error;
      FName.clear();
    }
  }
  ~TPgTestDatabase() {
    if (!FName.empty()) Admin("DROP DATABASE " + FName + " WITH (FORCE)");
  }
  TPgTestDatabase(const TPgTestDatabase&) = delete;
  TPgTestDatabase& operator=(const TPgTestDatabase&) = delete;

  // Empty when the database is there; otherwise why it is not.
  const std::string& SkipReason() const { return FSkip; }
  // The connection string of the test's database (keyword form).
  std::string ConnInfo() const { return With("dbname", FName); }
  // The cluster's connection string with one keyword set.
  std::string With(const char* keyword, const std::string& value) const {
    PQconninfoOption* opts = PQconninfoParse(FBase.c_str(), nullptr);
    std::string out;
    for (auto* o = opts; o && o->keyword; ++o) {
      const bool mine = std::string(o->keyword) == keyword;
      if (!mine && !o->val) continue;
      out += std::string(o->keyword) + "='" + Quoted(mine ? value : o->val) + "' ";
    }
    PQconninfoFree(opts);
    return out;
  }
  // Runs one command on the test's database; the error text, or empty.
  std::string Run(const std::string& sql) const { return Exec(ConnInfo(), sql); }

private:
  static std::string Quoted(const std::string& v) {
    std::string q;
    for (const char c : v) {
      if (c == '\'' || c == '\\') q += '\\';
      q += c;
    }
    return q;
  }
  std::string Admin(const std::string& sql) const { return Exec(FBase, sql); }
  static std::string Exec(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    std::string error;
    if (PQstatus(c) != CONNECTION_OK) {
      error = PQerrorMessage(c);
    } else {
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(c);
    return error;
  }

  std::string FBase, FName, FSkip;
};

} // namespace zv::test
