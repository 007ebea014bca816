/* A minimal host of the scan cache plug-in, in C: it links the installed library,
 * offers the plug-in an organizer (with no services: the plug-in then runs on its
 * defaults), starts it, asks whether a file needs a scan, records the clean result,
 * asks again and is told "no scan", and stops it.
 *
 * Build against an installation:
 *   cmake -S examples -B build-example -DCMAKE_PREFIX_PATH=<prefix>    (find_package)
 *   cc minimal_host.c $(pkg-config --cflags --libs rtscache) -o minimal_host
 * Exit code 0 when every step answered as it should. */
#include <stdio.h>
#include <string.h>

#include "rtscache/rtscache.h"

/* The organizer through which the plug-in asks for the host's services. This host has
 * none: every query answers "not present", and no call reaches a service. */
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

/* The request of functions 8 and 9 for an ASCII path, and a cleared node. The path is
 * terminated, and its buffer must outlive the calls: the request points into it. */
static void PrepareRequest(const char* path, RTS_CHAR16* units, RTS_FileRequest* request, _tarn_rts_cachenode* node) {
  size_t length = strlen(path);
  size_t i;
  for (i = 0; i < length; ++i) units[i] = (RTS_CHAR16)(unsigned char)path[i];
  units[length] = 0;
  memset(request, 0, sizeof(*request));
  request->pszFullPath = units;
  request->uiFullPathLength = (uint32_t)length;
  memset(node, 0, sizeof(*node));
}

static int Check(int condition, const char* step) {
  printf("%-44s %s\n", step, condition ? "ok" : "FAILED");
  return condition ? 0 : 1;
}

int main(void) {
  SPluginInterfaceOrganizer organizer = {QueryService, ReleaseService, CallService};
  const char* path = "/srv/files/report.pdf";
  RTS_CHAR16 units[RTS_MAX_PATH];
  RTS_FileRequest request;
  _tarn_rts_cachenode node;
  VersionInfo version;
  void* service;
  int failures = 0;
  int32_t result;

  Plugin_Interface_GetModuleVersion(&version);
  printf("plug-in module %u, version %u.%u.0.%u\n", (unsigned)Plugin_Interface_GetModuleID(), (unsigned)version.uiMajor,
         (unsigned)version.uiMinor, (unsigned)version.uiBuild);

  /* Start-up: the organizer, then the service object, then the "started" notification. */
  result = Plugin_Interface_Initialize(&organizer);
  failures += Check(RTS_SUCCEEDED(result), "Plugin_Interface_Initialize");
  failures += Check(RTS_SUCCEEDED(Plugin_Interface_PostInitialize()), "Plugin_Interface_PostInitialize");
  service = Plugin_Interface_QueryInterface(RTS_INTERFACE_ID);
  failures += Check(service != NULL, "Plugin_Interface_QueryInterface");
  if (service == NULL) return 1;
  Plugin_Interface_OnNotify(RTS_NOTIFY_STARTED, 0, NULL);

  /* A file never seen: scan it. */
  PrepareRequest(path, units, &request, &node);
  result = Plugin_Interface_CallFunc(service, RTS_FN_SCAN_DECISION, &request, &node);
  failures += Check(RTS_SUCCEEDED(result) && node.bScanNeeded == 1, "function 8 on a new file: scan");

  /* The scan found it clean: record that, with the node function 8 filled. */
  node.bCacheResult = 1;
  node.uiCountOfVirusScan = 1;
  result = Plugin_Interface_CallFunc(service, RTS_FN_RECORD_SCAN_RESULT, &request, &node);
  failures += Check(RTS_SUCCEEDED(result), "function 9 records the clean result");

  /* Asked again: no scan. */
  PrepareRequest(path, units, &request, &node);
  result = Plugin_Interface_CallFunc(service, RTS_FN_SCAN_DECISION, &request, &node);
  failures += Check(RTS_SUCCEEDED(result) && node.bScanNeeded == 0 && node.iCacheRC == RTS_STATE_VALID,
                    "function 8 again: no scan");

  /* Shutdown: the stop notification (which saves the cache file where there is an
   * installation folder), then the service object goes back. */
  Plugin_Interface_OnNotify(RTS_NOTIFY_STOP, 0, NULL);
  Plugin_Interface_Release(service);
  failures += Check(RTS_SUCCEEDED(Plugin_Interface_PreUninitialize()), "Plugin_Interface_PreUninitialize");
  failures += Check(RTS_SUCCEEDED(Plugin_Interface_Uninitialize()), "Plugin_Interface_Uninitialize");
  printf("%s\n", failures == 0 ? "done" : "some steps failed");
  return failures == 0 ? 0 : 1;
}
