// SetFileAttributeBits on Linux: no DOS attributes to set.
#include "support/FileAttributes.h"

namespace zv::test {

bool SetFileAttributeBits(std::string_view, std::int32_t) {
  return false;
}

} // namespace zv::test
