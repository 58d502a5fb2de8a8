// Whether the launcher has to run the InterBase setup.
//
// IsIBInstalled looks for a registered InterBase or Firebird server under
// HKEY_LOCAL_MACHINE (the Borland key first, then the InterBase Corp key)
// and, when none is registered, for the client library GDS32.DLL in the
// current folder and the folders of PATH. It only reads: keys are opened
// read-only on the NT family.
//
//   0  a server of version 6 or later, or Firebird, is registered
//   1  an older server is registered (a "Version" text of fewer than five
//      characters counts as older: it holds no major version digit)
//   2  nothing registered, no GDS32.DLL found
//   3  nothing registered, but GDS32.DLL found
//
// Raises ERegistryException "Invalid data type for 'Version'" when the value
// exists but is not text; the key is closed on the way out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

std::uint8_t IsIBInstalled();

// The code for a registered "Version" text (0 or 1 above).
std::uint8_t IBStateOfVersion(std::string_view version);

// True when fileName exists in the current folder or in a folder of the
// semicolon-separated list pathList, searched in that order. Each folder is
// taken as written, like the system's loader takes PATH when it looks for
// the client library: an entry in double quotes names no folder.
bool IBFileOnSearchPath(std::string_view fileName, std::string_view pathList);

} // namespace zv
