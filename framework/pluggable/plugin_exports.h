// The module's exported C entry points.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "pluggable/plugin_identity.h"
#include "tarn/tarn_types.h"

extern "C" {

RTS_EXPORT int32_t Plugin_Interface_Initialize(SPluginInterfaceOrganizer* organizer);
RTS_EXPORT int32_t Plugin_Interface_PostInitialize(void);
RTS_EXPORT int32_t Plugin_Interface_PreUninitialize(void);
RTS_EXPORT int32_t Plugin_Interface_Uninitialize(void);
// message: a host object laid out like TARN_DataHandleWrapper (handle at offset 8).
RTS_EXPORT int32_t Plugin_Interface_OnNotify(uint32_t notifyID, uintptr_t param, void* message);
RTS_EXPORT void* Plugin_Interface_QueryInterface(uint32_t interfaceID);
RTS_EXPORT void Plugin_Interface_Release(void* iface);
RTS_EXPORT uint32_t Plugin_Interface_GetModuleID(void);
RTS_EXPORT void Plugin_Interface_GetModuleVersion(VersionInfo* info);
RTS_EXPORT int32_t Plugin_Interface_CallFunc(void* iface, uint32_t funcID, void* request, void* reply);
}
