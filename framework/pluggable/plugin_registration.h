// Registration of the plug-in's host events and its dump command.
#pragma once

#include "rtscache/rtscache_ids.h"
#include "tarn/tarn_types.h"

namespace rts {

constexpr uint32_t kEventPurgeCache = RTS_EVENT_PURGE;
constexpr uint32_t kEventCrcDifference = RTS_EVENT_CRC_DIFFERENCE;
constexpr uint32_t kEventPatternUpdate = RTS_EVENT_PATTERN_UPDATE;
constexpr uint32_t kEventConfigChange = RTS_EVENT_CONFIG_CHANGE;
constexpr uint32_t kCommandDump = RTS_COMMAND_DUMP;

// Start-up: registers the four events (24099) and the dump command (14099); failures
// are logged and start-up goes on.
void RegisterWithHost(SPluginInterfaceOrganizer* organizer);
// Shutdown: unregisters everything RegisterWithHost registered (24100, 14100).
void UnregisterFromHost(SPluginInterfaceOrganizer* organizer);

}  // namespace rts
