/*
 * Fills an entry's name slot: zero padding first, then the name bytes and length.
 */
#include "streams/ArchiveFormat.h"

#include <cstring>

namespace zv {

void TZvDirEntry::SetName(std::string_view name) {
  std::memset(Name, 0, sizeof Name);
  NameLen = static_cast<std::uint8_t>(name.size());
  std::memcpy(Name, name.data(), name.size());
}

} // namespace zv
