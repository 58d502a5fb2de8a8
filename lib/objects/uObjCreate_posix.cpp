// Object creation's platform part on Linux: there are no class libraries,
// provider programs or named mutexes here, so libraries never load (1701),
// the remote way finds no provider to start, and the single-instance check
// has nothing to guard.
#include "objects/uObjCreate.h"
#include "objects/uObjCreatePrivate.h"

#include <unistd.h>

#include "diag/ProgramFile.h"

namespace zv {

void iRestrictLibrarySearch(const std::string&) {}
void* iLoadLibrary(const std::string&) { return nullptr; }
void iFreeLibrary(void*) {}
void* iGetProcAddress(void*, const char*) { return nullptr; }
std::string iMainModuleFileName() { return ZvProgramFileName(); }
std::string iUserName() {
  const char* name = getlogin();
  return name ? name : "";
}
void iCheckSingleInstance(const std::string&) {}
void iReleaseSingleInstanceMutex() {}
TZvProviderStart iStartProvider() { return TZvProviderStart::Ready; }

} // namespace zv
