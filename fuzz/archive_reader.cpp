// libFuzzer target: the setup archive reader. Each input is written as an
// archive file, opened, listed, extracted entry by entry into a folder
// nested deep inside the scratch folder (ZV_FUZZ_SCRATCH) and each entry
// opened through the directory reader as well. Afterwards every
// file below the scratch folder must lie inside the destination, and the
// temporary folder (redirected into the scratch folder) must be empty again;
// anything else aborts the run. Since entry names hold at most 50 bytes,
// a ".." escape can climb at most 17 levels and so stays inside the 24
// levels of nesting where this check sees it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "diag/uError.h"
#include "host/Paths.h"
#include "rtl/Exceptions.h"
#include "streams/ArchiveFiler.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  fs::path root, tmp, dest, archive;

  Sandbox() {
    const char* env = std::getenv("ZV_FUZZ_SCRATCH");
    root = env && *env ? fs::path(env) : fs::temp_directory_path() / "zv-fuzz-archive";
    fs::create_directories(root);
    root = fs::canonical(root);
    tmp = root / "tmp";
    fs::path d = root / "box";
    for (int i = 0; i < 24; ++i) d /= "d";
    dest = d / "dest";
    archive = root / "in.zva";
    fs::remove_all(root / "box");
    fs::remove_all(tmp);
    fs::create_directories(dest);
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
  }

  void Check() const {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file() && !e.is_symlink()) continue;
      const fs::path p = e.path();
      if (p == archive) continue;
      const auto rel = p.lexically_relative(dest);
      if (rel.empty() || *rel.begin() == "..") {
        std::fprintf(stderr, "write outside the destination: %s\n", p.c_str());
        std::abort();
      }
    }
    fs::remove_all(dest);
    fs::create_directories(dest);
  }
};

std::string Backslashed(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox box;
  {
    std::ofstream(box.archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string dest = Backslashed(box.dest);
  try {
    zv::TZvArchiveFiler filer(Backslashed(box.archive), zv::fmOpenRead | zv::fmShareDenyWrite);
    const zv::TStringList& names = filer.GetFilenames();
    try {
      filer.ExtractAllFiles(dest);
    } catch (const zv::Exception&) {
    }
    for (int i = 0; i < names.Count(); ++i) {
      try {
        filer.ExtractFile(names[i], dest);
      } catch (const zv::Exception&) {
      }
      // The other road to an entry's content: through the temporary file.
      try {
        filer.GetDirReader().SeekEntry(i);
      } catch (const zv::Exception&) {
      }
    }
  } catch (const zv::Exception&) {
  }
  if (!fs::is_empty(box.tmp)) {
    std::fprintf(stderr, "temporary file left behind\n");
    std::abort();
  }
  box.Check();
  return 0;
}
