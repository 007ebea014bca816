/* The plug-in's ten entry points, the only symbols the library exports besides its two
 * exported classes. A host loads the library, resolves these by name and calls them in
 * the order docs/INTEGRATION.md gives. */
#ifndef RTSCACHE_EXPORTS_H
#define RTSCACHE_EXPORTS_H

#include "rtscache/rtscache_records.h"

/* Only what carries RTS_EXPORT leaves the library. A host that links the import library
 * needs no import attribute: the linker makes the calls through it. */
#if defined(_WIN32)
#if defined(RTSCACHE_BUILD)
#define RTS_EXPORT __declspec(dllexport)
#else
#define RTS_EXPORT
#endif
#else
#define RTS_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Each entry point's type, declared once: a host that resolves the exports at run time
 * keeps pointers of these types (RTS_Fn_CallFunc* and so on). */
typedef int32_t RTS_Fn_Initialize(SPluginInterfaceOrganizer* organizer);
typedef int32_t RTS_Fn_PostInitialize(void);
typedef int32_t RTS_Fn_PreUninitialize(void);
typedef int32_t RTS_Fn_Uninitialize(void);
/* message: a host object laid out like TARN_DataHandleWrapper (the handle at offset 8). */
typedef int32_t RTS_Fn_OnNotify(uint32_t notifyID, uintptr_t param, void* message);
typedef void* RTS_Fn_QueryInterface(uint32_t interfaceID);
typedef void RTS_Fn_Release(void* iface);
typedef uint32_t RTS_Fn_GetModuleID(void);
typedef void RTS_Fn_GetModuleVersion(VersionInfo* info);
typedef int32_t RTS_Fn_CallFunc(void* iface, uint32_t funcID, void* request, void* reply);

RTS_EXPORT RTS_Fn_Initialize Plugin_Interface_Initialize;
RTS_EXPORT RTS_Fn_PostInitialize Plugin_Interface_PostInitialize;
RTS_EXPORT RTS_Fn_PreUninitialize Plugin_Interface_PreUninitialize;
RTS_EXPORT RTS_Fn_Uninitialize Plugin_Interface_Uninitialize;
RTS_EXPORT RTS_Fn_OnNotify Plugin_Interface_OnNotify;
RTS_EXPORT RTS_Fn_QueryInterface Plugin_Interface_QueryInterface;
RTS_EXPORT RTS_Fn_Release Plugin_Interface_Release;
RTS_EXPORT RTS_Fn_GetModuleID Plugin_Interface_GetModuleID;
RTS_EXPORT RTS_Fn_GetModuleVersion Plugin_Interface_GetModuleVersion;
RTS_EXPORT RTS_Fn_CallFunc Plugin_Interface_CallFunc;

#ifdef __cplusplus
}
#endif

#endif
