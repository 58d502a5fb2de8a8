// Sorted collection fills: 100,000 adds inside one update bracket (one sort
// at the end) and 10,000 adds outside one (every add re-sorts), with keys in
// random order. Each reports the process's peak resident size so far
// (peak_rss_kb); the in-bracket fill runs first.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <vector>

#include "persist/uContain.h"

namespace {

std::vector<std::string> MakeKeys(int n) {
  std::mt19937 rng(42);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys.push_back("Key" + std::to_string(rng() % 10000000) + "_" + std::to_string(i));
  return keys;
}

void Fill(zv::TZvSortedCollection& c, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) c.Add(new zv::TZvBucket(zv::TTypedValue::AnsiString(k)));
}

void BM_SortedAddInsideBracket(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zv::TZvSortedCollection c(zv::dupAccept);
    c.BeginUpdate();
    Fill(c, keys);
    c.EndUpdate();
    benchmark::DoNotOptimize(c.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_SortedAddInsideBracket)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SortedAddOutsideBracket(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zv::TZvSortedCollection c(zv::dupAccept);
    Fill(c, keys);
    benchmark::DoNotOptimize(c.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_SortedAddOutsideBracket)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
