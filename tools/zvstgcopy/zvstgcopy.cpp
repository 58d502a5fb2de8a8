// zvstgcopy: moves a whole repository between the application server's two
// stores, a SQLite store file and a PostgreSQL database, in either direction,
// and lists a repository (one line per key and value) so that two can be
// compared. Native (Linux), like the server.
//
//   zvstgcopy --store FILE --pg CONNINFO     the file into the database
//   zvstgcopy --pg CONNINFO --store FILE     the database into the file
//   zvstgcopy --list (--store FILE | --pg CONNINFO)
//
// The store named first is the source. The target must be empty (a new file,
// or a database without keys): a copy never mixes two repositories. CONNINFO
// is a libpq connection string; its password comes from ~/.pgpass
// (PGPASSFILE), the service file or PGPASSWORD, never from the command line.
// Exit codes: 0 success, 1 failure, 2 usage error.
#include <cstdio>
#include <string>
#include <variant>

#include "PgStore.h"
#include "StgCopy.h"
#include "StgStore.h"
#include "host/uVers.h"

using namespace zvstg;

namespace {

const char KUsage[] =
    "usage: zvstgcopy --store FILE --pg CONNINFO     copy a store file into a PostgreSQL database\n"
    "       zvstgcopy --pg CONNINFO --store FILE     copy a PostgreSQL database into a store file\n"
    "       zvstgcopy --list (--store FILE | --pg CONNINFO)   every key and value, one a line\n"
    "       zvstgcopy --help | --version\n"
    "The store named first is the source; the target must be empty. The database's\n"
    "password comes from ~/.pgpass (PGPASSFILE), the service file or PGPASSWORD.\n";

struct TPlace {
  bool Pg = false;
  std::string Where;
};

using TAnyStore = std::variant<TStgStore, TPgStore>;

void OpenPlace(TAnyStore& store, const TPlace& p) {
  if (p.Pg)
    store.emplace<TPgStore>().Open(p.Where);
  else
    store.emplace<TStgStore>().Open(p.Where);
}

int Usage(const char* why) {
  std::fprintf(stderr, "zvstgcopy: %s\n%s", why, KUsage);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  bool list = false;
  std::vector<TPlace> places;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(KUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("zvstgcopy %s\n", zv::ZvGetVersionString().c_str());
      return 0;
    }
    if (arg == "--list") {
      list = true;
    } else if ((arg == "--store" || arg == "--pg") && i + 1 < argc) {
      places.push_back({arg == "--pg", argv[++i]});
    } else {
      return Usage(("unknown or incomplete argument: " + arg).c_str());
    }
  }
  if (list ? places.size() != 1 : places.size() != 2) return Usage("name one store to list or two to copy");
  if (!list && places[0].Pg == places[1].Pg) return Usage("a copy goes from a store file to a database or back");
  try {
    TAnyStore from;
    OpenPlace(from, places[0]);
    if (list) {
      std::visit([](auto& s) {
        for (const auto& line : StgListing(s)) std::printf("%s\n", line.c_str());
      }, from);
      return 0;
    }
    TAnyStore to;
    OpenPlace(to, places[1]);
    return std::visit(
        [&](auto& src, auto& dst) -> int {
          if (!StgIsEmpty(dst)) {
            std::fprintf(stderr, "zvstgcopy: %s is not empty; a copy goes into an empty store only\n",
                         dst.FileName().c_str());
            return 1;
          }
          const std::size_t keys = StgCopyAll(src, dst);
          std::printf("%zu keys copied from %s to %s\n", keys, src.FileName().c_str(), dst.FileName().c_str());
          return 0;
        },
        from, to);
  } catch (const EStgError& e) {
    std::fprintf(stderr, "zvstgcopy: %s\n", e.what());
    return 1;
  }
}
