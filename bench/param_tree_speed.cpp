// Speed and peak memory of saving and loading a parameter tree of 100,000
// parameters of mixed kinds in three levels (10 lists of 100 lists of 100
// values), through the variant stream, against a plain copy of the same
// bytes (the limit). Each reports bytes per second of the stored form.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>

#include "persist/uParams.h"

namespace {

using namespace zv;

std::unique_ptr<TZvParameter> MakeTree() {
  auto root = TZvParameter::CreateFromDataType(dtParameters, "root", 0);
  const std::uint8_t kinds[] = {dtString, dtInteger, dtFloat, dtDateTime, dtCurrency,
                                dtBoolean, dtGuid, dtVarBytes, dtWord, dtMemo};
  int n = 0;
  for (int i = 0; i < 10; ++i) {
    TZvParameter* a = root->NewFromDataType(dtParameters, "A" + std::to_string(i), 1);
    for (int j = 0; j < 100; ++j) {
      TZvParameter* b = a->NewFromDataType(dtParameters, "B" + std::to_string(j), 2);
      for (int k = 0; k < 100; ++k, ++n) {
        const std::uint8_t kind = kinds[n % 10];
        TZvParameter* p = b->NewFromDataType(kind, "P" + std::to_string(k), 0);
        if (kind == dtString || kind == dtMemo) p->SetAsString("value " + std::to_string(n));
        else if (kind == dtBoolean) p->SetAsBoolean(n & 1);
        else if (kind == dtGuid) p->SetAsGuid(GUID_NULL);
        else if (kind == dtVarBytes) p->SetAsHex("00112233445566778899");
        else if (kind == dtDateTime) p->SetAsDateTime(36526.0 + n / 1000.0); // no integers
        else p->SetAsInteger(n);
      }
    }
  }
  return root; // 1 + 10 + 1,000 lists and 100,000 values
}

std::string Save(const TZvPersistent& obj) {
  TZvVariantStream s;
  s.WriteObject(obj);
  return s.Bytes();
}

long PeakKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_SaveParamTree(benchmark::State& state) {
  ZvUnRegisterAllPersistentClass();
  ZvRegisterParameterClasses();
  auto tree = MakeTree();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Save(*tree).size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakKiB());
}

void BM_LoadParamTree(benchmark::State& state) {
  ZvUnRegisterAllPersistentClass();
  ZvRegisterParameterClasses();
  const std::string bytes = Save(*MakeTree());
  for (auto _ : state) {
    TZvVariantStream s;
    s.ReadFromBytes(bytes);
    std::unique_ptr<TZvPersistent> tree(s.ReadObject(nullptr));
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["peak_rss_kib"] = static_cast<double>(PeakKiB());
}

// The same bytes copied into a new string: what saving or loading could
// cost at best.
void BM_CopyStoredBytes(benchmark::State& state) {
  ZvUnRegisterAllPersistentClass();
  ZvRegisterParameterClasses();
  const std::string bytes = Save(*MakeTree());
  for (auto _ : state) {
    std::string copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

} // namespace

BENCHMARK(BM_SaveParamTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadParamTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyStoredBytes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
