// The lock file's name table; see StgLockTable.h.
#include "StgLockTable.h"

#include "StgStore.h"

namespace zvstg {

std::size_t TStgLockTable::Parse(std::string_view bytes) {
  std::size_t pos = 0, taken = 0;
  while (bytes.size() - pos >= 4) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
    if (n == 0 || n > KStgMaxLockName || bytes.size() - pos - 4 < n) break;
    // A name that is there twice (only a damaged file has that) keeps its
    // first byte; the record still counts, so slots stay in step.
    FSlots.emplace(std::string(bytes.substr(pos + 4, n)), FCount);
    ++FCount;
    pos += 4 + n;
    ++taken;
  }
  FEnd += pos;
  return taken;
}

bool TStgLockTable::Find(const std::string& fold, std::uint32_t& slot) const {
  const auto it = FSlots.find(fold);
  if (it == FSlots.end()) return false;
  slot = it->second;
  return true;
}

std::string TStgLockTable::Record(std::string_view fold) {
  if (fold.empty() || fold.size() > KStgMaxLockName)
    throw EStgError(EStgError::Invalid, "A lock name must have 1 to 65536 bytes");
  const auto n = static_cast<std::uint32_t>(fold.size());
  std::string out;
  out.reserve(4 + fold.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  out += fold;
  return out;
}

std::uint32_t TStgLockTable::Appended(const std::string& fold, std::size_t recordSize) {
  const std::uint32_t slot = FCount++;
  FSlots.emplace(fold, slot);
  FEnd += recordSize;
  return slot;
}

} // namespace zvstg
