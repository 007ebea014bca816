/* A library planted in the current folder under the name of one of ours (RTSCache.dll,
 * tarnhost.dll, sqlite3.dll): loading it leaves a marker file in the current folder,
 * which is the planted library's folder in the test. The C run-time is ready when the
 * entry point runs; nothing but it is called. */
#include <stdio.h>

#define RTS_PROCESS_ATTACH 1ul

int __stdcall DllMain(void* module, unsigned long reason, void* reserved);

int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
  (void)module;
  (void)reserved;
  if (reason == RTS_PROCESS_ATTACH) {
    FILE* marker = fopen("planted-library-loaded.txt", "a");
    if (marker != NULL) {
      fputs("a planted library was loaded\n", marker);
      fclose(marker);
    }
  }
  return 1;
}
