// TZvFileSearch over opendir/readdir and stat, with the mask matched here.
#include <dirent.h>
#include <sys/stat.h>

#include <ctime>

#include "host/Paths.h"
#include "rtl/AnsiStrings.h"
#include "streams/FileSearch.h"

namespace zv {

// Reads a folder with opendir/readdir and filters each entry here, first by the upper-case name
// mask and then by the classic attribute rule, building the DOS-style attributes and time from
// lstat and stat. First closes any earlier search, splits the pattern into a folder and a mask,
// and opens the folder. First and Next share iNext, which returns the next entry that passes both
// filters. Impl keeps the open directory between calls and closes it on Close, on the next First
// and on destruction.
struct TZvFileSearch::Impl {
  DIR* Dir = nullptr;
  std::string Folder; // system form, with a trailing "/"
  std::string Mask;   // upper case
  std::int32_t AttrMask = 0;

  ~Impl() { Close(); }
  void Close() {
    if (Dir)
      ::closedir(Dir);
    Dir = nullptr;
  }
};

namespace {

// "*" any run, "?" one character; Name already upper case.
bool iWildMatch(std::string_view mask, std::string_view name) {
  // Greedy match with backtracking: at a mismatch after a "*", the star swallows one more name
  // character and matching resumes after it. Example: mask "A*C" on "ABBC" has the star take "B",
  // then "BB", and then "C" matches last.
  std::size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  // Trailing stars match an empty rest, so "A*" matches "A".
  while (m < mask.size() && mask[m] == '*')
    ++m;
  return m == mask.size();
}

bool iNameMatches(const std::string& mask, const std::string& name) {
  // The two match-all masks skip the upper-casing and the scan.
  if (mask == "*.*" || mask == "*")
    return true;
  return iWildMatch(mask, AnsiUpperCase(name));
}

std::int32_t iDosTime(time_t t) {
  struct tm lt;
  // Times before 1980, and times localtime_r cannot convert, give 0, because the DOS date counts
  // years from 1980.
  if (!::localtime_r(&t, &lt) || lt.tm_year < 80)
    return 0;
  const std::uint32_t date = ((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday;
  // Seconds are stored halved: 14:30:47 packs as (14 << 11) | (30 << 5) | 23.
  const std::uint32_t time = (lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2);
  return static_cast<std::int32_t>((date << 16) | time);
}

bool iNext(TZvFileSearch::Impl& s, TSearchRec& rec) {
  if (!s.Dir)
    return false;
  while (const dirent* e = ::readdir(s.Dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !iNameMatches(s.Mask, name))
      continue;
    struct stat st;
    const std::string full = s.Folder + name;
    if (::lstat(full.c_str(), &st) != 0)
      continue; // gone since readdir
    // lstat comes first so that a link is recognised as one; the following stat then supplies the
    // target's kind, size and time.
    const bool link = S_ISLNK(st.st_mode);
    if (link)
      ::stat(full.c_str(), &st); // a dangling link keeps the link's own data
    std::int32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (link)
      attr |= faSymLink;
    if (name[0] == '.')
      attr |= faHidden;
    if ((st.st_mode & S_IWUSR) == 0)
      attr |= faReadOnly;
    // The filter runs after the attributes are built, so a dot-file (hidden) or a folder is
    // dropped unless the mask asks for it.
    if (!ZvSearchAttrMatches(attr, s.AttrMask))
      continue;
    rec.Name = name;
    // Going through uint32 keeps the low 32 bits of a larger size.
    rec.Size = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size));
    rec.Time = iDosTime(st.st_mtime);
    rec.Attr = attr;
    return true;
  }
  return false;
}

} // namespace

TZvFileSearch::TZvFileSearch() : FImpl(std::make_unique<Impl>()) {}
TZvFileSearch::~TZvFileSearch() = default;

bool TZvFileSearch::First(std::string_view pattern, std::int32_t attr, TSearchRec& rec) {
  FImpl->Close();
  const std::string folder = ZvExtractFilePath(pattern);
  FImpl->Mask = AnsiUpperCase(pattern.substr(folder.size()));
  // A pattern without a folder part searches the current directory.
  FImpl->Folder = folder.empty() ? std::string("./") : ZvToSystemPath(folder);
  FImpl->AttrMask = attr;
  // A failed opendir leaves Dir null, and iNext then reports no entry, so a missing or unreadable
  // folder matches nothing.
  FImpl->Dir = ::opendir(FImpl->Folder.c_str());
  return iNext(*FImpl, rec);
}

bool TZvFileSearch::Next(TSearchRec& rec) {
  return iNext(*FImpl, rec);
}

void TZvFileSearch::Close() {
  FImpl->Close();
}

} // namespace zv
