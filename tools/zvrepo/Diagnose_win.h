// zvrepo's object manager commands (config, which, new); see Diagnose_win.cpp.
#pragma once

#include <string>

#include "rtl/Guid.h"

namespace zvrepo {

// A class id in braces form or in the 26-character packed form.
bool ParseClassId(const std::string& text, zv::TGUID& id);
// Prints the object manager's settings; exit code.
int ShowConfig();
// Prints the class's registration, its library and the way a creation would
// take; exit code 1 when it has no registration.
int ShowClass(const zv::TGUID& classId);
// Creates the object Repeat times (releasing each); prints "created" or the
// error message and the lines the attempt added to the trace list; exit code.
int NewObject(const zv::TGUID& classId, const zv::TGUID& iid, int repeat);

} // namespace zvrepo
