/*
 * Checks entry names for paths that leave a destination folder, and moves whole entries between
 * files and archive directories. Extraction looks the entry up, checks its name, makes the parent
 * folder and lets CopyEntryTo write the file. Adding derives an upper-cased entry name and passes
 * the opened file to AddEntry.
 */
#include "streams/ArchiveOps.h"

#include "host/Paths.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "streams/ArchiveErrors.h"
#include "streams/uStreams.h"

namespace zv {

namespace {

// Windows opens a device instead of a file for these names, in any folder
// and with any extension ("NUL.TXT", "SUB\\com1.log", "CON .x").
bool iIsDeviceName(std::string_view part) {
  // Only the part before the first dot counts, then trailing blanks go: "CON .x" becomes "CON "
  // and then "CON".
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = AnsiUpperCase(base);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // Numbered devices need exactly four letters ending in a digit 1-9: "COM1" and "lpt9" match,
  // "COM0" and "COM10" do not.
  return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

} // namespace

bool ZvIsSafeEntryName(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return false;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  size_t start = 0;
  // The loop runs while start <= size, so a trailing separator yields a last empty component, and
  // an empty name is one empty component; both pass.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Windows drops trailing dots and blanks from names, so ".. " and "..."
    // must not pass for ordinary names.
    if (part.find("..") != std::string_view::npos &&
        part.find_first_not_of(". ") == std::string_view::npos)
      return false;
    if (iIsDeviceName(part)) return false;
    start = end + 1;
  }
  return true;
}

void ZvCheckEntryName(std::string_view name) {
  if (ZvIsSafeEntryName(name)) return;
  // Same split as ZvIsSafeEntryName, used only to choose the error: "..\CON" fails for both
  // reasons and raises 7715, because a device component wins over the dot check.
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (iIsDeviceName(name.substr(start, end - start)))
      ZvRaiseArchiveError(ZvErrDeviceEntryName, name);
    start = end + 1;
  }
  ZvRaiseArchiveError(ZvErrUnsafeEntryName, name);
}

void ZvExtractFileFromArchive(TZvDirReader& dirReader, std::string_view name,
                              std::string_view destFolder) {
  // The look-up comes first, so an unknown name raises 7701 even when it is also unsafe.
  const int index = dirReader.IndexOf(name);
  if (index < 0) ZvRaiseArchiveError(ZvErrEntryNotFound, name);
  ZvCheckEntryName(name);

  const std::string target = ZvCorrectPath(destFolder) + std::string(name);
  // Only the folder before the last backslash is created; a backslash at position 0 creates none.
  const size_t slash = target.rfind('\\');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = target.substr(0, slash);
    if (!ZvDirectoryExists(folder) && !ZvCreateDir(folder))
      ZvRaiseArchiveError(ZvErrCreateFolder, folder);
  }
  TFileStream file(target, fmCreate);
  dirReader.CopyEntryTo(index, file);
}

void ZvAddFileToArchive(TZvDirWriter& dirWriter, std::string_view fileName,
                        std::string_view entryName, bool compress) {
  if (dirWriter.Contains(fileName)) ZvRaiseArchiveError(ZvErrFileIsEntry, fileName);
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  std::string entry(entryName);
  if (entry.empty()) {
    // Without EntryName, the name part follows the last backslash or colon: "C:\SETUP\A.DLL" and
    // "C:A.DLL" both give "A.DLL".
    const size_t cut = fileName.find_last_of("\\:");
    entry = std::string(cut == std::string_view::npos ? fileName : fileName.substr(cut + 1));
  }
  dirWriter.AddEntry(AnsiUpperCase(entry), compress, file);
}

void ZvCopyArchive(TZvDirReader& dirReader, TZvDirWriter& dirWriter, bool compressAll) {
  const int count = dirReader.Count();
  // SeekEntry inflates a compressed entry into the reader's temporary file, so EntrySize is its
  // inflated size and the window reads that many bytes from GetReader.
  for (int i = 0; i < count; ++i) {
    dirReader.SeekEntry(i);
    TZvDirEntry e;
    dirReader.CurrentEntry(e);
    TZvReaderStream window(dirReader.GetReader(), dirReader.EntrySize());
    dirWriter.AddEntry(e.GetName(), compressAll || e.Compressed != 0, window);
  }
}

} // namespace zv
