// The name table of a store's lock file ("<store>.zvdb.lck"). Locks are
// byte-range locks on that file, one byte per lock name; the table says
// which byte belongs to which name, so that two names never share a byte.
// Portable (the parsing is fuzzed natively); the lock object of the storage
// library (StgLockFile_win.cpp) reads and appends it under a guard lock.
//
// File format: a sequence of records, each a 32-bit little-endian length n
// (1..KStgMaxLockName) followed by n bytes, the lock name folded by StgFold.
// Record k (from 0) owns the byte at KStgLockSlotBase + k. Records are only
// ever appended, so a name keeps its byte for good. Reading stops at the
// first record that is not whole or not valid (a torn write after a power
// loss); the next append overwrites it, and every reader stops at the same
// place, so all processes agree on the table. An empty file is an empty
// table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zvstg {

inline constexpr std::uint32_t KStgMaxLockName = 65536;
// Far beyond any table: the guard byte, then one byte per record.
inline constexpr std::uint64_t KStgLockGuard = std::uint64_t(1) << 40;
inline constexpr std::uint64_t KStgLockSlotBase = KStgLockGuard + 1;

class TStgLockTable {
public:
  // Reads records from bytes, which are the file's bytes from End() on.
  // Returns the number of records taken.
  std::size_t Parse(std::string_view bytes);
  // The slot of a folded name; false when the table lacks it.
  bool Find(const std::string& fold, std::uint32_t& slot) const;
  // The record that appending fold writes at End(); raises EStgError
  // Invalid for an empty name or one longer than KStgMaxLockName.
  static std::string Record(std::string_view fold);
  // Takes the record that the caller has just written at End().
  std::uint32_t Appended(const std::string& fold, std::size_t recordSize);

  std::uint64_t End() const { return FEnd; }
  std::uint32_t Count() const { return FCount; }

private:
  std::unordered_map<std::string, std::uint32_t> FSlots;
  std::uint64_t FEnd = 0;
  std::uint32_t FCount = 0;
};

} // namespace zvstg
