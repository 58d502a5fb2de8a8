// Fuzz target for the name table of a store's lock file (StgLockTable.h),
// which any process on the store's folder can write: the bytes are read as
// a table, whole and in two parts cut where the input says; every name
// found must give back a slot below the record count, the two readings
// must agree, and a name appended afterwards must get the next slot.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "StgLockTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = (data[0] | (data[1] << 8)) % size;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  zvstg::TStgLockTable whole, parts;
  whole.Parse(bytes);
  // Reading on from where the first part stopped, as a process does that
  // saw only the start of the file before.
  parts.Parse(bytes.substr(0, std::min(cut, bytes.size())));
  parts.Parse(bytes.substr(parts.End()));
  if (whole.End() != parts.End() || whole.Count() != parts.Count()) std::abort();
  if (whole.End() > bytes.size()) std::abort();
  const std::string name = "00001\\NEW";
  std::uint32_t slot = 0;
  if (!whole.Find(name, slot)) {
    const std::string record = zvstg::TStgLockTable::Record(name);
    if (whole.Appended(name, record.size()) != whole.Count() - 1) std::abort();
    if (!whole.Find(name, slot) || slot != whole.Count() - 1) std::abort();
  } else if (slot >= whole.Count()) {
    std::abort();
  }
  return 0;
}
