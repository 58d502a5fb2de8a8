// Sets DOS attribute bits (faHidden, faSysFile, ...) on a test file where the
// system keeps them. Returns false where it does not (Linux), so a test can
// tell which expectations apply.
#pragma once

#include <cstdint>
#include <string_view>

namespace zv::test {

bool SetFileAttributeBits(std::string_view name, std::int32_t attr);

} // namespace zv::test
