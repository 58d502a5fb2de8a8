// The log files that the InterBase setup and the product setup leave in the
// temporary folder ("IBSetup.LOG", "T7Setup.LOG").
//
// Line protocol shared with those programs: a line ends at a carriage return
// (a line feed directly after it belongs to the terminator), at a Ctrl-Z
// character (26) or at the end of the file; a line feed alone is part of the
// line. Ctrl-Z ends the readable text, as in the platform's text files, so
// every line after it reads as empty. Lines are compared whole with the
// keywords, ASCII letter case ignored, nothing trimmed ("OK " is not "OK").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline constexpr std::string_view SLogOK = "OK";
inline constexpr std::string_view SLogReboot = "REBOOT";

// The first maxLines lines of the file; lines that the file does not have
// come back empty, so the result always has maxLines items. Reads no more of
// the file than those lines need. Raises EInOutError when the file exists but
// cannot be opened or read.
std::vector<std::string> ReadLogLines(const std::string& fileName, std::size_t maxLines);

// Whole-line comparison with a keyword, ASCII letter case ignored.
bool LogLineIs(std::string_view line, std::string_view keyword);

} // namespace zv
