// The error numbers of the setup archive. Every one is raised as a ZvError
// at level 1; the texts come from the message catalogue. Those marked "name"
// take one text argument.
//
//   7700  name   a source file is already stored under its own name
//   7701  name   the entry to extract is not in the archive
//   7702         write to a read-only archive window
//   7703         read from a write-only archive stream
//   7704         copy of 0 bytes from an archive reader
//   7705  name   the destination folder cannot be created
//   7706  name   entry name longer than 50 characters
//   7708  name   entry name already in the archive
// Damaged or hostile archives:
//   7710  name   entry name leads outside the destination folder (a drive,
//                a leading backslash or a ".." component)
//   7711  name   directory entry with a name length above 50 (argument: the
//                block offset and slot, "offset/slot")
//   7712  name   directory chain points past the end of the file (argument:
//                the offending NextBlock value)
//   7715  name   entry name with a Windows device name as a component (CON,
//                NUL, COM1, ...), in any folder and with any extension
//   7716  name   directory chain points back, at its own block or before it,
//                so that reading on would go round (argument: NextBlock)
//   7713  name   entry data lies outside the file (argument: the entry name)
//   7714  name   the archive would grow past 2 GiB, beyond what its 32-bit
//                offsets can address (argument: the entry name)
#pragma once

#include <cstdint>
#include <string_view>

namespace zv {

enum : std::int32_t {
  ZvErrFileIsEntry = 7700,
  ZvErrEntryNotFound = 7701,
  ZvErrWindowWrite = 7702,
  ZvErrWriterStreamRead = 7703,
  ZvErrZeroCopy = 7704,
  ZvErrCreateFolder = 7705,
  ZvErrNameTooLong = 7706,
  ZvErrDuplicateEntry = 7708,
  ZvErrUnsafeEntryName = 7710,
  ZvErrBadNameLength = 7711,
  ZvErrBadBlockChain = 7712,
  ZvErrDataOutsideFile = 7713,
  ZvErrArchiveTooLarge = 7714,
  ZvErrDeviceEntryName = 7715,
  ZvErrBlockChainLoop = 7716,
};

// Raise the ZvError Number at level 1, with or without the text argument.
[[noreturn]] void ZvRaiseArchiveError(std::int32_t number);
[[noreturn]] void ZvRaiseArchiveError(std::int32_t number, std::string_view arg);

} // namespace zv
