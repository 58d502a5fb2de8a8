// Speed of the text helpers on large inputs: search and replace over a long
// text with many occurrences (it must stay linear), GUID packing, scrambling.
#include <benchmark/benchmark.h>

#include <string>

#include "host/uFunc.h"

namespace {

void BM_SearchReplaceAll(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text += "alfa beta, ";
  for (auto _ : state)
    benchmark::DoNotOptimize(zv::ZvSearchReplace(text, "ALFA", "gama", zv::srReplaceAll | zv::srWholeWord));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SearchReplaceAll)->Range(64, 64 << 10)->Complexity();

void BM_PackUnpackGUID(benchmark::State& state) {
  zv::TGUID g = {0xD3CDE403, 0x4967, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}};
  for (auto _ : state) {
    const std::string packed = zv::ZvPackGUID(g);
    zv::ZvUnPackGUID(packed, g);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_PackUnpackGUID);

void BM_ScrambleRoundTrip(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(zv::ZvDecrypt(zv::ZvEncrypt(text)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScrambleRoundTrip)->Arg(32)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
