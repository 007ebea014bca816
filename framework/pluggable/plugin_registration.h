// Registration of the plug-in's host events and its dump command.
#pragma once

#include "tarn/tarn_types.h"

namespace rts {

constexpr uint32_t kEventPurgeCache = 0x5002d000;
constexpr uint32_t kEventCrcDifference = 0x5002d001;
constexpr uint32_t kEventPatternUpdate = 0x5002d002;
constexpr uint32_t kEventConfigChange = 0x40016002;
constexpr uint32_t kCommandDump = 0x22d00001;

// Start-up: registers the four events (24099) and the dump command (14099); failures
// are logged and start-up goes on.
void RegisterWithHost(SPluginInterfaceOrganizer* organizer);
// Shutdown: unregisters everything RegisterWithHost registered (24100, 14100).
void UnregisterFromHost(SPluginInterfaceOrganizer* organizer);

}  // namespace rts
