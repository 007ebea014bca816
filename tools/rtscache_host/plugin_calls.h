// The numbers the host speaks to the plug-in with: function IDs of its service object,
// host notifications, host events and the dump command.
#pragma once

#include <cstdint>

namespace rtshost {

constexpr uint32_t kFnDump = 0;
constexpr uint32_t kFnRemovePath = 5;
constexpr uint32_t kFnAddCrcEntries = 6;
constexpr uint32_t kFnScanDecision = 8;
constexpr uint32_t kFnRecordScanResult = 9;
constexpr uint32_t kFnSetDumpFolder = 12;

constexpr uint32_t kNotifyStop = 4104;
constexpr uint32_t kNotifyStarted = 4106;

constexpr uint32_t kEventPurge = 0x5002d000;
constexpr uint32_t kEventCrcDifference = 0x5002d001;
constexpr uint32_t kEventPatternUpdate = 0x5002d002;
constexpr uint32_t kCommandDump = 0x22d00001;

}  // namespace rtshost
