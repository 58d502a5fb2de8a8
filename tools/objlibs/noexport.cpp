// A test library that loads but exports neither "DllGetClassObject" nor
// "DllCanUnloadNow": the framework must report the class as not available
// and never unload it on its own.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
