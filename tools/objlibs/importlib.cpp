// Two test libraries for the search path of a class library's own imports:
// ZvDepLib.dll exports ZvDepValue, and ZvImportLib.dll imports it, so the
// system loader has to find ZvDepLib.dll when ZvImportLib.dll loads. The
// object manager's tests put the two in different folders.
#include <windows.h>

#ifdef ZV_DEP_LIB
extern "C" __declspec(dllexport) int ZvDepValue() { return 42; }
#else
extern "C" __declspec(dllimport) int ZvDepValue();
extern "C" __declspec(dllexport) int ZvImportValue() { return ZvDepValue(); }
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
