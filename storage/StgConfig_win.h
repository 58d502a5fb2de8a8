// Where the storage library finds its store file, and the text conversions
// at its COM boundary. Windows only.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>

namespace zvstg {

// UTF-16 <-> UTF-8 (the store's texts).
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR text);

// The folder of the running program, with its trailing backslash.
std::wstring StgProgramDir();

// The store file for a FileName given to Open: an empty or blank name means
// the configured "StorageFile" (the [Server] section of ZARVIK.CFG in the
// program's folder when that file has both a [Client] and a [Server]
// section, else HKEY_CURRENT_USER\Software\ORTEL a.s.\Repository\Server;
// "Storage" when blank). A relative name is taken in the program's folder;
// a name without extension gets ".zvdb". Returns a full path.
std::wstring StgResolveFile(std::wstring_view fileName);

} // namespace zvstg
