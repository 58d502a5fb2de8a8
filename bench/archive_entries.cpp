// Setup archives of many small entries: create, list, extract and test on
// 100, 1,000, 8,000 and 32,000 files of a few hundred bytes in 40 folders,
// each reported as time per entry ("per_entry"), so that a cost that grows
// with the archive's size shows as a rising figure down the series.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/Paths.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Streams.h"
#include "streams/ArchiveFiler.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

std::string Backslashed(const fs::path& p) {
  std::string s = p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// N files of 200 to 700 bytes of text-like content in 40 folders, made once
// per N; the archive of them is made by the create benchmark or on demand.
struct SmallFiles {
  fs::path root;
  std::vector<std::string> files; // backslash form, sorted as zva create sorts
  std::string folder;

  explicit SmallFiles(int n) : root(fs::temp_directory_path() / ("zv-bench-entries-" + std::to_string(n))) {
    fs::remove_all(root);
    std::mt19937 rng(static_cast<unsigned>(n));
    static const char* words[] = {"instalace", "soubor", "archiv", "setup", "program", "data", "verze", "KELM"};
    for (int i = 0; i < n; ++i) {
      const fs::path dir = root / "src" / ("dir" + std::to_string(i % 40));
      fs::create_directories(dir);
      std::string text;
      const size_t size = 200 + rng() % 500;
      while (text.size() < size) text += std::string(words[rng() % 8]) + (rng() % 9 ? " " : "\r\n");
      const fs::path p = dir / ("file" + std::to_string(i) + ".txt");
      std::ofstream(p, std::ios::binary) << text;
      files.push_back(Backslashed(p));
    }
    std::sort(files.begin(), files.end(),
              [](const std::string& x, const std::string& y) { return AnsiUpperCase(x) < AnsiUpperCase(y); });
    folder = Backslashed(root / "src");
  }
  ~SmallFiles() { fs::remove_all(root); }
  std::string Archive() const { return Backslashed(root / "a.zva"); }

  void Create() const {
    std::remove((root / "a.zva").c_str());
    TZvArchiveFiler filer(Archive(), fmCreate);
    for (const auto& f : files) filer.AddFile(f, f.substr(folder.size() + 1), true);
    filer.Close();
  }
};

SmallFiles& Files(int n) {
  static std::map<int, std::unique_ptr<SmallFiles>> made;
  auto& f = made[n];
  if (!f) {
    f = std::make_unique<SmallFiles>(n);
    f->Create();
  }
  return *f;
}

void PerEntry(benchmark::State& state) {
  state.counters["per_entry"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Create(benchmark::State& state) {
  const SmallFiles& f = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) f.Create();
  PerEntry(state);
}

void BM_List(benchmark::State& state) {
  const SmallFiles& f = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TZvArchiveFiler filer(f.Archive(), fmOpenRead | fmShareDenyWrite);
    benchmark::DoNotOptimize(filer.GetFilenames().Count());
  }
  PerEntry(state);
}

void BM_Extract(benchmark::State& state) {
  const SmallFiles& f = Files(static_cast<int>(state.range(0)));
  const std::string out = Backslashed(f.root / "out");
  for (auto _ : state) {
    TZvArchiveFiler filer(f.Archive(), fmOpenRead | fmShareDenyWrite);
    filer.ExtractAllFiles(out);
  }
  PerEntry(state);
}

void BM_Test(benchmark::State& state) {
  const SmallFiles& f = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TZvArchiveFiler filer(f.Archive(), fmOpenRead | fmShareDenyWrite);
    TZvDirReader& dir = filer.GetDirReader();
    TMemoryStream sink;
    for (int i = 0; i < dir.Count(); ++i) {
      sink.SetSize(0);
      dir.CopyEntryTo(i, sink);
    }
  }
  PerEntry(state);
}

void Series(benchmark::internal::Benchmark* b) {
  b->Arg(100)->Arg(1000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(1);
}

} // namespace

BENCHMARK(BM_Create)->Apply(Series);
BENCHMARK(BM_List)->Apply(Series);
BENCHMARK(BM_Extract)->Apply(Series);
BENCHMARK(BM_Test)->Apply(Series);

BENCHMARK_MAIN();
