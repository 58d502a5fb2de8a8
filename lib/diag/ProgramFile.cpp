/*
 * Cuts a program file name after its last backslash, slash or colon; with none of these the result
 * is empty.
 */
#include "diag/ProgramFile.h"

namespace zv {

std::string ZvProgramFolder(const std::string& fileName) {
  const std::size_t pos = fileName.find_last_of("\\/:");
  return pos == std::string::npos ? std::string() : fileName.substr(0, pos + 1);
}

} // namespace zv
