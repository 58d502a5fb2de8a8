// Folder names, full paths, folder creation, the temporary folder and
// uniquely named temporary files, the current folder, file existence.
//
// Texts are 8-bit in the system code page and folders are separated by
// backslashes on every build. On Linux the file-system calls below map "\" to
// "/" (ZvToSystemPath), so "\tmp\x\SUB\A.TXT" is the file /tmp/x/SUB/A.TXT and
// the name rules stay the same as on Windows.
//
// Failure rules: nothing here raises. Failures come back as false or as the
// empty text; ZvCreateTempFileEx/ZvCreateTempFile leave the out name as it
// was when they fail.
//
// Thread safety: every function may run on any thread, except that
// ZvSetCurrentDir changes process-wide state.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// ---- folder names (pure text, identical on every build) -------------------

// S with one backslash appended unless it already ends with one; "" gives "\".
std::string ZvAddPathDelimiter(std::string_view s);
std::string ZvAddSlash(std::string_view s); // the same
// S without its last character when that is a backslash (one only).
std::string ZvDelPathDelimiter(std::string_view s);
// S without leading and trailing blanks and control characters, then with a
// trailing backslash; "" when nothing is left.
std::string ZvCorrectPath(std::string_view s);
// Everything up to and including the last backslash or colon ("" if none).
std::string ZvExtractFilePath(std::string_view s);

// ---- the file system --------------------------------------------------------

// Creates Dir and every missing parent. True when Dir exists afterwards; an
// empty Dir, a drive root and an existing folder count as created. Folders
// made before a failure further down the chain stay.
bool ZvCreateDir(std::string_view dir);

// FileName resolved against BasePath, then expanded to a full, normalised
// name ("." and ".." removed, a still relative name taken against the current
// folder). A name with a drive ("D:\x") or a network name ("\\srv\x") ignores
// the base; a rooted name ("\x") takes the drive, or the server and share, of
// the base. "" when the expansion fails (an empty name and an empty base).
std::string ZvGetFullPath(std::string_view fileName, std::string_view basePath);

// The system's temporary folder, normally with a trailing backslash; "" when
// the system cannot tell. A folder longer than the usual 261-character buffer
// is returned whole.
std::string ZvGetTempDir();

// Creates a new, empty file named "~ZV" + a hexadecimal number + ".TMP" in
// Dir, the number chosen by the system so that the name is new. On success
// FileName receives the file's full name and the result is true; on failure
// FileName keeps its value. The file stays; the caller deletes it.
bool ZvCreateTempFileEx(std::string_view dir, std::string& fileName);
// ZvCreateTempFileEx(ZvGetTempDir(), FileName).
bool ZvCreateTempFile(std::string& fileName);

// True when Name is an existing file (not a folder) / an existing folder.
bool ZvFileExists(std::string_view name);
bool ZvDirectoryExists(std::string_view name);

// The current folder without a trailing backslash (except at a root); ""
// when it cannot be read. ZvSetCurrentDir reports whether the change worked.
std::string ZvGetCurrentDir();
bool ZvSetCurrentDir(std::string_view dir);

// The name to hand to the C library and the system: on Linux every "\"
// becomes "/"; on Windows the name is unchanged.
std::string ZvToSystemPath(std::string_view name);

} // namespace zv
