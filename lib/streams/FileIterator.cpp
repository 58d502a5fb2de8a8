// TFileIterator: the scan over TZvFileSearch and the state guards.
#include "streams/FileIterator.h"

#include "host/Paths.h"
#include "streams/FileSearch.h"

namespace zv {

// Maps the two message ids to their texts; any other id gives an empty text.
std::string_view EFileIteratorError::LoadStr(int id) {
  switch (id) {
  case SCannotChangeOptions:
    return "Cannot change options on fly. Try later";
  case SNotAvailable:
    return "Iterator is not available at the moment. Please call later, but do call";
  default:
    return {};
  }
}

// Options may change only while idle or while FLoading is set.
void TFileIterator::iCheckChangeable() const {
  if (!GetIsIdle() && !FLoading)
    throw EFileIteratorError(EFileIteratorError::SCannotChangeOptions);
}

void TFileIterator::SetOptions(TFileIteratorOptions options) {
  iCheckChangeable();
  FOptions = options;
}

void TFileIterator::SetRootFolder(std::string_view folder) {
  iCheckChangeable();
  FRootFolder = folder;
}

// A scan already running or stopping makes Execute raise rather than start a second one.
void TFileIterator::Execute() {
  if (!GetIsIdle())
    throw EFileIteratorError(EFileIteratorError::SNotAvailable);
  // Back to idle on every way out, after Terminate.
  struct Idle {
    TFileIterator& it;
    ~Idle() { it.FIterState = StateIdle; }
  } idle{*this};
  FIterState = StateBusy;
  try {
    Activate();
    ScanFolder(FRootFolder);
  } catch (...) {
    Terminate();
    throw;
  }
  Terminate();
}

// Only a request: ScanFolder checks it before each next search result, and Execute returns the
// state to idle.
void TFileIterator::Stop() {
  if (!GetIsIdle())
    FIterState = StateStopRequested;
}

void TFileIterator::ScanFolder(const std::string& folder) {
  const std::string base = ZvDelPathDelimiter(folder);
  TZvFileSearch search;
  TSearchRec rec;
  // The stop state is tested before each next result, so a stop during a nested scan also ends
  // every outer loop.
  for (bool found = search.First(base + "\\*.*", faAnyFile, rec);
       found && FIterState != StateStopRequested; found = search.Next(rec)) {
    if (rec.Attr & faDirectory) {
      // Any folder name starting with a dot is skipped, "." and ".." included; without
      // fiRecurseFolders no folder is entered.
      if (rec.Name.empty() || rec.Name[0] == '.' || !(FOptions & fiRecurseFolders))
        continue;
      // Linked folders are never entered; they are only reported to OnSkipLink.
      if (rec.Attr & faSymLink) {
        if (OnSkipLink)
          OnSkipLink(*this, base + "\\" + rec.Name);
        continue;
      }
      ScanFolder(base + "\\" + rec.Name);
      continue;
    }
    if (rec.Attr & faVolumeID)
      continue;
    // Without fiDetails every file is reported with zeroed size, time and attributes.
    TFileInfo info{};
    if (FOptions & fiDetails)
      info = TFileInfo{rec.Size, rec.Time, rec.Attr};
    // Starts true, so without an OnAddFileQuery handler every file reaches AddFile.
    bool canAdd = true;
    const std::string name = (FOptions & fiPath) ? base + "\\" + rec.Name : rec.Name;
    AddFileQuery(name, info, canAdd);
    if (canAdd)
      AddFile(name, info);
  }
}

void TFileIterator::AddFile(const std::string& fileName, const TFileInfo& info) {
  if (OnAddFile)
    OnAddFile(*this, fileName, info);
}

void TFileIterator::AddFileQuery(const std::string& fileName, const TFileInfo& info, bool& canAdd) {
  if (OnAddFileQuery)
    OnAddFileQuery(*this, fileName, info, canAdd);
}

void TFileIterator::Activate() {
  if (OnActivate)
    OnActivate(*this);
}

void TFileIterator::Terminate() {
  if (OnTerminate)
    OnTerminate(*this);
}

} // namespace zv
