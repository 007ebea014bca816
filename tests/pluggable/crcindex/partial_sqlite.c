/* A library that offers only some of the SQLite entry points the database layer
   calls: loading it must count as not loaded. */
#if defined(_WIN32)
#define PARTIAL_EXPORT __declspec(dllexport)
#else
#define PARTIAL_EXPORT __attribute__((visibility("default")))
#endif

PARTIAL_EXPORT int sqlite3_initialize(void) { return 0; }
PARTIAL_EXPORT int sqlite3_shutdown(void) { return 0; }
PARTIAL_EXPORT int sqlite3_open16(const void* path, void** db) {
  (void)path;
  *db = 0;
  return 1;
}
