// The setup archive's byte layout (".ZVA").
//
// All numbers are little-endian signed 32-bit values; offsets are absolute
// positions in the archive file. An archive is a chain of directory blocks
// interleaved with the entries' data:
//
//   block 0 at offset 0 | data of entries 0-9 | block 1 | data of 10-19 | ...
//
// TZvDirBlock (604 bytes): 10 TZvDirEntry slots, then NextBlock, the offset
// of the next block (0 for the last one).
// TZvDirEntry (60 bytes):
//   0  name length (0-50)     51  Compressed (0 stored, else a zlib stream)
//   1  name, 50 bytes, zero   52  DataSize: bytes the data occupies
//      padded                 56  DataPos: offset of the first data byte
// The first slot with DataPos 0 ends the directory. Names are 8-bit text,
// unique without regard to letter case; a backslash separates sub-folders.
// There is no signature, version or checksum besides zlib's own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

static_assert(std::endian::native == std::endian::little,
              "the archive structures are read and written as memory images");

inline constexpr int ZvMaxEntryName = 50;
inline constexpr int ZvEntriesPerBlock = 10;

struct TZvDirEntry {
  std::uint8_t NameLen;
  char Name[ZvMaxEntryName];
  std::uint8_t Compressed;
  std::int32_t DataSize;
  std::int32_t DataPos;

  // The stored name (NameLen bytes; REQUIRES NameLen <= 50).
  std::string GetName() const { return std::string(Name, NameLen); }
  // Stores Name with zero padding. REQUIRES: Name.size() <= 50.
  void SetName(std::string_view name);
};

struct TZvDirBlock {
  TZvDirEntry Entries[ZvEntriesPerBlock];
  std::int32_t NextBlock;
};

static_assert(sizeof(TZvDirEntry) == 60);
static_assert(offsetof(TZvDirEntry, Compressed) == 51);
static_assert(offsetof(TZvDirEntry, DataSize) == 52);
static_assert(offsetof(TZvDirEntry, DataPos) == 56);
static_assert(sizeof(TZvDirBlock) == 604);
static_assert(offsetof(TZvDirBlock, NextBlock) == 600);

inline constexpr std::int32_t ZvDirBlockSize = sizeof(TZvDirBlock);

} // namespace zv
