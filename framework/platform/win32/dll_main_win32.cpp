// Entry point of the plug-in module; linked into the plug-in DLL alone (rts_dll_main).
#include "platform/win32/win32_api.h"

// The plug-in keeps no per-thread state, so it asks the loader not to call in for
// every thread the host starts or ends. The loader refuses that for a module with
// static TLS, and every mingw-w64 module has a TLS directory (its runtime's thread
// callbacks): the notifications then go on, which is harmless, so the result is
// not checked.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return TRUE;
}
