// Entry point of the plug-in module; linked into the plug-in DLL alone (rts_dll_main).
#include "platform/win32/win32_api.h"

// The plug-in keeps no per-thread state, so the loader need not call in for every
// thread the host starts or ends. Code in the plug-in must therefore not rely on
// per-thread clean-up of its own module (thread_local objects with destructors).
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return TRUE;
}
