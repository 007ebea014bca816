/* docs/INTEGRATION.md followed step by step by a fresh C host, as a test: the version
 * check, the installation folder, logging, start-up, the scan path, the stop that saves
 * the cache file, a call after release, and a restart that reloads what the first run
 * saved. Links the plug-in and the reference host platform as the guide says.
 *
 *   guide_c_host <installation folder: exists, empty, ASCII path>
 *
 * Exit code 0 when every step answered as the guide says. */
#if !defined(_WIN32)
/* NOLINTNEXTLINE(bugprone-reserved-identifier): the feature test that declares setenv */
#define _POSIX_C_SOURCE 200112L
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rtscache/rtscache.h"
#include "tarn/tarn_install.h"

static int failures = 0;

static void Check(int condition, const char* step) {
  printf("%-58s %s\n", step, condition ? "ok" : "FAILED");
  if (!condition) ++failures;
}

/* An organizer without services: the plug-in then runs on its defaults. */
static void* QueryService(SPluginInterfaceOrganizer* organizer, PluginInterfaceID id) {
  (void)organizer;
  (void)id;
  return NULL;
}
static void ReleaseService(SPluginInterfaceOrganizer* organizer, void* service) {
  (void)organizer;
  (void)service;
}
static int32_t CallService(SPluginInterfaceOrganizer* organizer, void* service, uint32_t funcID, void* request,
                           void* reply) {
  (void)organizer;
  (void)service;
  (void)funcID;
  (void)request;
  (void)reply;
  return -1;
}

static void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
  char setting[1024];
  snprintf(setting, sizeof(setting), "%s=%s", name, value);
  _putenv(setting);
#else
  setenv(name, value, 1);
#endif
}

/* Functions 8 and 9 take a terminated UTF-16 path and its length. */
static int32_t Ask(void* service, const RTS_CHAR16* path, _tarn_rts_cachenode* node) {
  RTS_FileRequest request;
  uint32_t length = 0;
  while (path[length] != 0) ++length;
  memset(&request, 0, sizeof(request));
  request.pszFullPath = (RTS_CHAR16*)path;
  request.uiFullPathLength = length;
  memset(node, 0, sizeof(*node));
  return Plugin_Interface_CallFunc(service, RTS_FN_SCAN_DECISION, &request, node);
}

static int32_t Record(void* service, const RTS_CHAR16* path, _tarn_rts_cachenode* node) {
  RTS_FileRequest request;
  uint32_t length = 0;
  while (path[length] != 0) ++length;
  memset(&request, 0, sizeof(request));
  request.pszFullPath = (RTS_CHAR16*)path;
  request.uiFullPathLength = length;
  node->bCacheResult = 1;
  node->uiCountOfVirusScan = 1;
  return Plugin_Interface_CallFunc(service, RTS_FN_RECORD_SCAN_RESULT, &request, node);
}

static void* Start(SPluginInterfaceOrganizer* organizer) {
  void* service;
  Check(Plugin_Interface_Initialize(organizer) == RTS_OK, "step 1: Plugin_Interface_Initialize");
  Check(Plugin_Interface_PostInitialize() == RTS_OK, "step 2: Plugin_Interface_PostInitialize");
  service = Plugin_Interface_QueryInterface(RTS_INTERFACE_ID);
  Check(service != NULL, "step 3: Plugin_Interface_QueryInterface");
  Check(Plugin_Interface_OnNotify(RTS_NOTIFY_STARTED, 0, NULL) == RTS_OK, "step 4: RTS_NOTIFY_STARTED");
  return service;
}

static void Stop(void* service) {
  Check(Plugin_Interface_OnNotify(RTS_NOTIFY_STOP, 0, NULL) == RTS_NOTIFY_HANDLED, "step 6: RTS_NOTIFY_STOP");
  Plugin_Interface_Release(service);
  Check(Plugin_Interface_PreUninitialize() == RTS_OK, "step 7: Plugin_Interface_PreUninitialize");
  Check(Plugin_Interface_Uninitialize() == RTS_OK, "step 8: Plugin_Interface_Uninitialize");
}

static int FileExists(const char* folder, const char* name) {
  char path[1024];
  FILE* file;
  snprintf(path, sizeof(path), "%s/%s", folder, name);
  file = fopen(path, "rb");
  if (file == NULL) return 0;
  fclose(file);
  return 1;
}

/* The log file holds no record of level 5 (a failure that stops an operation). */
static int NoLevel5Record(const char* logFile) {
  char line[2048];
  int clean = 1;
  FILE* file = fopen(logFile, "r");
  if (file == NULL) return 1; /* nothing was logged */
  while (fgets(line, sizeof(line), file) != NULL) {
    if (strncmp(line, "L5 ", 3) == 0) {
      printf("  logged: %s", line);
      clean = 0;
    }
  }
  fclose(file);
  return clean;
}

int main(int argc, char** argv) {
  static const RTS_CHAR16 kPath[] = {'/', 's', 'r', 'v', '/', 'r', 'e', 'p', 'o', 'r', 't', '.', 'p', 'd', 'f', 0};
  SPluginInterfaceOrganizer organizer = {QueryService, ReleaseService, CallService};
  RTS_CHAR16 folder[512];
  char logFile[1024];
  uint32_t length = 0;
  size_t i;
  VersionInfo version;
  _tarn_rts_cachenode node;
  void* service;
  void* released;

  if (argc != 2 || strlen(argv[1]) >= sizeof(folder) / sizeof(folder[0])) {
    fprintf(stderr, "usage: guide_c_host <installation folder>\n");
    return 2;
  }

  /* Before step 1: the version check. */
  memset(&version, 0, sizeof(version));
  Plugin_Interface_GetModuleVersion(&version);
  Check(Plugin_Interface_GetModuleID() == RTS_MODULE_ID, "module ID is RTS_MODULE_ID");
  Check(version.uiMajor == RTS_VERSION_MAJOR, "major version is the header's");
  Check(version.uiMinor > RTS_VERSION_MINOR ||
            (version.uiMinor == RTS_VERSION_MINOR && version.uiBuild >= RTS_VERSION_BUILD),
        "minor version and build are at least the header's");

  /* Before step 1: the installation folder (UTF-16, no trailing separator). */
  for (i = 0; argv[1][i] != '\0'; ++i) folder[i] = (RTS_CHAR16)(unsigned char)argv[1][i];
  folder[i] = 0;
  Check(TARN_Install_SetInstalledFolder(folder, (uint32_t)i) == 0, "TARN_Install_SetInstalledFolder");
  Check(TARN_Install_GetInstalledFolder(NULL, 0, &length) == 0 && length == i, "TARN_Install_GetInstalledFolder");

  /* Before step 1: logging, read at the first log call. Failures only, to a file. */
  snprintf(logFile, sizeof(logFile), "%s/host.log", argv[1]);
  SetEnvironment("TARN_LOG_LEVEL", "5");
  SetEnvironment("TARN_LOG_FILE", logFile);

  service = Start(&organizer);
  if (service == NULL) return 1;

  /* The scan path: a new file is scanned; recorded clean, it is not scanned again. */
  Check(Ask(service, kPath, &node) == RTS_OK && node.bScanNeeded == 1, "function 8 on a new file: scan");
  Check(Record(service, kPath, &node) == RTS_OK, "function 9 records the clean result");
  Check(Ask(service, kPath, &node) == RTS_OK && node.bScanNeeded == 0 && node.iCacheRC == RTS_STATE_VALID,
        "function 8 again: no scan");
  Check(Plugin_Interface_CallFunc(service, RTS_FN_DUMP, NULL, NULL) == RTS_OK, "function 0: the dump");
#if !defined(_WIN32)
  Check(FileExists(argv[1], "dump/AllCacheRecord.txt"), "the dump is in <installation folder>/dump");
#endif

  Stop(service);
  Check(FileExists(argv[1], "backup/30004/Cache.dat"), "the stop saved <installation folder>/backup/30004/Cache.dat");

  /* The service pointer after step 8: refused, never followed. */
  released = service;
  Check(Ask(released, kPath, &node) == RTS_ERR_NOT_INITIALIZED, "function 8 with the released pointer");
  Check(Plugin_Interface_QueryInterface(RTS_INTERFACE_ID) == NULL, "no service after step 8");

  /* A restart in the same process reloads the cache file: the file is still known. */
  service = Start(&organizer);
  if (service == NULL) return 1;
  Check(Ask(service, kPath, &node) == RTS_OK && node.bScanNeeded == 0, "after the restart: no scan");
  Stop(service);

  Check(NoLevel5Record(logFile), "no failure logged at level 5");
  printf("%s\n", failures == 0 ? "done" : "some steps failed");
  return failures == 0 ? 0 : 1;
}
