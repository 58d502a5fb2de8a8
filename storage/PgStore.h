// The repository's store in a PostgreSQL database, for sites where several
// application servers share one store. The same operations, results and
// failures as TStgStore (StgStore.h: paths, folding, name lists, kinds, the
// creation of ancestors, the order of names), so that the server takes either;
// only Open differs: it takes a libpq connection string ("host=db1
// dbname=zarvik user=zv", "service=zarvik") instead of a file name. A password
// belongs in libpq's password file (~/.pgpass, PGPASSFILE), its service file
// or PGPASSWORD, never in the connection string on a command line.
//
// The schema (PgSession.h) is created when missing. Every write is one
// transaction that holds the transaction-level advisory lock of its root, so
// the writes of one root are serialised across every server, as the writes of
// one SQLite file are; a read is one statement, so it sees one snapshot.
// Every value travels as a bound parameter.
//
// Not thread-safe: one TPgStore is used by one thread at a time.
#pragma once

#include "PgSession.h"

namespace zvstg {

class TPgStore {
public:
  TPgStore() = default;
  TPgStore(const TPgStore&) = delete;
  TPgStore& operator=(const TPgStore&) = delete;

  // Connects and creates the schema when missing. Raises EStgError CantOpen
  // (no connection), NotStore (a schema of a newer program) or IO; the object
  // stays closed then.
  void Open(const std::string& conninfo);
  void Close();
  bool IsOpen() const { return FSession.IsOpen(); }
  // Names the database for messages and logs (never the password).
  const std::string& FileName() const { return FSession.Name(); }

  bool KeyExists(std::uint8_t root, std::string_view path);
  bool OpenKey(std::uint8_t root, std::string_view path, bool create);
  bool ReadValues(std::uint8_t root, std::string_view path, bool create,
                  const std::vector<std::string>& names, std::vector<TStgSlot>& values);
  bool WriteValues(std::uint8_t root, std::string_view path, bool create,
                   const std::vector<std::string>& names, const std::vector<TStgSlot>& values);
  bool DeleteValue(std::uint8_t root, std::string_view path, std::string_view name);
  bool DeleteKey(std::uint8_t root, std::string_view path);
  std::optional<std::vector<std::string>> KeyNames(std::uint8_t root, std::string_view path);
  std::optional<std::vector<std::string>> ValueNames(std::uint8_t root, std::string_view path);

private:
  std::int64_t FindKey(std::uint8_t root, const std::string& fold); // -1 when absent
  std::int64_t CreateKey(std::uint8_t root, const std::string& path);
  void BeginWrite(pg::TTransaction& t, std::uint8_t root);
  void RequireOpen() const;

  pg::TSession FSession;
};

} // namespace zvstg
