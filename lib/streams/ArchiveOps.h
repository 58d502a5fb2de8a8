// Whole-entry operations between archives and files: extracting an entry to
// a file, adding a file as an entry, and copying every entry of one archive
// into another.
#pragma once

#include <string>
#include <string_view>

#include "streams/DirReader.h"
#include "streams/DirWriter.h"

namespace zv {

// True when Name, used as a path below a destination folder, stays below
// it: no drive or other colon, no leading "\" or "/", and no component of
// dots and blanks holding "..", such as ".." or ".. ", with "\" or "/" as
// separators; nor a component naming a Windows device (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, whatever the letter case, the extension or blanks
// before it).
bool ZvIsSafeEntryName(std::string_view name);
// Raises ZvError 7715 when Name is not safe for a device name among its
// components, 7710 when it is not safe otherwise; nothing when it is safe.
void ZvCheckEntryName(std::string_view name);

// Writes entry Name (found without regard to letter case) to the file
// DestFolder + Name (Name as passed, so its letter case is the file's),
// creating missing folders and overwriting an existing file. Errors:
// ZvError 7701 (not in the archive), 7710 or 7715 (Name leads outside
// DestFolder or names a device; nothing is created), 7705 (folder cannot be created), EFCreateError
// (target file), read, write and decompression errors; a target file that
// was being written stays as far as it got.
void ZvExtractFileFromArchive(TZvDirReader& dirReader, std::string_view name,
                              std::string_view destFolder);

// Stores the file FileName as a new entry named EntryName, upper-cased
// (CP1250 rules); an empty EntryName means FileName's name part. Errors:
// ZvError 7700 (FileName itself is already an entry name), 7706, 7708,
// EFOpenError "Cannot open file <FileName>", write and compression errors.
void ZvAddFileToArchive(TZvDirWriter& dirWriter, std::string_view fileName,
                        std::string_view entryName, bool compress);

// Copies every entry of dirReader into dirWriter under its stored name,
// compressed when CompressAll or when it was compressed (inflated and
// deflated anew). Every copied entry is complete when this returns.
void ZvCopyArchive(TZvDirReader& dirReader, TZvDirWriter& dirWriter, bool compressAll);

} // namespace zv
