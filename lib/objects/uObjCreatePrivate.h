// Object creation's module-private functions, shared by uObjCreate.cpp, its
// platform parts (uObjCreate_win.cpp, uObjCreate_posix.cpp), uObjects.cpp
// and the object manager's tests; not for other callers.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// ---- life cycle (uObjCreate.cpp)
void iCreateCaches();
void iReleaseClassCache();
void iReleaseLibraryCache();
void iDropAppServer();
void iReleaseSingleInstanceMutex();
// The storage file's full name (ZvStorageFileFullName) in capitals, its last
// 260 characters at most, with every backslash turned into an underscore:
// every spelling of one store gives one mutex.
std::string iSingleInstanceMutexName(std::string_view storageFile, std::string_view programDir);

// Platform part (uObjCreate_win.cpp / uObjCreate_posix.cpp).
// Takes the current folder out of the system's search for libraries, for the
// whole process (the program's folder stands in its place); run at start-up.
void iRestrictLibrarySearch(const std::string& programDir);
// Loads a library by full name; its own imports are found in its folder, the
// program's folder, the system folders and PATH. nullptr on failure.
void* iLoadLibrary(const std::string& fullName);
void iFreeLibrary(void* handle);
void* iGetProcAddress(void* handle, const char* name);
// The logged-on user's name ("" when the system cannot tell).
std::string iUserName();
// Full file name of the main program file (exactly as the loader gives it).
std::string iMainModuleFileName();
// The single-instance check for the storage file: shows the message and ends
// the process when another process owns the storage file's mutex.
void iCheckSingleInstance(const std::string& mutexName);
// Starts the provider program / service when needed (the remote way, before
// the connection). The provider program's window is awaited for the
// "ProviderStartTimeout" setting.
enum class TZvProviderStart { Ready, NotStarted, NoWindow };
TZvProviderStart iStartProvider();

} // namespace zv
