// The numbers the host speaks to the plug-in with, as the host's code names those of the
// boundary: function IDs of its service object, notifications, host events and the
// dump command.
#pragma once

#include <cstdint>

#include "rtscache/rtscache_ids.h"

namespace rtshost {

constexpr uint32_t kFnDump = RTS_FN_DUMP;
constexpr uint32_t kFnRemovePath = RTS_FN_REMOVE_PATH;
constexpr uint32_t kFnAddCrcEntries = RTS_FN_ADD_CRC_ENTRIES;
constexpr uint32_t kFnScanDecision = RTS_FN_SCAN_DECISION;
constexpr uint32_t kFnRecordScanResult = RTS_FN_RECORD_SCAN_RESULT;
constexpr uint32_t kFnSetDumpFolder = RTS_FN_SET_DUMP_FOLDER;

constexpr uint32_t kNotifyStop = RTS_NOTIFY_STOP;
constexpr uint32_t kNotifyStarted = RTS_NOTIFY_STARTED;

constexpr uint32_t kEventPurge = RTS_EVENT_PURGE;
constexpr uint32_t kEventCrcDifference = RTS_EVENT_CRC_DIFFERENCE;
constexpr uint32_t kEventPatternUpdate = RTS_EVENT_PATTERN_UPDATE;
constexpr uint32_t kCommandDump = RTS_COMMAND_DUMP;

}  // namespace rtshost
