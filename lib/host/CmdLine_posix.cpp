// The process's parameters from /proc/self/cmdline (NUL-separated argv).
#include <fstream>
#include <iterator>

#include "host/CmdLine.h"

namespace zv {

std::vector<std::string> ZvCommandLineParams() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> params;
  std::size_t start = 0;
  // Each argument ends with a NUL, so the final NUL adds no empty parameter, while an empty
  // argument between two others still gives "". An unreadable file gives no parameters.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    params.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return params;
}

} // namespace zv
