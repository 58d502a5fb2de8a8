/*
 * Manages one archive file as a file stream that is either being read, through a TReader and
 * TZvDirReader, or written, through a TWriter and TZvDirWriter, switching sides on demand.
 * Switching to writing copies any existing archive to a temporary file, empties the archive and
 * copies the old entries back through the new directory writer, so that later additions extend it.
 * Switching to reading finishes the directory, flushes and rewinds. Adding a folder runs a file
 * iterator whose callbacks filter by mask and add each file under its path relative to the root.
 */
#include "streams/ArchiveFiler.h"

#include <cstdio>

#include "host/Paths.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "streams/ArchiveErrors.h"
#include "streams/ArchiveOps.h"
#include "streams/uStreams.h"

namespace zv {

namespace {

// The result of std::remove is not checked.
void DeleteFile(const std::string& name) { std::remove(ZvToSystemPath(name).c_str()); }

} // namespace

TZvArchiveFiler::TZvArchiveFiler(std::string_view fileName, std::uint16_t mode) : FFileName(fileName) {
  // fmCreate becomes read-write exclusive because a missing file is created on the next line by a
  // TFileStream that is opened and closed at once.
  if (mode == fmCreate) mode = fmOpenReadWrite | fmShareExclusive;
  if (!ZvFileExists(FFileName)) TFileStream(FFileName, fmCreate);
  FStream = std::make_unique<TFileStream>(FFileName, mode);
  FIterator = std::make_unique<TFileIterator>();
  FIterator->OnAddFile = [this](TFileIterator& s, const std::string& n, const TFileInfo& i) {
    OnAddFile(s, n, i);
  };
  FIterator->OnAddFileQuery = [this](TFileIterator& s, const std::string& n, const TFileInfo& i,
                                     bool& canAdd) { OnAddFileQuery(s, n, i, canAdd); };
}

// The directory reader goes before the reader it reads through, and the stream goes last because
// all of them use it; writing is closed without reporting, as a destructor must not throw.
TZvArchiveFiler::~TZvArchiveFiler() {
  FDirReader.reset();
  CloseWriting(/*report=*/false);
  FReader.reset();
  FStream.reset();
  FIterator.reset();
}

void TZvArchiveFiler::Close() {
  FDirReader.reset();
  FReader.reset();
  CloseWriting(/*report=*/true);
  // With the stream gone, any later OpenRead or OpenWrite raises the open error.
  FStream.reset();
}

void TZvArchiveFiler::CloseWriting(bool report) {
  if (!FWriter) return;
  try {
    // Finish writes the directory before the writer's buffer is flushed; on any failure both are
    // dropped so the filer never stays half in writing.
    if (FDirWriter) FDirWriter->Finish();
    FDirWriter.reset();
    FWriter->FlushBuffer();
  } catch (...) {
    FDirWriter.reset();
    FWriter.reset();
    if (report) throw;
    return;
  }
  FWriter.reset();
}

void TZvArchiveFiler::OpenRead() {
  if (FReader) return;
  if (!FStream) RaiseOpenError(FFileName);
  if (FWriter) {
    CloseWriting(/*report=*/true);
    // Rewinds so the directory is read from the start of the just-written file.
    FStream->SetPosition(0);
  }
  FReader = std::make_unique<TReader>(*FStream, 1024);
  try {
    FDirReader = std::make_unique<TZvDirReader>(*FReader);
  } catch (...) {
    // A directory that fails to load drops the reader too, so the next OpenRead starts afresh.
    FReader.reset();
    throw;
  }
}

TZvDirReader& TZvArchiveFiler::GetDirReader() {
  OpenRead();
  return *FDirReader;
}

const TStringList& TZvArchiveFiler::GetFilenames() {
  // While writing, the writer's list is returned, which includes entries added since opening.
  if (FDirWriter) return FDirWriter->Names();
  return GetDirReader().Names();
}

void TZvArchiveFiler::ExtractFile(std::string_view name, std::string_view destFolder) {
  bool canExtract = true;
  // OnExtractFile may veto the entry by clearing canExtract.
  if (OnExtractFile) OnExtractFile(*this, std::string(name), canExtract);
  if (canExtract) ZvExtractFileFromArchive(GetDirReader(), name, destFolder);
}

void TZvArchiveFiler::ExtractAllFiles(std::string_view destFolder) {
  // The names come from the reader: taken from the writer, they would die
  // with it when the first extraction switches the filer to reading.
  const TStringList& names = GetDirReader().Names();
  const int count = names.Count();
  // Every name is checked before any file is written, so one bad name stops the whole extraction.
  for (int i = 0; i < count; ++i)
    ZvCheckEntryName(names[i]);
  for (int i = 0; i < count; ++i) ExtractFile(std::string(names[i]), destFolder);
}

void TZvArchiveFiler::OpenWrite() {
  if (FWriter) return;
  if (!FStream) RaiseOpenError(FFileName);
  if (FReader) {
    FDirReader.reset();
    FReader.reset();
  }
  FStream->SetPosition(0);
  std::string copy;
  if (FStream->GetSize() > 0) {
    // On failure the error names the temporary file pattern in the temp folder.
    if (!ZvCreateTempFile(copy)) RaiseCreateError(ZvGetTempDir() + "~ZV*.TMP");
    try {
      TFileStream temp(copy, fmCreate);
      ZvCopyStream(*FStream, temp, 0);
      FStream->SetSize(0);
    } catch (...) {
      // The archive is untouched as long as it has not been emptied.
      if (FStream->GetSize() > 0) DeleteFile(copy);
      throw;
    }
  }
  FWriter = std::make_unique<TWriter>(*FStream, 1024);
  FDirWriter = std::make_unique<TZvDirWriter>(*FWriter);
  if (!copy.empty()) {
    {
      // Scoped so the temporary archive is closed before its file is deleted; entries are copied
      // without recompressing.
      TZvArchiveFiler old(copy, fmOpenRead | fmShareExclusive);
      ZvCopyArchive(old.GetDirReader(), *FDirWriter, /*compressAll=*/false);
    }
    DeleteFile(copy);
  }
}

TZvDirWriter& TZvArchiveFiler::GetDirWriter() {
  OpenWrite();
  return *FDirWriter;
}

void TZvArchiveFiler::AddFile(std::string_view fileName, std::string_view entryName, bool compress) {
  ZvAddFileToArchive(GetDirWriter(), fileName, entryName, compress);
}

void TZvArchiveFiler::AddFolder(std::string_view folder, std::string_view mask) {
  // The root loses its trailing delimiter so that cutting size+1 characters drops the separator
  // too.
  AddRoot = ZvDelPathDelimiter(folder);
  AddMask = mask.empty() ? "*" : std::string(mask);
  OpenWrite();
  FIterator->SetOptions(fiPath | fiRecurseFolders);
  FIterator->SetRootFolder(AddRoot);
  FIterator->Execute();
}

// Example: root "C:\Src" and file "C:\Src\a\b.txt" give the entry "a\b.txt"; files are always
// compressed. A name no longer than the cut gives an empty entry name.
void TZvArchiveFiler::OnAddFile(TFileIterator&, const std::string& fileName, const TFileInfo&) {
  const size_t cut = AddRoot.size() + 1;
  AddFile(fileName, cut < fileName.size() ? fileName.substr(cut) : std::string(), true);
}

void TZvArchiveFiler::OnAddFileQuery(TFileIterator&, const std::string& fileName, const TFileInfo&,
                                     bool& canAdd) {
  // Only the part after the last backslash or colon is matched, so folder names never affect the
  // mask.
  const size_t cut = fileName.find_last_of("\\:");
  canAdd = MatchesMask(cut == std::string::npos ? fileName : fileName.substr(cut + 1), AddMask);
}

} // namespace zv
