// Cost of destroying a member list of n parameters, for n from 4,096 to
// 262,144: Google Benchmark fits the growth (the "BigO" line) and prints the
// time per member, which must stay flat as n grows (a member that searched
// the list for itself from the front made this quadratic: 100,000 members
// took 1.9 s).
#include <benchmark/benchmark.h>

#include <memory>

#include "persist/uParams.h"

namespace {

using namespace zv;

void BM_DestroyMemberList(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<TZvParameters>();
    for (int i = 0; i < n; ++i) list->Add(std::make_unique<TZvIntegerParameter>());
    state.ResumeTiming();
    list.reset();
  }
  state.SetComplexityN(n);
  state.counters["ns_per_member"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_DestroyMemberList)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
