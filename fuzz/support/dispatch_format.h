// The input format of the dispatcher target, shared with the seed generator.
#pragma once

#include <cstdint>

#include "rtscache/rtscache_ids.h"

namespace rtsfuzz {

// Selector bytes below kDispatchKnownCount name these function IDs.
// Unassigned IDs next to assigned ones (3, 4, 16, 24102) are asked too.
constexpr uint32_t kDispatchKnownFunctions[] = {RTS_FN_DUMP,
                                                RTS_FN_SET_BUCKET_COUNT,
                                                RTS_FN_SET_BUCKET_DEPTH,
                                                3,
                                                4,
                                                RTS_FN_REMOVE_PATH,
                                                RTS_FN_ADD_CRC_ENTRIES,
                                                RTS_FN_SET_FILE_COPY_EXPIRE_TIME,
                                                RTS_FN_SCAN_DECISION,
                                                RTS_FN_RECORD_SCAN_RESULT,
                                                RTS_FN_FILE_COPY_LOOKUP,
                                                RTS_FN_RECORD_FILE_COPY_RESULT,
                                                RTS_FN_SET_DUMP_FOLDER,
                                                RTS_FN_RAVAGE_STATE,
                                                RTS_FN_RAVAGE_ADD,
                                                RTS_FN_RAVAGE_ZERO,
                                                16,
                                                RTS_FN_HOST_EVENT,
                                                RTS_FN_HOST_EVENT_ALT,
                                                24102,
                                                RTS_COMMAND_DUMP};
constexpr uint8_t kDispatchKnownCount = sizeof(kDispatchKnownFunctions) / sizeof(kDispatchKnownFunctions[0]);
// Other selectors.
constexpr uint8_t kDispatchSetEngineVersion = 0xF0;  // u32 version
constexpr uint8_t kDispatchToggleRunning = 0xF1;
constexpr uint8_t kDispatchSetFileCopy = 0xF2;  // bool
constexpr uint8_t kDispatchExplicitID = 0xFF;   // u32 function ID

// Event selectors below kDispatchEventCount name these event IDs; others are followed by a u32.
constexpr uint32_t kDispatchKnownEvents[] = {RTS_EVENT_PURGE, RTS_EVENT_CRC_DIFFERENCE, RTS_EVENT_PATTERN_UPDATE,
                                             RTS_EVENT_CONFIG_CHANGE, 0x5002d003};
constexpr uint8_t kDispatchEventCount = sizeof(kDispatchKnownEvents) / sizeof(kDispatchKnownEvents[0]);

// Session flags.
constexpr uint8_t kDispatchThresholdMode = 1;
constexpr uint8_t kDispatchRunning = 2;
constexpr uint8_t kDispatchFileCopyOff = 4;

// Call flags.
constexpr uint8_t kCallNullRequest = 1;
constexpr uint8_t kCallNullReply = 2;
constexpr uint8_t kCallPreviousNode = 4;  // the reply is the previous file request's node (no bytes)

// The index of a known function ID, or kDispatchExplicitID.
inline uint8_t DispatchSelector(uint32_t fn) {
  for (uint8_t i = 0; i < kDispatchKnownCount; ++i) {
    if (kDispatchKnownFunctions[i] == fn) return i;
  }
  return kDispatchExplicitID;
}

inline uint8_t EventSelector(uint32_t eventID) {
  for (uint8_t i = 0; i < kDispatchEventCount; ++i) {
    if (kDispatchKnownEvents[i] == eventID) return i;
  }
  return 0xFF;
}

}  // namespace rtsfuzz
