// zvrepo's object manager commands (config, which, new); see Diagnose_win.cpp.
#pragma once

#include <optional>
#include <string>

#include "framework/Framework.h"
#include "repository/iZarvikBase.h"
#include "rtl/Guid.h"

namespace zvrepo {

// A class id in braces form or in the 26-character packed form.
bool ParseClassId(const std::string& text, zv::TGUID& id);
// Prints the object manager's settings; exit code.
int ShowConfig();

// Where `which` and `new` take class registrations from. By default the
// repository, as in any framework program. With a store file, that file read
// directly through the storage library Dll: the way to check a client's
// remote creations, since a client reaches its repository only through the
// application server, whose own proxy class needs a registration first.
struct TRegistrationSource {
  std::wstring Dll, Store; // Store empty: the repository
};

// Prints the class's registration, its library and the way a creation would
// take; exit code 1 when it has no registration.
int ShowClass(const zv::TGUID& classId, const TRegistrationSource& source);
// Creates the object Repeat times (releasing each); prints "created" or the
// error message and the lines the attempt added to the trace list; exit code.
int NewObject(const zv::TGUID& classId, const zv::TGUID& iid, int repeat,
              const TRegistrationSource& source);

// On a workstation, whose configuration makes this program a client of the
// application server, the storage object a framework program would use:
// made by the object manager, so served by the server. Empty on a single
// machine (the provider), where the storage library serves the store itself;
// the framework is then stopped again. Framework holds the started framework
// and must outlive the object.
zv::TComPtr<zv::IZvComStorage> ServerStorage(std::optional<zv::TZvFrameworkScope>& framework);

} // namespace zvrepo
