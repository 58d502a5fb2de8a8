/*
 * Takes the program file name from ZvGetDLLName, passed nullptr.
 */
#include "diag/ProgramFile.h"

#include "host/Processes.h"

namespace zv {

std::string ZvProgramFileName() { return ZvGetDLLName(nullptr); }

} // namespace zv
