// A fresh, empty folder below the temporary folder for one test, removed
// with everything in it when the object ends. Names are in the backslash
// form of host/Paths.h; File() writes a small file below it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/Paths.h"

namespace zv::test {

class ScratchFolder {
public:
  explicit ScratchFolder(std::string_view tag) {
    static std::atomic<int> counter{0};
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    FPath = ZvGetTempDir() + "zvt-" + std::string(tag) + "-" + std::to_string(++counter) + "-" +
            std::to_string(tick % 1000000007);
    Remove();
    std::filesystem::create_directories(ZvToSystemPath(FPath));
  }
  ~ScratchFolder() { Remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder, without a trailing backslash.
  const std::string& Path() const { return FPath; }
  std::string operator/(std::string_view rel) const { return FPath + "\\" + std::string(rel); }

  // Writes Content to the file Rel (backslash form) below the folder,
  // creating the folders on the way.
  std::string File(std::string_view rel, std::string_view content = "x") const {
    const std::string name = *this / rel;
    const std::filesystem::path sys(ZvToSystemPath(name));
    std::filesystem::create_directories(sys.parent_path());
    std::ofstream(sys, std::ios::binary) << content;
    return name;
  }
  std::string Folder(std::string_view rel) const {
    const std::string name = *this / rel;
    std::filesystem::create_directories(ZvToSystemPath(name));
    return name;
  }

private:
  void Remove() {
    std::error_code ec;
    std::filesystem::remove_all(ZvToSystemPath(FPath), ec);
  }

  std::string FPath;
};

} // namespace zv::test
