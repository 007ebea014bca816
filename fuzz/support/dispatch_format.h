// The input format of the dispatcher target, shared with the seed generator.
#pragma once

#include <cstdint>

namespace rtsfuzz {

// Selector bytes below kDispatchKnownCount name these function IDs.
constexpr uint32_t kDispatchKnownFunctions[] = {0,  1,  2,  3,  4,  5,  6,     7,     8,     9,     10,
                                                11, 12, 13, 14, 15, 16, 24101, 24103, 24102, 0x22d00001};
constexpr uint8_t kDispatchKnownCount = sizeof(kDispatchKnownFunctions) / sizeof(kDispatchKnownFunctions[0]);
// Other selectors.
constexpr uint8_t kDispatchSetEngineVersion = 0xF0;  // u32 version
constexpr uint8_t kDispatchToggleRunning = 0xF1;
constexpr uint8_t kDispatchSetFileCopy = 0xF2;       // bool
constexpr uint8_t kDispatchExplicitID = 0xFF;        // u32 function ID

// Event selectors below kDispatchEventCount name these event IDs; others are followed by a u32.
constexpr uint32_t kDispatchKnownEvents[] = {0x5002d000, 0x5002d001, 0x5002d002, 0x40016002, 0x5002d003};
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
