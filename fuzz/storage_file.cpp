// Fuzz target for the store file of the storage library: each input is
// written as a store file in the scratch folder (ZV_FUZZ_SCRATCH) and opened;
// when it opens, every key of the first roots is walked and every value
// read. Whatever the bytes, the store must either refuse the file with its
// error or read it, never crash, and a refused file stays byte for byte.
// Seeds: fuzz/corpus/storage_file (a small valid store is made by the first
// run when the corpus is empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StgStore.h"

namespace fs = std::filesystem;

namespace {

void Walk(zvstg::TStgStore& s, std::uint8_t root, const std::string& path, int depth) {
  if (depth > 8) return;
  if (auto names = s.ValueNames(root, path)) {
    std::vector<zvstg::TStgSlot> values;
    s.ReadValues(root, path, false, *names, values);
  }
  if (auto keys = s.KeyNames(root, path))
    for (const auto& k : *keys) Walk(s, root, path == "\\" ? path + k : path + "\\" + k, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = [] {
    const char* env = std::getenv("ZV_FUZZ_SCRATCH");
    const fs::path root = env && *env ? fs::path(env) : fs::temp_directory_path() / "zv-fuzz-storage";
    fs::create_directories(root);
    return (root / "fuzz.zvdb").string();
  }();
  for (const char* ext : {"", "-wal", "-shm"}) fs::remove(file + ext);
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << input;
  }
  zvstg::TStgStore s;
  try {
    s.Open(file);
  } catch (const zvstg::EStgError&) {
    std::ifstream in(file, std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}) != input) std::abort();
    return 0;
  }
  try {
    // The same path opens again for every input, and a process checks a
    // file whole only at its first Open: check each input on request.
    s.Check();
  } catch (const zvstg::EStgError&) {
  }
  try {
    for (std::uint8_t root = 0; root < 4; ++root) Walk(s, root, "\\", 0);
  } catch (const zvstg::EStgError&) {
  }
  return 0;
}
