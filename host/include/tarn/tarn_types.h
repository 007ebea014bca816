/* Types shared with the host platform. */
#ifndef TARN_TYPES_H
#define TARN_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(_WIN32)
#if defined(TARNHOST_BUILD)
/* TARNHOST_BUILD selects the exporting side of the host library; a Windows build without it
   imports the same declarations. */
#define TARN_API __declspec(dllexport)
#else
#define TARN_API __declspec(dllimport)
#endif
#else
#define TARN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A message handle; all zero means "no message". */
typedef struct TARN_DataHandle {
  uint32_t uiKind;
  uint64_t ullRef;
} TARN_DataHandle;

typedef struct PluginInterfaceID {
  uint32_t uiModuleID;
  uint32_t uiInterfaceID;
} PluginInterfaceID;

typedef struct SPluginInterfaceOrganizer {
  /* Every entry takes the table itself as first argument, because a plain C function pointer
     carries no object; an implementation can find its own state from that address. */
  void* (*pfnQueryInterface)(struct SPluginInterfaceOrganizer*, PluginInterfaceID);
  void (*pfnReleaseInterface)(struct SPluginInterfaceOrganizer*, void* hInterface);
  int32_t (*pfnCallFunc)(struct SPluginInterfaceOrganizer*, void* hInterface, uint32_t uiFuncID, void* pRequest,
                         void* pReply);
} SPluginInterfaceOrganizer;

#ifdef __cplusplus
}
/* These structs cross a library boundary, so a layout change has to stop the build. In the handle,
   4 bytes of padding follow uiKind: 4 + 4 + 8 = 16. */
static_assert(sizeof(TARN_DataHandle) == 16, "TARN_DataHandle is 16 bytes");
static_assert(offsetof(TARN_DataHandle, ullRef) == 8, "TARN_DataHandle.ullRef at 8");
static_assert(sizeof(PluginInterfaceID) == 8, "PluginInterfaceID is 8 bytes");
static_assert(offsetof(PluginInterfaceID, uiInterfaceID) == 4, "PluginInterfaceID.uiInterfaceID at 4");
static_assert(sizeof(SPluginInterfaceOrganizer) == 3 * sizeof(void*), "organizer is three pointers");
#endif

#endif
