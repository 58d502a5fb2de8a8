// Speed of the repository as framework code sees it, against the same work
// done directly with the SQLite C API on the same file (the limit), on a
// store of 1,000 and one of 100,000 keys:
//   - GetData of one value through a fresh descriptor (so the storage pool,
//     the storage library and the store are exercised, not the cache);
//   - SetData of one value (lock, time stamp read, the value and a new stamp
//     written in one transaction, unlock) against one direct write
//     transaction of one value;
//   - opening a repository (pooled storage object, Open, SetRootKey), whose
//     cost must not grow with the store.
// Every write stores a value the key does not hold yet, so SQLite cannot
// skip the page. Each figure is the median of several rounds; times per
// operation and the ratios are printed, not asserted.
//
// A Windows program (the storage library is one), run under Wine:
//   scripts/wine-run $PWD/build/win64 /usr/lib/wine/wine64 build/win64/bin/descriptor_speed_win.exe [ROUNDS]
// Its stores lie in the temporary folder; the object manager is pointed at
// each in turn through its settings, so no configuration is touched.
#include <windows.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "StgStore.h"
#include "framework/Framework.h"
#include "objects/uObjects.h"
#include "repository/uDescriptors.h"

namespace {

constexpr int kReads = 2000;
constexpr int kWrites = 200;
constexpr int kOpens = 2000;

std::string Key(int i, int keys) { return "\\Bench\\Key" + std::to_string(i % keys); }

// Microseconds per call of f(0..ops-1).
template <class F>
double MicrosPerOp(int ops, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < ops; ++i) f(i);
  const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
  return d.count() / ops;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "descriptor_speed: %s\n", what);
  std::exit(1);
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) Die(sqlite3_errmsg(db));
}

std::string MakeStore(int keys) {
  const std::filesystem::path store =
      std::filesystem::temp_directory_path() / ("zv-bench-descriptors-" + std::to_string(keys) + ".zvdb");
  for (const char* ext : {"", "-wal", "-shm", ".lck"}) std::filesystem::remove(store.string() + ext);
  {
    zvstg::TStgStore s; // the tables and the parent key
    s.Open(store.string());
    s.OpenKey(1, "\\Bench", true);
  }
  // The keys in the store's own form, in one transaction without syncing:
  // 100,000 writes through the store would take minutes.
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(store.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  Check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* key = nullptr;
  sqlite3_stmt* val = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO keys(root, fold, path) VALUES(1, ?1, ?2)", -1, &key, nullptr), db);
  Check(sqlite3_prepare_v2(db, "INSERT INTO vals(key, fold, name, kind, value) VALUES(?1, 'VALUE', 'Value', 6, ?2)",
                           -1, &val, nullptr),
        db);
  for (int i = 0; i < keys; ++i) {
    const std::string path = Key(i, keys), fold = zvstg::StgFold(path);
    sqlite3_bind_text(key, 1, fold.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(key, 2, path.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(key), db);
    sqlite3_reset(key);
    sqlite3_bind_int64(val, 1, sqlite3_last_insert_rowid(db));
    sqlite3_bind_int64(val, 2, i);
    Check(sqlite3_step(val), db);
    sqlite3_reset(val);
  }
  sqlite3_finalize(key);
  sqlite3_finalize(val);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
  return store.string();
}

// The direct SQLite calls on one store: the same reads and writes the
// storage library makes for one value.
class TDirect {
public:
  explicit TDirect(const std::string& file) {
    Check(sqlite3_open_v2(file.c_str(), &FDb, SQLITE_OPEN_READWRITE, nullptr), FDb);
    sqlite3_busy_timeout(FDb, 5000);
    Check(sqlite3_exec(FDb, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), FDb);
    Check(sqlite3_prepare_v2(FDb,
                             "SELECT v.kind, v.value FROM keys k JOIN vals v ON v.key = k.id"
                             " WHERE k.root = 1 AND k.fold = ?1 AND v.fold = ?2",
                             -1, &FRead, nullptr),
          FDb);
    Check(sqlite3_prepare_v2(FDb,
                             "UPDATE vals SET kind = 6, value = ?2 WHERE fold = ?3"
                             " AND key = (SELECT id FROM keys WHERE root = 1 AND fold = ?1)",
                             -1, &FWrite, nullptr),
          FDb);
    const std::string valueFold = zvstg::StgFold("Value");
    sqlite3_bind_text(FRead, 2, valueFold.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(FWrite, 3, valueFold.c_str(), -1, SQLITE_TRANSIENT);
  }
  ~TDirect() {
    sqlite3_finalize(FRead);
    sqlite3_finalize(FWrite);
    sqlite3_close(FDb);
  }
  std::int64_t Read(const std::string& key) {
    const std::string fold = zvstg::StgFold(key);
    sqlite3_bind_text(FRead, 1, fold.c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t v = 0;
    if (sqlite3_step(FRead) == SQLITE_ROW) v = sqlite3_column_int64(FRead, 1);
    sqlite3_reset(FRead);
    return v;
  }
  void Write(const std::string& key, std::int64_t value) {
    const std::string fold = zvstg::StgFold(key);
    Check(sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), FDb);
    sqlite3_bind_text(FWrite, 1, fold.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(FWrite, 2, value);
    Check(sqlite3_step(FWrite), FDb);
    sqlite3_reset(FWrite);
    Check(sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr), FDb);
  }

private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FRead = nullptr;
  sqlite3_stmt* FWrite = nullptr;
};

struct TFigures {
  double ReadDescriptor, ReadDirect, WriteDescriptor, WriteDirect, Open;
};

TFigures Measure(int keys, int rounds) {
  const std::string store = MakeStore(keys);
  zv::TZvManagerSettings settings = zv::ZvManagerSettings();
  settings.IsProvider = true;
  settings.CheckSingleInstance = false;
  settings.StorageFile = store;
  zv::ZvSetManagerSettings(settings);
  // Spread over the store; a new value for every write of every round.
  auto key = [&](int i) { return Key(i * 7919, keys); };
  std::int64_t next = 1000000, sum = 0;
  std::vector<double> rd, rs, wd, ws, op;
  TDirect direct(store);
  for (int r = 0; r < rounds; ++r) {
    rd.push_back(MicrosPerOp(kReads, [&](int i) {
      zv::TZvCustomDescriptor d;
      d.OpenParams(0, 1, key(i));
      sum += d.GetData("Value", zv::dtInteger)->GetAsInteger();
    }));
    rs.push_back(MicrosPerOp(kReads, [&](int i) { sum += direct.Read(key(i)); }));
    wd.push_back(MicrosPerOp(kWrites, [&](int i) {
      zv::TZvCustomDescriptor d;
      d.OpenParams(3, 1, key(i));
      if (!d.SetData("Value", zv::Variant(static_cast<std::int32_t>(++next)), zv::dtInteger))
        Die("SetData failed");
    }));
    ws.push_back(MicrosPerOp(kWrites, [&](int i) { direct.Write(key(i), ++next); }));
    op.push_back(MicrosPerOp(kOpens, [&](int) {
      const auto repository = zv::TZvRepository::Create();
      repository->SetRootKey(1);
    }));
  }
  if (sum == 42) std::printf(" ");
  return {Median(rd), Median(rs), Median(wd), Median(ws), Median(op)};
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  TFigures small{}, large{};
  {
    zv::TZvFrameworkScope framework;
    small = Measure(1000, rounds);
    large = Measure(100000, rounds);
  }
  std::printf("medians of %d rounds; us per operation\n", rounds);
  std::printf("%-34s %8s %10s %10s %7s\n", "operation", "keys", "framework", "direct", "ratio");
  for (const auto& [keys, f] : {std::pair{1000, small}, std::pair{100000, large}}) {
    std::printf("%-34s %8d %10.1f %10.1f %7.2f\n", "GetData, fresh descriptor", keys, f.ReadDescriptor,
                f.ReadDirect, f.ReadDescriptor / f.ReadDirect);
    std::printf("%-34s %8d %10.1f %10.1f %7.2f\n", "SetData, one value (one commit)", keys, f.WriteDescriptor,
                f.WriteDirect, f.WriteDescriptor / f.WriteDirect);
  }
  std::printf("%-34s %8s %10.1f %10.1f %7.2f\n", "opening a repository", "100k/1k", large.Open, small.Open,
              large.Open / small.Open);
  return 0;
}
