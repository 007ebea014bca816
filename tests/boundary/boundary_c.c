/* The public boundary compiles as C: built as C99 and as C11 (see CMakeLists.txt), with
 * the compiler's pedantic warnings as errors. */
#include "rtscache/rtscache.h"

/* A C host's table of the entry points, typed by the header's own declarations. */
struct CHostExports {
  RTS_Fn_Initialize* initialize;
  RTS_Fn_CallFunc* callFunc;
  RTS_Fn_GetModuleVersion* getModuleVersion;
};

int rts_boundary_c_check(void);

int rts_boundary_c_check(void) {
  _tarn_rts_cachenode node;
  RTS_FileRequest request;
  RTS_EventRecord event;
  struct CHostExports exports = {Plugin_Interface_Initialize, Plugin_Interface_CallFunc,
                                 Plugin_Interface_GetModuleVersion};
  node.iCacheRC = RTS_STATE_VALID;
  request.uiFullPathLength = RTS_MAX_PATH - 1;
  event.uiEventID = RTS_EVENT_CRC_DIFFERENCE;
  event.crc.pCrcKey = 0;
  return exports.callFunc != 0 && RTS_SUCCEEDED(RTS_OK) && !RTS_SUCCEEDED(RTS_ERR_BAD_ARGUMENT) &&
         node.iCacheRC == RTS_STATE_VALID && request.uiFullPathLength == 259 && event.uiEventID != 0 &&
         RTS_MODULE_ID == 30004u && RTS_VERSION_BUILD > 0u;
}
