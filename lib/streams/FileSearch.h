// The system's file search in the form the file iterator uses: the entries
// of one folder matching a name pattern, one at a time, with the name, the
// low 32 bits of the size, the last-write time as packed DOS date-time (local
// time; date in the high 16 bits) and the DOS attribute bits.
//
// Patterns are "folder\mask" in the backslash form of host/Paths.h; the mask
// may hold "*" and "?" ("*.*" matches every name, also one without a dot)
// and is compared without regard to letter case. The attribute filter is the
// classic one: an entry that is hidden, system, a volume label or a folder is
// left out unless that bit is in the mask; 63 (faAnyFile) takes everything.
//
// Linux: "." and ".." are not reported; a folder gets faDirectory, any other
// entry faArchive; a name beginning with "." counts as hidden, an entry the
// owner cannot write as read-only. Symbolic links report their target's
// kind, size and time, with faSymLink added.
// Windows: faSymLink is the reparse-point bit, set for symbolic links and
// junctions.
//
// The search is closed by Close, by the next First and by the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::int32_t faReadOnly = 0x01;
inline constexpr std::int32_t faHidden = 0x02;
inline constexpr std::int32_t faSysFile = 0x04;
inline constexpr std::int32_t faVolumeID = 0x08;
inline constexpr std::int32_t faDirectory = 0x10;
inline constexpr std::int32_t faArchive = 0x20;
inline constexpr std::int32_t faAnyFile = 0x3F;
// A symbolic link or junction (FILE_ATTRIBUTE_REPARSE_POINT); reported
// whatever the mask, it only ever adds to an entry's kind.
inline constexpr std::int32_t faSymLink = 0x400;

struct TSearchRec {
  std::string Name; // the entry's name without its folder
  std::int32_t Size = 0;
  std::int32_t Time = 0;
  std::int32_t Attr = 0;
};

class TZvFileSearch {
public:
  TZvFileSearch();
  ~TZvFileSearch();
  TZvFileSearch(const TZvFileSearch&) = delete;
  TZvFileSearch& operator=(const TZvFileSearch&) = delete;

  // Starts a search; true and the first entry in Rec when one matches. A
  // folder that is missing or cannot be read matches nothing.
  bool First(std::string_view pattern, std::int32_t attr, TSearchRec& rec);
  // The next matching entry; false at the end.
  bool Next(TSearchRec& rec);
  void Close();

  struct Impl;

private:
  std::unique_ptr<Impl> FImpl;
};

// The classic attribute filter shared by both systems.
inline bool ZvSearchAttrMatches(std::int32_t entryAttr, std::int32_t mask) {
  const std::int32_t special = faHidden | faSysFile | faVolumeID | faDirectory;
  return (entryAttr & special & ~mask) == 0;
}

} // namespace zv
