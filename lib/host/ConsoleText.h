// The system's texts (CP1250 bytes, such as the catalogue's Czech messages)
// on the standard output and error of the command-line tools, so that their
// letters show right wherever the output goes:
//   Linux                                   UTF-8
//   Windows, the stream is a console        the wide console call
//   Windows, redirected, with a console     the console's output code page
//   Windows, no console at all (a pipe from
//     another program; Wine started from a
//     Linux shell)                          UTF-8
// A character that the target code page lacks becomes '?'.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zv {

// Text (CP1250) as UTF-8.
std::string ZvUtf8FromCp1250(std::string_view text);

// Text (CP1250) as the bytes to write to the standard output or error among
// other bytes of the same stream (for a console on Windows: in its output
// code page).
std::string ZvConsoleText(std::string_view text);

// Writes Text (CP1250) to Stream (stdout or stderr) and flushes it.
void ZvConsoleWrite(std::FILE* stream, std::string_view text);

} // namespace zv
