// TZvArchiveFiler: one setup archive file, read or written.
//
// States: fresh (just opened), reading (a TReader and TZvDirReader over the
// file) or writing (a TWriter and TZvDirWriter). OpenRead, and everything
// that reads (GetDirReader, GetFilenames outside writing, ExtractFile,
// ExtractAllFiles), switches to reading; leaving the writing state completes
// the archive on disk first. OpenWrite, and everything that writes
// (GetDirWriter, AddFile, AddFolder), switches to writing: an archive that
// already has content is copied to a temporary file, emptied and rebuilt
// entry by entry (each keeps its name and compression), so new entries are
// appended behind the old ones. If that rebuild fails, the file holds only
// an empty directory and the copy stays in the temporary folder.
//
// Creation: Mode is the open-mode word of rtl/Streams.h; fmCreate means
// read and write without sharing. A missing file is created empty first
// (EFCreateError when that fails); EFOpenError when it cannot be opened in
// Mode. Close completes a written archive and closes the file, raising what
// goes wrong; the destructor does the same but cannot report failures.
//
// Extraction refuses every entry name that would leave the destination
// folder (ZvError 7710) or names a device (7715): ExtractAllFiles checks all names before it writes
// anything. Archive error numbers: streams/ArchiveErrors.h.
//
// The filer owns its file, reader, writer, directory objects and iterator.
// One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Filer.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"
#include "streams/DirReader.h"
#include "streams/DirWriter.h"
#include "streams/FileIterator.h"

namespace zv {

class TZvArchiveFiler;

// Called once before each entry is extracted; clearing CanExtract skips it.
using TZvExtractFileEvent =
    std::function<void(TZvArchiveFiler& sender, const std::string& fileName, bool& canExtract)>;

class TZvArchiveFiler {
public:
  TZvArchiveFiler(std::string_view fileName, std::uint16_t mode);
  ~TZvArchiveFiler();
  TZvArchiveFiler(const TZvArchiveFiler&) = delete;
  TZvArchiveFiler& operator=(const TZvArchiveFiler&) = delete;

  void Close();
  const std::string& FileName() const { return FFileName; }

  // ---- reading
  void OpenRead();
  TZvDirReader& GetDirReader();
  // The entry names: the directory writer's while writing, else the
  // directory reader's (the list itself).
  const TStringList& GetFilenames();
  void ExtractFile(std::string_view name, std::string_view destFolder);
  void ExtractAllFiles(std::string_view destFolder);
  TZvExtractFileEvent OnExtractFile;

  // ---- writing
  void OpenWrite();
  TZvDirWriter& GetDirWriter();
  void AddFile(std::string_view fileName, std::string_view entryName, bool compress);
  // Adds every file below Folder, sub-folders included, whose name matches
  // Mask (rtl/Masks.h; "" means "*"), compressed, named by its path below
  // Folder. The order is that of the folder scan.
  void AddFolder(std::string_view folder, std::string_view mask);

  // The handlers wired to Iterator, and the texts they use.
  void OnAddFile(TFileIterator& sender, const std::string& fileName, const TFileInfo& info);
  void OnAddFileQuery(TFileIterator& sender, const std::string& fileName, const TFileInfo& info,
                      bool& canAdd);
  std::string AddRoot; // the folder, no trailing backslash
  std::string AddMask;
  TFileIterator& Iterator() { return *FIterator; }

private:
  void CloseWriting(bool report);

  std::string FFileName;
  std::unique_ptr<TFileStream> FStream;
  std::unique_ptr<TReader> FReader;
  std::unique_ptr<TWriter> FWriter;
  std::unique_ptr<TZvDirReader> FDirReader;
  std::unique_ptr<TZvDirWriter> FDirWriter;
  std::unique_ptr<TFileIterator> FIterator;
};

} // namespace zv
