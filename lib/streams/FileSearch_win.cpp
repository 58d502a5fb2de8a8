// TZvFileSearch over FindFirstFileA/FindNextFileA.
#include <windows.h>

#include "streams/FileSearch.h"

namespace zv {

// Wraps FindFirstFileA/FindNextFileA, whose own pattern matching selects the names, and applies
// the classic attribute filter on top by skipping entries in iMatch. Impl holds the find handle
// between First and Next; Close, the next First and destruction release it.
struct TZvFileSearch::Impl {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  std::int32_t Mask = 0;

  ~Impl() { Close(); }
  void Close() {
    if (Handle != INVALID_HANDLE_VALUE)
      FindClose(Handle);
    Handle = INVALID_HANDLE_VALUE;
  }
};

namespace {

void iFill(const WIN32_FIND_DATAA& d, TSearchRec& rec) {
  rec.Name = d.cFileName;
  // Only nFileSizeLow is kept, so a larger file reports its size modulo 4 GiB.
  rec.Size = static_cast<std::int32_t>(d.nFileSizeLow);
  rec.Attr = static_cast<std::int32_t>(d.dwFileAttributes);
  FILETIME local;
  WORD date = 0, time = 0;
  // If a conversion fails, date and time stay 0 and Time becomes 0.
  if (FileTimeToLocalFileTime(&d.ftLastWriteTime, &local))
    FileTimeToDosDateTime(&local, &date, &time);
  rec.Time = static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

// Skips entries the mask leaves out; true with Rec filled at a match.
bool iMatch(TZvFileSearch::Impl& s, WIN32_FIND_DATAA& d, TSearchRec& rec) {
  for (;;) {
    // FindFirstFileA does no attribute filtering, so each entry is checked here; the loop moves on
    // until one passes or the search ends.
    if (ZvSearchAttrMatches(static_cast<std::int32_t>(d.dwFileAttributes), s.Mask)) {
      iFill(d, rec);
      return true;
    }
    if (!FindNextFileA(s.Handle, &d))
      return false;
  }
}

} // namespace

TZvFileSearch::TZvFileSearch() : FImpl(std::make_unique<Impl>()) {}
TZvFileSearch::~TZvFileSearch() = default;

bool TZvFileSearch::First(std::string_view pattern, std::int32_t attr, TSearchRec& rec) {
  FImpl->Close();
  FImpl->Mask = attr;
  WIN32_FIND_DATAA d;
  FImpl->Handle = FindFirstFileA(std::string(pattern).c_str(), &d);
  // An invalid handle means the folder is missing or no name matched; Next then returns false as
  // well.
  if (FImpl->Handle == INVALID_HANDLE_VALUE)
    return false;
  return iMatch(*FImpl, d, rec);
}

bool TZvFileSearch::Next(TSearchRec& rec) {
  WIN32_FIND_DATAA d;
  if (FImpl->Handle == INVALID_HANDLE_VALUE || !FindNextFileA(FImpl->Handle, &d))
    return false;
  return iMatch(*FImpl, d, rec);
}

void TZvFileSearch::Close() {
  FImpl->Close();
}

} // namespace zv
