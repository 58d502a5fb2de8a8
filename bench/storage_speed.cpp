// Speed of the raw store under the storage library: single-value reads and
// single-value writes (one transaction each) through TStgStore, against the
// same operations done directly with the SQLite C API on the same file (the
// limit). Times per operation are reported, not asserted; the ratio is the
// store's time over the direct time of the same kind.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "StgStore.h"

namespace {

constexpr int KKeys = 1000;

// One store file with KKeys keys of one value each, made once.
const std::string& StoreFile() {
  static const std::string file = [] {
    const auto path = std::filesystem::temp_directory_path() / "zv-bench-storage.zvdb";
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + ext);
    zvstg::TStgStore s;
    s.Open(path.string());
    for (int i = 0; i < KKeys; ++i)
      s.WriteValues(0, "\\Bench\\Key" + std::to_string(i), true, {"Value"},
                    {zvstg::TStgValue{zvstg::TStgKind::Integer, i, 0, ""}});
    return path.string();
  }();
  return file;
}

void BM_StoreRead(benchmark::State& state) {
  zvstg::TStgStore s;
  s.Open(StoreFile());
  std::vector<zvstg::TStgSlot> values;
  int i = 0;
  for (auto _ : state) {
    s.ReadValues(0, "\\Bench\\Key" + std::to_string(i++ % KKeys), false, {"Value"}, values);
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_StoreRead);

void BM_SqliteRead(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(StoreFile().c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT v.kind, v.value FROM keys k JOIN vals v ON v.key=k.id"
                     " WHERE k.root=0 AND k.fold=? AND v.fold='VALUE'",
                     -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    const std::string key = "\\BENCH\\KEY" + std::to_string(i++ % KKeys);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(st, 1));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteRead);

void BM_StoreWrite(benchmark::State& state) {
  zvstg::TStgStore s;
  s.Open(StoreFile());
  int i = 0;
  for (auto _ : state) {
    s.WriteValues(0, "\\Bench\\Key" + std::to_string(i % KKeys), false, {"Value"},
                  {zvstg::TStgValue{zvstg::TStgKind::Integer, i, 0, ""}});
    ++i;
  }
}
BENCHMARK(BM_StoreWrite);

void BM_SqliteWrite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(StoreFile().c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "UPDATE vals SET value=?1 WHERE fold='VALUE' AND key="
                     "(SELECT id FROM keys WHERE root=0 AND fold=?2)",
                     -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    const std::string key = "\\BENCH\\KEY" + std::to_string(i % KKeys);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(st, 1, i);
    sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ++i;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteWrite);

} // namespace

BENCHMARK_MAIN();
