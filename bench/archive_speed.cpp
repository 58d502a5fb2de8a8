// Setup archive speed: creating and extracting an archive of a generated
// corpus (about 64 MiB in 25 files, text-like and random), each beside the
// limit (a plain zlib loop doing the same deflate or inflate and file writes)
// and beside zip -9 / unzip on the same files. PeakMemory extracts one entry
// of 1 MiB and of 64 MiB in a child process and reports the child's peak
// resident size, which should not grow with the entry.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/Paths.h"
#include "rtl/Streams.h"
#include "streams/ArchiveFiler.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

// Every path handed to the archive filer goes through this, which turns each '/' into '\\', so the
// filer always gets the backslash form.
std::string Backslashed(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Returns exactly size bytes from a generator seeded by seed, so a file's content is the same in
// every run. With text false each byte is one draw cut to a char, which deflate can hardly shrink.
// With text true it is a stream of words, each followed by "\r\n" one time in 12 and a space
// otherwise, and one time in 7 by a number below 100,000.
std::string MakeData(size_t size, bool text, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size);
  if (!text) {
    while (s.size() < size) s.push_back(static_cast<char>(rng()));
    return s;
  }
  static const char* words[] = {"instalace", "soubor", "archiv", "setup", "program", "data", "verze",
                                "KELM", "konfigurace", "server", "klient", "databáze", "registr"};
  while (s.size() < size) {
    s += words[rng() % 13];
    s += (rng() % 12 == 0) ? "\r\n" : " ";
    if (rng() % 7 == 0) s += std::to_string(rng() % 100000);
  }
  // The last word or number can run past size; this trims to the exact length, possibly in the
  // middle of a word.
  s.resize(size);
  return s;
}

// Made once through TheCorpus and shared by every benchmark. The folder is deleted when the corpus
// is built and again by the destructor, so a run starts from nothing and leaves nothing behind.
struct Corpus {
  fs::path root = fs::temp_directory_path() / "zv-bench-archive";
  fs::path src = root / "src";
  std::vector<fs::path> files;

  Corpus() {
    fs::remove_all(root);
    fs::create_directories(src);
    const size_t total = 64u << 20;
    // Worked sizes: total / 25 is 2,684,354, so i % 5 of 0 gives 1,342,177 bytes and i % 5 of 4
    // gives 4,026,531. One cycle of five sums to 13,421,769, and five cycles to 67,108,845, just
    // under 64 MiB. Files with i % 3 == 2 get random bytes and a .bin name, seeded by i.
    for (int i = 0; i < 25; ++i) {
      // Sizes from about 0.5 to 4.5 MiB; every third file random.
      const size_t size = total / 25 / 2 + (total / 25) * static_cast<size_t>(i % 5) / 4;
      const fs::path p = src / ("file" + std::to_string(i) + (i % 3 == 2 ? ".bin" : ".txt"));
      std::ofstream(p, std::ios::binary) << MakeData(size, i % 3 != 2, static_cast<unsigned>(i));
      files.push_back(p);
    }
  }
  ~Corpus() { fs::remove_all(root); }
  // Sums the sizes on disk. SetBytesProcessed uses this below, so every create and extract figure
  // is bytes of the uncompressed corpus per second.
  std::int64_t Bytes() const {
    std::int64_t n = 0;
    for (const auto& f : files) n += static_cast<std::int64_t>(fs::file_size(f));
    return n;
  }
};

Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Compresses in one call at level 9 with the zlib wrapper (window bits 15, memory level 8).
// deflateBound sizes the output so that Z_FINISH can complete at once, and total_out then trims
// it. avail_in is a uInt, so the input must stay under 4 GiB; corpus files are under 5 MiB.
std::string Deflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Inflates into a file in 64 KiB steps, as an extractor with bounded memory would.
void InflateToFile(const std::string& in, const fs::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::vector<unsigned char> buf(65536);
  int rc;
  // Each pass refills the 64 KiB buffer and writes what inflate produced. The loop ends on the
  // first result other than Z_OK, normally Z_STREAM_END.
  do {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    std::fwrite(buf.data(), 1, buf.size() - z.avail_out, f);
  } while (rc == Z_OK);
  inflateEnd(&z);
  std::fclose(f);
}

fs::path ArchivePath() { return TheCorpus().root / "bench.zva"; }

// Removes the old archive first so that fmCreate starts from an empty file. BM_ExtractArchive also
// calls this when the archive is missing, for example when a filter runs it alone.
void CreateArchive() {
  fs::remove(ArchivePath());
  TZvArchiveFiler filer(Backslashed(ArchivePath()), fmCreate);
  for (const auto& f : TheCorpus().files) filer.AddFile(Backslashed(f), "", true);
  filer.Close();
}

void BM_CreateArchive(benchmark::State& state) {
  for (auto _ : state) CreateArchive();
  state.SetBytesProcessed(state.iterations() * TheCorpus().Bytes());
}

void BM_CreateZlibLoop(benchmark::State& state) {
  const fs::path out = TheCorpus().root / "zlib-out";
  for (auto _ : state) {
    fs::create_directories(out);
    // Each timed pass reads, deflates and writes every file under its own name in zlib-out.
    for (const auto& f : TheCorpus().files) WriteAll(out / f.filename(), Deflate(ReadAll(f)));
  }
  state.SetBytesProcessed(state.iterations() * TheCorpus().Bytes());
}

void BM_CreateZip(benchmark::State& state) {
  // rm -f makes zip build a new archive instead of updating the one a previous iteration left. The
  // result, bench.zip beside src, is the one BM_ExtractUnzip reuses.
  const std::string cmd = "cd '" + TheCorpus().src.string() + "' && rm -f ../bench.zip && zip -9 -q ../bench.zip *";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
  state.SetBytesProcessed(state.iterations() * TheCorpus().Bytes());
}

void BM_ExtractArchive(benchmark::State& state) {
  // Uses the archive BM_CreateArchive left when both run in registration order.
  if (!fs::exists(ArchivePath())) CreateArchive();
  const fs::path out = TheCorpus().root / "zva-out";
  for (auto _ : state) {
    TZvArchiveFiler filer(Backslashed(ArchivePath()), fmOpenRead | fmShareDenyWrite);
    filer.ExtractAllFiles(Backslashed(out));
  }
  state.SetBytesProcessed(state.iterations() * TheCorpus().Bytes());
}

void BM_ExtractZlibLoop(benchmark::State& state) {
  std::vector<std::string> packed;
  // Compression happens before the timed loop, so only inflating and writing are measured.
  for (const auto& f : TheCorpus().files) packed.push_back(Deflate(ReadAll(f)));
  const fs::path out = TheCorpus().root / "zlib-in";
  fs::create_directories(out);
  for (auto _ : state)
    for (size_t i = 0; i < packed.size(); ++i) InflateToFile(packed[i], out / TheCorpus().files[i].filename());
  state.SetBytesProcessed(state.iterations() * TheCorpus().Bytes());
}

void BM_ExtractUnzip(benchmark::State& state) {
  const fs::path zip = TheCorpus().root / "bench.zip";
  if (!fs::exists(zip)) {
    const std::string make = "cd '" + TheCorpus().src.string() + "' && zip -9 -q ../bench.zip *";
    if (std::system(make.c_str()) != 0) return state.SkipWithError("zip failed");
  }
  // -o overwrites without asking, which the second of the two iterations needs because the first
  // already extracted the same files.
  const std::string cmd = "unzip -q -o '" + zip.string() + "' -d '" + (TheCorpus().root / "unzip-out").string() + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
  state.SetBytesProcessed(state.iterations() * TheCorpus().Bytes());
}

// Peak resident size (KiB) of a child that writes one entry of Size bytes
// into an archive and extracts it again.
long ChildPeakKiB(size_t size) {
  const fs::path dir = fs::temp_directory_path() / ("zv-bench-peak-" + std::to_string(size));
  const pid_t pid = fork();
  // Runs in a fork so the figure is that child's own peak. The parent's peak is a high-water mark
  // that the earlier benchmarks would already have raised.
  if (pid == 0) {
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    {
      std::ofstream f(dir / "big.txt", std::ios::binary);
      const std::string block = MakeData(1 << 20, true, 1);
      // The file grows in 1 MiB blocks, so size is rounded up to whole MiB: 1 MiB writes one
      // block, and 64 MiB writes 64.
      for (size_t n = 0; n < size; n += block.size()) f << block;
    }
    {
      TZvArchiveFiler filer(Backslashed(dir / "a.zva"), fmCreate);
      filer.AddFile(Backslashed(dir / "big.txt"), "", true);
      filer.ExtractAllFiles(Backslashed(dir / "out"));
    }
    fs::remove_all(dir);
    // std::_Exit skips static destructors, so the child never runs the shared Corpus destructor,
    // which would delete the folder the parent still uses.
    std::_Exit(0);
  }
  int status = 0;
  struct rusage ru {};
  // wait4 reaps the child and fills ru with its usage; on Linux ru_maxrss is in KiB.
  wait4(pid, &status, 0, &ru);
  return ru.ru_maxrss;
}

void BM_PeakMemory(benchmark::State& state) {
  long kib = 0;
  // The argument is in MiB: 1 gives 1,048,576 bytes and 64 gives 67,108,864.
  for (auto _ : state) kib = ChildPeakKiB(static_cast<size_t>(state.range(0)) << 20);
  state.counters["peak_rss_kib"] = static_cast<double>(kib);
}

} // namespace

BENCHMARK(BM_CreateArchive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CreateZlibLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CreateZip)->Unit(benchmark::kMillisecond)->Iterations(1);
// Two passes each; the second overwrites the first's output.
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExtractZlibLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExtractUnzip)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
